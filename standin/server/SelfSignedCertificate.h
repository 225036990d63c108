#pragma once

#include <filesystem>
#include <string>

namespace standin::server {

// Where the server's own certificate and key are kept in its data folder.
struct CertificateFiles {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// The data folder's self-signed certificate for this machine, made at the first start
// without one (the key readable by its owner alone) and reused afterwards, as SQL Server
// makes one when it is given none. Throws std::runtime_error when it cannot be made.
CertificateFiles ensureSelfSignedCertificate(const std::filesystem::path& dataDir,
                                             const std::string& hostName);

} // namespace standin::server
