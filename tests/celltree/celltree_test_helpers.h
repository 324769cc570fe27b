#pragma once
// Shared pieces of the cell-tree tests: a recording user interface, a little-endian byte builder
// for golden records, and stand-in nodes for the kinds that other layers supply.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "celltree/cell_doc.h"
#include "celltree/document_view.h"
#include "celltree/node_class_registry.h"
#include "celltree/node_menu.h"
#include "celltree/plain_nodes.h"
#include "foundation/settings.h"
#include "foundation/user_interface.h"
#include "platform/archive.h"
#include "support/running_flag.h"
#include "support/scoped_process_state.h"

namespace celltree_test {

class RecordingUserInterface : public IUserInterface {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override {
        stringIds.push_back(request.stringId);
        texts.push_back(request.text);
        return IDOK;
    }
    std::vector<uint32_t> stringIds;
    std::vector<std::string> texts;
};

// Puts the process-wide state back to its first-use condition around each test and records
// message boxes.
class CellTreeTest : public ::testing::Test {
protected:
    CellTreeTest() : m_Scope(ui) {}
    test_support::ScopedProcessState processState;
    RecordingUserInterface ui;

private:
    ScopedUserInterface m_Scope;
};

// Little-endian builder of expected archive bytes, written independently of the archive code.
class Bytes {
public:
    Bytes& U16(uint16_t v) {
        data.push_back(static_cast<uint8_t>(v));
        data.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    Bytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& Str(const std::string& text) {  // texts below 255 bytes only
        data.push_back(static_cast<uint8_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
        return *this;
    }
    Bytes& Raw(const std::vector<uint8_t>& bytes) {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Bytes& NewClass(const std::string& name) {
        U16(0xFFFF).U16(1).U16(static_cast<uint16_t>(name.size()));
        data.insert(data.end(), name.begin(), name.end());
        return *this;
    }
    std::vector<uint8_t> data;
};

// The bytes an object stores.
inline std::vector<uint8_t> Store(platform::ArchiveObject& object) {
    auto ar = platform::Archive::ForStoring();
    object.Serialize(ar);
    return ar.TakeBuffer();
}

// A node tree read back from its stored bytes, which it reads to their end.
inline std::unique_ptr<CRootNode> Load(const std::vector<uint8_t>& bytes) {
    auto ar = platform::Archive::ForLoading(bytes, CellNodeClassRegistry());
    auto root = LoadNodeTree(ar);
    EXPECT_TRUE(ar.IsAtEnd());
    return root;
}

// Fixed identity and GUIDs so that stored bytes are predictable.
inline void Pin(CCellNodeBase& node, const std::string& name, uint8_t seed) {
    node.SetName(name);
    node.SetIdentity("CLL{00000000-0000-0000-0000-0000000000" + std::to_string(10 + seed) + "}");
    CGuid guid;
    guid.GetGuid()->Data1 = seed;
    node.SetGuidAt(1, guid);
}

// Expected base record (version 5) with every spare field empty or 0 and one optional entry.
inline Bytes& BaseRecord(Bytes& b, const CCellNodeBase& node, const std::vector<uint8_t>& accessList) {
    b.U32(5).Str(node.GetName()).Str(node.GetIdentity()).Str("").Str("").Str("").Str("");
    b.U32(0).U32(0).U32(0).U32(0).U32(0);
    b.Raw(accessList);
    b.U32(node.GetGuidAt(1).GetGuid()->Data1).U16(0).U16(0).U32(0).U32(0);
    for (int i = 0; i < 2; ++i)
        b.U32(0).U16(0).U16(0).U32(0).U32(0);
    for (int i = 0; i < 10; ++i)
        b.U32(0);
    for (int i = 0; i < 5; ++i)
        b.Str("");
    return b;
}

// A node that runs or not, as the test says, and answers fixed poll results.
class FakeTaskNode : public CCellParentNodeBase {
public:
    explicit FakeTaskNode(int type = CELLNODE_COMMAND) : m_Type(type) {}
    std::string_view GetArchiveClassName() const override { return "FakeTaskNode"; }
    int GetNodeType() const override { return m_Type; }
    bool IsRunning() const override { return running; }
    int PollTasks(platform::Event*) override { return pollAnswer; }
    bool HasActiveTasks() const override { return running; }
    void Stop(bool bUser) override {
        ++stopCalls;
        lastStopUser = bUser;
    }
    RunningFlag running{this, false};
    int pollAnswer = 0;
    int stopCalls = 0;
    bool lastStopUser = false;

private:
    int m_Type;
};

// A machine stand-in: a group node of type 4 with a task menu of its own.
class FakeMachineNode : public CCellGroupNode {
public:
    std::string_view GetArchiveClassName() const override { return "FakeMachineNode"; }
    int GetNodeType() const override { return CELLNODE_MACHINE; }
    bool BuildTaskMenu(CCellMenu* menu, int) override {
        if (menu == nullptr)
            return false;
        menu->CreatePopupMenu();
        menu->AppendItem(kTaskString, kTaskCommand);
        return true;
    }
    static constexpr int kTaskString = 30001;
    static constexpr uint32_t kTaskCommand = 11000;
};

// Records what the document hands to its views.
class RecordingView : public IDocumentView {
public:
    struct Seen {
        uint32_t lHint;
        int type;
        CCellNodeBase* node;
        int value;
        bool hasData;
        std::string data;
    };
    void OnUpdate(IDocumentView*, uint32_t lHint, CMFCCellHint* hint) override {
        if (hint == nullptr || hint->GetHint() == nullptr) {
            seen.push_back({lHint, 0, nullptr, 0, false, {}});
            return;
        }
        const CCellHint& h = *hint->GetHint();
        seen.push_back({lHint, h.m_Type, h.GetNode(), h.m_Value, h.GetData() != nullptr,
                        h.GetData() ? std::string(h.GetData()) : std::string()});
    }
    std::vector<Seen> seen;
};

// A new Node, made from args and named, as parent's last child.
template <class Node, class... Args>
Node* AddChild(CCellParentNodeBase& parent, const std::string& name, Args&&... args) {
    auto node = std::make_unique<Node>(std::forward<Args>(args)...);
    node->SetName(name);
    Node* raw = node.get();
    parent.AddTail(std::move(node));
    return raw;
}

}  // namespace celltree_test
