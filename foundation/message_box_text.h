#pragma once
// What a message box shows of its text and caption.
//
// A box shows at most its text's first kMaxBoxTextLines lines and kMaxBoxTextCharacters
// characters, ended with "…" where it was cut: a window lays out a long text in time growing
// faster than the text (a wrapped label is measured again and again for its height), and a box
// taller or wider than the screen shows no more of it. A caption is cut at
// kMaxBoxCaptionCharacters.
//
// A box's label wraps only at blanks: a run of characters without one (a long name, a path) is
// broken with a line break where it would grow wider than the box may be, so the box fits the
// screen and its buttons stay on it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

inline constexpr size_t kMaxBoxTextCharacters = 2000;
inline constexpr size_t kMaxBoxTextLines = 40;
inline constexpr size_t kMaxBoxCaptionCharacters = 200;

// How wide a box's text may be drawn and how wide it draws one character (a UTF-8 sequence).
struct BoxTextWidth {
    int widestLine = 0;
    std::function<int(std::string_view character)> characterWidth;
};

// The text as a box draws it: DisplayText (names shown, never obeyed), then cut as above.
std::string MessageBoxShownText(std::string_view text);
// The same with every run longer than `width` allows broken, the lines then bounded again.
std::string MessageBoxShownText(std::string_view text, const BoxTextWidth& width);
// The caption as a box draws it: DisplayName, then cut as above.
std::string MessageBoxShownCaption(std::string_view caption);
