#include "server/SelfSignedCertificate.h"

#include "server/OpenSslError.h"

#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace standin::server {

namespace {

constexpr const char* certificateName = "server-certificate.pem";
constexpr const char* keyName = "server-key.pem";
constexpr long validSeconds = 10L * 365 * 24 * 60 * 60;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value), X509_EXTENSION_free);
    if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1)
        throw std::runtime_error("cannot make the server certificate: " + openSslErrorText());
}

// SQL Server's own fallback certificate is named SSL_Self_Signed_Fallback, which no client
// checking names can accept. The stand-in listens on loopback, where clients call it
// localhost: that is its common name, since some clients (python3-tds) read the common name
// alone; its alternative names add the machine's name and 127.0.0.1 for clients that read
// those. A client given this certificate to trust can then also check the name it used.
Certificate makeCertificate(EVP_PKEY* key, const std::string& hostName) {
    Certificate certificate(X509_new(), X509_free);
    unsigned char serial[16];
    if (!certificate || RAND_bytes(serial, sizeof serial) != 1)
        throw std::runtime_error("cannot make the server certificate: " + openSslErrorText());
    serial[0] &= 0x7F; // a positive serial number
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_bin2bn(serial, sizeof serial, nullptr),
                                                       BN_free);
    X509_set_version(certificate.get(), X509_VERSION_3);
    BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get()));
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24 * 60 * 60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), validSeconds);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    std::string names = "DNS:localhost";
    if (hostName != "localhost")
        names += ",DNS:" + hostName;
    names += ",IP:127.0.0.1";
    addExtension(certificate.get(), NID_subject_alt_name, names.c_str());
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(certificate.get(), NID_ext_key_usage, "serverAuth");
    if (X509_sign(certificate.get(), key, EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign the server certificate: " + openSslErrorText());
    return certificate;
}

// The key file is created readable by its owner alone before a byte of the key is in it.
void writeKey(const std::filesystem::path& path, EVP_PKEY* key) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot write " + path.string());
    }
    const bool written = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (std::fclose(file) != 0 || !written)
        throw std::runtime_error("cannot write " + path.string());
}

void writeCertificate(const std::filesystem::path& path, X509* certificate) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
    const bool written = PEM_write_X509(file, certificate);
    if (std::fclose(file) != 0 || !written)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

CertificateFiles ensureSelfSignedCertificate(const std::filesystem::path& dataDir,
                                             const std::string& hostName) {
    CertificateFiles files{dataDir / certificateName, dataDir / keyName};
    if (std::filesystem::exists(files.certificate) && std::filesystem::exists(files.key))
        return files;
    Key key(EVP_RSA_gen(2048), EVP_PKEY_free);
    if (!key)
        throw std::runtime_error("cannot make the server's key: " + openSslErrorText());
    Certificate certificate = makeCertificate(key.get(), hostName);
    // The key first: a certificate on disk always has its key beside it.
    writeKey(files.key, key.get());
    writeCertificate(files.certificate, certificate.get());
    return files;
}

} // namespace standin::server
