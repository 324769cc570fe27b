// The command node: construction, settings, record, text export, menus, start-up, property
// pages, file dialogs, status text and its log operations.

#include "engine/command/protocol_header_node.h"

#include <chrono>
#include <thread>

#include "celltree/cell_doc.h"
#include "celltree/file_dialog.h"
#include "celltree/node_menu.h"
#include "celltree/node_menu_ids.h"
#include "celltree/node_run_services.h"
#include "engine/command/protocol_node.h"
#include "engine/machine/machine_node.h"
#include "engine/run/command_run.h"
#include "foundation/display_label.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"

namespace {

using namespace node_menu_ids;

// A task's menu command is this base plus its number among the parent's tasks: the third task,
// number 2, starts with kTaskStart + 2 and is cancelled with kTaskCancel + 2.
constexpr uint32_t kTaskStart = cell_doc_commands::kTaskFirst;
constexpr uint32_t kTaskCancel = cell_doc_commands::kTaskCancelFirst;
// Numbers run from 0 to 99, so a parent offers menu commands for its first hundred tasks.
constexpr int kLastTaskNumber = 99;

constexpr uint32_t kStartupAutomatically = 0x1;
// Object type of the protocol whose pages open in mode 3 for an "Other" command.
constexpr uint32_t kPagesModeThreeObjectType = 74;
constexpr int kMaxLoggedStringLength = 255;

}  // namespace

// ---- Construction ------------------------------------------------------------------------------

CProtocolHeaderNode::CProtocolHeaderNode() {
    // A node made for a record gets its identity from Serialize, so making a new one here would be
    // wasted.
    if (!IsMadeForRecord())
        GUID = "PRH" + NewIdentityGuidText();
    // All close time-outs start at the socket value; ComputeCloseTimeouts replaces them once the
    // protocols are known.
    const uint32_t timeout = GetSocketCloseTimeout();
    // No other thread sees the command yet: plain stores, not fenced ones (a document makes thousands).
    for (auto& value : m_CloseTimeout)
        value.store(timeout, std::memory_order_relaxed);
}

CProtocolHeaderNode::~CProtocolHeaderNode() {
    // An exception that left a destructor would end the program, so the whole teardown is caught
    // and traced.
    try {
        ClearReceiveQueue();
        ClearSendList();
        {
            std::lock_guard<std::recursive_mutex> lock(GetShared()->runParameterLock);
            GetShared()->runParameters.clear();
        }
        // Comes before the chain is taken down, so that no run thread is still using the
        // instances.
        StopRunThreads(true);
        if (CommandLiveState* live = m_Live.Peek()) {
            // Peek keeps a command that never had a chain from creating its live state just to
            // destroy it.
            std::lock_guard<std::recursive_mutex> lock(live->chainLock);
            // Finalises every protocol, then deletes the callback objects; a run's end cancelled the
            // chain and closed its port already, a command that never ran does it here.
            if (m_Run.get() == nullptr)
                WindDownProtocolChain();
            else
                DestroyProtocolChain();
        }
        // The log and the pipe go last, because taking down the chain can still write messages.
        CloseErrorLog();
        CloseErrorPipeHandles();
    } catch (...) {
        WriteTraceText("Exception when destroying command %s", GetName());
    }
}

// ---- Settings ----------------------------------------------------------------------------------

void CProtocolHeaderNode::SetInitialTransferFlags(uint32_t flags) {
    // Two copies are kept: InitialTransferFlags is the stored setting that goes into the record,
    // m_TransferFlags the working value, an atomic that other threads can read.
    InitialTransferFlags = flags;
    m_TransferFlags.store(flags);
}

void CProtocolHeaderNode::SetExtensionTexts(const std::string& defaultExtensions,
                                            const std::string& excludeExtensions) {
    DefaultExtensions = defaultExtensions;
    ExcludeExtensions = excludeExtensions;
    // The parsed lists are derived from the two texts and must follow each change to them.
    RebuildExtensionLists();
}

// Needed after any direct change of the texts, as when a whole settings block is assigned or a
// record is loaded; otherwise file choice and exclusion would go on with the old lists.
void CProtocolHeaderNode::RebuildExtensionLists() {
    ParseExtensionList(DefaultExtensions, m_DefaultExtensionList);
    ParseExtensionList(ExcludeExtensions, m_ExcludeExtensionList);
}

void CProtocolHeaderNode::SetSendAllFiles(bool on) {
    if (on)
        Flags1 |= kFlags1SendAllFiles;
    else
        Flags1 &= ~kFlags1SendAllFiles;
}

// Keeps the passive FTP port range and the document version for chains built later, and passes
// them to the instances that exist already. m_HasDocumentData also stops Serialize from replacing
// them with the archive's values.
void CProtocolHeaderNode::SetDocumentData(int32_t firstPort, int32_t lastPort, uint32_t documentVersion) {
    m_PortPair = {firstPort, lastPort};
    m_DocumentVersion = documentVersion;
    m_HasDocumentData = true;
    // A chain built before the document data was known (a command made in this session) hands it
    // over from its next open on.
    if (CommandLiveState* live = m_Live.Peek()) {
        for (CProtocolLink& link : live->chain)
            if (link.instance)
                link.instance->SetDocumentData(m_PortPair.data(), m_DocumentVersion);
    }
}

// Null when there is no parent or when the parent is not a machine.
CMachineNode* CProtocolHeaderNode::GetMachine() const { return dynamic_cast<CMachineNode*>(GetParent()); }

IRunMachineProcessor* CProtocolHeaderNode::GetRunMachine() const {
    CCellNodeBase* parent = GetParent();
    // The node type is tested before the cast, so a parent that reports any other type gives null.
    if (parent == nullptr || parent->GetNodeType() != CELLNODE_MACHINE)
        return nullptr;
    return dynamic_cast<CMachineNode*>(parent);
}

// Fills the copy a run works from: the stored settings together with the parsed lists, so that a
// later edit of the command does not change a run under way.
void CProtocolHeaderNode::CopyRunSettings(CommandRunSettings& settings) const {
    settings.stored = GetSettings();
    settings.defaultExtensionList = m_DefaultExtensionList;
    settings.excludeExtensionList = m_ExcludeExtensionList;
}

CommandFileSettings CProtocolHeaderNode::GetFileSettings() const {
    // Goes through EffectiveSettings, so code working for this command's run sees the values the
    // run started with, and everyone else sees the stored ones.
    const CommandSettings& stored = EffectiveSettings();
    CommandFileSettings settings;
    settings.startupDirectory = stored.StartupDirectory;
    settings.startupFile = stored.StartupFile;
    settings.backupDirectory = stored.BackupDirectory;
    settings.defaultExtensions = stored.DefaultExtensions;
    settings.excludeExtensions = stored.ExcludeExtensions;
    settings.searchSubdirectories = (stored.Flags1 & kFlags1SearchSubdirectories) != 0;
    settings.sendAllFiles = (stored.Flags1 & kFlags1SendAllFiles) != 0;
    return settings;
}

// Hands the change to the run object as one step to be made while the command is idle, and returns
// its answer. Settings, parsed lists and working flags are replaced together, so a run cannot
// start from a half-changed set.
bool CProtocolHeaderNode::ApplySettings(const CommandSettings& settings) {
    return m_Run->ApplyWhileIdle([&] {
        // Assigns just the settings base; children, live state and run are untouched.
        static_cast<CommandSettings&>(*this) = settings;
        RebuildExtensionLists();
        m_TransferFlags.store(InitialTransferFlags);
    });
}

// Chooses between two sources: when the current run is this command's own, its copied settings,
// otherwise the node's stored ones. The result is a reference, so it is good only as long as that
// run or this node lives.
const CommandSettings& CProtocolHeaderNode::EffectiveSettings() const {
    const CCommandRun* run = CCommandRun::CurrentRun();
    if (run != nullptr && run == m_Run.get())
        return run->RunSettings().stored;
    return *this;
}

// Makes the same choice as EffectiveSettings, so that the list and the text it was parsed from
// come from the same source.
const std::vector<std::string>& CProtocolHeaderNode::EffectiveDefaultExtensionList() const {
    const CCommandRun* run = CCommandRun::CurrentRun();
    if (run != nullptr && run == m_Run.get())
        return run->RunSettings().defaultExtensionList;
    return m_DefaultExtensionList;
}

// Like the default list: the run's copy inside this command's own run, the node's list elsewhere.
const std::vector<std::string>& CProtocolHeaderNode::EffectiveExcludeExtensionList() const {
    const CCommandRun* run = CCommandRun::CurrentRun();
    if (run != nullptr && run == m_Run.get())
        return run->RunSettings().excludeExtensionList;
    return m_ExcludeExtensionList;
}

// ---- Record ------------------------------------------------------------------------------------

void CProtocolHeaderNode::Serialize(platform::Archive& ar) {
    // The order of the writes is the record format, and the loading half reads the same order. A
    // new field needs a new record version and a version test on the reading side.
    if (ar.IsStoring()) {
        // Fetches the settings from the instances before the children are written, so that changes
        // a plug-in still holds reach the record.
        ReadProtocolSettings(SETTINGS_BRACKETED);
        ar.WriteU32(kCommandRecordVersion);
        SerializeParentRecord(ar);
        ar.WriteString(GUID);
        ar.WriteU32(InitialTransferFlags);
        ar.WriteU32(StartupFlags);
        for (const std::string* text : {&StartupDirectory, &BackupDirectory, &StartupFile, &DefaultExtensions,
                                        &ExcludeExtensions, &BackupExtension, &ErrorLogFileName, &RemoteCommand})
            ar.WriteString(*text);
        ar.WriteU32(PathOptions);
        for (const std::string* text : {&ReservedText1, &ReservedText2, &ReservedText3, &ReservedText4})
            ar.WriteString(*text);
        ar.WriteU32(Flags1);
        ar.WriteU32(Flags2);
        ar.WriteU32(Flags3);
        ar.WriteU32(BackupNum);
        ar.WriteU32(CommandIcon);
        return;
    }

    const uint32_t version = ReadRecordVersion(ar, kCommandRecordVersion);
    // Done ahead of the chain build at the end, which gives the port range and version to each
    // instance before it starts. Data that was set earlier is kept.
    if (!m_HasDocumentData) {
        if (const CCellDoc* document = ar.GetDocument<CCellDoc>())
            SetDocumentData(document->GetFirstPassiveFTPPort(), document->GetLastPassiveFTPPort(),
                            static_cast<uint32_t>(document->GetVersionMarker()));
    }
    // The children are replaced by the record's: no link may keep pointing at the old ones.
    DestroyProtocolChain();
    SerializeParentRecord(ar);
    // Records before version 4 carry no identity, so one is made for them here.
    if (version >= 4)
        GUID = ar.ReadString();
    else
        GUID = "PRH" + RecreateIdentityGuidText();
    InitialTransferFlags = ar.ReadU32();
    StartupFlags = ar.ReadU32();
    // What is read depends on the version. A version 1 record ends after the two flag words.
    // Version 2 adds the texts, path options, further flags and backup number, and version 3 adds
    // the icon. Fields an old record lacks keep the values they had.
    if (version > 1) {
        for (std::string* text : {&StartupDirectory, &BackupDirectory, &StartupFile, &DefaultExtensions,
                                  &ExcludeExtensions, &BackupExtension, &ErrorLogFileName, &RemoteCommand})
            *text = ar.ReadString();
        PathOptions = ar.ReadU32();
        for (std::string* text : {&ReservedText1, &ReservedText2, &ReservedText3, &ReservedText4})
            *text = ar.ReadString();
        Flags1 = ar.ReadU32();
        Flags2 = ar.ReadU32();
        Flags3 = ar.ReadU32();
        BackupNum = ar.ReadU32();
    }
    if (version > 2)
        CommandIcon = ar.ReadU32();
    // The working flags restart from the stored ones, as after any other change of settings.
    m_TransferFlags.store(InitialTransferFlags);
    if (version > 1)
        RebuildExtensionLists();
    // Comes last: the instances are initialised with this node, which by now has its children,
    // identity and settings.
    BuildProtocolChain();
    // A live state made later starts with its ring emptied, as this reset leaves it.
    if (CommandLiveState* live = m_Live.Peek())
        live->ringBuffer.Reset();
}

// ---- Text export -------------------------------------------------------------------------------

void CProtocolHeaderNode::WriteXmlTypeLines(std::FILE* file, int depth) const {
    std::fprintf(file, "%sGUID = \"%s\"\n", MakeIndent(depth).c_str(), EscapeExportText(GUID).c_str());
}

void CProtocolHeaderNode::WriteXmlContent(std::FILE* file, int depth) const { ExportProtocolInfo(file, depth); }

// Writes the settings one line each, then lets every instance of the chain add its own data two
// levels deeper. Without a chain the <ProtocolChain> element is still written, but empty.
int CProtocolHeaderNode::ExportProtocolInfo(std::FILE* file, int depth) const {
    if (file == nullptr)
        return 1;
    const std::string outer = MakeIndent(depth);
    const std::string in = MakeIndent(depth + 1);
    // Points into the string in, which therefore has to live and stay unchanged until the last
    // line is written.
    const char* i = in.c_str();
    std::fprintf(file, "%s<ProtocolInfo>\n", outer.c_str());
    std::fprintf(file, "%sInitialTransferFlags = \"%d\"\n", i, static_cast<int>(InitialTransferFlags));
    std::fprintf(file, "%sStartupFlags = \"%d\"\n", i, static_cast<int>(StartupFlags));
    std::fprintf(file, "%sStartupDirectory = \"%s\"\n", i, EscapeExportText(StartupDirectory).c_str());
    std::fprintf(file, "%sBackupDirectory = \"%s\"\n", i, EscapeExportText(BackupDirectory).c_str());
    std::fprintf(file, "%sStartupFile= \"%s\"\n", i, EscapeExportText(StartupFile).c_str());
    std::fprintf(file, "%sExtensions = \"[%s],[%s],[%s],\"\n", i, EscapeExportText(DefaultExtensions).c_str(),
                 EscapeExportText(ExcludeExtensions).c_str(), EscapeExportText(BackupExtension).c_str());
    std::fprintf(file, "%sErrorLogFileName = \"%s\"\n", i, EscapeExportText(ErrorLogFileName).c_str());
    std::fprintf(file, "%sRemoteCommand = \"%s\"\n", i, EscapeExportText(RemoteCommand).c_str());
    std::fprintf(file, "%sFlags = \"0x%4.4d 0x%4.4d 0x%4.4d\"\n", i, static_cast<int>(Flags1), static_cast<int>(Flags2),
                 static_cast<int>(Flags3));
    std::fprintf(file, "%sBackupNum = \"%d\"\n", i, static_cast<int>(BackupNum));
    std::fprintf(file, "%sCommandIcon = \"%d\"\n", i, static_cast<int>(CommandIcon));
    std::fprintf(file, "%s<ProtocolChain>\n", i);
    // Gives the loop an empty list to refer to when there is no live state. Both sides of the
    // choice are then the same kind of object, and no chain is copied.
    static const std::list<CProtocolLink> kNoChain;
    const CommandLiveState* live = m_Live.Peek();
    for (const CProtocolLink& link : live != nullptr ? live->chain : kNoChain) {
        if (!link.instance)
            continue;
        // Caught for each protocol by itself: one that throws loses the rest of its own part,
        // while the others and the closing tags are still written.
        try {
            link.instance->ExportProtocolData(file, depth + 2);
        } catch (...) {
            WriteTraceText("Exception when exporting protocol %s", link.node ? link.node->GetInfo().Name : "");
        }
    }
    std::fprintf(file, "%s</ProtocolChain>\n", i);
    std::fprintf(file, "%s</ProtocolInfo>\n", outer.c_str());
    return 1;
}

// ---- Node tests and menus ----------------------------------------------------------------------

bool CProtocolHeaderNode::CanDragDeleteCopy() const {
    // The base class can refuse first; after that a busy parent machine refuses too. A command
    // whose parent is not a machine has nothing more to ask.
    if (!CCellNodeBase::CanDrag())
        return false;
    const CMachineNode* machine = GetMachine();
    return machine == nullptr || !machine->IsBusy();
}

// A command offers no kinds of node to create, so its context menu gets no "New" entry.
bool CProtocolHeaderNode::BuildNewMenu(CCellMenu* /*menu*/) { return false; }

bool CProtocolHeaderNode::BuildContextMenu(CCellMenu* menu) {
    if (menu == nullptr)
        return false;
    CCellMenu newMenu;
    const bool hasNew = BuildNewMenu(&newMenu) && newMenu.IsAttached();
    menu->CreatePopupMenu();
    // The count before and after shows whether the task part added anything, so that the menu does
    // not open with a separator.
    const std::size_t before = menu->GetItemCount();
    BuildTaskMenu(menu, 0);
    if (menu->GetItemCount() > before)
        menu->AppendSeparator();
    menu->AppendEditItems();
    if (hasNew) {
        menu->AppendSeparator();
        menu->AppendPopup(kStrNew, newMenu);
    }
    menu->AppendSeparator();
    menu->AppendItem(kStrPermissions, kCmdPermissions);
    menu->AppendItem(kStrProperties, kCmdProperties);
    // Permissions and properties stay visible but greyed while this node or one above it is
    // running.
    const bool enabled = !IsSelfOrAncestorRunning();
    menu->EnableItem(kCmdPermissions, enabled);
    menu->EnableItem(kCmdProperties, enabled);
    return true;
}

bool CProtocolHeaderNode::BuildTaskMenu(CCellMenu* menu, int /*number*/) {
    if (menu == nullptr)
        return false;
    const CCellNodeBase* parent = GetParent();
    if (parent == nullptr)
        return menu->IsAttached();
    // Adds the start or cancel entry of this command alone; its siblings are walked to find its
    // number. If the parent holds a task, a child that is no task, and then this command, the
    // number is 1.
    int number = 0;
    NodePosition pos = parent->GetHeadPosition();
    // A command behind the first hundred tasks is not reached and gets no entry, which keeps the
    // start numbers from growing beyond the range set by kLastTaskNumber.
    while (pos && number <= kLastTaskNumber) {
        const CCellNodeBase* child = parent->GetNext(pos);
        if (!child->IsTask())
            continue;
        // The menu may arrive without a popup; it is made at the first task found, and one that
        // exists already is added to.
        if (!menu->IsAttached())
            menu->CreatePopupMenu();
        if (child == this) {
            // A command with Flags2 equal to 1 gets no entry, though the search still ends at it.
            if (Flags2 != 1) {
                // The same number is used with a different base, so the handler can tell a start
                // from a cancel.
                if (IsRunning())
                    menu->AppendTextItem(LoadResourceString(kStrCancelPrefix) + DisplayMenuLabel(GetName()),
                                         kTaskCancel + static_cast<uint32_t>(number));
                else
                    menu->AppendTextItem(DisplayMenuLabel(GetName()), kTaskStart + static_cast<uint32_t>(number));
            }
            break;
        }
        ++number;
    }
    return menu->IsAttached();
}

// ---- Start-up ----------------------------------------------------------------------------------

int CProtocolHeaderNode::Startup() {
    INodeRunServices& services = GetNodeRunServices();
    // Returns 0 whenever nothing was started: no access, a cancelled start-up, a command already
    // running, or one not set to start automatically. 1 means a run was started.
    if (!IsAccessible() || services.IsCancelRequested())
        return 0;
    const CCellNodeBase* parent = GetParent();
    const std::string text = parent != nullptr ? parent->GetName() + " - " + GetName() : GetName();
    // Sent before the start-up flag is tested, so the dialog shows commands that are passed over
    // too. The text is "parent - command", or the command's name alone without a parent.
    services.PostCancelDialogAction(kCancelActionShowText, 0, this, text);
    if (IsRunning() || (StartupFlags & kStartupAutomatically) == 0)
        return 0;
    StartRun(nullptr);
    // With slow start-up on, the calling thread sleeps after each start, so the commands of a
    // machine begin one after another with a gap between them.
    if (theGlobal.GetSlowStartup())
        std::this_thread::sleep_for(std::chrono::milliseconds(theGlobal.GetSlowStartupDelay()));
    return 1;
}

// ---- Protocol pages ----------------------------------------------------------------------------

void CProtocolHeaderNode::AddProtocolPages(CProtocolNode* node, VexaAddPageFunction function, void* context) {
    // FindLink gives null for a null node, so node can be used from here on.
    CProtocolLink* link = FindLink(node);
    if (link == nullptr || !link->instance)
        return;
    // Mode 3 needs both conditions: the special object type and working transfer flags of 0. Every
    // other case uses mode 0.
    const int mode = (node->GetInfo().Signature[0] == kPagesModeThreeObjectType && m_TransferFlags.load() == 0) ? 3 : 0;
    // The instance gets its stored settings and the command's identity before it is asked for
    // pages, so that the pages are made from the current values.
    link->instance->ApplySettings(SETTINGS_BRACKETED);
    SetParentNodeData(link->instance.get(), GUID);
    try {
        link->instance->AddPages(function, context, mode);
    } catch (...) {
        WriteTraceText("Exception when adding the pages of protocol %s", node->GetInfo().Name);
    }
    m_Live.Get().wakeEvent.Set();
}

// ---- File dialogs ------------------------------------------------------------------------------

bool CProtocolHeaderNode::ChooseSendFiles() { return ChooseFiles(true); }

bool CProtocolHeaderNode::ChooseReceiveNames() { return ChooseFiles(false); }

// Shared by both directions: sending opens an open dialog with multiple choice and fills the send
// list, receiving a save dialog that fills the receive names. A cancelled dialog returns before
// either list is touched, so the earlier choice stays.
bool CProtocolHeaderNode::ChooseFiles(bool send) {
    FileDialogOptions options;
    options.open = send;
    options.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_LONGNAMES;
    if (send)
        options.flags |= OFN_ALLOWMULTISELECT;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    if (!dialog)
        return false;
    dialog->SetInitialDir(StartupDirectory);
    // The text decides whether a filter is set, the parsed list supplies it. The two agree because
    // RebuildExtensionLists runs after changes.
    if (!DefaultExtensions.empty())
        dialog->SetFilterExtensions(m_DefaultExtensionList, send);
    if (!ExcludeExtensions.empty())
        dialog->SetExcludeExtensions(m_ExcludeExtensionList);
    const CCellNodeBase* parent = GetParent();
    dialog->SetTitle(FormatResourceString(
        kStrChooseCaption, {DisplayName(GetName()), DisplayName(parent != nullptr ? parent->GetName() : "")}));
    if (dialog->DoModal() != IDOK)
        return false;
    std::vector<std::string> chosen = dialog->GetPathNames();
    // A receive takes one target name, so further names are dropped.
    if (!send && chosen.size() > 1)
        chosen.resize(1);
    try {
        if (send) {
            // Clearing and filling happen under one lock, so a reader never sees a half-filled
            // list.
            std::lock_guard<std::recursive_mutex> lock(GetShared()->sendListLock);
            GetShared()->sendList.clear();
            // Each path goes to the front, so the list ends up reversed: choosing a, b, c gives c,
            // b, a. AppendToSendList adds at the back instead.
            for (const std::string& path : chosen)
                GetShared()->sendList.push_front(path);
            return !GetShared()->sendList.empty();
        }
        std::lock_guard<std::recursive_mutex> lock(GetShared()->receiveQueueLock);
        GetShared()->receiveNames.clear();
        for (const std::string& path : chosen)
            GetShared()->receiveNames.push_back(path);
        return !GetShared()->receiveNames.empty();
    } catch (...) {
        WriteTraceText("Exception when taking the chosen files of %s", GetName());
        return false;
    }
}

// ---- Removal, status and tab -------------------------------------------------------------------

bool CProtocolHeaderNode::RemoveAllProtocols() {
    // Refused during a run, which is still working with the chain and its nodes.
    if (IsRunning())
        return false;
    // The links point at the child nodes, so the chain has to go before the children are deleted.
    DestroyProtocolChain();
    // Through the document when the command is in one: views and selection let go first.
    return DeleteAllChildren();
}

std::string CProtocolHeaderNode::GetStatusText() {
    const int id = m_StatusTextId.load();
    // The display asks every command it shows: one without live state has never had a status.
    CommandLiveState* live = m_Live.Peek();
    // Loads the text directly and keeps nothing, so that merely showing a command does not give it
    // a live state.
    if (live == nullptr)
        return id != 0 ? LoadResourceString(static_cast<uint32_t>(id)) : std::string();
    std::lock_guard<std::mutex> lock(live->statusLock);
    // The text is loaded from the resources only when the id has changed since the last call;
    // otherwise the kept text is returned. Id 0 stands for no status and gives an empty text.
    if (id != live->loadedStatusTextId) {
        live->statusText = id != 0 ? LoadResourceString(static_cast<uint32_t>(id)) : std::string();
        live->loadedStatusTextId = id;
    }
    // Returned as a copy made under the lock, so the caller can use it while another thread loads
    // a new one.
    return live->statusText;
}

std::unique_ptr<CCellTabDialog> CProtocolHeaderNode::CreateTabDialog(CellParentWindow pParent) {
    return GetTabDialogFactory().CreateTab(CellTabKind::ProtocolLink, this, pParent);
}

// ---- Lists -------------------------------------------------------------------------------------

void CProtocolHeaderNode::ClearSendList() {
    std::lock_guard<std::recursive_mutex> lock(GetShared()->sendListLock);
    GetShared()->sendList.clear();
}

// Adds at the back, so paths are kept in the order of the calls. Duplicates are not removed.
void CProtocolHeaderNode::AppendToSendList(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(GetShared()->sendListLock);
    GetShared()->sendList.push_back(path);
}

void CProtocolHeaderNode::ClearReceiveQueue() {
    std::lock_guard<std::recursive_mutex> lock(GetShared()->receiveQueueLock);
    GetShared()->receiveNames.clear();
}

void CProtocolHeaderNode::AppendToReceiveQueue(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(GetShared()->receiveQueueLock);
    GetShared()->receiveNames.push_back(name);
}

// The copy is made under the lock and can then be walked without it, while other threads go on
// changing the list.
std::vector<std::string> CProtocolHeaderNode::GetSendListCopy() const {
    std::lock_guard<std::recursive_mutex> lock(GetShared()->sendListLock);
    return {GetShared()->sendList.begin(), GetShared()->sendList.end()};
}

std::vector<std::string> CProtocolHeaderNode::GetReceiveNamesCopy() const {
    std::lock_guard<std::recursive_mutex> lock(GetShared()->receiveQueueLock);
    return {GetShared()->receiveNames.begin(), GetShared()->receiveNames.end()};
}

std::vector<std::string> CProtocolHeaderNode::GetRunParametersCopy() const {
    std::lock_guard<std::recursive_mutex> lock(GetShared()->runParameterLock);
    return {GetShared()->runParameters.begin(), GetShared()->runParameters.end()};
}

// Replaces the parameters by taking over the caller's list elements, which leaves the caller's
// list empty. Null changes nothing; an empty list clears the parameters.
void CProtocolHeaderNode::SetRunParameters(std::list<std::string>* parameters) {
    if (parameters == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(GetShared()->runParameterLock);
    GetShared()->runParameters.clear();
    GetShared()->runParameters.splice(GetShared()->runParameters.end(), *parameters);
}

// Takes out of the send list each path whose ending, from its last dot on, matches an exclusion
// mask. For "report.bak" the part compared is ".bak", for "data.tar.gz" it is ".gz". A path
// without a dot stays.
void CProtocolHeaderNode::RemoveExcludedFiles() {
    if (m_ExcludeExtensionList.empty())
        return;
    std::lock_guard<std::recursive_mutex> lock(GetShared()->sendListLock);
    try {
        auto& list = GetShared()->sendList;
        for (auto it = list.begin(); it != list.end();) {
            const size_t dot = it->rfind('.');
            if (dot != std::string::npos &&
                MatchesMaskList(std::string_view(*it).substr(dot), m_ExcludeExtensionList)) {
                // Logged before the erase, which destroys the string that it names.
                LogMessage(FormatResourceString(kStrRemovingExcluded, {*it}), 0);
                // The erase gives the next element, so the iterator is moved on only in the other
                // branch.
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    } catch (...) {
        WriteTraceText("Exception when removing excluded files of %s", GetName());
    }
}

// ---- Error pipe and log ------------------------------------------------------------------------

int CProtocolHeaderNode::GetErrorPipeWriteHandle() const { return GetShared()->errorPipe.GetWriteHandle(); }

bool CProtocolHeaderNode::OpenErrorLogFile() {
    // Without a file name nothing is opened; the answer then tells whether a log happens to be
    // open already.
    if (ErrorLogFileName.empty())
        return GetShared()->errorLog.IsOpen();
    std::string programFolder;
    theGlobal.GetAppFolder(programFolder);
    CCommandErrorLog& log = GetShared()->errorLog;
    if (log.Open(ErrorLogFileName, StartupDirectory, programFolder))
        return true;
    // The run goes on without the file; the refusal reaches the trace and the machine's log.
    if (const std::string refusal = log.Refusal(); !refusal.empty())
        LogMessage(refusal, 0);
    return false;
}

void CProtocolHeaderNode::CloseErrorLog() { GetShared()->errorLog.Close(); }

void CProtocolHeaderNode::CloseErrorPipeHandles() { GetShared()->errorPipe.CloseHandles(); }

// Writes to the command's own log when it is open, then passes the text on to the base class. A
// failing file is caught and traced, so the message still gets there. The result is the base
// class's answer.
int CProtocolHeaderNode::LogMessage(std::string_view text, int severity) {
    try {
        if (GetShared()->errorLog.IsOpen())
            GetShared()->errorLog.Write(std::string(text));
    } catch (...) {
        WriteTraceText("Exception when writing the error log of %s", GetName());
    }
    return CCellParentNodeBase::LogMessage(text, severity);
}

void CProtocolHeaderNode::LogLowLevelError(uint32_t code) {
    const std::string text = FormatLowLevelError(code);
    // A code for which no text is found is passed over, so no empty line is logged.
    if (!text.empty())
        LogMessage(text, 0);
}

void CProtocolHeaderNode::LogCommStatus(int code, const char* path) {
    // Formatting and logging are both covered: a status that cannot be written is traced by its
    // number and does not disturb the caller.
    try {
        LogMessage(FormatCommStatus(code, path), 0);
    } catch (...) {
        WriteTraceText("Exception when logging status %s", std::to_string(code));
    }
}

void CProtocolHeaderNode::LogStringResource(uint32_t id, int severity) {
    try {
        const ResourceModule* module = GetCurrentResourceModule();
        // No resource module and an unknown id both end as a missing text, and then nothing is
        // logged.
        std::optional<std::string> text = module != nullptr ? module->FindString(id) : std::nullopt;
        if (!text || text->empty())
            return;
        // Longer texts are cut to 255 bytes; one of 300 loses its last 45.
        if (text->size() > static_cast<size_t>(kMaxLoggedStringLength))
            text->resize(kMaxLoggedStringLength);
        LogMessage(*text, severity);
    } catch (...) {
        WriteTraceText("Exception when logging string %s", std::to_string(id));
    }
}
