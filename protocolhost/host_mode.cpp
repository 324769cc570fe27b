#include "platform/registry_store.h"
#include "protocolhost/host_options.h"

HostMode ReadHostMode()
{
    try {
        platform::KeyScope key(platform::RegistryRoot::CurrentUser, kHostModeKey);
        platform::RegistryValue value;
        if (!key.IsOpen() || key.ReadValue(kHostModeValue, value) != 0)
            return HostMode{};
        auto text = value.AsString();
        if (!text || value.RawBytes().size() > kHostModeBufferSize)
            return HostMode{}; // not a string, or longer than the buffer: empty
        return ParseHostMode(*text);
    } catch (...) {
        return HostMode{}; // a registry failure counts as an empty value
    }
}
