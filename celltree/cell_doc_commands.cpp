// The cell document's commands: the Task menu, Send / Receive / Remote Start / Cancel, Find, the
// refresh key, icon sizes, Run Schedule, the error-log switch, the group start-up and cancel,
// the enabling rules of the menus and toolbar, and the "&New" and "&Command" menus.

#include <algorithm>
#include <cctype>

#include "celltree/cell_doc.h"
#include "celltree/cell_doc_host.h"
#include "celltree/find_dialog.h"
#include "celltree/node_menu.h"
#include "celltree/node_menu_ids.h"
#include "celltree/plain_nodes.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/user_interface.h"
#include "security/menu_permissions.h"

namespace ids = cell_doc_commands;

namespace {

constexpr uint32_t kMsgCancelAllFor = 116;
constexpr uint32_t kMsgNotFound = 280;
constexpr uint32_t kMsgCancelCommandFor = 332;
constexpr int kSaveFeatureMask = 3;

bool AskYesNo(uint32_t stringId, const std::string& argument) {
    return theGlobal.MessageBoxByText(FillPlaceholders(LoadResourceString(stringId), {argument}),
                                      MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsCommandNode(const CCellNodeBase* node) { return node != nullptr && node->GetNodeType() == CELLNODE_COMMAND; }

CCellNodeBase* MachineOf(CCellNodeBase* node) {
    if (node == nullptr)
        return nullptr;
    if (node->GetNodeType() == CELLNODE_MACHINE)
        return node;
    return node->GetAncestorOfType(CELLNODE_MACHINE);
}

// The files a Task command of the selection sends: the list-view context node's when it is a
// file, else the selected file's or folder's.
CellFileList CollectTaskFiles(CCellNodeBase* selection, CCellNodeBase* contextNode, bool& contextUsed) {
    CellFileList files;
    contextUsed = false;
    if (auto* file = dynamic_cast<CFileNode*>(contextNode)) {
        file->GetSendPaths(&files);
        contextUsed = true;
        return files;
    }
    switch (selection->GetNodeType()) {
    case CELLNODE_FOLDER:
        if (auto* folder = dynamic_cast<CCellParentNodeBase*>(selection))
            folder->CollectSendPaths(&files);
        break;
    case CELLNODE_FILE:
    case CELLNODE_LIVEFILE:
    case CELLNODE_ZIPFILE:
        if (auto* file = dynamic_cast<CFileNode*>(selection))
            file->GetSendPaths(&files);
        break;
    default: break;
    }
    return files;
}

}  // namespace

// ---- Dispatch --------------------------------------------------------------------------------------

bool CCellDoc::OnCommand(uint32_t id) {
    if (id >= ids::kTaskFirst && id <= ids::kTaskLast) {
        OnTaskCommand(id);
        return true;
    }
    switch (id) {
    case ids::kStartupAll: StartupAllCellDocuments(); return true;
    case ids::kStartupGroup: StartupGroup(); return true;
    case ids::kCancelGroup: CancelGroup(); return true;
    case ids::kSend: OnTransferCommand(1); return true;
    case ids::kReceive: OnTransferCommand(2); return true;
    case ids::kRemoteStart: OnTransferCommand(0); return true;
    case ids::kCancelTransfer: OnTransferCommand(-1); return true;
    case ids::kFind: OnFind(); return true;
    case ids::kRefresh: OnRefresh(); return true;
    case ids::kRunSchedule: OnRunSchedule(); return true;
    case ids::kErrorLog: OnErrorLog(); return true;
    case ids::kSaveForService: OnSaveForDncService(); return true;
    case ids::kLargeIcons: OnIconSize(true); return true;
    case ids::kSmallIcons: OnIconSize(false); return true;
    default: return false;
    }
}

std::optional<CCellDoc::CommandState> CCellDoc::QueryCommandState(uint32_t id) const {
    const CCellNodeBase* selection = GetSelectedNode();
    const auto enabled = [](bool on) { return CommandState{on, false}; };
    const bool idle = IsIdle();
    if (id >= ids::kTaskFirst && id <= ids::kTaskLast)
        return enabled(id == ids::kCancelAll || selection != nullptr);
    switch (id) {
    case ids::kStartupAll:
    case ids::kSaveForService:
    case ids::kUserPane: return enabled(true);
    case ids::kStartupGroup:
    case ids::kCancelGroup: return enabled(selection != nullptr && selection->GetNodeType() == CELLNODE_CELL);
    case ids::kSend: return enabled(IsTransferEnabled(1));
    case ids::kReceive: return enabled(IsTransferEnabled(2));
    case ids::kRemoteStart: return enabled(IsTransferEnabled(0));
    case ids::kCancelTransfer: return enabled(IsCommandNode(selection) && selection->IsRunning());
    case ids::kRunSchedule:
        return enabled(selection != nullptr && selection->GetNodeType() == CELLNODE_MACHINE &&
                       GetCellDocEngineHost().HasScheduleNode(selection));
    case ids::kLargeIcons: return CommandState{true, m_LargeIcons};
    case ids::kSmallIcons: return CommandState{true, !m_LargeIcons};
    case ids::kSave:
        return enabled(idle && IsCommandAllowed(ids::kSave) && theGlobal.IsFeatureAvailable(kSaveFeatureMask));
    case ids::kSaveAs:
    case ids::kSaveAll: return enabled(idle && theGlobal.IsFeatureAvailable(kSaveFeatureMask));
    case ids::kClose: return enabled(!HasRunningTaskThreads() && !(m_Root && m_Root->IsBusy()));
    case ids::kFolderDrop:
    case ids::kLiveFolderDrop: return enabled(theGlobal.IsFeatureAvailable(kSaveFeatureMask));
    default: return std::nullopt;  // Find, F5, Error Log: always on, nobody's update handler
    }
}

// ---- Task menu -------------------------------------------------------------------------------------

void CCellDoc::OnTaskCommand(uint32_t id) {
    if (id == ids::kCancelAll) {
        if (m_Root && AskYesNo(kMsgCancelAllFor, m_Title))
            CancelAllCellDocuments();
        return;
    }
    CCellNodeBase* selection = GetSelectedNode();
    if (id == ids::kTaskCancelGroup) {
        if (selection != nullptr && AskYesNo(kMsgCancelAllFor, selection->GetName()))
            CancelGroup();
        return;
    }
    if (id >= ids::kTaskCancelFirst && id <= ids::kTaskCancelLast) {
        if (selection != nullptr)
            CancelSelectedTask();
        return;
    }
    if (CCellNodeBase* target = GetCommandTarget()) {
        CellFileList files = m_CommandFiles;
        ClearCommandTarget();
        if (id != ids::kTaskDismiss)
            target->OnTaskCommand(id, &files, nullptr);
        return;
    }
    if (selection == nullptr)
        return;
    bool contextUsed = false;
    CellFileList files = CollectTaskFiles(selection, GetListContextNode(), contextUsed);
    if (contextUsed)
        SetListContextNode(nullptr);
    CCellNodeBase* machine = MachineOf(selection);
    if (machine == nullptr)
        return;
    if (id == ids::kTaskCancelMachine && !AskYesNo(kMsgCancelCommandFor, machine->GetName()))
        return;
    machine->OnTaskCommand(id, &files, nullptr);
}

// ---- Send, Receive, Remote Start, Cancel --------------------------------------------------------------

void CCellDoc::OnTransferCommand(int kind) {
    if (CCellNodeBase* target = GetCommandTarget()) {
        CellFileList files = m_CommandFiles;
        ClearCommandTarget();
        if (kind != -1)
            target->StartRun(&files);
        return;
    }
    CCellNodeBase* selection = GetSelectedNode();
    if (!IsCommandNode(selection))
        return;
    if (kind == -1) {
        if (AskYesNo(kMsgCancelCommandFor, selection->GetName()))
            selection->Stop(true);
        return;
    }
    // The command's own settings decide what it transfers: the kind is not passed on.
    selection->StartRun(nullptr);
}

bool CCellDoc::IsTransferEnabled(int kind) const {
    CCellNodeBase* selection = GetSelectedNode();
    if (!IsCommandNode(selection) || selection->IsRunning())
        return false;
    ICellDocEngineHost& engine = GetCellDocEngineHost();
    const CCellNodeBase* machine = selection->GetAncestorOfType(CELLNODE_MACHINE);
    if (machine == nullptr || !engine.CanStartAnotherTask(machine))
        return false;
    const uint32_t flags = engine.GetTransferFlags(selection);
    return (flags & static_cast<uint32_t>(kind)) != 0 || flags == static_cast<uint32_t>(kind);
}

// ---- Find, refresh, icons, schedule, error log -----------------------------------------------------

void CCellDoc::OnFind() {
    CCellNodeBase* selection = GetSelectedNode();
    CellFindRequest request;
    if (!GetCellFindDialog().Ask(selection != nullptr ? selection->GetNodeType() : 0, request))
        return;
    // The selection may have gone while the dialog was open.
    selection = GetSelectedNode();
    CCellNodeBase* found = FindNode(selection, request.nodeType, request.text, true);
    if (found == nullptr) {
        theGlobal.MessageBoxById(kMsgNotFound, MB_OK);
        return;
    }
    UpdateNode(found, HINT_SELECT_NODE, nullptr);
}

CCellNodeBase* CCellDoc::FindNode(CCellNodeBase* node, int type, const std::string& text, bool shown) {
    if (node == nullptr)
        return nullptr;
    if (node->GetNodeType() == type && node->IsShownInTree() == shown &&
        Lower(node->GetName()).find(Lower(text)) != std::string::npos)
        return node;
    NodePosition pos = node->GetHeadPosition();
    while (pos) {
        if (CCellNodeBase* found = FindNode(node->GetNext(pos), type, text, true))
            return found;
    }
    return nullptr;
}

void CCellDoc::OnRefresh() {
    CCellNodeBase* selection = GetSelectedNode();
    if (selection == nullptr || !selection->IsDynamic())
        return;
    const int type = selection->GetNodeType();
    if (type == CELLNODE_LIVEFILE || type == CELLNODE_ZIPFILE) {
        selection = selection->GetParent();
        if (selection == nullptr)
            return;
        SetSelectedNode(selection);
    }
    UpdateNode(selection, HINT_SELECT_NODE, nullptr);
}

void CCellDoc::OnIconSize(bool large) {
    if (m_LargeIcons == large)
        return;
    theGlobal.SetLargeIcons(large ? 1 : 0);
    m_LargeIcons = large;
    const uint32_t id = large ? ids::kLargeIcons : ids::kSmallIcons;
    const std::vector<IDocumentView*> views = m_Views;
    for (IDocumentView* view : views) {
        if (std::find(m_Views.begin(), m_Views.end(), view) != m_Views.end())
            view->OnMenuCommand(id);
    }
}

void CCellDoc::OnRunSchedule() {
    CCellNodeBase* selection = GetSelectedNode();
    if (selection == nullptr || selection->GetNodeType() != CELLNODE_MACHINE)
        return;
    ICellDocEngineHost& engine = GetCellDocEngineHost();
    if (engine.HasScheduleNode(selection))
        engine.RunSchedule(selection);
}

void CCellDoc::OnErrorLog() { theGlobal.SetErrorLog(theGlobal.GetErrorLog() != 0 ? 0 : 1); }

// ---- Menus -----------------------------------------------------------------------------------------

bool CCellDoc::BuildNewMenuFor(CCellNodeBase* node, CCellMenu* menu) {
    if (node == nullptr || menu == nullptr || !node->IsAccessible())
        return false;
    return node->BuildNewMenu(menu);
}

bool CCellDoc::BuildCommandMenuFor(CCellNodeBase* node, CCellMenu* menu) {
    if (node == nullptr || menu == nullptr)
        return false;
    if (node->BuildTaskMenu(menu, 0) && menu->IsAttached() && menu->GetItemCount() > 0)
        menu->AppendSeparator();
    else
        menu->CreatePopupMenu();
    menu->AppendItem(ids::kStrStartupAll, ids::kStartupAll);
    menu->AppendItem(ids::kStrCancelAll, ids::kCancelAll);
    return true;
}

std::unique_ptr<CCellMenu> CCellDoc::CreateSelectionNewMenu() {
    auto menu = std::make_unique<CCellMenu>();
    if (!BuildNewMenuFor(GetSelectedNode(), menu.get()) || menu->GetItemCount() == 0)
        return nullptr;
    return menu;
}

std::unique_ptr<CCellMenu> CCellDoc::CreateSelectionCommandMenu() {
    auto menu = std::make_unique<CCellMenu>();
    if (!BuildCommandMenuFor(GetSelectedNode(), menu.get()) || menu->GetItemCount() == 0)
        return nullptr;
    return menu;
}
