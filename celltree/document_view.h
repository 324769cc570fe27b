#pragma once
// A view of a cell document as the document sees it. The explorer's tree, list and information
// views implement it; the document calls them only on its own (user-interface) thread.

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
