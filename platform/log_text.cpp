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

std::string EscapedLogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 || byte == '\\')
            AppendBackslashDecimal(byte, out);
        else
            out += c;
    }
    return out;
}

}  // namespace platform
