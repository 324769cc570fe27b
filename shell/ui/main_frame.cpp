#include "shell/ui/main_frame.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/toolbar.h>
#include <wx/wupdlock.h>

#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "security/menu_acl_model.h"
#include "security/menu_permissions.h"
#include "security/ui/menu_acl_dialog.h"
#include "shell/status_bar_text.h"
#include "shell/ui/command_ids.h"
#include "shell/ui/command_images.h"
#include "shell/ui/doc_manager.h"
#include "shell/ui/menu_builder.h"
#include "shell/ui/shell_commands.h"
#include "shell/ui/ui_text.h"

namespace {

// Commands of the menus and toolbar handled here (ids of the program's menus).
enum : int {
    kCmdFileNew = 57600,
    kCmdFileOpen = 57601,
    kCmdFileClose = 57602,
    kCmdFileSave = 57603,
    kCmdFileSaveAs = 57604,
    kCmdFileSaveAll = 32785,
    kCmdExit = 57665,
    kCmdErrorLog = 32909,
    kCmdVerifyFiles = 32923,
    kCmdSlowStartup = 32972,
    kCmdProtocolBasic = 32964,
    kCmdLayoutOne = 32944,
    kCmdDefaultToolbar = 33013,
    kCmdToolbarMain = 32987,
    kCmdToolbarJob = 32988,
    kCmdToolbarShop = 32989,
    kCmdToolbarSchedule = 33024,
    kCmdLargeIcons = 33030,
    kCmdSmallIcons = 33031,
    kCmdMenuPermissions = 32954,
};

// The tooltip of a toolbar button: the menu text of the command without '&' and accelerator.
wxString ButtonLabel(uint32_t id) {
    std::string text = LoadResourceString(id);
    if (const auto newline = text.rfind('\n'); newline != std::string::npos)
        text = text.substr(newline + 1);
    if (text.empty()) {
        for (const MenuResourceDef& menu : ProgramMenuResources()) {
            std::function<bool(const std::vector<MenuItemDef>&)> find = [&](const std::vector<MenuItemDef>& items) {
                for (const MenuItemDef& item : items) {
                    if (item.IsPopup() ? find(item.children) : item.commandId == id && !item.text.empty()) {
                        if (text.empty())
                            text = item.text;
                        return true;
                    }
                }
                return false;
            };
            if (find(menu.items))
                break;
        }
    }
    wxString label = wxStripMenuCodes(ToWx(text));
    return label.empty() ? wxString::Format("%u", id) : label;
}

}  // namespace

CMainFrame::CMainFrame(wxDocManager* manager)
    : wxDocMDIParentFrame(manager, nullptr, wxID_ANY, ToWx(LoadResourceString(125)), wxDefaultPosition,
                          wxSize(1100, 760)) {
    if (const wxBitmapBundle icon = GetCommandImage(kMainMenuResource, 48); icon.IsOk())
        SetIcon(icon.GetIcon(wxSize(48, 48)));
    CreateMenus();
    CreateToolBarAndImages();
    CreateStatusBar(kStatusPaneCount, wxSTB_DEFAULT_STYLE, ToWxId(kStatusBarWindowId));
    GetStatusBar()->SetBackgroundColour(wxColour(240, 240, 240));
    GetStatusBar()->SetForegroundColour(*wxBLACK);
    GetStatusBar()->Show(theGlobal.GetShowStatusBar() != 0);
    GetStatusBar()->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        LayoutStatusPanes();
        event.Skip();
    });
    LayoutStatusPanes();
    SetStatusPaneText(0, "Loading...");
    BindCommands();
    BindShellCommands(*this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
}

void CMainFrame::CreateMenus() {
    wxMenuBar* bar = CreateMenuBarFromResource(kMainMenuResource);
    if (bar == nullptr)
        return;
    wxMenuBar* old = GetMenuBar();
    if (m_HistoryMenu != nullptr)
        GetDocumentManager()->FileHistoryRemoveMenu(m_HistoryMenu);
    m_HistoryMenu = nullptr;
    // The recent files take the place of the "Recent File" item.
    wxMenu* fileMenu = nullptr;
    if (bar->FindItem(ToWxId(kRecentFileBaseId), &fileMenu) != nullptr && fileMenu != nullptr) {
        fileMenu->Destroy(ToWxId(kRecentFileBaseId));
        GetDocumentManager()->FileHistoryUseMenu(fileMenu);
        GetDocumentManager()->FileHistoryAddFilesToMenu(fileMenu);
        m_HistoryMenu = fileMenu;
    }
    SetMenuBar(bar);
    delete old;
}

void CMainFrame::CreateToolBarAndImages() {
    m_IconSizes = SelectToolbarIconSizes(wxSystemSettings::GetMetric(wxSYS_MENU_Y, this));
    m_LargeIcons = theGlobal.GetLargeToolbarIcons() != 0;
    CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL, ToWxId(kToolBarWindowId));
    ApplyToolbarLayout();
}

int CMainFrame::GetToolbarIconSize() const { return m_LargeIcons ? m_IconSizes.large : m_IconSizes.small; }

bool CMainFrame::ApplyToolbarLayout() {
    wxToolBar* toolbar = GetToolBar();
    if (toolbar == nullptr)
        return false;
    wxWindowUpdateLocker noUpdates(this);
    toolbar->ClearTools();
    const int size = GetToolbarIconSize();
    toolbar->SetToolBitmapSize(wxSize(size, size));
    const std::vector<uint32_t> items = ToolbarLayoutItems(m_Groups);
    for (uint32_t id : items) {
        if (id == 0) {
            toolbar->AddSeparator();
            continue;
        }
        const wxString label = ButtonLabel(id);
        toolbar->AddTool(ToWxId(id), label, GetCommandImage(id, size), label);
    }
    toolbar->Realize();
    toolbar->Show(!items.empty());
    PostSizeEvent();
    return true;
}

void CMainFrame::SetLargeToolbarIcons(int mode) {
    if (m_LargeIcons == (mode == 1))
        return;
    m_LargeIcons = mode == 1;
    ApplyToolbarLayout();
    Refresh();
}

void CMainFrame::LoadToolbarGroups() { m_Groups = LoadToolbarState(); }

bool CMainFrame::SaveToolbarGroups() { return SaveToolbarState(m_Groups); }

void CMainFrame::SetStatusPaneText(int pane, const wxString& text) {
    if (wxStatusBar* bar = GetStatusBar(); bar != nullptr && pane < bar->GetFieldsCount())
        bar->SetStatusText(text, pane);
}

void CMainFrame::LayoutStatusPanes() {
    wxStatusBar* bar = GetStatusBar();
    if (bar == nullptr || m_InStatusLayout)
        return;
    m_InStatusLayout = true;
    const std::array<int, kStatusPaneCount> widths = StatusPaneWidths(bar->GetClientSize().GetWidth());
    // Pane 0 takes what is left, so the bar never grows wider than the window.
    const int fields[kStatusPaneCount] = {-1, widths[1], widths[2], widths[3]};
    bar->SetStatusWidths(kStatusPaneCount, fields);
    m_InStatusLayout = false;
}

void CMainFrame::RefreshStatusBar() {
    wxStatusBar* bar = GetStatusBar();
    if (bar == nullptr)
        return;
    if (bar->GetStatusText(0).StartsWith("Loading"))
        bar->SetStatusText("Ready", 0);
    if (!m_StatusRefresh.NextRequestRebuilds())
        return;
    wxClientDC dc(bar);
    dc.SetFont(bar->GetFont());
    const TextWidthMeasure measure = [&dc](const std::string& text) {
        return dc.GetTextExtent(wxString::FromUTF8(text)).GetWidth();
    };
    for (int pane = 1; pane < kStatusPaneCount; ++pane) {
        const std::string text = pane == kStatusUserPane ? GetUserPaneText() : std::string();
        wxRect rect;
        const int width = bar->GetFieldRect(pane, rect) ? rect.GetWidth() : 0;
        bar->SetStatusText(wxString::FromUTF8(FitPaneText(text, width, measure)), pane);
    }
}

void CMainFrame::ForwardToDocManager(int wxId, wxCommandEvent& event) {
    wxCommandEvent forwarded(event.GetEventType(), wxId);
    forwarded.SetEventObject(this);
    GetDocumentManager()->ProcessEvent(forwarded);
}

void CMainFrame::BindCommands() {
    const std::pair<int, int> fileCommands[] = {{kCmdFileNew, wxID_NEW},
                                                {kCmdFileOpen, wxID_OPEN},
                                                {kCmdFileClose, wxID_CLOSE},
                                                {kCmdFileSave, wxID_SAVE},
                                                {kCmdFileSaveAs, wxID_SAVEAS}};
    for (const auto& [ours, wxId] : fileCommands) {
        const int target = wxId;
        Bind(
            wxEVT_MENU, [this, target](wxCommandEvent& event) { ForwardToDocManager(target, event); },
            ToWxId(static_cast<uint32_t>(ours)));
        Bind(
            wxEVT_UPDATE_UI,
            [this, target, ours](wxUpdateUIEvent& event) {
                wxUpdateUIEvent forwarded(target);
                GetDocumentManager()->ProcessEvent(forwarded);
                bool enabled = !forwarded.GetSetEnabled() || forwarded.GetEnabled();
                if (ours == kCmdFileNew || ours == kCmdFileOpen)
                    enabled = enabled && IsCommandAllowed(static_cast<uint32_t>(ours));
                event.Enable(enabled);
            },
            ToWxId(static_cast<uint32_t>(ours)));
    }
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            // Each modified document asks whether to save; Cancel ends the round.
            for (wxDocument* document : GetDocumentManager()->GetDocumentsVector())
                if (document->IsModified() && !document->OnSaveModified())
                    break;
            SaveMenuPermissions();
        },
        ToWxId(kCmdFileSaveAll));
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, ToWxId(kCmdExit));
    Bind(wxEVT_MENU, &CMainFrame::OnRecentFile, this, ToWxId(kRecentFileBaseId), ToWxId(kRecentFileBaseId) + 3);

    // Options held by the settings object, each a toggle with a check mark.
    struct Toggle {
        int id;
        int (CDNCGlobal::*get)() const;
        void (CDNCGlobal::*set)(int);
    };
    for (const Toggle& toggle : {Toggle{kCmdErrorLog, &CDNCGlobal::GetErrorLog, &CDNCGlobal::SetErrorLog},
                                 Toggle{kCmdVerifyFiles, &CDNCGlobal::GetVerifyFiles, &CDNCGlobal::SetVerifyFiles},
                                 Toggle{kCmdSlowStartup, &CDNCGlobal::GetSlowStartup, &CDNCGlobal::SetSlowStartup}}) {
        Bind(
            wxEVT_MENU, [toggle](wxCommandEvent&) { (theGlobal.*toggle.set)(!(theGlobal.*toggle.get)()); },
            ToWxId(static_cast<uint32_t>(toggle.id)));
        Bind(
            wxEVT_UPDATE_UI, [toggle](wxUpdateUIEvent& e) { e.Check((theGlobal.*toggle.get)() != 0); },
            ToWxId(static_cast<uint32_t>(toggle.id)));
    }
    for (int level = 1; level <= 3; ++level) {
        Bind(
            wxEVT_MENU, [level](wxCommandEvent&) { theGlobal.SetProtocolList(level); },
            ToWxId(static_cast<uint32_t>(kCmdProtocolBasic + level - 1)));
        Bind(
            wxEVT_UPDATE_UI, [level](wxUpdateUIEvent& e) { e.Check(theGlobal.GetProtocolList() == level); },
            ToWxId(static_cast<uint32_t>(kCmdProtocolBasic + level - 1)));
        Bind(
            wxEVT_MENU, [level](wxCommandEvent&) { theGlobal.SetSplitterLayout(level); },
            ToWxId(static_cast<uint32_t>(kCmdLayoutOne + level - 1)));
        Bind(
            wxEVT_UPDATE_UI, [level](wxUpdateUIEvent& e) { e.Check(theGlobal.GetSplitterLayout() == level); },
            ToWxId(static_cast<uint32_t>(kCmdLayoutOne + level - 1)));
    }
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { LoadToolbarGroups(); }, ToWxId(kCmdDefaultToolbar));

    // Toolbar groups. "Velox" toggles the job buttons and "Job" the shop-floor buttons, as the
    // stored value names have it.
    const std::pair<int, int ToolbarGroups::*> groups[] = {{kCmdToolbarMain, &ToolbarGroups::main},
                                                           {kCmdToolbarJob, &ToolbarGroups::job},
                                                           {kCmdToolbarShop, &ToolbarGroups::shopFloor},
                                                           {kCmdToolbarSchedule, &ToolbarGroups::schedule}};
    for (const auto& [id, flag] : groups) {
        const auto member = flag;
        Bind(
            wxEVT_MENU,
            [this, member](wxCommandEvent&) {
                m_Groups.*member = !(m_Groups.*member);
                ApplyToolbarLayout();
            },
            ToWxId(static_cast<uint32_t>(id)));
        Bind(
            wxEVT_UPDATE_UI, [this, member](wxUpdateUIEvent& e) { e.Check(m_Groups.*member != 0); },
            ToWxId(static_cast<uint32_t>(id)));
    }
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            if (!theGlobal.GetLargeToolbarIcons()) {
                theGlobal.SetLargeToolbarIcons(1);
                SetLargeToolbarIcons(1);
            }
        },
        ToWxId(kCmdLargeIcons));
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            if (theGlobal.GetLargeToolbarIcons()) {
                theGlobal.SetLargeToolbarIcons(0);
                SetLargeToolbarIcons(0);
            }
        },
        ToWxId(kCmdSmallIcons));
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Check(theGlobal.GetLargeToolbarIcons() != 0); },
        ToWxId(kCmdLargeIcons));
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Check(theGlobal.GetLargeToolbarIcons() == 0); },
        ToWxId(kCmdSmallIcons));
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(IsCommandAllowed(kCmdUserManager)); },
        ToWxId(kCmdUserManager));
    Bind(
        wxEVT_UPDATE_UI,
        [](wxUpdateUIEvent& e) {
            e.Enable(theGlobal.IsFeatureAvailable(kFeatureNeedsSecurity) && CanAssignMenuPermissions());
        },
        ToWxId(kCmdMenuPermissions));
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { RunMenuAclDialog(this); }, ToWxId(kCmdMenuPermissions));
}

void CMainFrame::OnRecentFile(wxCommandEvent& event) {
    wxDocManager* manager = GetDocumentManager();
    const size_t index = static_cast<size_t>(event.GetId() - ToWxId(kRecentFileBaseId));
    if (index < manager->GetHistoryFilesCount())
        manager->CreateDocument(manager->GetHistoryFile(index), wxDOC_SILENT);
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    // The toolbar state is written even when the close is refused.
    SaveToolbarGroups();
    if (m_CloseQuery && !m_CloseQuery() && event.CanVeto()) {
        event.Veto();
        return;
    }
    event.Skip();  // the frame's own close: every document is closed (each asks to save)
}
