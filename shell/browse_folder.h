#pragma once
// The folder picker's initial folder: at most 259 characters are kept.

#include <string>

inline constexpr size_t kMaxInitialFolderLength = 259;

// The initial folder as the picker keeps it (cut to 259 bytes, never inside a UTF-8 sequence).
std::string CutInitialFolder(const std::string& folder);
