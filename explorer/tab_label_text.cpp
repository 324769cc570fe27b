/*
 * Builds short label texts by filling a string-table entry with one value, and turns clock times
 * into local date or time text through the C library.
 */
#include "explorer/tab_label_text.h"

#include <ctime>

#include "foundation/resource_strings.h"

std::string FormatTabLabel(uint32_t id, const std::string& value) {
    std::string text;
    CResourceStringCache::GetInstance().FormatString1(text, id, value);
    return text;
}

std::string FormatLocalFileTime(std::chrono::system_clock::time_point when, const char* format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        return {};
    char buffer[128];
    const size_t length = std::strftime(buffer, sizeof buffer, format, &local);
    // strftime returns 0 when the text and its NUL exceed 128 bytes, which gives an empty string.
    return std::string(buffer, length);
}
