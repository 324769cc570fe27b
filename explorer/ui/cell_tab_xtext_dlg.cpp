/*
 * Shows a file in a text viewer, with its name, path, date, time and size around it. The model
 * loads the node's file and holds the texts; the tab only copies them into its labels. CreateTab
 * builds the controls, loads the model, sets the viewer's mode and then starts a timer. From then
 * on the timer moves the viewer's loading forward and fetches remote results, while node hints
 * reload or rename through the model; both end in ShowTexts.
 */
#include "explorer/ui/cell_tab_xtext_dlg.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <atomic>

#include "celltree/cell_hint.h"
#include "celltree/cell_node_base.h"
#include "explorer/ui/wx_text.h"
#include "foundation/se_exception.h"
#include "foundation/trace_log.h"

namespace {

// Polls of every file tab: a poll never starts while another one runs (a poll may yield).
std::atomic<int> g_Polling{0};

}  // namespace

// Overrides Notify, so a tick calls the tab directly and no event handler has to be bound. It
// keeps a plain reference, so the timer must not run longer than the tab lives.
class CCellTabXTextDlg::PollTimer : public wxTimer {
public:
    explicit PollTimer(CCellTabXTextDlg& tab) : m_Tab(tab) {}
    void Notify() override { m_Tab.Poll(); }

private:
    CCellTabXTextDlg& m_Tab;
};

CCellTabXTextDlg::CCellTabXTextDlg(CCellNodeBase* node, CellParentWindow parent)
    : CCellTabDialog(CellTabKind::FileText, node, parent) {}

// Stopped first, so that no tick can reach Poll while the members are being destroyed.
CCellTabXTextDlg::~CCellTabXTextDlg() {
    if (m_Timer)
        m_Timer->Stop();
}

// CreateControls has to come first: it fills m_Bar and creates the viewer's window, which the mode
// and button calls below work on. Without a node the tab is still built, with no icon and with
// whatever texts the model starts with.
wxWindow* CCellTabXTextDlg::CreateTab(wxWindow* parent) {
    auto* panel = new wxPanel(parent, kTemplateId);
    m_Panel = panel;
    CreateControls(panel);
    if (CCellNodeBase* node = GetNode()) {
        m_Model.SetName(node->GetName());
        m_Model.LoadNodeFile(node);
    }
    if (wxWindow* viewer = m_Viewer.GetWindow())
        viewer->Enable();
    m_Viewer.SetPlainKeys(false);
    // Opening a file tab puts every viewer back into text mode.
    m_ModeChecks = cell_tab::SetViewerMode(m_Bar, m_Viewer, cell_tab::kTextModeId);
    // The empty guard means that the zoom and mode actions run without a lock around them, unlike
    // in the transfer tab.
    cell_tab::BindViewerBar(panel, m_Bar, m_Viewer, m_ModeChecks, {});
    m_Timer = std::make_unique<PollTimer>(*this);
    m_Timer->Start(kPollMs);
    ShowTexts();
    return panel;
}

void CCellTabXTextDlg::CreateControls(wxWindow* panel) {
    CCellNodeBase* node = GetNode();
    m_Icon = new wxStaticBitmap(panel, cell_tab::kIconId,
                                node != nullptr ? cell_tab::NodeIcon(*node, node->GetIconNumber()) : wxBitmap());
    // A long name is cut with an ellipsis rather than widening the pane.
    m_Name =
        new wxStaticText(panel, cell_tab::kNameId, wxString(), wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    m_Name->SetFont(m_Name->GetFont().Bold());
    // The pane's width decides, not the name's: a long one is cut with an ellipsis.
    m_Name->SetMinSize(wxSize(m_Name->FromDIP(16), -1));
    auto* title = new wxBoxSizer(wxHORIZONTAL);
    title->Add(m_Icon, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    title->Add(m_Name, 1, wxALIGN_CENTER_VERTICAL);

    // Left: date, time and size in their frame, down to the viewer's bottom.
    auto* infoBox = new wxStaticBoxSizer(new wxStaticBox(panel, kInfoBoxId, wxString()), wxVERTICAL);
    wxStaticBox* box = infoBox->GetStaticBox();
    // The width of 160 gives the frame its least width, so it does not shrink to the short texts;
    // -1 leaves the height to the font.
    m_Date = new wxStaticText(box, kDateId, wxString(), wxDefaultPosition, wxSize(160, -1));
    m_Time = new wxStaticText(box, kTimeId, wxString());
    m_Size = new wxStaticText(box, kSizeId, wxString());
    for (wxStaticText* label : {m_Date, m_Time, m_Size})
        infoBox->Add(label, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2);

    // Right: the path bar with the viewer buttons, the viewer below.
    wxSizer* body = cell_tab::CreateViewerBody(panel, infoBox, m_Viewer, kViewerId, m_Bar);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(title, 0, wxEXPAND | wxALL, 5);
    // The body alone has proportion 1 and takes all the spare height; the title keeps its own.
    sizer->Add(body, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    panel->SetSizer(sizer);
}

void CCellTabXTextDlg::ShowTexts() {
    // The label pointers are plain ones and would dangle after the window is destroyed; the weak
    // reference m_Panel turns null then.
    if (!m_Panel)
        return;
    const FileTabTexts& texts = m_Model.GetTexts();
    const std::pair<wxStaticText*, const std::string*> labels[] = {{m_Name, &texts.name},
                                                                   {m_Bar.path, &texts.path},
                                                                   {m_Date, &texts.date},
                                                                   {m_Time, &texts.time},
                                                                   {m_Size, &texts.size}};
    for (const auto& [label, text] : labels) {
        const wxString value = explorer_ui::NameToWx(*text);
        // Both sides are compared without mnemonic marks. For "a&b" SetLabelText stores "a&&b" and
        // GetLabelText gives back "a&b", so an unchanged name is found equal and not painted
        // again.
        if (label->GetLabelText() != value)
            label->SetLabelText(value);
    }
}

void CCellTabXTextDlg::Poll() {
    if (!m_Panel || g_Polling.fetch_add(1) != 0) {
        g_Polling.fetch_sub(1);
        return;
    }
    // An exception is reported and goes no further, so it does not escape into the timer's event
    // handling, and the decrement at the end is still reached.
    try {
        m_Viewer.PollLoad();
        if (m_Model.DeliverRemoteResult())
            ShowTexts();
    } catch (...) {
        ReportCaughtException("file tab poll", std::current_exception());
    }
    g_Polling.fetch_sub(1);
}

void CCellTabXTextDlg::OnNodeHint(CCellHint* hint, uint32_t) {
    CCellNodeBase* node = GetNode();
    if (!m_Panel || hint == nullptr || node == nullptr)
        return;
    // A modified file is loaded anew, but its name is left alone; a rename changes name and icon
    // without loading the file again.
    if (hint->m_Type == HINT_MODIFIED) {
        m_Model.LoadNodeFile(node);
        ShowTexts();
    } else if (hint->m_Type == HINT_NAME_CHANGED) {
        m_Model.SetName(node->GetName());
        ShowTexts();
        cell_tab::ShowNodeIcon(m_Icon, node);
    }
}
