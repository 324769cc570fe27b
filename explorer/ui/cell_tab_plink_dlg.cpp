/*
 * Builds and feeds the tab that shows a command's transfer while it runs. The presenter reads the
 * command, keeps the texts and the progress, and drives the viewer through ViewerFeed; the tab
 * copies those texts into its controls. CreateTab makes the controls, initializes the presenter
 * and binds the keys and buttons; after that a node hint goes to the presenter first and then to
 * the labels. The presenter's lock is held while the tab is built, while a hint is handled and
 * around the viewer bar's actions.
 */
#include "explorer/ui/cell_tab_plink_dlg.h"

#include <wx/accel.h>
#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "celltree/cell_node_base.h"
#include "explorer/ui/cell_tab_parts.h"
#include "explorer/ui/wx_text.h"
#include "foundation/command_ids.h"
#include "foundation/display_label.h"
#include "resources/image_table.h"

// The pointer goes on to the viewer as it came: the feed neither copies the bytes nor checks
// length and offset.
void CCellTabPLinkDlg::ViewerFeed::SetBuffer(const char* data, int length, int offset) {
    m_Viewer.SetBuffer(data, length, offset);
}

void CCellTabPLinkDlg::ViewerFeed::AddLogLine(const char* text) { m_Viewer.AddLogLine(text); }

void CCellTabPLinkDlg::ViewerFeed::Refresh(bool reformat, bool force) { m_Viewer.Refresh(reformat, force); }

// The members after m_Source are built in the order they are declared: the viewer, the feed that
// refers to it, then the presenter that is given source and feed. Moving m_Presenter above them
// would hand it objects that are not constructed yet.
CCellTabPLinkDlg::CCellTabPLinkDlg(CCellNodeBase* node, CellParentWindow parent)
    : CCellTabDialog(CellTabKind::ProtocolLink, node, parent), m_Source(NodeHandle::Of(node)) {}

CCellTabPLinkDlg::~CCellTabPLinkDlg() = default;

// The controls come before Initialize, because the presenter may drive the viewer at once and the
// viewer's window is made in CreateControls. The mode buttons are set after it, so that they match
// the mode the viewer is in by then.
wxWindow* CCellTabPLinkDlg::CreateTab(wxWindow* parent) {
    std::lock_guard<std::recursive_mutex> lock(m_Presenter.GetLock());
    auto* panel = new wxPanel(parent, kTemplateId);
    m_Panel = panel;
    CreateControls(panel);
    m_Presenter.Initialize();
    m_Viewer.SetPlainKeys(false);
    m_ModeChecks = cell_tab::ShowViewerMode(m_Bar, m_Viewer);
    ShowTexts();
    BindCommands(panel);
    return panel;
}

void CCellTabPLinkDlg::CreateControls(wxPanel* panel) {
    CCellNodeBase* node = GetNode();
    m_Icon = new wxStaticBitmap(panel, cell_tab::kIconId, node != nullptr ? cell_tab::NodeIcon(*node, 0) : wxBitmap());
    m_NameLine = new wxStaticText(panel, cell_tab::kNameId, wxString());
    m_NameLine->SetFont(m_NameLine->GetFont().Bold());
    auto* title = new wxBoxSizer(wxHORIZONTAL);
    title->Add(m_Icon, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    title->Add(m_NameLine, 1, wxALIGN_CENTER_VERTICAL);

    m_Progress = new wxGauge(panel, kProgressId, TransferTabPresenter::kProgressMax, wxDefaultPosition, wxSize(-1, 16),
                             wxGA_HORIZONTAL | wxGA_SMOOTH);

    // Left: the information labels in their frame, down to the viewer's bottom.
    auto* infoBox = new wxStaticBoxSizer(new wxStaticBox(panel, kInfoBoxId, wxString()), wxVERTICAL);
    // The labels are children of the box, not of the panel, as wxWidgets wants for the contents of
    // a static box sizer.
    m_InfoBox = infoBox->GetStaticBox();
    m_MachineMemo = new wxStaticText(m_InfoBox, kMachineMemoId, wxString(), wxDefaultPosition, wxSize(200, -1));
    m_Date = new wxStaticText(m_InfoBox, kDateId, wxString());
    m_Time = new wxStaticText(m_InfoBox, kTimeId, wxString());
    m_Size = new wxStaticText(m_InfoBox, kSizeId, wxString());
    m_Transferred = new wxStaticText(m_InfoBox, kTransferredId, wxString());
    infoBox->Add(m_MachineMemo, 0, wxEXPAND | wxALL, 2);
    for (wxStaticText* label : {m_Date, m_Time, m_Size, m_Transferred})
        infoBox->Add(label, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2);

    // Right: the path in its frame followed by the viewer buttons, the viewer below.
    wxSizer* body = cell_tab::CreateViewerBody(panel, infoBox, m_Viewer, kViewerId, m_Bar);
    // The viewer bar makes the path label; the pointer is kept here so that ShowTexts can fill it
    // like the others.
    m_Path = m_Bar.path;

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(title, 0, wxEXPAND | wxALL, 5);
    sizer->Add(m_Progress, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    sizer->Add(body, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    panel->SetSizer(sizer);
}

void CCellTabPLinkDlg::BindCommands(wxPanel* panel) {
    // The guard takes the lock for each zoom or mode action, so none of them runs while another
    // thread holds it to work on the presenter.
    cell_tab::BindViewerBar(panel, m_Bar, m_Viewer, m_ModeChecks, [this](const std::function<void()>& action) {
        std::lock_guard<std::recursive_mutex> lock(m_Presenter.GetLock());
        action();
    });

    const int refreshPlus = ToWxId(kCmdRefreshPlus);
    const int refreshMinus = ToWxId(kCmdRefreshMinus);
    for (int id : {refreshPlus, refreshMinus})
        panel->Bind(
            wxEVT_MENU, [this](wxCommandEvent&) { Refresh(); }, id);
    // Accelerators arrive as wxEVT_MENU, which is why Refresh is bound to that event. Plus shares
    // its key with '=' on many keyboards, so Ctrl and that key works without Shift.
    wxAcceleratorEntry keys[] = {{wxACCEL_CTRL, '+', refreshPlus},
                                 {wxACCEL_CTRL, '=', refreshPlus},
                                 {wxACCEL_CTRL, WXK_NUMPAD_ADD, refreshPlus},
                                 {wxACCEL_CTRL, '-', refreshMinus},
                                 {wxACCEL_CTRL, WXK_NUMPAD_SUBTRACT, refreshMinus}};
    panel->SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(keys)), keys));

    // The description is read again at every size, wrapped to the frame's width.
    panel->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // Without Skip the panel's own size handling would not run and its sizer would not lay out
        // the controls.
        event.Skip();
        if (m_Panel)
            ShowMachineMemo();
    });
}

// Wrap writes line breaks into the label itself, so the unbroken text is set again before each
// wrap; otherwise breaks made for a narrow frame would stay in a wide one. A client width of 208
// wraps at 200. A frame of 8 pixels or less, as before the first layout, leaves the text
// unwrapped.
void CCellTabPLinkDlg::ShowMachineMemo() {
    const wxString memo = explorer_ui::ToWx(DisplayTextLabel(m_Presenter.ReadMachineMemo()));
    const int width = m_InfoBox->GetClientSize().x - 8;
    m_MachineMemo->SetLabel(memo);
    if (width > 0)
        m_MachineMemo->Wrap(width);
}

void CCellTabPLinkDlg::ShowTexts() {
    const TransferTabTexts& texts = m_Presenter.GetTexts();
    const std::pair<wxStaticText*, const std::string*> labels[] = {
        {m_NameLine, &texts.nameLine}, {m_Path, &texts.path}, {m_Date, &texts.date},
        {m_Time, &texts.time},         {m_Size, &texts.size}, {m_Transferred, &texts.transferred}};
    // Only a label whose text differs is set, which spares the unchanged ones a repaint when hints
    // come in quick succession.
    for (const auto& [label, text] : labels) {
        const wxString value = explorer_ui::ToWx(*text);
        if (label->GetLabel() != value)
            label->SetLabel(value);
    }
    ShowMachineMemo();
    if (m_Progress->GetValue() != m_Presenter.GetProgress())
        m_Progress->SetValue(m_Presenter.GetProgress());
}

void CCellTabPLinkDlg::OnNodeHint(CCellHint* hint, uint32_t code) {
    // The control pointers are valid only while the panel lives, so hints before CreateTab or
    // after the window is gone are dropped.
    if (!m_Panel)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Presenter.GetLock());
    m_Presenter.OnNodeHint(hint, code);
    ShowTexts();
}

void CCellTabPLinkDlg::Refresh() {
    if (m_Panel)
        m_Presenter.Refresh();
}
