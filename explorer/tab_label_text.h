#pragma once
// The label texts the node tabs share: a string-table text with its one value, and a file time
// in the user's locale.

#include <chrono>
#include <cstdint>
#include <string>

// String `id` with %1 replaced by value.
std::string FormatTabLabel(uint32_t id, const std::string& value);
// `when` in local time through strftime's format ("%x" date, "%X" time); empty when it cannot.
std::string FormatLocalFileTime(std::chrono::system_clock::time_point when, const char* format);
