#include "platform/log_text.h"

#include <cstdio>

namespace platform {

void AppendBackslashDecimal(unsigned char byte, std::string& out) {
    if (byte == '\\') {
        out += "\\\\";
        return;
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, "\\%3.3u", static_cast<unsigned>(byte));
    out += digits;
}

bool IsTextLayoutControl(uint32_t codePoint) {
    return codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
           (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069) ||
           codePoint == 0x2028 || codePoint == 0x2029;
}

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
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

std::string EscapedLogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        uint32_t codePoint = 0;
        const size_t length = DecodeUtf8Char(text, at, codePoint);
        if (length == 0) {  // not UTF-8: the byte as it is
            out += text[at++];
            continue;
        }
        const bool escaped = codePoint == '\\' || IsNeverObeyedInText(codePoint);
        for (size_t i = 0; i < length; ++i) {
            if (escaped)
                AppendBackslashDecimal(static_cast<unsigned char>(text[at + i]), out);
            else
                out += text[at + i];
        }
        at += length;
    }
    return out;
}

}  // namespace platform
