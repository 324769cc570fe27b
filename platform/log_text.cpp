/*
 * Escapes text for logs through one shared walker, which decodes a character at a time and hands
 * each one, raw or escaped, to a callback. The string variant's callback appends everything, while
 * the buffer variant's callback answers false at the first piece that does not fit, which ends the
 * walk. Nothing is kept between calls, so they need no particular order.
 */
#include "platform/log_text.h"

namespace platform {

namespace {

// The backslash-decimal form of one byte into out (room for 4); its length.
size_t BackslashDecimal(unsigned char byte, char* out) {
    out[0] = '\\';
    if (byte == '\\') {
        out[1] = '\\';
        return 2;
    }
    // Three digits with leading zeros, in decimal and not octal: a line feed, byte 10, gives 0, 1,
    // 0 and so \010.
    out[1] = static_cast<char>('0' + byte / 100);
    out[2] = static_cast<char>('0' + byte / 10 % 10);
    out[3] = static_cast<char>('0' + byte % 10);
    return 4;
}

// The one escape rule: put(bytes, length) receives the escaped text piece by piece, each
// character whole (an escaped character as one piece). Stops when put answers false.
template <class Put>
void EscapeLogTextPieces(std::string_view text, Put&& put) {
    for (size_t at = 0; at < text.size();) {
        uint32_t codePoint = 0;
        const size_t length = DecodeUtf8Char(text, at, codePoint);
        if (length == 0) {  // not UTF-8: the byte as it is
            if (!put(text.data() + at, 1))
                return;
            ++at;
            continue;
        }
        if (codePoint == '\\' || IsNeverObeyedInText(codePoint)) {
            // Four bytes at most, each up to four characters, fill exactly 16. U+2028 is the bytes
            // E2 80 A8 and becomes \226\128\168, 12 characters.
            char escaped[16];
            size_t used = 0;
            for (size_t i = 0; i < length; ++i)
                used += BackslashDecimal(static_cast<unsigned char>(text[at + i]), escaped + used);
            if (!put(escaped, used))
                return;
        } else if (!put(text.data() + at, length)) {
            return;
        }
        at += length;
    }
}

}  // namespace

void AppendBackslashDecimal(unsigned char byte, std::string& out) {
    char digits[4];
    out.append(digits, BackslashDecimal(byte, digits));
}

bool IsTextLayoutControl(uint32_t codePoint) {
    return codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
           (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069) ||
           codePoint == 0x2028 || codePoint == 0x2029;
}

// The caller must keep at below text.size(), as the lead byte is read before any length check. On
// a result of 0, codePoint may hold a partly built value.
size_t DecodeUtf8Char(std::string_view text, size_t at, uint32_t& codePoint) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t min = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    // The minimum for each length rejects overlong forms: C0 AF decodes to 0x2F, which is below
    // 0x80.
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

std::string EscapedLogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    EscapeLogTextPieces(text, [&out](const char* piece, size_t length) {
        out.append(piece, length);
        return true;
    });
    return out;
}

size_t EscapeLogTextInto(std::string_view text, char* out, size_t size) {
    size_t used = 0;
    EscapeLogTextPieces(text, [&](const char* piece, size_t length) {
        // Refusing the whole piece keeps used within size, and since the walk stops here, the
        // output is an unbroken prefix of the escaped text.
        if (used + length > size)
            return false;
        for (size_t i = 0; i < length; ++i)
            out[used + i] = piece[i];
        used += length;
        return true;
    });
    return used;
}

}  // namespace platform
