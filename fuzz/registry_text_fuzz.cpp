// Registry files from untrusted bytes (the file is edited by hand and shared between processes).
// Whatever is read must survive a write: writing the unchanged tree over the file's own lines,
// or the tree with one more value, must read back as exactly that tree.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/registry_file_format.h"

namespace {

// The same keys with the same values; the order of values may differ where a key has two
// sections in the file (the order is that of first appearance).
bool SameContent(const platform::RegistryTree& a, const platform::RegistryTree& b) {
    if (a.Keys().size() != b.Keys().size())
        return false;
    for (const auto& [folded, key] : a.Keys()) {
        const platform::RegistryTree::Key* other = b.FindKey(folded);
        if (other == nullptr || other->path != key.path || other->values.size() != key.values.size())
            return false;
        for (const auto& entry : key.values) {
            const platform::RegistryValue* value = b.FindValue(folded, entry.name);
            if (value == nullptr || !(*value == entry.value))
                return false;
        }
    }
    return true;
}

void Check(const platform::RegistryTree& expected, const std::string& text, platform::RegistryRoot root,
           const char* what) {
    const platform::RegistryTree reread = platform::ParseRegistryText(text, root, nullptr);
    if (!SameContent(reread, expected)) {
        std::fprintf(stderr, "registry text: %s does not read back as written\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto root : {platform::RegistryRoot::CurrentUser, platform::RegistryRoot::LocalMachine}) {
        platform::ParsedRegistryText parsed = platform::ParseRegistryFile(text, root, nullptr);
        Check(parsed.tree, platform::UpdateRegistryLayout(parsed.layout, parsed.tree, root).Text(), root,
              "the unchanged tree");
        platform::RegistryTree changed = parsed.tree;
        std::string key = "Fuzz\\Added";
        for (const auto& [folded, entry] : parsed.tree.Keys())
            key = entry.path;  // the last key, if any
        changed.CreateKey(key);
        changed.SetValue(key, "added", platform::RegistryValue::String("x\\y\"z"));
        changed.CreateKey("Fuzz\\New");
        Check(changed, platform::UpdateRegistryLayout(parsed.layout, changed, root).Text(), root, "a changed tree");
    }
    return 0;
}
