#pragma once
// Text between the program (UTF-8) and the widgets.
#include <wx/string.h>

#include <string>

namespace explorer_ui {
inline wxString ToWx(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }
inline std::string ToUtf8(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}
}  // namespace explorer_ui
