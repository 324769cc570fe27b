// A command's protocols leave the document's tree through the document's removal path.

#include <gtest/gtest.h>

#include <thread>

#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/machine/machine_node.h"
#include "support/fake_user_interface.h"

namespace {

// Keeps the hint types in arrival order, so the test can compare the exact sequence; updates
// without a hint are skipped.
class RecordingView : public IDocumentView {
public:
    void OnUpdate(IDocumentView*, uint32_t, CMFCCellHint* hint) override {
        if (hint != nullptr)
            types.push_back(hint->GetHint()->m_Type);
    }
    std::vector<int> types;
};

}  // namespace

// The protocol page rebuilds a chain with RemoveAllProtocols while a protocol is selected and a
// worker's hint about it waits in the queue.
TEST(CommandRemovalTest, RemoveAllProtocolsGoesThroughTheDocument) {
    FakeUserInterface ui;
    ScopedUserInterface uiScope(ui);
    CCellDoc doc;
    doc.OnNewDocument();
    auto machine = std::make_unique<CMachineNode>();
    auto command = std::make_unique<CProtocolHeaderNode>();
    CProtocolHeaderNode* raw = command.get();
    std::vector<NodeHandle> protocols;
    for (const char* name : {"first", "second"}) {
        auto protocol = std::make_unique<CProtocolNode>();
        protocol->SetName(name);
        // The handle is taken before the move, so the test can later ask whether the protocol is
        // alive without touching a deleted node.
        protocols.push_back(protocol->GetHandle());
        raw->AddTail(std::move(protocol));
    }
    machine->AddTail(std::move(command));
    std::unique_ptr<CCellNodeBase> owned = std::move(machine);
    CCellNodeBase* machineNode = owned.get();
    ASSERT_TRUE(doc.InsertChildNode(doc.GetRootNode(), nullptr, owned, false));
    RecordingView view;
    ViewConnection connection = doc.AddView(&view);

    CCellNodeBase* second = protocols[1].Resolve();
    doc.UpdateNode(second, HINT_SELECT_NODE, nullptr);
    // The join guarantees that the worker's hint about the second protocol is queued before the
    // removal starts.
    std::thread([&] { doc.QueueStateHint(second, 2); }).join();
    // Drops what the set-up selection reported, leaving only the hints of the removal.
    view.types.clear();

    ASSERT_TRUE(raw->RemoveAllProtocols());

    EXPECT_TRUE(raw->IsEmpty());
    for (NodeHandle handle : protocols)
        EXPECT_FALSE(handle.IsAlive());
    EXPECT_EQ(doc.GetSelectedNode(), raw);
    // Two protocols give two deletion hints, with a single selection change between them.
    EXPECT_EQ(view.types, (std::vector<int>{HINT_NODE_DELETED, HINT_SELECT_NODE, HINT_NODE_DELETED}));
    // The worker's hint must go with its node; left in the queue, it would refer to a deleted
    // protocol.
    EXPECT_EQ(doc.GetQueuedHintCount(), 0u);
    EXPECT_EQ(doc.ProcessQueuedHints(), 0);
    // Only the protocols leave the tree: their machine stays under the root.
    EXPECT_EQ(machineNode->GetParent(), doc.GetRootNode());
}
