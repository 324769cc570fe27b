#pragma once
// What a message box shows of its text and caption.
//
// A box shows at most its text's first kMaxBoxTextLines lines and kMaxBoxTextCharacters
// characters, ended with "…" where it was cut: a window lays out a long text in time growing
// faster than the text (a wrapped label is measured again and again for its height), and a box
// taller or wider than the screen shows no more of it. A caption is cut at
// kMaxBoxCaptionCharacters.

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr size_t kMaxBoxTextCharacters = 2000;
inline constexpr size_t kMaxBoxTextLines = 40;
inline constexpr size_t kMaxBoxCaptionCharacters = 200;

// The text as a box draws it: DisplayText (names shown, never obeyed), then cut as above.
std::string MessageBoxShownText(std::string_view text);
// The caption as a box draws it: DisplayName, then cut as above.
std::string MessageBoxShownCaption(std::string_view caption);
