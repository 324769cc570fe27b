#pragma once

// SHA-256, HMAC-SHA256 and PBKDF2-HMAC-SHA256 (FIPS 180-4, RFC 2104, RFC 8018).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

using Sha256Digest = std::array<uint8_t, 32>;

// SHA-256 of `length` bytes into a 32-byte `out`.
void Sha256(const void* data, size_t length, uint8_t* out);
Sha256Digest Sha256(std::span<const uint8_t> data);
Sha256Digest Sha256(std::string_view text);

// HMAC over SHA-256 (block 64 bytes; longer keys are hashed first) into a 32-byte `out`.
void HmacSha256(const void* key, size_t keyLength, const void* message, size_t messageLength, uint8_t* out);
Sha256Digest HmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message);

// PBKDF2 with HMAC-SHA256: `outLength` bytes of any length into `out`. `iterations` of 0 counts as 1.
void Pbkdf2HmacSha256(const void* password, size_t passwordLength, const void* salt, size_t saltLength,
                      uint32_t iterations, size_t outLength, uint8_t* out);
std::vector<uint8_t> Pbkdf2HmacSha256(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                      uint32_t iterations, size_t outLength);
