// Registry files from untrusted bytes (the file is edited by hand and shared between processes).
// Whatever is read must survive a write: writing the unchanged tree over the file's own lines,
// or the tree with one more value, must read back as exactly that tree. The administrator's
// lines stay as they were: the parse keeps the file's bytes (the last line ended), and a write
// keeps every line but those of the value it set, byte for byte and in order (it may add lines:
// the header of an empty file, sections of keys that exist only as parents). A value written
// twice in one key reads as its later line and a write keeps one line for it, so its lines are
// not held to that.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry_file_format.h"

namespace {

// The same keys with the same values; the order of values may differ where a key has two
// sections in the file (the order is that of first appearance).
bool SameContent(const platform::RegistryTree& a, const platform::RegistryTree& b) {
    if (a.KeyCount() != b.KeyCount())
        return false;
    bool same = true;
    a.ForEachKey([&](const std::string& path, const platform::RegistryTree::Key& key) {
        const platform::RegistryTree::Key* other = b.FindKey(path);
        if (other == nullptr || other->Path() != path || other->Values().size() != key.Values().size()) {
            same = false;
            return;
        }
        for (const auto& entry : key.Values()) {
            const platform::RegistryValue* value = other->FindValue(entry.name);
            if (value == nullptr || !(*value == entry.value))
                same = false;
        }
    });
    return same;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "registry text: %s\n", what);
    std::abort();
}

void Check(const platform::RegistryTree& expected, const std::string& text, platform::RegistryRoot root,
           const char* what) {
    const platform::RegistryTree reread = platform::ParseRegistryText(text, root, nullptr);
    if (!SameContent(reread, expected)) {
        std::fprintf(stderr, "registry text: %s does not read back as written\n", what);
        std::abort();
    }
}

using ValueId = std::pair<platform::RegistryTree::KeyId, std::string>;  // key and folded value name

// The values that more than one line of the layout sets.
std::set<ValueId> RepeatedValues(const platform::RegistryTextLayout& layout) {
    std::set<ValueId> seen, repeated;
    for (const auto& line : layout.lines) {
        if (line.kind == platform::RegistryTextLayout::Kind::kValue &&
            !seen.insert({line.key, line.value->name}).second)
            repeated.insert({line.key, line.value->name});
    }
    return repeated;
}

// The lines of `before` (but those of the value `changed` and of values set more than once) are
// found unchanged and in the same order among the lines of `after`.
bool KeepsOtherLines(const platform::RegistryTextLayout& before, const platform::RegistryTextLayout& after,
                     const ValueId* changed) {
    const std::set<ValueId> repeated = RepeatedValues(before);
    size_t next = 0;
    for (const auto& line : before.lines) {
        if (line.kind == platform::RegistryTextLayout::Kind::kValue) {
            const ValueId id{line.key, line.value->name};
            if ((changed != nullptr && id == *changed) || repeated.count(id) != 0)
                continue;
        }
        while (next < after.lines.size() && after.lines[next].text != line.text)
            ++next;
        if (next == after.lines.size())
            return false;
        ++next;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto root : {platform::RegistryRoot::CurrentUser, platform::RegistryRoot::LocalMachine}) {
        platform::ParsedRegistryText parsed = platform::ParseRegistryFile(text, root, nullptr);
        // The file's bytes, with a line end after its last line where it had none.
        std::string whole(text);
        if (!whole.empty() && whole.back() != '\n')
            whole += parsed.layout.lineEnd;
        if (parsed.layout.Text() != whole)
            Fail("the layout read does not hold the file's bytes");
        const platform::RegistryTextLayout unchanged = platform::UpdateRegistryLayout(parsed.layout, parsed.tree, root);
        Check(parsed.tree, unchanged.Text(), root, "the unchanged tree");
        if (!KeepsOtherLines(parsed.layout, unchanged, nullptr))
            Fail("writing the unchanged tree changes a line of the file");
        platform::RegistryTree changed = parsed.tree;
        std::string key = "Fuzz\\Added";
        parsed.tree.ForEachKey([&](const std::string& path, const platform::RegistryTree::Key&) {
            key = path;  // the last key, if any
        });
        changed.CreateKey(key);
        changed.SetValue(key, "added", platform::RegistryValue::String("x\\y\"z"));
        changed.CreateKey("Fuzz\\New");
        const platform::RegistryTextLayout written = platform::UpdateRegistryLayout(parsed.layout, changed, root);
        Check(changed, written.Text(), root, "a changed tree");
        const ValueId added{changed.FindKey(key)->Id(), platform::FoldRegistryName("added")};
        if (!KeepsOtherLines(parsed.layout, written, &added))
            Fail("a line the change did not touch was changed or lost");
    }
    return 0;
}
