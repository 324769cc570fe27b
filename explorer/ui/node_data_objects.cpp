#include "explorer/ui/node_data_objects.h"

#include <wx/clipbrd.h>

#include <cstring>

#include "explorer/node_drag_drop.h"
#include "explorer/ui/cell_tree_view.h"
#include "jobs/job_clipboard_formats.h"

wxDataFormat ToWxFormat(uint32_t id) {
    if (id == CJobClipboardFormats::kFileDropFormat)
        return wxDataFormat(wxDF_FILENAME);
    const std::string name = GetClipboardFormatName(id);
    return name.empty() ? wxDataFormat() : wxDataFormat(wxString::FromUTF8(name));
}

uint32_t FromWxFormat(const wxDataFormat& format) {
    if (format == wxDataFormat(wxDF_FILENAME))
        return CJobClipboardFormats::kFileDropFormat;
    if (format.GetType() == wxDF_INVALID)
        return 0;
    const std::string name = format.GetId().utf8_string();
    // Only names this program registered count: a foreign name must not take an id.
    for (const char* known : CCellClipboardFormats::kFormatNames)
        if (name == known)
            return RegisterClipboardFormatName(name);
    const uint32_t job = GetJobClipboardFormats().GetJobFormat();
    return job != 0 && name == GetClipboardFormatName(job) ? job : 0;
}

// ---- Node data --------------------------------------------------------------------------------

CCellNodeDataObject::CCellNodeDataObject(CCellDoc* document, CCellNodeBase* node) {
    m_Source.SetNode(document, node);
    SetFormat(ToWxFormat(m_Source.GetOfferedFormat()));
}

const std::vector<uint8_t>& CCellNodeDataObject::Rendered() const {
    if (!m_Rendered) {
        m_Rendered = true;
        if (!m_Source.OnRenderData(m_Source.GetOfferedFormat(), m_Block))
            m_Block.clear();
    }
    return m_Block;
}

size_t CCellNodeDataObject::GetDataSize() const { return Rendered().size(); }

bool CCellNodeDataObject::GetDataHere(void* buffer) const {
    const std::vector<uint8_t>& block = Rendered();
    if (block.empty())
        return false;
    std::memcpy(buffer, block.data(), block.size());
    return true;
}

bool CCellNodeDataObject::SetData(size_t, const void*) { return false; }

wxDataObjectComposite* MakeTreeDropData() {
    auto* data = new wxDataObjectComposite;
    data->Add(new wxFileDataObject, true);
    if (const uint32_t job = GetJobClipboardFormats().GetJobFormat(); job != 0)
        data->Add(new wxCustomDataObject(ToWxFormat(job)));
    const CCellClipboardFormats& formats = GetCellClipboardFormats();
    for (int type : CCellClipboardFormats::kFormatNodeTypes)
        if (const uint32_t id = formats.GetFormat(type); id != 0)
            data->Add(new wxCustomDataObject(ToWxFormat(id)));
    return data;
}

// ---- Drop target --------------------------------------------------------------------------------

wxDragResult ToDragResult(uint32_t effect) {
    if (effect & node_dnd::kDropMove)
        return wxDragMove;
    if (effect & node_dnd::kDropCopy)
        return wxDragCopy;
    if (effect & node_dnd::kDropLink)
        return wxDragLink;
    return wxDragNone;
}

CCellTreeDropTarget::CCellTreeDropTarget(CCellTreeView& tree) : wxDropTarget(MakeTreeDropData()), m_Tree(tree) {}

uint32_t OfferedDropFormat(wxDropTarget& target) {
#ifdef __WXGTK__
    return FromWxFormat(target.GetMatchingPair());
#else
    static_cast<void>(target);
    return 0;
#endif
}

wxDataObjectSimple* ReceivedDropObject(wxDropTarget& target) {
    if (!target.GetData())
        return nullptr;
    auto* composite = static_cast<wxDataObjectComposite*>(target.GetDataObject());
    return composite->GetObject(composite->GetReceivedFormat());
}

wxDragResult CCellTreeDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult def) {
    m_Tree.OnDragEnterTree();
    return OnDragOver(x, y, def);
}

wxDragResult CCellTreeDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult) {
    const uint32_t format = OfferedDropFormat(*this);
    const node_dnd::DropOffer offer = node_dnd::MakeDropOffer(std::span<const uint32_t>(&format, 1));
    m_LastResult = ToDragResult(m_Tree.OnDragOverTree(wxPoint(x, y), offer));
    return m_LastResult;
}

void CCellTreeDropTarget::OnLeave() { m_Tree.OnDragLeaveTree(); }

bool CCellTreeDropTarget::OnDrop(wxCoord, wxCoord) {
    if (m_LastResult != wxDragNone)
        return true;
    // Refused without asking the source for its data (GTK then reports no move to it).
    m_Tree.OnDragLeaveTree();
    return false;
}

wxDragResult CCellTreeDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult) {
    const wxDragResult shown = m_LastResult;
    m_LastResult = wxDragNone;
    if (shown == wxDragNone)
        return wxDragNone;
    wxDataObjectSimple* received = ReceivedDropObject(*this);
    if (received == nullptr || !m_Tree.OnDropData(wxPoint(x, y), *received))
        return wxDragNone;
    if (shown == wxDragMove)
        node_dnd::NoteDropTakenAsMove();
    return shown;
}

// ---- Clipboard ----------------------------------------------------------------------------------

namespace {

// GTK waits for the clipboard's owner in a nested event loop, where a timer pass may ask again:
// a clipboard already open answers as an empty one instead of opening twice.
bool ClipboardBusy() { return wxTheClipboard->IsOpened(); }

class WxNodeClipboard : public INodeClipboard {
public:
    bool Put(uint32_t format, const std::vector<uint8_t>& block) override {
        if (ClipboardBusy())
            return false;
        wxClipboardLocker lock;
        if (!lock)
            return false;
        auto* data = new wxCustomDataObject(ToWxFormat(format));
        data->SetData(block.size(), block.data());
        return wxTheClipboard->SetData(data);
    }

    uint32_t FirstNodeFormat() override {
        if (ClipboardBusy())
            return 0;
        wxClipboardLocker lock;
        if (!lock)
            return 0;
        const CCellClipboardFormats& formats = GetCellClipboardFormats();
        for (int type : CCellClipboardFormats::kFormatNodeTypes)
            if (const uint32_t id = formats.GetFormat(type); id != 0 && wxTheClipboard->IsSupported(ToWxFormat(id)))
                return id;
        return 0;
    }

    bool Get(uint32_t format, std::vector<uint8_t>& block) override {
        if (ClipboardBusy())
            return false;
        wxClipboardLocker lock;
        if (!lock)
            return false;
        wxCustomDataObject data(ToWxFormat(format));
        if (!wxTheClipboard->GetData(data))
            return false;
        const auto* bytes = static_cast<const uint8_t*>(data.GetData());
        block.assign(bytes, bytes + data.GetSize());
        return true;
    }
};

}  // namespace

INodeClipboard& GetNodeClipboard() {
    static WxNodeClipboard clipboard;
    return clipboard;
}
