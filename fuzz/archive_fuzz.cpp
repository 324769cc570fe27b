// Reads arbitrary bytes as a job-style archive: a folder record (list of tagged children, node
// block, version) and then as a list of references of any registered class. Every outcome must be
// a clean result or an ArchiveException/UserException, with no leak or out-of-bounds access.
// Whatever reads must write, and what was written must read back and write again to the same
// bytes (read, write, read: equal), back references included.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/archive.h"

namespace {

using platform::Archive;
using platform::ArchiveObject;

// Runs each input through a read-then-write function twice and aborts when the second pass refuses
// or changes what the first one wrote. The classes describe their stored form in Serialize, which
// asks IsStoring for the direction, so both branches must keep the same fields in the same order.
// Registry names the classes that can be created while reading. Objects met during a read belong
// to the container that received them, while plain pointers record the order in which they are
// written out again.
class FuzzNode : public ArchiveObject {
public:
    uint32_t version = 0;
    std::string name;
    void NodeBlock(Archive& ar) {
        if (ar.IsStoring()) {
            ar.WriteU32(version);
            ar.WriteString(name);
            return;
        }
        version = ar.ReadU32();
        // Versions 0 and 1 pass; 2 or more throws before the name is read, and the caller counts
        // that as a refused input. The storing branch needs no such check, since it gets either
        // the default 0 or a version that passed here.
        if (version > 1)
            throw platform::UserException();
        name = ar.ReadString();
    }
};

class FuzzChild : public FuzzNode {
public:
    uint32_t flags = 0;
    std::string path;
    std::string_view GetArchiveClassName() const override { return "CChildNode"; }
    void Serialize(Archive& ar) override {
        NodeBlock(ar);
        if (ar.IsStoring()) {
            ar.WriteU32(flags);
            ar.WriteString(path);
        } else {
            flags = ar.ReadU32();
            path = ar.ReadString();
        }
    }
};

class FuzzParent : public FuzzNode {
public:
    std::vector<std::unique_ptr<FuzzNode>> children;
    uint32_t tail = 0;
    std::string_view GetArchiveClassName() const override { return "CParentNode"; }
    void Serialize(Archive& ar) override {
        if (ar.IsStoring()) {
            // The children come before the parent's own node block, unlike FuzzChild, which starts
            // with the block. Both branches must keep this order.
            ar.WriteObjectList(children);
            NodeBlock(ar);
            ar.WriteU32(tail);
        } else {
            children = ar.ReadOwnedObjectList<FuzzNode>();
            NodeBlock(ar);
            tail = ar.ReadU32();
        }
    }
};

// Not a node; holds plain references that may point anywhere earlier in the archive.
class FuzzHolder : public ArchiveObject {
public:
    std::vector<std::unique_ptr<ArchiveObject>> owned;
    std::vector<ArchiveObject*> refs;
    uint64_t stamp = 0;
    double measure = 0;
    std::string_view GetArchiveClassName() const override { return "CHolder"; }
    void Serialize(Archive& ar) override {
        if (ar.IsStoring()) {
            ar.WriteU64(stamp);
            ar.WriteDouble(measure);
            ar.WriteCount(refs.size());
            // Only refs is written, in reading order. The objects in owned are already among them,
            // so writing owned as well would store them twice.
            for (ArchiveObject* ref : refs)
                ar.WriteObject(ref);
            return;
        }
        stamp = ar.ReadU64();
        measure = ar.ReadDouble();
        const uint32_t n = ar.ReadCount(2);
        for (uint32_t i = 0; i < n; ++i) {
            auto ref = ar.ReadObject<ArchiveObject>();
            refs.push_back(ref.object);
            // Every reference goes into refs, but only one that arrives with ownership goes into
            // owned. The others are borrowed and must not be deleted here.
            if (ref.owned)
                owned.push_back(std::move(ref.owned));
        }
    }
};

const platform::ArchiveClassRegistry& Registry() {
    // Built once on first use and kept for the process, so the reference handed to each loading
    // archive stays valid.
    static const platform::ArchiveClassRegistry registry = [] {
        platform::ArchiveClassRegistry r;
        // Each string equals what that class returns from GetArchiveClassName. Keep the pairs
        // equal, so that a class written by name is found again on reading.
        r.Register<FuzzChild>("CChildNode");
        r.Register<FuzzParent>("CParentNode");
        r.Register<FuzzHolder>("CHolder", platform::ArchiveClassRegistry::kAnySchema);
        return r;
    }();
    return registry;
}

// A folder file: a leading word, then the root folder's record.
struct FolderFile {
    int32_t lead = 0;
    FuzzParent root;
};

std::optional<std::vector<uint8_t>> ReadAndWriteFolder(std::span<const uint8_t> bytes) {
    FolderFile file;
    try {
        auto in = Archive::ForLoading(bytes, Registry());
        file.lead = in.ReadI32();
        file.root.Serialize(in);
    } catch (const platform::ArchiveException&) {
        return std::nullopt;
    } catch (const platform::UserException&) {
        return std::nullopt;
    }
    // Storing stands outside the try block, so an exception thrown while writing is not mistaken
    // for a refused input.
    auto out = Archive::ForStoring();
    out.WriteI32(file.lead);
    file.root.Serialize(out);
    return out.TakeBuffer();
}

// A list of references, each but the last followed by a string.
struct ReferenceList {
    std::vector<std::unique_ptr<ArchiveObject>> owned;
    std::vector<ArchiveObject*> objects;
    std::vector<std::string> texts;
};

std::optional<std::vector<uint8_t>> ReadAndWriteReferences(std::span<const uint8_t> bytes) {
    ReferenceList list;
    try {
        auto in = Archive::ForLoading(bytes, Registry());
        while (!in.IsAtEnd()) {
            auto ref = in.ReadObject<ArchiveObject>();
            list.objects.push_back(ref.object);
            if (ref.owned)
                list.owned.push_back(std::move(ref.owned));
            // Input may end right after a reference, so texts holds either as many entries as
            // objects or one fewer. Two references with one string between them give 2 objects and
            // 1 text.
            if (!in.IsAtEnd())
                list.texts.push_back(in.ReadString());
        }
    } catch (const platform::ArchiveException&) {
        return std::nullopt;
    } catch (const platform::UserException&) {
        return std::nullopt;
    }
    auto out = Archive::ForStoring();
    for (size_t i = 0; i < list.objects.size(); ++i) {
        out.WriteObject(list.objects[i]);
        // With 2 objects and 1 text, the string is written after object 0 and nothing after object
        // 1, which gives back the layout that was read.
        if (i < list.texts.size())
            out.WriteString(list.texts[i]);
    }
    return out.TakeBuffer();
}

void CheckRoundTrip(std::optional<std::vector<uint8_t>> (*readAndWrite)(std::span<const uint8_t>),
                    std::span<const uint8_t> input, const char* what) {
    const auto first = readAndWrite(input);
    if (!first)
        return;
    // The comparison starts from the first output, not from the input, because the folder reader
    // ignores bytes left over after the record and so need not reproduce its input.
    const auto second = readAndWrite(*first);
    if (!second) {
        std::fprintf(stderr, "archive: the %s written does not read back\n", what);
        std::abort();
    }
    if (*second != *first) {
        std::fprintf(stderr, "archive: the %s read back writes other bytes\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    CheckRoundTrip(&ReadAndWriteFolder, input, "folder file");
    CheckRoundTrip(&ReadAndWriteReferences, input, "reference list");
    return 0;
}
