#pragma once
// The next CR or LF of a block, looked for a machine word at a time: the CR/LF translations copy
// the runs between line ends whole instead of byte by byte.

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kLf = 0x0A;

// Index of the first CR or LF in bytes[from, length); length when there is none.
inline size_t FindLineEndByte(const uint8_t* bytes, size_t from, size_t length) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    size_t i = from;
    while (i + 8 <= length) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        const uint64_t cr = word ^ (kOnes * kCr);
        const uint64_t lf = word ^ (kOnes * kLf);
        // Non-zero exactly when some byte of cr or lf is zero (the classic zero-byte test).
        if ((((cr - kOnes) & ~cr) | ((lf - kOnes) & ~lf)) & kHigh)
            break;
        i += sizeof word;
    }
    while (i < length && bytes[i] != kCr && bytes[i] != kLf)
        ++i;
    return i;
}
