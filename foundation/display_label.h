// A name (a command's, a file's) as a menu item or a window's label shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/text_utils.h"

// text with every '&' doubled: menus and labels take a single '&' as the mark of the next
// letter's key.
inline std::string WithLiteralAmpersands(const std::string& text) {
    std::string label;
    label.reserve(text.size());
    for (const char c : text) {
        label += c;
        if (c == '&')
            label += '&';
    }
    return label;
}

// DisplayName's text as a menu item or a label shows it: a '&', a tab, line break or direction
// mark in a name would be obeyed there.
inline std::string DisplayLabel(std::string_view name) { return WithLiteralAmpersands(DisplayName(name)); }

// The most characters of a name a menu item shows: a longer name is cut, "\u2026" after it, so its
// menu stays narrower than the screen.
inline constexpr size_t kMenuNameCharacters = 80;

// DisplayLabel for a menu item: the name cut to kMenuNameCharacters.
inline std::string DisplayMenuLabel(std::string_view name) {
    std::string shown = DisplayName(name);
    size_t characters = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        if ((static_cast<unsigned char>(shown[i]) & 0xC0) != 0x80 && characters++ == kMenuNameCharacters) {
            shown.resize(i);
            shown += "\u2026";
            break;
        }
    }
    return WithLiteralAmpersands(shown);
}

// DisplayText's text (a description that keeps its line breaks) as a label shows it.
inline std::string DisplayTextLabel(std::string_view text) { return WithLiteralAmpersands(DisplayText(text)); }
