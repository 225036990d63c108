#include "TestCa.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

namespace {

std::string subjectAltName(const std::string& name) {
    in_addr address{};
    return (inet_pton(AF_INET, name.c_str(), &address) == 1 ? "IP:" : "DNS:") + name;
}

} // namespace

TestCa::TestCa() {
    std::string pattern = (std::filesystem::temp_directory_path() / "test-ca-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    folder_ = pattern;
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TestShopCA "
        "-keyout ca.key -out ca.pem");
}

TestCa::~TestCa() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string TestCa::certificateFor(const std::string& name) {
    run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + name + " -keyout '" + keyOf(name) +
        "' -out '" + name + ".csr'");
    std::ofstream(path(name + ".ext")) << "subjectAltName=" << subjectAltName(name) << '\n';
    run("openssl x509 -req -in '" + name + ".csr' -CA ca.pem -CAkey ca.key -CAcreateserial " +
        "-days 2 -extfile '" + name + ".ext' -out '" + name + ".pem'");
    return path(name + ".pem");
}

std::string TestCa::keyOf(const std::string& name) const {
    return path(name + ".key");
}

std::string TestCa::certificate() const {
    return path("ca.pem");
}

void TestCa::run(const std::string& command) const {
    const std::string inFolder = "cd '" + folder_.string() + "' && " + command + " >/dev/null 2>&1";
    if (std::system(inFolder.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::string TestCa::path(const std::string& file) const {
    return (folder_ / file).string();
}

} // namespace testsupport
