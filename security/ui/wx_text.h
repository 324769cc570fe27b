#pragma once
// Text crossing between the program (UTF-8 std::string) and the widgets (wxString). Every window
// library uses these two; this is the lowest of them.
#include <wx/string.h>

#include <string>

#include "foundation/text_utils.h"

inline wxString ToWx(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }
inline std::string ToUtf8(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}
// A name (node, file, document) as a widget draws it: its control and bidirectional characters
// shown, never obeyed (DisplayName).
inline wxString NameToWx(const std::string& name) { return ToWx(DisplayName(name)); }
