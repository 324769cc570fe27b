// Job files and job clipboard blocks from untrusted bytes. Whatever reads must hold only job
// folders and file entries, and must store again to bytes that read back and store the same.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "foundation/settings.h"
#include "jobs/job_nodes.h"
#include "platform/archive.h"
#include "platform/user_exception.h"

namespace {

// Reads the same bytes as a whole job document and as a clipboard block, each check independent of
// the other. An input refused on first reading ends its check quietly. An accepted one has its
// tree walked by CheckKinds, then is stored, loaded and stored again, and the two stored forms
// must match.
void CheckKinds(CNode& node) {
    if (CParentNode* folder = AsJobFolder(&node)) {
        for (const auto& child : folder->GetChildren()) {
            // Checked at every level, since the walk goes down through GetChildren and would not
            // notice a wrong link back up.
            if (child->GetParent() != folder) {
                std::fprintf(stderr, "a child does not name its folder as parent\n");
                std::abort();
            }
            CheckKinds(*child);
        }
    } else if (AsJobFile(&node) == nullptr) {
        std::fprintf(stderr, "a job tree holds a node of another kind\n");
        std::abort();
    }
}

void CheckDocument(std::span<const uint8_t> data) {
    std::unique_ptr<CParentNode> root;
    try {
        root = LoadJobDocument(data);
    } catch (const platform::ArchiveException&) {
        return;
    } catch (const platform::UserException&) {
        return;
    }
    CheckKinds(*root);
    const std::vector<uint8_t> first = StoreJobDocument(*root);
    // Outside the try block on purpose of the check: bytes just stored must load, so an exception
    // here goes uncaught and ends the process as a failure.
    std::unique_ptr<CParentNode> again = LoadJobDocument(first);
    if (StoreJobDocument(*again) != first) {
        std::fprintf(stderr, "job file round trip is not stable\n");
        std::abort();
    }
}

void CheckBlock(std::span<const uint8_t> data) {
    std::unique_ptr<CNode> node;
    try {
        node = ReadJobClipboardBlock(data);
    } catch (const platform::ArchiveException&) {
        return;
    } catch (const platform::UserException&) {
        return;
    }
    // CheckKinds compares parents only for children, so the top node of a block, which must have
    // none, is checked here.
    if (node->GetParent() != nullptr)
        std::abort();
    CheckKinds(*node);
    const std::vector<uint8_t> first = node->CopyToGlobal();
    std::unique_ptr<CNode> again = ReadJobClipboardBlock(first);
    if (again->CopyToGlobal() != first) {
        std::fprintf(stderr, "job block round trip is not stable\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    CheckDocument(bytes);
    CheckBlock(bytes);
    // theGlobal outlives this call, so the value is put back to 0 before the next input, also when
    // both checks returned early.
    theGlobal.SetFileConverted(0);
    return 0;
}
