#include "foundation/registry_settings.h"
#include "protocolhost/host_options.h"

HostMode ReadHostMode() {
    try {
        // The workstation reads the same declared value; missing, not a string or too long
        // reads as empty.
        return ParseHostMode(ReadRegistryText(registry_settings::kProtocolProcessMode));
    } catch (...) {
        return HostMode{};  // a registry failure counts as an empty value
    }
}
