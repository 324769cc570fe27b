#include "explorer/web_address.h"

#include <array>
#include <string_view>

#include "foundation/path_utils.h"
#include "foundation/process_state.h"
#include "foundation/registry_settings.h"
#include "foundation/text_utils.h"

std::string LimitWebAddress(const std::string& address) {
    size_t characters = 0;
    for (size_t i = 0; i < address.size(); ++i) {
        // Count lead bytes only, so a multi-byte character is kept or cut whole.
        if ((static_cast<unsigned char>(address[i]) & 0xC0) != 0x80 && ++characters > kMaxWebAddressLength)
            return address.substr(0, i);
    }
    return address;
}

bool IsWebPageFileName(const std::string& path) {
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

std::string WebTabAddress(const std::string& path) { return LimitWebAddress(path.empty() ? GetWebHomePage() : path); }

std::string WebDocumentAddress(const std::string& address) {
    if (address.empty())
        return {};
    std::string escaped;
    EscapeUrlSpaces(address, escaped);
    return LimitWebAddress(escaped);
}

namespace {

WebDocumentOpener g_WebDocumentOpener;

const ProcessStateReset g_ResetWebDocumentOpener("web document opener", [] { g_WebDocumentOpener = {}; });

}  // namespace

void SetWebDocumentOpener(WebDocumentOpener opener) { g_WebDocumentOpener = std::move(opener); }

bool CanOpenWebDocument() { return static_cast<bool>(g_WebDocumentOpener); }

bool OpenWebDocument(const std::string& address) { return g_WebDocumentOpener && g_WebDocumentOpener(address); }
