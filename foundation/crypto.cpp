/*
 * Wraps OpenSSL's one-shot digest, HMAC and PBKDF2 calls. The pointer forms do the work, and the
 * span and string_view forms supply the output storage. A failure comes out as an exception:
 * std::length_error for a checked count that does not fit an int, std::runtime_error when OpenSSL
 * reports an error or a digest size other than 32.
 */
#include "foundation/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <limits>
#include <stdexcept>

namespace {

// OpenSSL takes int lengths; our inputs are small, anything larger is a programming error.
int CheckedInt(size_t n) {
    if (n > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw std::length_error("crypto input too large");
    return static_cast<int>(n);
}

const unsigned char* Bytes(const void* p) {
    // An empty span may have a null data pointer; OpenSSL then gets the address of this byte
    // instead, with a length of 0 so that it is not read.
    static const unsigned char kEmpty = 0;
    return p != nullptr ? static_cast<const unsigned char*>(p) : &kEmpty;
}

}  // namespace

void Sha256(const void* data, size_t length, uint8_t* out) {
    unsigned int size = 0;
    if (EVP_Digest(Bytes(data), length, out, &size, EVP_sha256(), nullptr) != 1 || size != 32) {
        throw std::runtime_error("SHA-256 failed");
    }
}

Sha256Digest Sha256(std::span<const uint8_t> data) {
    Sha256Digest d{};
    Sha256(data.data(), data.size(), d.data());
    return d;
}

Sha256Digest Sha256(std::string_view text) {
    Sha256Digest d{};
    Sha256(text.data(), text.size(), d.data());
    return d;
}

void HmacSha256(const void* key, size_t keyLength, const void* message, size_t messageLength, uint8_t* out) {
    unsigned int size = 0;
    // Only the key length goes through CheckedInt, because HMAC takes the message length as
    // size_t.
    if (HMAC(EVP_sha256(), Bytes(key), CheckedInt(keyLength), Bytes(message), messageLength, out, &size) == nullptr ||
        size != 32) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
}

Sha256Digest HmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message) {
    Sha256Digest d{};
    HmacSha256(key.data(), key.size(), message.data(), message.size(), d.data());
    return d;
}

void Pbkdf2HmacSha256(const void* password, size_t passwordLength, const void* salt, size_t saltLength,
                      uint32_t iterations, size_t outLength, uint8_t* out) {
    // Returns before the other arguments are looked at, so out may be null here, as the data
    // pointer of an empty vector may be.
    if (outLength == 0)
        return;
    // An iteration count above 2147483647 throws instead of turning negative.
    const int rounds = CheckedInt(iterations == 0 ? 1 : iterations);
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(Bytes(password)), CheckedInt(passwordLength), Bytes(salt),
                          CheckedInt(saltLength), rounds, EVP_sha256(), CheckedInt(outLength), out) != 1) {
        throw std::runtime_error("PBKDF2-HMAC-SHA256 failed");
    }
}

std::vector<uint8_t> Pbkdf2HmacSha256(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                      uint32_t iterations, size_t outLength) {
    std::vector<uint8_t> out(outLength);
    Pbkdf2HmacSha256(password.data(), password.size(), salt.data(), salt.size(), iterations, outLength, out.data());
    return out;
}
