// Text between this program (UTF-8 everywhere) and files written on Windows, which hold 8-bit text
// in the Western code page CP-1252 or UTF-16. The five bytes CP-1252 leaves undefined (81, 8D, 8F,
// 90, 9D) stand for the control characters of the same number, so every byte string decodes and
// encodes back to the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

std::string Cp1252ToUtf8(std::string_view bytes);

// The CP-1252 bytes of `text`; false (and `bytes` unusable) when a character has none. A byte
// that is not part of well-formed UTF-8 stands for the CP-1252 character of that number.
bool Utf8ToCp1252(std::string_view text, std::string& bytes);

// The character of well-formed UTF-8 at pos (no overlong form, surrogate or code point past
// U+10FFFF) into codePoint, pos moved past it; false, pos unchanged, for any other byte there.
bool DecodeUtf8(std::string_view text, size_t& pos, uint32_t& codePoint);

// UTF-16LE code units (2 bytes each) to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(const uint8_t* data, size_t units);
// UTF-8 to UTF-16 code units; a byte outside well-formed UTF-8 counts as its CP-1252 character.
std::u16string Utf8ToUtf16(std::string_view text);

// The value of a hexadecimal digit (either case), or -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace platform
