/*
 * Shows a node's web address or file in a browser view that fills the tab. The node's file is
 * resolved before the view is made, because a local file that exists decides the URL. Later hints
 * refresh the hidden labels and, for a URL node, send the page to the new address, in the present
 * view or in one made anew. m_Address keeps the address last taken from the node, which is how a
 * real change is told from a repeated hint.
 */
#include "explorer/ui/cell_tab_web_dlg.h"

#include <wx/filename.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#if VEXA_HAVE_WEBVIEW
#include <wx/webview.h>
#endif

#include <chrono>

#include "celltree/cell_hint.h"
#include "celltree/cell_node_type.h"
#include "celltree/plain_nodes.h"
#include "explorer/tab_label_text.h"
#include "explorer/ui/cell_tab_parts.h"
#include "explorer/ui/web_view_host.h"
#include "explorer/ui/wx_text.h"
#include "foundation/file_utils.h"

CCellTabWebDlg::CCellTabWebDlg(CCellNodeBase* node, CellParentWindow parent)
    : CCellTabDialog(CellTabKind::Web, node, parent) {
    RegisterCommands();
}

CCellTabWebDlg::~CCellTabWebDlg() = default;

wxWebView* CCellTabWebDlg::GetWebView() const { return web_view_host::AsWebView(m_Browser.get()); }

// The commands are registered in the constructor, before there is a view, and the view may be
// replaced later. The lambdas therefore look up m_Browser and m_Address when they run instead of
// keeping their present values.
void CCellTabWebDlg::RegisterCommands() {
    web_view_host::AddBrowserCommands(
        m_Commands, [this] { return m_Browser.get(); }, m_State);
    m_Commands.Add(
        kCmdBrowserFullscreen, [this] { OpenWebDocument(m_Address); }, [] { return CanOpenWebDocument(); });
}

// Starts from an empty source and size 0, so nothing of an earlier file remains in them when the
// node is no file or cannot be resolved. A URL node is resolved too, since that call stands first
// in the condition, but gets no size or file labels.
void CCellTabWebDlg::LoadNodeFile() {
    auto* file = dynamic_cast<CFileNode*>(GetNode());
    m_File = NodeFileSource();
    m_FileSize = 0;
    if (file == nullptr)
        return;
    // Read before the file is resolved: a password box may let the node go meanwhile.
    const bool url = file->GetNodeType() == CELLNODE_URL;
    if (!ResolveNodeFile(*file, m_File) || url)
        return;
    uint32_t low = 0;
    uint32_t high = 0;
    if (FileExists(m_File.localPath) && GetFileSizeByName(m_File.localPath, low, &high)) {
        // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes. Without the
        // cast the shift would be done in 32 bits.
        m_FileSize = (static_cast<uint64_t>(high) << 32) | low;
        UpdateFileLabels();
    }
}

void CCellTabWebDlg::UpdateFileLabels() {
    std::chrono::system_clock::time_point written;
    // When the write time cannot be read, all the texts stay as they were, the name included.
    if (!GetFileWriteTime(m_File.localPath, written))
        return;
    m_Texts.name = FormatTabLabel(kStrBrowser, "");
    SetFileLabels(m_Texts, written, m_FileSize);
    m_Texts.path = FormatTabLabel(FileTabModel::kStrPath, m_File.nodePath);
}

wxWindow* CCellTabWebDlg::CreateTab(wxWindow* parent) {
    auto* panel = new wxPanel(parent, kTemplateId);
    m_Panel = panel;
    // The node's name stands in the title text unless LoadNodeFile replaces it with the browser
    // label.
    if (CCellNodeBase* node = GetNode())
        m_Texts.name = node->GetName();
    LoadNodeFile();

    // The labels are there for the node's texts but the page takes the whole tab.
    m_Name = new wxStaticText(panel, cell_tab::kNameId, wxString());
    m_Date = new wxStaticText(panel, kDateId, wxString());
    m_Time = new wxStaticText(panel, kTimeId, wxString());
    m_Size = new wxStaticText(panel, kSizeId, wxString());
    m_Path = new wxStaticText(panel, kPathId, wxString());
    for (wxWindow* label : {m_Name, m_Date, m_Time, m_Size, m_Path})
        label->Hide();
    CreateBrowser(panel);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    if (m_Browser)
        sizer->Add(m_Browser.get(), 1, wxEXPAND);
    panel->SetSizer(sizer);
    ShowTexts();
    return panel;
}

// A missing node, or one that is no CCellChildNodeBase, counts as an empty path.
std::string CCellTabWebDlg::NodeAddress() const {
    const auto* child = dynamic_cast<const CCellChildNodeBase*>(GetNode());
    return WebTabAddress(child != nullptr ? child->GetPath() : std::string());
}

// m_Address takes the node's address even when the page shown is the local file, so later
// comparisons are between node addresses and not between URLs.
void CCellTabWebDlg::CreateBrowser(wxWindow* panel) {
    const CCellNodeBase* node = GetNode();
    m_Address = NodeAddress();
    wxString url = web_view_host::UrlOfAddress(m_Address);
    // A file is shown from where its content is (a shortcut's target, a zip entry's copy).
    if (node != nullptr && node->GetNodeType() != CELLNODE_URL && FileExists(m_File.localPath))
        url = wxFileName::FileNameToURL(wxFileName(explorer_ui::ToWx(m_File.localPath)));
    m_Browser = web_view_host::Create(panel, kBrowserId, url, m_State);
}

void CCellTabWebDlg::ShowTexts() {
    if (!m_Panel)
        return;
    const std::pair<wxStaticText*, const std::string*> labels[] = {{m_Name, &m_Texts.name},
                                                                   {m_Path, &m_Texts.path},
                                                                   {m_Date, &m_Texts.date},
                                                                   {m_Time, &m_Texts.time},
                                                                   {m_Size, &m_Texts.size}};
    // SetLabelText escapes ampersands, so a file called "a&b" keeps its ampersand instead of
    // having it taken as a mnemonic mark.
    for (const auto& [label, text] : labels)
        label->SetLabelText(explorer_ui::NameToWx(*text));
}

void CCellTabWebDlg::OnNodeHint(CCellHint* hint, uint32_t) {
    CCellNodeBase* node = GetNode();
    if (!m_Panel || hint == nullptr || node == nullptr)
        return;
    // A modified file gets new labels only; the page is not loaded again here.
    if (hint->m_Type == HINT_MODIFIED && dynamic_cast<CFileNode*>(node) != nullptr) {
        LoadNodeFile();
        ShowTexts();
    } else if (hint->m_Type == HINT_NAME_CHANGED) {
        m_Texts.name = node->GetName();
        ShowTexts();
    }
    if (node->GetNodeType() == CELLNODE_URL &&
        (hint->m_Type == HINT_MODIFIED || hint->m_Type == HINT_NAME_CHANGED || hint->m_Type == HINT_UPDATE))
        FollowNodeAddress();
}

// The present view is kept only if it is a real web view, the address is permitted and no oversize
// text comes back for the local file it leads to. In all other cases the view is destroyed and
// CreateBrowser makes a new one, which also updates m_Address.
void CCellTabWebDlg::FollowNodeAddress() {
    const std::string address = NodeAddress();
    if (address == m_Address || !m_Panel)
        return;
        // A URL node's sheet changed its address: the page goes there at once.
#if VEXA_HAVE_WEBVIEW
    if (wxWebView* view = GetWebView();
        view != nullptr && IsPermittedWebAddress(address) &&
        OversizeWebFileText(web_view_host::LocalFileOfUrl(web_view_host::UrlOfAddress(address))).empty()) {
        // Stored before loading, so a further hint with the same address returns early and does
        // not load the page twice.
        m_Address = address;
        view->LoadURL(web_view_host::UrlOfAddress(address));
        return;
    }
#endif
    // A note (a refused address, no web engine) or a refused address now: the view is made anew.
    if (m_Browser)
        m_Browser->Destroy();
    CreateBrowser(m_Panel.get());
    if (m_Browser)
        m_Panel->GetSizer()->Add(m_Browser.get(), 1, wxEXPAND);
    // Adding to a sizer does not place the window; without this the new view would not fill the
    // tab until the next resize.
    m_Panel->Layout();
}
