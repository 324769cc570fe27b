/*
 * Turns text from documents, settings and pages into addresses, file names and messages the web
 * views can use. The builders of tab and document addresses, and the messages that quote an
 * address, pass it through LimitWebAddress. Permission is a separate question: those builders do
 * not call IsPermittedWebAddress, so a caller has to ask it itself. The opener of web documents is
 * one function shared by the whole process, empty until SetWebDocumentOpener installs it.
 */
#include "explorer/web_address.h"

#include <sys/stat.h>

#include <array>
#include <string_view>

#include "foundation/path_utils.h"
#include "foundation/process_state.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"
#include "platform/log_text.h"
#include "resources/window_strings.h"

std::string LimitWebAddress(const std::string& address) {
    size_t characters = 0;
    // With 300 ASCII letters the count passes 255 at i = 255, so the first 255 bytes come back. An
    // address of 255 two-byte characters is 510 bytes long and comes back whole.
    for (size_t i = 0; i < address.size(); ++i) {
        // Count lead bytes only, so a multi-byte character is kept or cut whole.
        if ((static_cast<unsigned char>(address[i]) & 0xC0) != 0x80 && ++characters > kMaxWebAddressLength)
            return address.substr(0, i);
    }
    return address;
}

bool IsWebPageFileName(const std::string& path) {
    // Keep the array size equal to the number of entries: a size too large leaves empty entries at
    // the end, which would match an empty extension. Entries carry their dot.
    static constexpr std::array<std::string_view, 14> kPageExtensions = {".htm", ".html", ".shtml", ".xhtml", ".xht",
                                                                         ".xml", ".svg",  ".png",   ".jpg",   ".jpeg",
                                                                         ".gif", ".bmp",  ".webp",  ".ico"};
    std::string extension;
    if (!GetFileExtension(GetPathFileName(path), extension, true))
        return false;
    for (std::string_view page : kPageExtensions)
        if (EqualsNoCase(extension, page))
            return true;
    return false;
}

std::string OversizeWebFileText(const std::string& path) {
    struct stat info {};
    // A file of exactly 67108864 bytes still passes. The message gives sizes in whole mebibytes
    // rounded down, so 100000000 bytes reads as 95.
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) <= kMaxWebFileBytes)
        return {};
    return FormatResourceString(window_string::kWebFileTooLarge,
                                {DisplayName(path), std::to_string(static_cast<uint64_t>(info.st_size) >> 20),
                                 std::to_string(kMaxWebFileBytes >> 20)});
}

namespace {

bool IsSchemeLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The address as a browser reads its scheme: leading blanks and control characters dropped, tabs
// and line breaks anywhere ignored.
std::string SchemeReadingForm(const std::string& address) {
    std::string out;
    size_t i = 0;
    while (i < address.size() && static_cast<unsigned char>(address[i]) <= ' ')
        ++i;
    for (; i < address.size(); ++i)
        if (address[i] != '\t' && address[i] != '\n' && address[i] != '\r')
            out += address[i];
    return out;
}

}  // namespace

bool IsPermittedWebAddress(const std::string& address) {
    // The scheme is read from the cleaned form, because " java\tscript:x" would otherwise stop at
    // the tab and count as a path; cleaned, it yields the scheme "javascript" and is refused.
    // "docs/a:b" stops at the slash before any colon, so it is a path.
    const std::string text = SchemeReadingForm(address);
    if (text.empty() || !IsSchemeLetter(text.front()))
        return true;  // no scheme: a path
    size_t end = 1;
    while (end < text.size() && (IsSchemeLetter(text[end]) || (text[end] >= '0' && text[end] <= '9') ||
                                 text[end] == '+' || text[end] == '-' || text[end] == '.'))
        ++end;
    if (end == text.size() || text[end] != ':')
        return true;  // no scheme: a path
    const std::string_view scheme(text.data(), end);
    // about:blank is compared as the whole text, not by scheme, so other about: addresses are
    // refused.
    return EqualsNoCase(scheme, "http") || EqualsNoCase(scheme, "https") || EqualsNoCase(scheme, "file") ||
           EqualsNoCase(text, "about:blank");
}

std::string RefusedWebAddressText(const std::string& address) {
    return FormatResourceString(window_string::kWebAddressRefused,
                                {platform::EscapedLogText(LimitWebAddress(address))});
}

std::string WebDownloadFileName(const std::string& suggested) {
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // suggestion.
    std::string name = suggested.substr(suggested.find_last_of("/\\") + 1);
    // Control characters go before the leading dots: in "\x01.profile" the dot only becomes the
    // first character once \x01 is gone. The result is "profile". Bytes from 0x80 up stay, so
    // UTF-8 names survive.
    std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < ' ' || c == '\x7f'; });
    name.erase(0, name.find_first_not_of(". "));
    return name.empty() ? "download" : name;
}

std::string RefusedWebDownloadText(const std::string& address, const std::string& why) {
    return "The download from \"" + platform::EscapedLogText(LimitWebAddress(address)) + "\" is not saved: " + why;
}

std::string SavedWebDownloadText(const std::string& address, const std::string& path) {
    return "The download from \"" + platform::EscapedLogText(LimitWebAddress(address)) + "\" is saved to \"" +
           platform::EscapedLogText(path) + "\".";
}

std::string WebTabAddress(const std::string& path) { return LimitWebAddress(path.empty() ? GetWebHomePage() : path); }

std::string WebDocumentAddress(const std::string& address) {
    if (address.empty())
        return {};
    std::string escaped;
    // Blanks are escaped before the cut because each one grows from one character to three, and
    // the limit applies to the escaped text.
    EscapeUrlSpaces(address, escaped);
    return LimitWebAddress(escaped);
}

namespace {

WebDocumentOpener g_WebDocumentOpener;

const ProcessStateReset g_ResetWebDocumentOpener("web document opener", [] { g_WebDocumentOpener = {}; });

}  // namespace

void SetWebDocumentOpener(WebDocumentOpener opener) { g_WebDocumentOpener = std::move(opener); }

bool CanOpenWebDocument() { return static_cast<bool>(g_WebDocumentOpener); }

// The first test matters: calling an empty std::function throws.
bool OpenWebDocument(const std::string& address) { return g_WebDocumentOpener && g_WebDocumentOpener(address); }
