/*
 * Converts text between UTF-8, CP-1252 and UTF-16, one code point at a time. DecodeUtf8 is the
 * strict reader; NextCodePoint wraps it and takes a single byte as CP-1252 when it refuses, so the
 * loops built on it move forward in each round, even on malformed input. AppendUtf8 is the writer
 * shared by both conversions to UTF-8. Pure ASCII is the same in UTF-8 and CP-1252 and is copied
 * unchanged between them.
 */
#include "platform/text_encoding.h"

#include <algorithm>

namespace platform {

namespace {

// Code points of the bytes 80..9F; the rest of CP-1252 is the byte's own number.
constexpr char16_t kHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Byte 0x80 takes entry 0, U+20AC, while 0xE9 lies outside the table and stays U+00E9.
uint32_t Cp1252CodePoint(uint8_t byte) { return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte; }

// The CP-1252 byte of a code point; -1 when there is none.
int Cp1252Byte(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    // U+0081 is found at index 1 and gives 0x81; U+0080 is not in the table and has no byte.
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == cp)
            return 0x80 + i;
    }
    return -1;
}

// U+20AC takes the three-byte branch and becomes E2 82 AC. Surrogates are not checked here; the
// callers have ruled them out or replaced them before.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one character at `pos` and advances; a byte outside well-formed UTF-8 is its CP-1252
// character.
uint32_t NextCodePoint(std::string_view text, size_t& pos) {
    uint32_t cp = 0;
    if (DecodeUtf8(text, pos, cp))
        return cp;
    return Cp1252CodePoint(static_cast<uint8_t>(text[pos++]));
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

}  // namespace

// The caller must pass pos < text.size(), as the first byte is read without a check.
bool DecodeUtf8(std::string_view text, size_t& pos, uint32_t& codePoint) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos);
    size_t length = 0;
    uint32_t cp = 0;
    // The smallest code point that needs this many bytes. C1 81 decodes to 0x41, below 0x80, and
    // is refused as overlong.
    uint32_t least = 0;
    if (lead < 0x80) {
        ++pos;
        codePoint = lead;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, least = 0x10000;
    }
    // Length 0 means a stray continuation byte or a lead from F8 up; the second test catches a
    // sequence cut off by the end of the text.
    if (length == 0 || pos + length > text.size())
        return false;
    size_t i = 1;
    for (; i < length && (byte(pos + i) & 0xC0) == 0x80; ++i)
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    if (i != length || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    pos += length;
    codePoint = cp;
    return true;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    if (IsAscii(bytes))
        return std::string(bytes);
    std::string out;
    // Only a first guess: one byte can grow to three, and the string then enlarges itself.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char c : bytes)
        AppendUtf8(out, Cp1252CodePoint(static_cast<uint8_t>(c)));
    return out;
}

bool Utf8ToCp1252(std::string_view text, std::string& bytes) {
    if (IsAscii(text)) {
        bytes.assign(text);
        return true;
    }
    bytes.clear();
    bytes.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const int byte = Cp1252Byte(NextCodePoint(text, pos));
        if (byte < 0)
            return false;
        bytes.push_back(static_cast<char>(byte));
    }
    return true;
}

std::string Utf16LeToUtf8(const uint8_t* data, size_t units) {
    std::string out;
    out.reserve(units);
    // Built from single bytes, so data needs no alignment and the host's byte order does not
    // matter.
    auto unit = [data](size_t i) { return static_cast<uint32_t>(data[2 * i] | (data[2 * i + 1] << 8)); };
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            u = 0xFFFD;
        AppendUtf8(out, u);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for any input, since no UTF-8 byte yields more than one unit: four bytes make two.
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const uint32_t cp = NextCodePoint(text, pos);
        if (cp >= 0x10000) {
            // The way back for U+1F600: 0xF600 splits into 0x3D and 0x200, giving D83D DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

}  // namespace platform
