#pragma once
// The label texts the node tabs share: a string-table text with its one value, a file time in
// the user's locale, and a file's date, time and size labels.

#include <chrono>
#include <cstdint>
#include <string>

// String `id` with %1 replaced by value.
std::string FormatTabLabel(uint32_t id, const std::string& value);
// `when` in local time through strftime's format ("%x" date, "%X" time); empty when it cannot.
std::string FormatLocalFileTime(std::chrono::system_clock::time_point when, const char* format);

// The string ids of the file labels ("Date: %1", "Size: %1", "Time: %1").
inline constexpr uint32_t kTabDateLabel = 350;
inline constexpr uint32_t kTabSizeLabel = 351;
inline constexpr uint32_t kTabTimeLabel = 352;

// Sets texts' date, time and size labels for a file written at `written` holding `size` bytes.
template <class Texts>
void SetFileLabels(Texts& texts, std::chrono::system_clock::time_point written, uint64_t size) {
    texts.date = FormatTabLabel(kTabDateLabel, FormatLocalFileTime(written, "%x"));
    texts.time = FormatTabLabel(kTabTimeLabel, FormatLocalFileTime(written, "%X"));
    texts.size = FormatTabLabel(kTabSizeLabel, std::to_string(size) + " ");
}
