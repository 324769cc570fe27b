// The text of a result code, from the platform's one table of code texts.

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/trace_log.h"
#include "platform/open_file_limit.h"
#include "platform/result_codes.h"

std::string FormatSystemError(uint32_t code) {
    std::string text = "no error";
    if (code == 0)
        return text;
    const char* known = platform::ResultCodeText(code);
    if (known == nullptr)
        return text;
    text = known;
    // Trailing blanks, line ends and other control bytes go; bytes above 127 (UTF-8) stay.
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.pop_back();
    if (code == platform::kErrorTooManyOpenFiles) {
        // Whoever reads it needs the number to raise, and where it is set.
        const uint64_t limit = platform::OpenFileLimit();
        if (limit != 0 && limit != UINT64_MAX)
            text += " The program may hold " + std::to_string(limit) +
                    " open files and descriptors at once (the limit of open files, \"ulimit -n\").";
    }
    return text;
}

void FormatSystemError(uint32_t code, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0)
        return;
    const std::string text = FormatSystemError(code);
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    // The cut may leave blanks at the new end.
    while (n > 0 && static_cast<unsigned char>(buffer[n - 1]) <= 32)
        buffer[--n] = '\0';
}
