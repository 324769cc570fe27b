#pragma once
// Cell nodes and job entries as toolkit data: the format of each of our format ids, the data
// object a node drag or copy offers (its block made when a receiver asks), the tree's drop
// target, and the clipboard.

#include <wx/dataobj.h>
#include <wx/dnd.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "celltree/cell_clipboard.h"

class CCellDoc;
class CCellNodeBase;
class CCellTreeView;

// The toolkit format of one of our ids (the file-drop format: the file-name list); invalid for 0.
wxDataFormat ToWxFormat(uint32_t id);
// Our id of a toolkit format: the file-drop format for file lists, else the id registered for the
// format's name (0 for standard formats without a name of ours).
uint32_t FromWxFormat(const wxDataFormat& format);

// One node offered under its type's format. The block is made from the node as it is when the
// receiver asks (once per data object).
class CCellNodeDataObject : public wxDataObjectSimple {
public:
    CCellNodeDataObject(CCellDoc* document, CCellNodeBase* node);
    size_t GetDataSize() const override;
    bool GetDataHere(void* buffer) const override;
    bool SetData(size_t length, const void* buffer) override;

private:
    const std::vector<uint8_t>& Rendered() const;
    CCellOleDataSource m_Source;
    mutable std::vector<uint8_t> m_Block;
    mutable bool m_Rendered = false;
};

// The data a drop on the tree may bring, in the order it prefers: shell files, the job block,
// the sixteen cell node formats.
wxDataObjectComposite* MakeTreeDropData();

// Our id of the first format a drag over target offers that target takes (0 where the toolkit
// cannot tell before the drop).
uint32_t OfferedDropFormat(wxDropTarget& target);
// The object of target's composite data that a drop brought; null when it brought none.
wxDataObjectSimple* ReceivedDropObject(wxDropTarget& target);

// A drop target whose drop goes by what its last drag-over showed (GTK leaves right before a drop):
// a place shown as refused takes no drop, and the source's data are not even asked for. The answer
// the drop gives the source is the one shown, never a move the target did not offer, so a file
// manager never deletes files it only lent.
class CShownDropTarget : public wxDropTarget {
public:
    using wxDropTarget::wxDropTarget;
    bool OnDrop(wxCoord x, wxCoord y) override;

protected:
    // What a drag-over answers, kept for the drop.
    wxDragResult Show(wxDragResult result) { return m_LastResult = result; }
    // What the last drag-over showed, for the drop's data; forgotten once taken.
    wxDragResult TakeShown() { return std::exchange(m_LastResult, wxDragNone); }

private:
    wxDragResult m_LastResult = wxDragNone;
};

// The tree's drop target: it asks the tree what a place takes and hands it the received data.
class CCellTreeDropTarget : public CShownDropTarget {
public:
    explicit CCellTreeDropTarget(CCellTreeView& tree);
    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

private:
    CCellTreeView& m_Tree;
};

// node_dnd effect bits as a toolkit drag result (the scroll flag is dropped).
wxDragResult ToDragResult(uint32_t effect);

// The clipboard as the tree uses it: one node block at a time.
class INodeClipboard {
public:
    virtual ~INodeClipboard() = default;
    // Puts a block under format (replacing what the clipboard held).
    virtual bool Put(uint32_t format, const std::vector<uint8_t>& block) = 0;
    // The first cell node format the clipboard holds, in table order; 0 for none. Waits for the
    // clipboard's owner in a nested event loop: for commands, never for an enabling rule.
    virtual uint32_t FirstNodeFormat() = 0;
    // The same as last heard, at once: the owner is asked again (without waiting) only when the
    // clipboard changes, and the answer arrives as an event. For enabling rules, asked at idle.
    virtual uint32_t KnownNodeFormat() = 0;
    virtual bool Get(uint32_t format, std::vector<uint8_t>& block) = 0;
    // How often the clipboard's owner has been asked so far (each a round trip to the X server).
    virtual uint64_t QueryCount() const = 0;
};
// The toolkit's clipboard.
INodeClipboard& GetNodeClipboard();
