// Clipboard blocks from untrusted bytes (any program can offer data under the node formats).
// Whatever reads as a node must store again to a block that reads back to the same bytes, and
// asking whether a parent accepts it must not fail.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "celltree/cell_clipboard.h"
#include "celltree/plain_nodes.h"
#include "driver/engine_nodes.h"
#include "platform/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Fixed GUIDs make the temporary root of every block the same, so blocks compare whole.
    UseEngineNodesWithFixedGuids();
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
