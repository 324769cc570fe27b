#include "explorer/ui/node_data_objects.h"

#include <wx/clipbrd.h>
#include <wx/module.h>

#include <cstring>

#include "explorer/node_drag_drop.h"
#include "explorer/ui/cell_tree_view.h"
#include "foundation/ui/gtk_call.h"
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

bool CShownDropTarget::OnDrop(wxCoord, wxCoord) {
    if (m_LastResult != wxDragNone)
        return true;
    OnLeave();  // GTK then reports no move to the source
    return false;
}

CCellTreeDropTarget::CCellTreeDropTarget(CCellTreeView& tree) : CShownDropTarget(MakeTreeDropData()), m_Tree(tree) {}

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
    return Show(ToDragResult(m_Tree.OnDragOverTree(wxPoint(x, y), offer)));
}

void CCellTreeDropTarget::OnLeave() { m_Tree.OnDragLeaveTree(); }

wxDragResult CCellTreeDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult) {
    const wxDragResult shown = TakeShown();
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

// The first of the cell node formats, in table order, that offers says the clipboard holds.
template <class Offers>
uint32_t FirstOfferedNodeFormat(Offers offers) {
    const CCellClipboardFormats& formats = GetCellClipboardFormats();
    for (int type : CCellClipboardFormats::kFormatNodeTypes)
        if (const uint32_t id = formats.GetFormat(type); id != 0 && offers(ToWxFormat(id)))
            return id;
    return 0;
}

// GTK's "owner-change" signal of the CLIPBOARD selection (wx passes it on to nobody). The functions
// are looked up in the loaded toolkit: wx's development files bring no GTK headers.
class ClipboardOwnerWatch {
public:
    using Handler = void (*)(void* clipboard, void* event, void* data);

    ClipboardOwnerWatch() = default;
    ~ClipboardOwnerWatch() { Stop(); }
    ClipboardOwnerWatch(const ClipboardOwnerWatch&) = delete;
    ClipboardOwnerWatch& operator=(const ClipboardOwnerWatch&) = delete;

    bool Start(Handler handler, void* data) {
        const auto intern = GtkCall<void* (*)(const char*, int)>("gdk_atom_intern");
        const auto clipboard = GtkCall<void* (*)(void*)>("gtk_clipboard_get");
        const auto connect =
            GtkCall<unsigned long (*)(void*, const char*, void (*)(), void*, void*, int)>("g_signal_connect_data");
        if (intern == nullptr || clipboard == nullptr || connect == nullptr)
            return false;
        m_Clipboard = clipboard(intern("CLIPBOARD", 0));
        if (m_Clipboard != nullptr)
            m_Connection =
                connect(m_Clipboard, "owner-change", reinterpret_cast<void (*)()>(handler), data, nullptr, 0);
        return m_Connection != 0;
    }

    void Stop() {
        if (m_Connection == 0)
            return;
        if (const auto disconnect = GtkCall<void (*)(void*, unsigned long)>("g_signal_handler_disconnect"))
            disconnect(m_Clipboard, m_Connection);
        m_Connection = 0;
    }

private:
    void* m_Clipboard = nullptr;
    unsigned long m_Connection = 0;
};

// The toolkit's clipboard. Enabling rules are asked at every idle event; waiting there for the
// clipboard's owner would spin a nested event loop per idle event (a core kept busy, and handlers
// entered again from inside an idle handler). They read the format last heard instead: a change
// of owner sends an asynchronous question, and its answer updates the format before the next
// timer pass refreshes the toolbar.
class WxNodeClipboard : public INodeClipboard {
public:
    WxNodeClipboard() { m_Answers.Bind(wxEVT_CLIPBOARD_CHANGED, &WxNodeClipboard::OnAnswer, this); }

    bool Put(uint32_t format, const std::vector<uint8_t>& block) override {
        if (ClipboardBusy())
            return false;
        wxClipboardLocker lock;
        if (!lock)
            return false;
        auto* data = new wxCustomDataObject(ToWxFormat(format));
        data->SetData(block.size(), block.data());
        if (!wxTheClipboard->SetData(data))
            return false;
        m_Known = format;
        if (m_Asking)
            m_Outdated = true;  // the answer on its way may describe the clipboard before this
        return true;
    }

    uint32_t FirstNodeFormat() override {
        if (ClipboardBusy())
            return 0;
        wxClipboardLocker lock;
        if (!lock)
            return 0;
        ++m_Queries;
        m_Known =
            FirstOfferedNodeFormat([](const wxDataFormat& format) { return wxTheClipboard->IsSupported(format); });
        return m_Known;
    }

    uint32_t KnownNodeFormat() override {
        if (!m_Watching) {
            m_Watching = true;
            // Without the signal every reading asks again, still without waiting.
            m_Polling = !m_Watch.Start(&WxNodeClipboard::OnOwnerChange, this);
        }
        if (m_Polling)
            m_Outdated = true;
        AskIfOutdated();
        return m_Known;
    }

    bool Get(uint32_t format, std::vector<uint8_t>& block) override {
        if (ClipboardBusy())
            return false;
        wxClipboardLocker lock;
        if (!lock)
            return false;
        ++m_Queries;
        wxCustomDataObject data(ToWxFormat(format));
        if (!wxTheClipboard->GetData(data))
            return false;
        const auto* bytes = static_cast<const uint8_t*>(data.GetData());
        block.assign(bytes, bytes + data.GetSize());
        return true;
    }

    uint64_t QueryCount() const override { return m_Queries; }

    // Before the toolkit closes its display.
    void StopWatching() {
        m_Watch.Stop();
        m_Watching = false;
    }

private:
    static void OnOwnerChange(void*, void*, void* data) {
        auto* self = static_cast<WxNodeClipboard*>(data);
        self->m_Outdated = true;
        self->AskIfOutdated();
    }

    void AskIfOutdated() {
        if (!m_Outdated || m_Asking || !wxTheClipboard->IsSupportedAsync(&m_Answers))
            return;
        m_Asking = true;
        m_Outdated = false;
        ++m_Queries;
    }

    void OnAnswer(wxClipboardEvent& event) {
        m_Asking = false;
        if (!m_Outdated)
            m_Known = FirstOfferedNodeFormat([&](const wxDataFormat& format) { return event.SupportsFormat(format); });
        AskIfOutdated();
    }

    wxEvtHandler m_Answers;
    ClipboardOwnerWatch m_Watch;
    bool m_Watching = false;
    bool m_Polling = false;
    bool m_Asking = false;
    bool m_Outdated = true;  // nothing heard yet
    uint32_t m_Known = 0;
    uint64_t m_Queries = 0;
};

WxNodeClipboard& TheNodeClipboard() {
    static WxNodeClipboard clipboard;
    return clipboard;
}

// Disconnects the watch while GTK still runs (the clipboard object outlives the application).
class NodeClipboardModule : public wxModule {
public:
    bool OnInit() override { return true; }
    void OnExit() override { TheNodeClipboard().StopWatching(); }

private:
    wxDECLARE_DYNAMIC_CLASS(NodeClipboardModule);
};

wxIMPLEMENT_DYNAMIC_CLASS(NodeClipboardModule, wxModule);

}  // namespace

INodeClipboard& GetNodeClipboard() { return TheNodeClipboard(); }
