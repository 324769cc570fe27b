// A name (a command's, a file's) as a menu item or a window's label shows it.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text_utils.h"

// DisplayName's text with every '&' doubled: menus and labels take a single '&' as the mark of
// the next letter's key, and a tab, line break or direction mark in a name would be obeyed there.
inline std::string DisplayLabel(std::string_view name) {
    const std::string shown = DisplayName(name);
    std::string label;
    label.reserve(shown.size());
    for (const char c : shown) {
        label += c;
        if (c == '&')
            label += '&';
    }
    return label;
}
