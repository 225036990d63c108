#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A certificate authority of the test's own, in a temporary folder removed afterwards, and
// the server certificates it signs; made with the openssl tool.
class TestCa {
public:
    TestCa();
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // A certificate for the name (an IPv4 address or a DNS name, carried as such in its
    // subjectAltName); returns its file. Its key is keyOf(name).
    std::string certificateFor(const std::string& name);
    std::string keyOf(const std::string& name) const;
    // The CA's own certificate, which a client is given to check a server's against.
    std::string certificate() const;

private:
    void run(const std::string& command) const;
    std::string path(const std::string& file) const;

    std::filesystem::path folder_;
};

} // namespace testsupport
