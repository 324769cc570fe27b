#pragma once
// Text crosses into widgets as UTF-8 and comes back as UTF-8.
#include <wx/string.h>

#include <string>

inline wxString ToWx(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }
inline std::string FromWx(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}
