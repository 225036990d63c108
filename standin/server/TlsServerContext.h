#pragma once

#include "server/TlsSettings.h"

#include <memory>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace standin::server {

class TlsChannel;

// The server's TLS side, shared by every connection: its certificate and key, the protocol
// versions it speaks and whether it forces encryption.
class TlsServerContext {
public:
    // Loads and checks the certificate and key (readable, matching): throws
    // std::runtime_error with a line that says what is wrong.
    TlsServerContext(const TlsSettings& settings, const std::filesystem::path& certificateFile,
                     const std::filesystem::path& keyFile);
    ~TlsServerContext();
    TlsServerContext(const TlsServerContext&) = delete;
    TlsServerContext& operator=(const TlsServerContext&) = delete;

    bool forcesEncryption() const { return forceEncryption_; }

    // The TLS of a TDS 7.x connection, its handshake inside PRELOGIN packets.
    std::unique_ptr<TlsChannel> channelInPrelogin() const;
    // The TLS a TDS 8.0 connection opens with, before any TDS packet.
    std::unique_ptr<TlsChannel> channelStrict() const;

private:
    std::unique_ptr<TlsChannel> channel() const;

    SSL_CTX* context_ = nullptr;
    bool forceEncryption_ = false;
    // TDS 7.x stops at TLS 1.2 where the versions allow, as SQL Server does: clients expect
    // one server flight for each of theirs, which TLS 1.3 does not keep. 0: no cap.
    int preloginHighestVersion_ = 0;
};

} // namespace standin::server
