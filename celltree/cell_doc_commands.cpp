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
#include "foundation/command_ids.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "security/menu_permissions.h"

namespace ids = cell_doc_commands;

namespace {

constexpr uint32_t kMsgCancelAllFor = 116;
constexpr uint32_t kMsgNotFound = 280;
constexpr uint32_t kMsgCancelCommandFor = 332;
constexpr int kSaveFeatureMask = 3;

bool AskYesNo(uint32_t stringId, const std::string& argument) {
    return theGlobal.MessageBoxByText(FormatResourceString(stringId, {DisplayName(argument)}),
                                      MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::string Lower(std::string text) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF, which a plain char above 127 can produce. Folding works byte by byte.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Takes null, so callers can pass GetSelectedNode() straight in and dereference the node once this
// has answered true.
bool IsCommandNode(const CCellNodeBase* node) { return node != nullptr && node->GetNodeType() == CELLNODE_COMMAND; }

// A machine answers for itself, any other node through its ancestors. The result is null for a
// null node and for one with no machine above it.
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
    // A null context node fails the cast as well, and the selection is used instead. From there on
    // the selection must not be null, because the switch reads its type unchecked.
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
    case CELLNODE_LIVEFOLDER:
    case CELLNODE_ZIPFOLDER: selection->GetListedFileNames(&files); break;
    // Other node types give an empty list, not a failure: OnTaskCommand still passes the command
    // on to the machine.
    default: break;
    }
    return files;
}

}  // namespace

// ---- Dispatch --------------------------------------------------------------------------------------

// The document's commands: each id once, with its handler and its enabling rule. Find, F5 and
// Send to the DNC service's save have no rule of their own: always on.
void CCellDoc::RegisterCommands() {
    CCommandTable& t = m_Commands;
    const auto selection = [this] { return GetSelectedNode(); };
    const auto isCell = [selection] {
        const CCellNodeBase* node = selection();
        return node != nullptr && node->GetNodeType() == CELLNODE_CELL;
    };
    // Cancel All stays enabled with nothing selected because OnTaskCommand handles it before it
    // looks at the selection.
    t.AddRange(
        ids::kTaskFirst, ids::kTaskLast, [this](uint32_t id) { OnTaskCommand(id); },
        [selection](uint32_t id) {
            return CommandState{id == ids::kCancelAll || selection() != nullptr, false};
        });
    t.Add(
        ids::kStartupAll, [] { StartupAllCellDocuments(); }, [] { return true; });
    t.Add(
        ids::kStartupGroup, [this] { StartupGroup(); }, isCell);
    t.Add(
        ids::kCancelGroup, [this] { CancelGroup(); }, isCell);
    // The number is the transfer kind: 1, 2 and 0 are tested against the engine's transfer flags
    // in IsTransferEnabled, while -1 stands for cancel and never goes through that test.
    t.Add(
        ids::kSend, [this] { OnTransferCommand(1); }, [this] { return IsTransferEnabled(1); });
    t.Add(
        ids::kReceive, [this] { OnTransferCommand(2); }, [this] { return IsTransferEnabled(2); });
    t.Add(
        ids::kRemoteStart, [this] { OnTransferCommand(0); }, [this] { return IsTransferEnabled(0); });
    // The opposite of the three rules above: they need a command that is not running, this one
    // needs a running one. IsCommandNode comes first and guards the dereference against a null
    // selection.
    t.Add(
        ids::kCancelTransfer, [this] { OnTransferCommand(-1); },
        [selection] { return IsCommandNode(selection()) && selection()->IsRunning(); });
    t.Add(ids::kFind, [this] { OnFind(); });
    t.Add(ids::kRefresh, [this] { OnRefresh(); });
    t.Add(
        ids::kRunSchedule, [this] { OnRunSchedule(); },
        [selection] {
            const CCellNodeBase* node = selection();
            return node != nullptr && node->GetNodeType() == CELLNODE_MACHINE &&
                   GetCellDocEngineHost().HasScheduleNode(node);
        });
    t.AddCheck(
        ids::kErrorLog, [this] { OnErrorLog(); }, [] { return theGlobal.GetErrorLog() != 0; });
    t.Add(
        ids::kSaveForService, [this] { OnSaveForDncService(); }, [] { return true; });
    // Both icon rules read m_LargeIcons, one of them negated, so exactly one of the two is true at
    // a time.
    t.AddCheck(
        ids::kLargeIcons, [this] { OnIconSize(true); }, [this] { return m_LargeIcons; });
    t.AddCheck(
        ids::kSmallIcons, [this] { OnIconSize(false); }, [this] { return !m_LargeIcons; });
    // Rules of commands the frame carries out.
    const auto enabled = [](bool on) { return CommandState{on, false}; };
    t.AddRule(ids::kUserPane, [enabled] { return enabled(true); });
    t.AddRule(kCmdFileSave, [this, enabled] {
        return enabled(IsIdle() && IsCommandAllowed(kCmdFileSave) && theGlobal.IsFeatureAvailable(kSaveFeatureMask));
    });
    t.AddRule(kCmdFileSaveAs,
              [this, enabled] { return enabled(IsIdle() && theGlobal.IsFeatureAvailable(kSaveFeatureMask)); });
    t.AddRule(kCmdFileSaveAll,
              [this, enabled] { return enabled(IsIdle() && theGlobal.IsFeatureAvailable(kSaveFeatureMask)); });
    t.AddRule(kCmdFileClose,
              [this, enabled] { return enabled(!HasRunningTaskThreads() && !(m_Root && m_Root->IsBusy())); });
    t.AddRule(ids::kFolderDrop, [enabled] { return enabled(theGlobal.IsFeatureAvailable(kSaveFeatureMask)); });
    t.AddRule(ids::kLiveFolderDrop, [enabled] { return enabled(theGlobal.IsFeatureAvailable(kSaveFeatureMask)); });
}

bool CCellDoc::OnCommand(uint32_t id) { return m_Commands.OnCommand(id); }

std::optional<CCellDoc::CommandState> CCellDoc::QueryCommandState(uint32_t id) const {
    return m_Commands.QueryCommandState(id);
}

bool CCellDoc::HandlesCommand(uint32_t id) const { return m_Commands.HandlesCommand(id); }

// ---- Task menu -------------------------------------------------------------------------------------

void CCellDoc::OnTaskCommand(uint32_t id) {
    // The cancel commands are settled before the command target is looked at, so they leave a
    // pending target in place.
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
    // A command target takes precedence over the selection and serves for one command. The files
    // are copied before the target is cleared, so the call does not depend on what clearing does
    // to m_CommandFiles. Dismiss only clears the target and runs nothing.
    if (CCellNodeBase* target = GetCommandTarget()) {
        CellFileList files = m_CommandFiles;
        ClearCommandTarget();
        if (id != ids::kTaskDismiss)
            target->OnTaskCommand(id, &files, nullptr);
        return;
    }
    if (selection == nullptr)
        return;
    // Collecting the files may ask for a zip entry's password, and cancelling asks first: the
    // machine is found again after each box (a listed node may go while one is up).
    const NodeHandle machineHandle = NodeHandle::Of(MachineOf(selection));
    bool contextUsed = false;
    CellFileList files = CollectTaskFiles(selection, GetListContextNode(), contextUsed);
    // The pointer may be stale after the collecting step, so it is dropped here and only the
    // handle is used from now on.
    selection = nullptr;
    if (contextUsed)
        SetListContextNode(nullptr);
    CCellNodeBase* machine = machineHandle.Resolve();
    if (machine == nullptr)
        return;
    // The order inside the condition matters. For other ids the first test fails and no box
    // appears. For Cancel Machine, a No ends the command; after a Yes the machine is resolved
    // again, and that assignment supplies the pointer used below.
    if (id == ids::kTaskCancelMachine &&
        (!AskYesNo(kMsgCancelCommandFor, machine->GetName()) || (machine = machineHandle.Resolve()) == nullptr))
        return;
    machine->OnTaskCommand(id, &files, nullptr);
}

// ---- Send, Receive, Remote Start, Cancel --------------------------------------------------------------

void CCellDoc::OnTransferCommand(int kind) {
    if (CCellNodeBase* target = GetCommandTarget()) {
        CellFileList files = m_CommandFiles;
        ClearCommandTarget();
        // With a target set, cancel just drops the target. The other kinds all start the same run
        // with the stored files.
        if (kind != -1)
            target->StartRun(&files);
        return;
    }
    CCellNodeBase* selection = GetSelectedNode();
    if (!IsCommandNode(selection))
        return;
    if (kind == -1) {
        // The handle is taken before the question because the command node can be deleted while
        // the box is up. After a Yes only the resolved node is stopped, and nothing happens if it
        // is gone.
        const NodeHandle asked = NodeHandle::Of(selection);
        if (AskYesNo(kMsgCancelCommandFor, selection->GetName()))
            if (CCellNodeBase* command = asked.Resolve())
                command->Stop(true);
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
    // A command outside any machine cannot be started, and neither can one whose machine has no
    // room for another task.
    if (machine == nullptr || !engine.CanStartAnotherTask(machine))
        return false;
    const uint32_t flags = engine.GetTransferFlags(selection);
    // The second comparison exists for kind 0, which no bit test can match. With flags 3, kinds 1
    // and 2 pass (3 & 1 = 1, 3 & 2 = 2) and kind 0 fails both tests. With flags 0, only kind 0
    // passes, through 0 == 0.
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
    // The search covers the selected node and what lies below it, not the whole tree. With no
    // selection FindNode returns null and the user gets the not-found message.
    CCellNodeBase* found = FindNode(selection, request.nodeType, request.text, true);
    if (found == nullptr) {
        theGlobal.MessageBoxById(kMsgNotFound, MB_OK);
        return;
    }
    UpdateNode(found, HINT_SELECT_NODE, nullptr);
}

// Depth-first search that tests a node before its children and returns the first match, so
// repeating the same search from the same node finds the same one again. The name needs to contain
// the text in any case: "AB" matches "Crab" at position 2. An empty text matches the first shown
// node of the type.
CCellNodeBase* CCellDoc::FindNode(CCellNodeBase* node, int type, const std::string& text, bool shown) {
    if (node == nullptr)
        return nullptr;
    if (node->GetNodeType() == type && node->IsShownInTree() == shown &&
        Lower(node->GetName()).find(Lower(text)) != std::string::npos)
        return node;
    NodePosition pos = node->GetHeadPosition();
    while (pos) {
        // Children are searched with shown set to true, so the caller's value applies to the start
        // node alone. A node that does not match is still descended into.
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
    // A file inside a live or zip folder is refreshed through its parent, which therefore becomes
    // the selection.
    if (type == CELLNODE_LIVEFILE || type == CELLNODE_ZIPFILE) {
        selection = selection->GetParent();
        if (selection == nullptr)
            return;
        SetSelectedNode(selection);
    }
    // Refreshing means selecting again: UpdateNode sets the selection, refreshes the menu bar and
    // sends the select hint to the views, even when the node was selected already.
    UpdateNode(selection, HINT_SELECT_NODE, nullptr);
}

void CCellDoc::OnIconSize(bool large) {
    if (m_LargeIcons == large)
        return;
    theGlobal.SetLargeIcons(large ? 1 : 0);
    // Set before the views are told, so a view that queries the icon commands during its update
    // sees the new state.
    m_LargeIcons = large;
    const uint32_t id = large ? ids::kLargeIcons : ids::kSmallIcons;
    // A view may remove itself or another while handling the command. The loop therefore walks a
    // copy and skips views that are no longer registered.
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
    // The same conditions as the enabling rule, checked again because the handler does not rely on
    // that rule having been asked.
    if (engine.HasScheduleNode(selection))
        engine.RunSchedule(selection);
}

// Any nonzero setting counts as on and becomes 0; zero becomes 1.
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
    // If the node supplies task items, a separator sets them apart from the two general entries.
    // Otherwise a popup is created here, so that the entries below have a menu to go into.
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
    // Null tells the caller there is no menu to show: nothing is selected, the node is not
    // accessible, or it offers no items.
    if (!BuildNewMenuFor(GetSelectedNode(), menu.get()) || menu->GetItemCount() == 0)
        return nullptr;
    return menu;
}

std::unique_ptr<CCellMenu> CCellDoc::CreateSelectionCommandMenu() {
    auto menu = std::make_unique<CCellMenu>();
    // Without a selection there is no menu at all, not even the two general entries, because
    // BuildCommandMenuFor refuses a null node.
    if (!BuildCommandMenuFor(GetSelectedNode(), menu.get()) || menu->GetItemCount() == 0)
        return nullptr;
    return menu;
}
