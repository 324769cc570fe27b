// The RegistryStore operations written once over RegistryTree; a backend supplies how a root's
// tree is read and how a change to it is made durable.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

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
    void BeginWriteHold() override;
    uint32_t EndWriteHold() override;
    uint32_t WriteHeldChanges() override;

protected:
    using Reader = std::function<uint32_t(const RegistryTree&)>;
    // Returns a result code and sets `changed` when the tree must be stored.
    using Modifier = std::function<uint32_t(RegistryTree&, bool& changed)>;

    // Runs `reader` on the current tree of the root (under the backend's lock).
    virtual uint32_t Read(RegistryRoot root, const Reader& reader) = 0;
    // Runs `modifier` on the current tree and stores the result when it changed something and
    // returned 0; the whole step is atomic with respect to other writers.
    virtual uint32_t Modify(RegistryRoot root, const Modifier& modifier) = 0;

private:
    // What a hold keeps of one root: the tree as this process sees it, and the changes (with
    // normalized paths) to make again on the file's own version when it is written.
    struct Held {
        std::optional<RegistryTree> tree;
        std::vector<RegistryChange> changes;
    };

    // The held tree while there is one, else the backend's.
    uint32_t ReadNow(RegistryRoot root, const Reader& reader);
    // Makes changes of normalized paths as one; `changed` (may be null) tells whether any did.
    uint32_t Change(RegistryRoot root, const std::vector<RegistryChange>& changes, bool* changed);
    // Writes the held changes, once per root; called with the hold's lock, which it lets go while
    // a file is written.
    uint32_t WriteHeld(std::unique_lock<std::recursive_mutex>& holdLock);
    Held& HeldOf(RegistryRoot root) { return root == RegistryRoot::CurrentUser ? m_HeldUser : m_HeldMachine; }

    // Recursive: a trace hook called while a held change is written may read the registry.
    std::recursive_mutex m_HoldMutex;
    // Taken before m_HoldMutex by whoever writes held changes: one writer at a time, in order.
    std::recursive_mutex m_HeldWriteMutex;
    int m_HoldDepth = 0;
    Held m_HeldUser;
    Held m_HeldMachine;
};

}  // namespace platform
