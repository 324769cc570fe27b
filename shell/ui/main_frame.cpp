#include "shell/ui/main_frame.h"

#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/settings.h>
#include <wx/toolbar.h>
#include <wx/wupdlock.h>

#include "celltree/node_images.h"
#include "foundation/command_ids.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/ui/gtk_call.h"
#include "platform/registry_store.h"
#include "resources/window_strings.h"
#include "security/menu_acl_model.h"
#include "security/menu_permissions.h"
#include "security/ui/menu_acl_dialog.h"
#include "shell/ui/blocked_tooltips.h"
#include "shell/ui/command_images.h"
#include "shell/ui/doc_manager.h"
#include "shell/ui/menu_builder.h"
#include "shell/ui/minimum_size_guard.h"
#include "shell/ui/shell_commands.h"
#include "shell/ui/status_bar.h"
#include "shell/ui/ui_text.h"
#include "shell/workspace.h"

namespace {

// Commands of the menus and toolbar handled here (ids of the program's menus).
constexpr uint32_t kCmdExit = 57665;
constexpr uint32_t kCmdVerifyFiles = 32923;
constexpr uint32_t kCmdSlowStartup = 32972;
constexpr uint32_t kCmdProtocolBasic = 32964;
constexpr uint32_t kCmdLayoutOne = 32944;
constexpr uint32_t kCmdDefaultToolbar = 33013;
constexpr uint32_t kCmdToolbarMain = 32987;
constexpr uint32_t kCmdToolbarJob = 32988;
constexpr uint32_t kCmdToolbarShop = 32989;
constexpr uint32_t kCmdToolbarSchedule = 33024;
constexpr uint32_t kCmdLargeIcons = 33030;
constexpr uint32_t kCmdSmallIcons = 33031;
constexpr uint32_t kCmdMenuPermissions = 32954;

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

// The main toolbar. A button whose state changes is painted again at once: on GTK a tool whose
// sensitivity changed kept showing its old state until something else painted the toolbar (a
// modal box, the window mapped again), so buttons looked enabled or grey against their rules.
class CCommandToolBar final : public wxToolBar {
public:
    CCommandToolBar(wxWindow* parent, int id, long style)
        : wxToolBar(parent, id, wxDefaultPosition, wxDefaultSize, style) {}

protected:
    void DoEnableTool(wxToolBarToolBase* tool, bool enable) override {
        wxToolBar::DoEnableTool(tool, enable);
        Refresh(false);
    }
};

}  // namespace

int MeasureDesktopMenuHeight(wxFrame& frame) {
    const int metric = wxSystemSettings::GetMetric(wxSYS_MENU_Y, &frame);
    if (metric > 0)
        return metric;
    // GTK has no such metric: the height the theme and font give a menu bar is the same thing,
    // as GTK asks it before the bar is shown, taken in screen pixels at the rule's scale.
    wxMenuBar* bar = frame.GetMenuBar();
    static const auto preferredHeight = GtkCall<void (*)(GtkWidget*, int*, int*)>("gtk_widget_get_preferred_height");
    if (bar == nullptr || bar->GetHandle() == nullptr || preferredHeight == nullptr)
        return -1;
    int minimum = 0;
    int natural = 0;
    preferredHeight(bar->GetHandle(), &minimum, &natural);
    return natural > 1 ? DesktopMenuHeightFromToolkit(natural, frame.GetContentScaleFactor()) : -1;
}

CMainFrame::CMainFrame(wxDocManager* manager)
    : wxDocMDIParentFrame(manager, nullptr, wxID_ANY, ToWx(LoadResourceString(125)), wxDefaultPosition,
                          wxSize(1100, 760)) {
    if (const wxBitmapBundle icon = GetCommandImage(kMainMenuResource, 48); icon.IsOk())
        SetIcon(icon.GetIcon(wxSize(48, 48)));
    CreateMenus();
    // Every icon size of the run (toolbar, trees, lists, job views) follows the desktop's menu
    // height, taken once the menu bar exists and before anything is drawn.
    SetDesktopMenuHeight(MeasureDesktopMenuHeight(*this));
    SetDesktopScale(GetContentScaleFactor());
    CreateToolBarAndImages();
    CreateStatusBar(kStatusPaneCount, wxSTB_DEFAULT_STYLE, ToWxId(kStatusBarWindowId));
    m_StatusBar->Show(theGlobal.GetShowStatusBar() != 0);
    SetStatusPaneText(0, wxString::FromUTF8(LoadResourceString(window_string::kStatusLoading)));
    RegisterCommands();
    RegisterShellCommands(*this);
    BindCommandRoute();
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    KeepTooltipsOffBlockedButtons();
    // However small the user makes the window, the document notebook keeps room for its tabs and
    // a page: GTK complains about a notebook given less than its parts need.
    SetMinClientSize(wxSize(kMinClientWidth, kMinClientHeight));
    KeepAtLeastMinimumSize(*this);
#ifdef __WXGTK__
    // Under a window manager wxGTK holds the first show back until it knows the frame's borders,
    // then lays the window out once at a few pixels: every toolbar, notebook and pane in it
    // complains that its parts do not fit. Shown at once, the frame only grows by its borders.
    m_deferShow = false;
#endif
}

void CMainFrame::CreateMenus() {
    wxMenu* fileMenu = nullptr;
    wxMenuBar* bar = CreateMenuBarFromResource(kMainMenuResource, &fileMenu);
    if (bar == nullptr)
        return;
    wxMenuBar* old = GetMenuBar();
    // While a document window's own menu bar shows, the toolkit has let go of this frame's bar
    // (detached it); it is attached again so that replacing it detaches a bar that is attached.
    if (old != nullptr && !old->IsAttached())
        old->Attach(this);
    if (m_HistoryMenu != nullptr)
        GetDocumentManager()->FileHistoryRemoveMenu(m_HistoryMenu);
    m_HistoryMenu = nullptr;
    // The recent files take the place of the "Recent File" item.
    if (fileMenu != nullptr) {
        GetDocumentManager()->FileHistoryUseMenu(fileMenu);
        GetDocumentManager()->FileHistoryAddFilesToMenu(fileMenu);
        m_HistoryMenu = fileMenu;
    }
    SetMenuBar(bar);
    delete old;
}

void CMainFrame::CreateToolBarAndImages() {
    m_IconSizes = SelectToolbarIconSizes(GetDesktopMenuHeight(), GetDesktopScale());
    m_LargeIcons = theGlobal.GetLargeToolbarIcons() != 0;
    SetToolBar(new CCommandToolBar(this, ToWxId(kToolBarWindowId), wxTB_FLAT | wxTB_HORIZONTAL));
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
    if (m_StatusBar == nullptr || pane >= m_StatusBar->GetFieldsCount())
        return;
    const wxString shown = wxString::FromUTF8(DisplayName(text.utf8_string()));
    if (pane == 0)
        m_StatusBar->ShowProgress(shown);
    else
        m_StatusBar->SetStatusText(shown, pane);
}

void CMainFrame::ShowStatusBar(bool show) {
    if (m_StatusBar == nullptr || m_StatusBar->IsShown() == show)
        return;
    m_StatusBar->Show(show);
    // The client area takes the bar's place back, or gives it up.
    SendSizeEvent();
}

void CMainFrame::RefreshStatusBar() {
    if (m_StatusBar == nullptr)
        return;
    m_StatusBar->LayoutPanes();
    m_StatusBar->RefreshTexts();
}

void CMainFrame::DoGiveHelp(const wxString& text, bool show) {
    // Hiding the help puts back the text the pane had before the menu opened.
    wxDocMDIParentFrame::DoGiveHelp(text, show && !text.empty());
}

wxStatusBar* CMainFrame::OnCreateStatusBar(int, long, wxWindowID id, const wxString&) {
    m_StatusBar = new CZStatusBar(this, id);
    return m_StatusBar;
}

void CMainFrame::ForwardToDocManager(int wxId, wxCommandEvent& event) {
    wxCommandEvent forwarded(event.GetEventType(), wxId);
    forwarded.SetEventObject(this);
    GetDocumentManager()->ProcessEvent(forwarded);
}

// ---- The command path --------------------------------------------------------------------------

namespace {

// The window that chose a command: a menu's window, the window itself, or none.
wxWindow* SourceWindow(wxObject* source) {
    if (auto* menu = dynamic_cast<wxMenu*>(source)) {
        while (menu->GetParent() != nullptr)
            menu = menu->GetParent();
        if (menu->GetWindow() != nullptr)
            return menu->GetWindow();
        return menu->GetMenuBar() != nullptr ? menu->GetMenuBar()->GetFrame() : nullptr;
    }
    return dynamic_cast<wxWindow*>(source);
}

// Whether the item the update is for shows a check mark.
bool IsCheckableItem(const wxUpdateUIEvent& event) {
    if (auto* menu = dynamic_cast<wxMenu*>(event.GetEventObject())) {
        const wxMenuItem* item = menu->FindItem(event.GetId());
        return item != nullptr && item->IsCheckable();
    }
    if (auto* toolbar = dynamic_cast<wxToolBar*>(event.GetEventObject())) {
        const wxToolBarToolBase* tool = toolbar->FindById(event.GetId());
        return tool != nullptr && tool->CanBeToggled();
    }
    return false;
}

}  // namespace

std::vector<ICommandTarget*> CMainFrame::GetCommandSteps(wxObject* source) {
    std::vector<ICommandTarget*> steps;
    ICommandStepSource* owner = nullptr;
    for (wxWindow* window = SourceWindow(source); window != nullptr && window != this; window = window->GetParent())
        if ((owner = dynamic_cast<ICommandStepSource*>(window)) != nullptr)
            break;
    if (owner == nullptr)
        owner = dynamic_cast<ICommandStepSource*>(GetActiveChild());
    if (owner != nullptr)
        owner->AppendCommandSteps(steps);
    steps.push_back(&m_Commands);
    return steps;
}

RoutedCommandState CMainFrame::QueryRoutedCommand(uint32_t id, wxObject* source) {
    const std::vector<ICommandTarget*> steps = GetCommandSteps(source);
    return command_route::Query(steps, id);
}

bool CMainFrame::DispatchCommand(uint32_t id, wxObject* source) {
    if (IsMenuCommandRefused(id))
        return false;
    const std::vector<ICommandTarget*> steps = GetCommandSteps(source);
    return command_route::Dispatch(steps, id);
}

void CMainFrame::BindCommandRoute() {
    // Every program command id lies above wx's own ids.
    Bind(wxEVT_MENU, &CMainFrame::OnRoutedCommand, this, wxID_HIGHEST + 1, 32767);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnRoutedUpdate, this, wxID_HIGHEST + 1, 32767);
}

void CMainFrame::OnRoutedCommand(wxCommandEvent& event) {
    const uint32_t id = FromWxId(event.GetId());
    const std::vector<ICommandTarget*> steps = GetCommandSteps(event.GetEventObject());
    if (!command_route::Query(steps, id).known) {
        event.Skip();  // a control's own id, not a command
        return;
    }
    // A command the menu permissions took away is not carried out from a menu built before.
    if (IsMenuCommandRefused(id))
        return;
    command_route::Dispatch(steps, id);
    RefreshToolbarState();
}

void CMainFrame::RefreshToolbarState() {
    // The buttons ask for their states as they do at idle, so one rule (OnRoutedUpdate) sets them.
    if (wxToolBar* toolbar = GetToolBar(); toolbar != nullptr && toolbar->IsShown())
        toolbar->UpdateWindowUI();
}

void CMainFrame::OnRoutedUpdate(wxUpdateUIEvent& event) {
    // Only menu items and this frame's toolbar buttons are commands; controls in the panes with
    // numeric ids keep their own state, and so does the toolbar itself (it asks under its own
    // window id: answered, it would turn insensitive while its buttons look enabled).
    wxObject* source = event.GetEventObject();
    wxToolBar* toolbar = GetToolBar();
    const bool isTool = source == toolbar && toolbar->FindById(event.GetId()) != nullptr;
    if (dynamic_cast<wxMenu*>(source) == nullptr && !isTool) {
        event.Skip();
        return;
    }
    const uint32_t id = FromWxId(event.GetId());
    const RoutedCommandState routed = QueryRoutedCommand(id, source);
    // A command no step carries out stays disabled, even when a rule would enable it; so does one
    // the menu permissions took away (a document window's menus were built before the change).
    event.Enable(routed.state.enabled && routed.handled && !IsMenuCommandRefused(id));
    if (IsCheckableItem(event))
        event.Check(routed.state.checked);
}

void CMainFrame::RegisterCommands() {
    CCommandTable& t = m_Commands;
    wxDocManager* manager = GetDocumentManager();
    const std::pair<uint32_t, int> fileCommands[] = {{kCmdFileNew, wxID_NEW},
                                                     {kCmdFileOpen, wxID_OPEN},
                                                     {kCmdFileClose, wxID_CLOSE},
                                                     {kCmdFileSave, wxID_SAVE},
                                                     {kCmdFileSaveAs, wxID_SAVEAS}};
    for (const auto& [ours, wxId] : fileCommands) {
        const int target = wxId;
        const uint32_t id = ours;
        t.Add(
            id,
            [this, target] {
                wxCommandEvent event(wxEVT_MENU, target);
                ForwardToDocManager(target, event);
            },
            [manager, target, id] {
                wxUpdateUIEvent forwarded(target);
                manager->ProcessEvent(forwarded);
                bool enabled = !forwarded.GetSetEnabled() || forwarded.GetEnabled();
                if (id == kCmdFileNew || id == kCmdFileOpen)
                    enabled = enabled && IsCommandAllowed(id);
                return enabled;
            });
    }
    t.Add(
        kCmdFileSaveAll,
        [this] {
            // Each modified document asks whether to save; Cancel ends the round.
            for (wxDocument* document : GetDocumentManager()->GetDocumentsVector())
                if (document->IsModified() && !document->OnSaveModified())
                    break;
            SaveMenuPermissions();
        },
        [manager] { return !manager->GetDocumentsVector().empty(); });
    t.Add(kCmdExit, [this] { Close(); });
    t.AddRange(
        kRecentFileBaseId, kRecentFileBaseId + 3, [this](uint32_t id) { OpenRecentFile(id); },
        [manager](uint32_t id) {
            return CommandState{id - kRecentFileBaseId < manager->GetHistoryFilesCount(), false};
        });

    // Options held by the settings object, each a toggle with a check mark.
    struct Toggle {
        uint32_t id;
        int (CDNCGlobal::*get)() const;
        void (CDNCGlobal::*set)(int);
    };
    for (const Toggle& toggle : {Toggle{kCmdVerifyFiles, &CDNCGlobal::GetVerifyFiles, &CDNCGlobal::SetVerifyFiles},
                                 Toggle{kCmdSlowStartup, &CDNCGlobal::GetSlowStartup, &CDNCGlobal::SetSlowStartup}})
        t.AddCheck(
            toggle.id, [toggle] { (theGlobal.*toggle.set)(!(theGlobal.*toggle.get)()); },
            [toggle] { return (theGlobal.*toggle.get)() != 0; });
    for (int level = 1; level <= 3; ++level) {
        t.AddCheck(
            kCmdProtocolBasic + level - 1, [level] { theGlobal.SetProtocolList(level); },
            [level] { return theGlobal.GetProtocolList() == level; });
        t.AddCheck(
            kCmdLayoutOne + level - 1, [level] { theGlobal.SetSplitterLayout(level); },
            [level] { return theGlobal.GetSplitterLayout() == level; });
    }
    t.AddCheck(
        kCmdViewStatusBar,
        [this] {
            theGlobal.SetShowStatusBar(theGlobal.GetShowStatusBar() ? 0 : 1);
            ShowStatusBar(theGlobal.GetShowStatusBar() != 0);
        },
        [this] { return theGlobal.GetShowStatusBar() != 0 && m_StatusBar != nullptr && m_StatusBar->IsShown(); });
    t.Add(kCmdDefaultToolbar, [this] {
        LoadToolbarGroups();
        ApplyToolbarLayout();
    });

    // Toolbar groups. "Velox" toggles the job buttons and "Job" the shop-floor buttons, as the
    // stored value names have it.
    const std::pair<uint32_t, int ToolbarGroups::*> groups[] = {{kCmdToolbarMain, &ToolbarGroups::main},
                                                                {kCmdToolbarJob, &ToolbarGroups::job},
                                                                {kCmdToolbarShop, &ToolbarGroups::shopFloor},
                                                                {kCmdToolbarSchedule, &ToolbarGroups::schedule}};
    for (const auto& [id, flag] : groups) {
        const auto member = flag;
        t.AddCheck(
            id,
            [this, member] {
                m_Groups.*member = !(m_Groups.*member);
                ApplyToolbarLayout();
            },
            [this, member] { return m_Groups.*member != 0; });
    }
    t.AddCheck(
        kCmdLargeIcons,
        [this] {
            if (!theGlobal.GetLargeToolbarIcons()) {
                theGlobal.SetLargeToolbarIcons(1);
                SetLargeToolbarIcons(1);
            }
        },
        [] { return theGlobal.GetLargeToolbarIcons() != 0; });
    t.AddCheck(
        kCmdSmallIcons,
        [this] {
            if (theGlobal.GetLargeToolbarIcons()) {
                theGlobal.SetLargeToolbarIcons(0);
                SetLargeToolbarIcons(0);
            }
        },
        [] { return theGlobal.GetLargeToolbarIcons() == 0; });
    t.Add(
        kCmdMenuPermissions,
        [this] {
            // The menus follow the permissions just written.
            if (RunMenuAclDialog(this))
                CreateMenus();
        },
        [] { return theGlobal.IsFeatureAvailable(kFeatureNeedsSecurity) && CanAssignMenuPermissions(); });
}

void CMainFrame::OpenRecentFile(uint32_t id) {
    wxDocManager* manager = GetDocumentManager();
    const size_t index = static_cast<size_t>(id - kRecentFileBaseId);
    if (index >= manager->GetHistoryFilesCount())
        return;
    const wxString path = manager->GetHistoryFile(index);
    if (manager->CreateDocument(path, wxDOC_SILENT) != nullptr || wxFileName::Exists(path))
        return;
    // Moved away or deleted since: the open told the user, and the list no longer offers it.
    for (size_t i = 0; i < manager->GetHistoryFilesCount(); ++i)
        if (manager->GetHistoryFile(i) == path) {
            manager->RemoveFileFromHistory(i);
            break;
        }
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    if (m_CloseDeferral && m_CloseDeferral(!event.CanVeto())) {
        // Kept for later; a forced close cannot be vetoed, it simply does not happen yet.
        if (event.CanVeto())
            event.Veto();
        return;
    }
    // Every setting the close saves goes into one write of the settings file (the workspace's
    // save writes what is held before it tells what was not saved).
    platform::RegistryWriteHold oneWrite;
    // The toolbar state is written even when the close is refused; a failure is told with the
    // other settings the close writes.
    if (!SaveToolbarGroups())
        NoteSettingsNotSaved(window_string::kToolbarLayoutSetting);
    if (!event.CanVeto()) {
        // No answer could keep the frame: a question would only hold up the program's end.
        if (m_ForcedClose)
            m_ForcedClose();
    } else if (m_CloseQuery && !m_CloseQuery()) {
        if (oneWrite.Release() != 0)
            NoteSettingsNotSaved(window_string::kToolbarLayoutSetting);
        event.Veto();
        return;
    }
    if (oneWrite.Release() != 0)
        NoteSettingsNotSaved(window_string::kToolbarLayoutSetting);
    event.Skip();  // the frame's own close: every document is closed (none has anything left to ask)
}
