#include "explorer/web_address.h"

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

std::string WebTabAddress(const std::string& path) { return LimitWebAddress(path.empty() ? GetWebHomePage() : path); }

std::string WebDocumentAddress(const std::string& address) {
    if (address.empty())
        return {};
    std::string escaped;
    EscapeUrlSpaces(address, escaped);
    return LimitWebAddress(escaped);
}
