// The RegistryStore operations written once over RegistryTree; a backend supplies how a root's
// tree is read and how a change to it is made durable.
#pragma once

#include <functional>

#include "platform/registry_store.h"
#include "platform/registry_tree.h"

namespace platform {

class TreeRegistryStore : public RegistryStore {
public:
    bool KeyExists(RegistryRoot root, std::string_view keyPath) override;
    uint32_t CreateKey(RegistryRoot root, std::string_view keyPath, bool* created) override;
    uint32_t DeleteKey(RegistryRoot root, std::string_view keyPath) override;
    uint32_t ReadValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName,
                       RegistryValue& value) override;
    uint32_t WriteValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName,
                        const RegistryValue& value) override;
    uint32_t DeleteValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName) override;
    uint32_t EnumerateSubKeys(RegistryRoot root, std::string_view keyPath, std::vector<std::string>& names) override;
    uint32_t EnumerateValues(RegistryRoot root, std::string_view keyPath,
                             std::vector<RegistryNamedValue>& values) override;
    uint32_t ApplyChanges(RegistryRoot root, const std::vector<RegistryChange>& changes) override;

protected:
    using Reader = std::function<uint32_t(const RegistryTree&)>;
    // Returns a result code and sets `changed` when the tree must be stored.
    using Modifier = std::function<uint32_t(RegistryTree&, bool& changed)>;

    // Runs `reader` on the current tree of the root (under the backend's lock).
    virtual uint32_t Read(RegistryRoot root, const Reader& reader) = 0;
    // Runs `modifier` on the current tree and stores the result when it changed something and
    // returned 0; the whole step is atomic with respect to other writers.
    virtual uint32_t Modify(RegistryRoot root, const Modifier& modifier) = 0;
};

}  // namespace platform
