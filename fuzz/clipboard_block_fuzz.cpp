// Clipboard blocks from untrusted bytes (any program can offer data under the node formats).
// Whatever reads as a node must store again to a block that reads back to the same bytes, and
// asking whether a parent accepts it must not fail.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "celltree/cell_clipboard.h"
#include "celltree/plain_nodes.h"
#include "engine/engine_node_classes.h"
#include "foundation/guid.h"
#include "platform/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterEngineNodeClasses();
        // Fixed GUIDs make the temporary root of every block the same, so blocks compare whole.
        SetSystemGuidGenerator([](GUID& out) {
            out = GUID{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
            return true;
        });
    });
    const std::vector<uint8_t> block(data, data + size);
    std::string error;
    std::unique_ptr<CCellNodeBase> node = ReadClipboardBlock(block, 0, &error);
    if (!node) {
        if (error.empty()) {
            std::fprintf(stderr, "a refused block gives no reason\n");
            std::abort();
        }
        return 0;
    }
    CCellNode cell;
    (void)IsContainmentAllowed(cell, *node);
    const std::vector<uint8_t> first = MakeClipboardBlock(node.get());
    std::unique_ptr<CCellNodeBase> again = ReadClipboardBlock(first, node->GetNodeType(), &error);
    if (!again) {
        std::fprintf(stderr, "a stored block does not read back: %s\n", error.c_str());
        std::abort();
    }
    if (MakeClipboardBlock(again.get()) != first) {
        std::fprintf(stderr, "clipboard block round trip is not stable\n");
        std::abort();
    }
    return 0;
}
