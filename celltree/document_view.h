#pragma once
// A view of a cell document as the document sees it. The explorer's tree, list and information
// views implement it; the document calls them only on its own (user-interface) thread.
//
// A view connects with CCellDoc::AddView and keeps the returned ViewConnection as a member, so it
// is disconnected when it is destroyed. It keeps nodes as NodeHandle (in item data, tabs...) and
// resolves them when it needs them: a node may be deleted between two hints, and while a hint is
// delivered (the hint's GetNode() then answers null). A delete hint (type 3) still carries its
// node, out of the tree and alive until the last view saw the hint.

#include <cstdint>

class CMFCCellHint;

// lHint word of queued hints other than the transfer and log kinds.
inline constexpr uint32_t kQueuedHintWord = 0x11223344;

class IDocumentView {
public:
    virtual ~IDocumentView() = default;
    // sender: the view that caused the change (it is not called); hint null: refresh everything.
    virtual void OnUpdate(IDocumentView* sender, uint32_t lHint, CMFCCellHint* hint) = 0;
    // Dispatches the messages waiting for the view's window (a flush request asks for it).
    virtual void PumpPendingMessages() {}
    // Carries out a command every view of the document applies to itself (the icon sizes).
    virtual void OnMenuCommand(uint32_t /*commandId*/) {}
};
