#include "server/TlsServerContext.h"

#include "server/OpenSslError.h"
#include "server/TlsChannel.h"

#include <array>
#include <cstring>
#include <fstream>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <stdexcept>

namespace standin::server {

namespace {

struct VersionRow {
    TlsVersion version;
    int protocol;
    unsigned long refuseOption; // what leaves it out of a range that spans it
};

constexpr std::array<VersionRow, 4> versionRows = {{
    {TlsVersion::V1_0, TLS1_VERSION, SSL_OP_NO_TLSv1},
    {TlsVersion::V1_1, TLS1_1_VERSION, SSL_OP_NO_TLSv1_1},
    {TlsVersion::V1_2, TLS1_2_VERSION, SSL_OP_NO_TLSv1_2},
    {TlsVersion::V1_3, TLS1_3_VERSION, SSL_OP_NO_TLSv1_3},
}};

// The highest version listed below 1.3; 0 when 1.3 is all there is.
int highestBefore13(const std::set<TlsVersion>& versions) {
    if (versions.empty())
        return TLS1_2_VERSION;
    int highest = 0;
    for (const VersionRow& row : versionRows)
        if (row.version != TlsVersion::V1_3 && versions.contains(row.version))
            highest = row.protocol;
    return highest;
}

// Only the versions listed: the range from the lowest to the highest, less those between
// that are not listed.
void limitVersions(SSL_CTX* context, const std::set<TlsVersion>& versions) {
    if (versions.empty())
        return;
    int lowest = 0;
    int highest = 0;
    for (const VersionRow& row : versionRows) {
        if (versions.contains(row.version)) {
            lowest = lowest == 0 ? row.protocol : lowest;
            highest = row.protocol;
        }
    }
    SSL_CTX_set_min_proto_version(context, lowest);
    SSL_CTX_set_max_proto_version(context, highest);
    for (const VersionRow& row : versionRows)
        if (row.protocol > lowest && row.protocol < highest && !versions.contains(row.version))
            SSL_CTX_set_options(context, row.refuseOption);
    // Debian's OpenSSL 3 refuses TLS 1.0 and 1.1 (their SHA-1 signatures and ciphers) above
    // security level 0: a server playing an old release must lower it to speak them.
    if (*versions.begin() < TlsVersion::V1_2) {
        SSL_CTX_set_security_level(context, 0);
        SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0");
    }
}

void checkReadable(const std::filesystem::path& path, const char* what) {
    if (!std::ifstream(path).good())
        throw std::runtime_error(std::string("cannot read the ") + what + " " + path.string() +
                                 ": " + std::strerror(errno));
}

void loadCertificate(SSL_CTX* context, const std::filesystem::path& certificateFile,
                     const std::filesystem::path& keyFile) {
    checkReadable(certificateFile, "certificate");
    checkReadable(keyFile, "key");
    if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1)
        throw std::runtime_error("the certificate " + certificateFile.string() +
                                 " is no PEM certificate: " + openSslErrorText());
    FILE* file = std::fopen(keyFile.c_str(), "r");
    EVP_PKEY* key = file ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
    if (file)
        std::fclose(file);
    if (!key)
        throw std::runtime_error("the key " + keyFile.string() +
                                 " is no PEM private key: " + openSslErrorText());
    const bool matches = SSL_CTX_use_PrivateKey(context, key) == 1;
    EVP_PKEY_free(key);
    if (!matches)
        throw std::runtime_error("the key " + keyFile.string() + " does not match the certificate " +
                                 certificateFile.string());
}

// TDS 8.0 names itself by ALPN; a client offering other protocols only gets none chosen.
int selectTds8(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
               unsigned int inLength, void*) {
    static const unsigned char offered[] = {7, 't', 'd', 's', '/', '8', '.', '0'};
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outLength, offered, sizeof offered, in, inLength) !=
        OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

} // namespace

TlsServerContext::TlsServerContext(const TlsSettings& settings,
                                   const std::filesystem::path& certificateFile,
                                   const std::filesystem::path& keyFile)
    : context_(SSL_CTX_new(TLS_server_method())), forceEncryption_(settings.forceEncryption),
      preloginHighestVersion_(highestBefore13(settings.versions)) {
    if (!context_)
        throw std::runtime_error("cannot set up TLS: " + openSslErrorText());
    try {
        limitVersions(context_, settings.versions);
        loadCertificate(context_, certificateFile, keyFile);
    } catch (...) {
        SSL_CTX_free(context_);
        throw;
    }
    // No session tickets: TLS 1.3 sends them after the handshake, where a TDS 7.x client
    // expects nothing, or plain TDS once a login-only encryption has ended.
    SSL_CTX_set_num_tickets(context_, 0);
    SSL_CTX_set_options(context_, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_alpn_select_cb(context_, selectTds8, nullptr);
}

TlsServerContext::~TlsServerContext() {
    SSL_CTX_free(context_);
}

std::unique_ptr<TlsChannel> TlsServerContext::channel() const {
    SSL* ssl = SSL_new(context_);
    if (!ssl)
        throw std::runtime_error("cannot start TLS: " + openSslErrorText());
    return std::make_unique<TlsChannel>(ssl);
}

std::unique_ptr<TlsChannel> TlsServerContext::channelInPrelogin() const {
    auto tls = channel();
    if (preloginHighestVersion_ != 0)
        SSL_set_max_proto_version(tls->ssl(), preloginHighestVersion_);
    return tls;
}

std::unique_ptr<TlsChannel> TlsServerContext::channelStrict() const {
    return channel();
}

} // namespace standin::server
