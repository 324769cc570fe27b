// Reads arbitrary bytes as a job-style archive: a folder record (list of tagged children, node
// block, version) and then as a list of references of any registered class. Every outcome must be
// a clean result or an ArchiveException/UserException, with no leak or out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive.h"

namespace {

using platform::Archive;
using platform::ArchiveObject;

class FuzzNode : public ArchiveObject {
public:
    std::string name;
    void NodeBlock(Archive& ar) {
        if (ar.ReadU32() > 1)
            throw platform::UserException();
        name = ar.ReadString();
    }
};

class FuzzChild : public FuzzNode {
public:
    std::string path;
    std::string_view GetArchiveClassName() const override { return "CChildNode"; }
    void Serialize(Archive& ar) override {
        NodeBlock(ar);
        ar.ReadU32();
        path = ar.ReadString();
    }
};

class FuzzParent : public FuzzNode {
public:
    std::vector<std::unique_ptr<FuzzNode>> children;
    std::string_view GetArchiveClassName() const override { return "CParentNode"; }
    void Serialize(Archive& ar) override {
        children = ar.ReadOwnedObjectList<FuzzNode>();
        NodeBlock(ar);
        ar.ReadU32();
    }
};

// Not a node; holds plain references that may point anywhere earlier in the archive.
class FuzzHolder : public ArchiveObject {
public:
    std::vector<std::unique_ptr<ArchiveObject>> owned;
    std::vector<ArchiveObject*> refs;
    uint64_t stamp = 0;
    std::string_view GetArchiveClassName() const override { return "CHolder"; }
    void Serialize(Archive& ar) override {
        stamp = ar.ReadU64() ^ static_cast<uint64_t>(ar.ReadDouble() == 0.0);
        const uint32_t n = ar.ReadCount(2);
        for (uint32_t i = 0; i < n; ++i) {
            auto ref = ar.ReadObject<ArchiveObject>();
            refs.push_back(ref.object);
            if (ref.owned)
                owned.push_back(std::move(ref.owned));
        }
    }
};

const platform::ArchiveClassRegistry& Registry() {
    static const platform::ArchiveClassRegistry registry = [] {
        platform::ArchiveClassRegistry r;
        r.Register<FuzzChild>("CChildNode");
        r.Register<FuzzParent>("CParentNode");
        r.Register<FuzzHolder>("CHolder", platform::ArchiveClassRegistry::kAnySchema);
        return r;
    }();
    return registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        auto ar = Archive::ForLoading({data, size}, Registry());
        ar.ReadI32();
        FuzzParent root;
        root.Serialize(ar);
    } catch (const platform::ArchiveException&) {
    } catch (const platform::UserException&) {
    }
    try {
        auto ar = Archive::ForLoading({data, size}, Registry());
        std::vector<std::unique_ptr<ArchiveObject>> owned;
        while (!ar.IsAtEnd()) {
            auto ref = ar.ReadObject<ArchiveObject>();
            if (ref.owned)
                owned.push_back(std::move(ref.owned));
            if (!ar.IsAtEnd())
                ar.ReadString();
        }
    } catch (const platform::ArchiveException&) {
    } catch (const platform::UserException&) {
    }
    return 0;
}
