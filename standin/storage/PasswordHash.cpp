#include "storage/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace standin::storage {

namespace {

constexpr int kIterations = 100'000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

std::string derive(std::string_view password, const std::string& salt, int iterations) {
    std::string out(kHashBytes, '\0');
    int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                               reinterpret_cast<const unsigned char*>(salt.data()),
                               static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes,
                               reinterpret_cast<unsigned char*>(out.data()));
    if (ok != 1)
        throw std::runtime_error("password hashing failed");
    return out;
}

} // namespace

PasswordHash PasswordHash::create(std::string_view password) {
    PasswordHash result;
    result.salt.resize(kSaltBytes);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(result.salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no random bytes for a password salt");
    result.iterations = kIterations;
    result.hash = derive(password, result.salt, kIterations);
    return result;
}

bool PasswordHash::matches(std::string_view password) const {
    if (iterations <= 0 || hash.size() != static_cast<size_t>(kHashBytes))
        return false;
    std::string candidate = derive(password, salt, iterations);
    return CRYPTO_memcmp(candidate.data(), hash.data(), hash.size()) == 0;
}

} // namespace standin::storage
