/*
 * Holds the machines of a shop floor and connects them with the views, the menu commands and the
 * document file. Machine events become reference-counted records in a queue, which
 * ProcessQueuedOperations empties into the views. The machine list and the queue have a lock each,
 * and the view-update counter shares the list's lock. Opening a file loads the machines, sweeps
 * leftover temporaries from their receive folders and, for an older format, goes through a
 * converted save. Machines are owned by the list; the current machine and the queued records only
 * point at them.
 */
#include "shopfloor/shop_doc.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "celltree/cell_node_base.h"
#include "celltree/converted_file_save.h"
#include "celltree/document_open_failure.h"
#include "celltree/file_dialog.h"
#include "foundation/document_file.h"
#include "foundation/file_utils.h"
#include "foundation/message_tables.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "platform/leftover_files.h"
#include "platform/safe_file.h"
#include "resources/window_strings.h"
#include "security/menu_permissions.h"
#include "shopfloor/received_file.h"

namespace {

constexpr uint32_t kDocumentVersion = 1;
constexpr uint32_t kMsgCancelAll = 116;
constexpr uint32_t kMsgNoMachine = 117;
constexpr uint32_t kStrReceiveFrom = 247;
constexpr uint32_t kStrSendTo = 248;
constexpr uint32_t kDialogFlags =
    OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_LONGNAMES;

int MessageWithArgument(uint32_t stringId, const std::string& argument, uint32_t type = MB_OK) {
    return theGlobal.MessageBoxByText(FormatResourceString(stringId, {DisplayName(argument)}), type);
}

std::string LocalTimeText() {
    // localtime_r fills the caller's own structure, so calls from several threads do not share a
    // buffer. Should the text not fit into 128 bytes, strftime returns 0 and the result is empty.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128];
    const size_t length = std::strftime(text, sizeof text, "%c", &local);
    return std::string(text, length);
}

// A code's text with the event's own text: in the place the code's text keeps for it, else after
// it. A place left without a text stays empty rather than showing its placeholder.
std::string StatusLineText(int code, const char* text) {
    // With the text "a.nc", a code text "Sent %1" becomes "Sent a.nc" and "Sent" becomes "Sent
    // a.nc" as well. With a null text, "Sent %1" becomes "Sent " and "Sent" stays as it is.
    const std::string codeText = LoadCommStatusText(code);
    // A string_view must not be built from a null pointer, hence the empty text in its place.
    const std::string_view argument = text != nullptr ? text : "";
    if (codeText.find("%1") != std::string::npos)
        return FillPlaceholders(codeText, {argument});
    return text != nullptr ? codeText + " " + text : codeText;
}

}  // namespace

CShopDoc::CShopDoc() { RegisterCommands(); }

CShopDoc::~CShopDoc() {
    {
        // The records point at machines, so they are released before the machines go. The inner
        // scope ends this lock before the list's lock is taken.
        std::lock_guard lock(m_RecordQueueLock);
        for (CFileOperation* record : m_RecordQueue)
            if (record != nullptr)
                record->Release();
        m_RecordQueue.clear();
    }
    std::lock_guard lock(m_MachineListLock);
    m_Machines.clear();  // each machine closes its port first
}

// ---- Machines -------------------------------------------------------------------------------

int CShopDoc::AddMachine(std::unique_ptr<CMachine> machine) {
    if (!machine)
        return -1;
    // The document is set before the machine enters the list, so whoever finds it there finds it
    // already connected.
    machine->SetDocument(this);
    std::lock_guard lock(m_MachineListLock);
    m_Machines.push_back(std::move(machine));
    m_Modified = true;
    return static_cast<int>(m_Machines.size() - 1);
}

int CShopDoc::InsertMachine(CMachine* before, std::unique_ptr<CMachine> machine) {
    if (!machine)
        return -1;
    // The lock is held from the search to the insertion, so the index found stays right.
    // FindMachine takes the same lock again, which needs a lock that one thread may take twice.
    std::lock_guard lock(m_MachineListLock);
    size_t at = 0;
    // A null before means the front of the list. With machines A and B, inserting before B returns
    // 1 and moves B to 2. If before is not in the list, the result is -1 and the new machine is
    // destroyed with its unique_ptr.
    if (before != nullptr) {
        const int found = FindMachine(before);
        if (found < 0)
            return -1;
        at = static_cast<size_t>(found);
    }
    machine->SetDocument(this);
    m_Machines.insert(m_Machines.begin() + static_cast<std::ptrdiff_t>(at), std::move(machine));
    m_Modified = true;
    return static_cast<int>(at);
}

int CShopDoc::FindMachine(const CMachine* machine) const {
    std::lock_guard lock(m_MachineListLock);
    for (size_t i = 0; i < m_Machines.size(); ++i)
        if (m_Machines[i].get() == machine)
            return static_cast<int>(i);
    return -1;
}

size_t CShopDoc::GetMachineCount() const {
    std::lock_guard lock(m_MachineListLock);
    return m_Machines.size();
}

CMachine* CShopDoc::GetMachine(size_t index) const {
    std::lock_guard lock(m_MachineListLock);
    // The lock ends with this call, so the pointer is good only as long as the machine stays in
    // the list. An index past the end gives null.
    return index < m_Machines.size() ? m_Machines[index].get() : nullptr;
}

bool CShopDoc::DeleteMachine(CMachine* machine) {
    const int index = FindMachine(machine);
    if (index < 0)
        return false;
    RemoveMachineAt(static_cast<size_t>(index));
    return true;
}

// The index must be within the list, as it is not checked here; DeleteMachine gets it from
// FindMachine. The steps run in a fixed order: out of the list, cancel, drop the records, destroy,
// tell the views.
void CShopDoc::RemoveMachineAt(size_t index) {
    std::unique_ptr<CMachine> machine;
    {
        std::lock_guard lock(m_MachineListLock);
        machine = std::move(m_Machines[index]);
        m_Machines.erase(m_Machines.begin() + static_cast<std::ptrdiff_t>(index));
        // The current machine is a plain pointer and would dangle once the machine is destroyed.
        if (m_CurrentMachine == machine.get())
            m_CurrentMachine = nullptr;
    }
    // Cancelled outside the list lock and while the object is still whole. Records queued for it
    // during the cancel are caught by the removal that follows.
    machine->Cancel();
    // Its records must not outlive it in the queue.
    RemoveQueuedRecordsOf(machine.get());
    machine.reset();
    m_Modified = true;
    // The views are told last, when neither the list nor the queue leads to the machine any more.
    UpdateAllViews(nullptr);
}

void CShopDoc::RemoveQueuedRecordsOf(const CMachine* machine) {
    std::lock_guard lock(m_RecordQueueLock);
    for (auto it = m_RecordQueue.begin(); it != m_RecordQueue.end();) {
        CFileOperation* record = *it;
        // Null entries belong to no machine and stay in the queue. The record is released before
        // its entry is erased, since the queue's reference would otherwise be lost.
        if (record != nullptr && record->m_Machine == machine) {
            record->Release();
            it = m_RecordQueue.erase(it);
        } else {
            ++it;
        }
    }
}

void CShopDoc::SetCurrentMachine(CMachine* machine, bool update) {
    // The early return also ends a loop: a view that sets the same machine again from inside its
    // update starts no second round, because the member is assigned before the views are called.
    if (machine == m_CurrentMachine)
        return;
    m_CurrentMachine = machine;
    if (update)
        UpdateAllViews(nullptr);
}

bool CShopDoc::AreAllMachinesIdle() const {
    std::lock_guard lock(m_MachineListLock);
    // An empty list counts as idle, so a document without machines can be closed and saved.
    return std::none_of(m_Machines.begin(), m_Machines.end(), [](const auto& m) { return m->IsPortOpen(); });
}

bool CShopDoc::CanCloseDocument() {
    if (AreAllMachinesIdle())
        return true;
    theGlobal.MessageBoxById(kMsgOpenCommunications, MB_OK);
    return false;
}

void CShopDoc::RunStartupActions() {
    if (theGlobal.GetIgnoreStartup())
        return;
    // Count and machine are fetched anew on each pass, so the list lock is not held while a
    // machine starts up.
    for (size_t i = 0; i < GetMachineCount(); ++i)
        GetMachine(i)->Startup();
}

bool CShopDoc::IsCurrentMachineOpen() const { return m_CurrentMachine != nullptr && m_CurrentMachine->IsPortOpen(); }

void CShopDoc::SendTerminalText(const std::string& text) {
    // Without a current machine, or with its port closed, the text is dropped without a message.
    if (IsCurrentMachineOpen())
        m_CurrentMachine->SendTerminalText(text);
}

// ---- Record queue ---------------------------------------------------------------------------

void CShopDoc::QueueOperation(CMachine* machine, CFileOperation* record) {
    // The caller gives up its reference in either case: without a machine the record is released
    // at once, otherwise the queue holds it. A null record with a machine is queued too and later
    // gives a plain update of the views.
    if (machine == nullptr) {
        if (record != nullptr)
            record->Release();
        return;
    }
    std::lock_guard lock(m_RecordQueueLock);
    m_RecordQueue.push_back(record);
}

void CShopDoc::QueueProgressOperation(CMachine* machine, CFileOperation* record) {
    // While the views are being updated, progress is released and not queued, so progress reported
    // during a drain cannot keep the drain running. Records passed straight to QueueOperation are
    // not held back by this.
    if (IsUpdatingViews()) {
        if (record != nullptr)
            record->Release();
        return;
    }
    QueueOperation(machine, record);
}

void CShopDoc::OnMachineEvent(CMachine* machine, int code, const char* text) {
    if (machine == nullptr || !m_HasMainWindow())
        return;
    auto* record = new CFileOperation();
    // Nothing here deletes the record directly; its life ends through the reference that the queue
    // holds, so this has to be set before it is queued.
    record->SetDeleteWhenReleased(true);
    record->m_Machine = machine;
    record->m_Kind = kOperationLogLine;
    // The line is put together before the queue lock is taken, which keeps the locked part down to
    // the push.
    record->m_Text = LocalTimeText() + " " + StatusLineText(code, text) + "\r\n";
    std::lock_guard lock(m_RecordQueueLock);
    m_RecordQueue.push_back(record);
}

void CShopDoc::BeginViewUpdate() {
    std::lock_guard lock(m_MachineListLock);
    // A counter and not a flag, so that updates may nest: after two begins and one end the views
    // still count as updating.
    ++m_ViewUpdateCounter;
}

void CShopDoc::EndViewUpdate() {
    std::lock_guard lock(m_MachineListLock);
    if (m_ViewUpdateCounter > 0)
        --m_ViewUpdateCounter;
}

bool CShopDoc::IsUpdatingViews() const {
    std::lock_guard lock(m_MachineListLock);
    return m_ViewUpdateCounter != 0;
}

void CShopDoc::ProcessQueuedOperations() {
    BeginViewUpdate();
    {
        // The lock stays held while the views run, so another thread that queues a record waits
        // until the queue is empty.
        std::lock_guard lock(m_RecordQueueLock);
        while (!m_RecordQueue.empty()) {
            CFileOperation* record = m_RecordQueue.front();
            // Taken out before the views see it: from here on this loop owns the queue's reference
            // and must drop it itself.
            m_RecordQueue.pop_front();
            // A null entry carries no record and asks only for a plain update.
            if (record == nullptr) {
                UpdateAllViews(nullptr);
                continue;
            }
            record->Lock();
            UpdateAllViews(record);
            // The reference is dropped while the record is still locked. Unlock is the last use,
            // and the record must not be touched after it.
            record->DropRef();
            record->Unlock();
        }
    }
    EndViewUpdate();
}

size_t CShopDoc::QueuedRecordCount() const {
    std::lock_guard lock(m_RecordQueueLock);
    return m_RecordQueue.size();
}

void CShopDoc::RemoveView(IShopView* view) {
    m_Views.erase(std::remove(m_Views.begin(), m_Views.end(), view), m_Views.end());
}

void CShopDoc::UpdateAllViews(IShopView* sender, CFileOperation* record) {
    // The sender is left out because it already knows of its own change. A view must not add or
    // remove views from inside this call, since that would upset the running loop over m_Views.
    for (IShopView* view : m_Views)
        if (view != sender)
            view->OnShopUpdate(record);
}

void CShopDoc::SelectMachineInViews(IShopView* sender, CMachine* machine) {
    for (IShopView* view : m_Views)
        if (view != sender)
            view->OnShopMachineSelected(machine);
}

void CShopDoc::ForwardCommandToViews(IShopView* sender, uint32_t id) {
    for (IShopView* view : m_Views)
        if (view != sender)
            view->OnShopMenuCommand(id);
}

// ---- Commands -------------------------------------------------------------------------------

CMachine* CShopDoc::CurrentMachineOrMessage() {
    // The null still goes back to the caller after the message, so the caller has to test it.
    if (m_CurrentMachine == nullptr)
        theGlobal.MessageBoxById(kMsgNoMachine, MB_OK);
    return m_CurrentMachine;
}

bool CShopDoc::IsFileCommandEnabled(uint32_t id) const {
    // Closing and the save commands wait until all ports are closed. Plain Save also needs the
    // user's permission, and an id not listed here counts as enabled.
    switch (id) {
    case kCmdFileClose:
    case kCmdFileSaveAs:
    case kCmdFileSaveAll: return AreAllMachinesIdle();
    case kCmdFileSave: return AreAllMachinesIdle() && IsCommandAllowed(kCmdFileSave);
    default: return true;
    }
}

void CShopDoc::RegisterCommands() {
    // Each asks for the current machine first and says so when there is none.
    const auto onCurrent = [this](void (CShopDoc::*run)(CMachine&)) {
        // The inner function copies run and the document pointer, as it is called long after
        // RegisterCommands has returned. The current machine is looked up at each call, not when
        // the command is registered.
        return [this, run] {
            if (CMachine* machine = CurrentMachineOrMessage())
                (this->*run)(*machine);
        };
    };
    // A document without machines has nothing to transfer, cancel or talk to.
    const CCommandTable::Test hasMachines = [this] { return GetMachineCount() > 0; };
    m_Commands.Add(kCmdShopReceive, onCurrent(&CShopDoc::ReceiveFile), hasMachines);
    m_Commands.Add(kCmdShopSend, onCurrent(&CShopDoc::SendFiles), hasMachines);
    m_Commands.Add(kCmdShopCancel, onCurrent(&CShopDoc::CancelMachine), hasMachines);
    m_Commands.Add(kCmdShopRemoteStart, onCurrent(&CShopDoc::RemoteStartMachine), hasMachines);
    m_Commands.Add(kCmdShopTerminal, onCurrent(&CShopDoc::OpenMachineTerminal), hasMachines);
    // Registered without the hasMachines test, so with an empty list it is onCurrent that tells
    // the user there is no machine.
    m_Commands.Add(kCmdShopTimeouts, onCurrent(&CShopDoc::EditTimeouts));
    m_Commands.Add(
        kCmdShopCancelAll,
        [this] {
            if (MessageWithArgument(kMsgCancelAll, m_Title, MB_YESNO) == IDYES)
                CancelAllMachines();
        },
        hasMachines);
}

void CShopDoc::TransferFiles(CMachine& machine, bool receive) {
    FileDialogOptions options;
    // Receiving names a file to write, so it gets a save dialog; sending picks existing files in
    // an open dialog.
    options.open = !receive;
    options.flags = kDialogFlags;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    dialog->SetInitialDir(receive ? machine.ReceiveFileDirectory : machine.SendFileDirectory);
    dialog->SetTitle(FormatResourceString(receive ? kStrReceiveFrom : kStrSendTo, {DisplayName(machine.GetName())}));
    if (dialog->DoModal() != IDOK)
        return;
    if (receive) {
        // A receive takes one path, although the shared flags allow several; a send passes on each
        // chosen file in turn.
        machine.StartReceive(dialog->GetPathName(), true);
    } else {
        for (const std::string& path : dialog->GetPathNames())
            machine.SendFile(path, true);
    }
}

void CShopDoc::ReceiveFile(CMachine& machine) { TransferFiles(machine, true); }
void CShopDoc::SendFiles(CMachine& machine) { TransferFiles(machine, false); }
void CShopDoc::CancelMachine(CMachine& machine) { machine.Cancel(); }
void CShopDoc::RemoteStartMachine(CMachine& machine) { machine.RemoteStart(); }
void CShopDoc::OpenMachineTerminal(CMachine& machine) { machine.OpenTerminal(true); }

void CShopDoc::EditTimeouts(CMachine& machine) {
    CComTimeouts timeouts;
    machine.Port().GetTimeouts(timeouts);
    ComTimeoutDialogValues values = ToDialogValues(timeouts);
    // Without a dialog set, or when it is not confirmed, neither the port nor the modified mark
    // changes.
    if (m_TimeoutDialog == nullptr || m_TimeoutDialog->DoModal(values) != IDOK)
        return;
    // The old values are copied because FromDialogValues writes into timeouts; the comparison
    // below needs both.
    const CComTimeouts before = timeouts;
    FromDialogValues(values, timeouts);
    machine.Port().SetTimeouts(timeouts);
    // The time-outs are stored with the machine: a change not saved would be lost at Exit.
    if (!(timeouts == before))
        m_Modified = true;
}

// ---- File -----------------------------------------------------------------------------------

const platform::ArchiveClassRegistry& CShopDoc::ShopClassRegistry() {
    // A local static is built on the first call, and the language guarantees that this happens
    // once even with several threads.
    static const platform::ArchiveClassRegistry registry = [] {
        platform::ArchiveClassRegistry r;
        r.Register<CMachine>("CMachine", platform::ArchiveClassRegistry::kAnySchema);
        return r;
    }();
    return registry;
}

void CShopDoc::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        std::lock_guard lock(m_MachineListLock);
        // The machines come first and the version after them; the loading branch has to read in
        // the same order.
        ar.WriteObjectList(m_Machines);
        ar.WriteU32(kDocumentVersion);
        return;
    }
    // Read into a local list, so an exception from here to the end check leaves the document's own
    // machines as they were.
    std::vector<std::unique_ptr<CMachine>> machines = ar.ReadOwnedObjectList<CMachine>();
    CheckRecordVersion(ar.ReadU32(), kDocumentVersion);
    // Bytes left over after the version mean that the file does not have the expected layout, so
    // the load is refused.
    if (!ar.IsAtEnd())
        throw platform::ArchiveException(platform::ArchiveException::Cause::kBadData, "data after the shop floor");
    for (auto& machine : machines)
        machine->SetDocument(this);
    std::lock_guard lock(m_MachineListLock);
    // The assignment destroys the former machines, so a current pointer to one of them has to be
    // cleared under the same lock.
    m_Machines = std::move(machines);
    m_CurrentMachine = nullptr;
}

void CShopDoc::SetPathName(const std::string& path) {
    m_PathName = path;
    m_Title = path;
}

bool CShopDoc::OnNewDocument() {
    std::lock_guard lock(m_MachineListLock);
    m_Machines.clear();
    m_CurrentMachine = nullptr;
    m_Modified = false;
    return true;
}

bool CShopDoc::OnOpenDocument(const std::string& path) {
    // CheckRecordVersion only sets this mark, so one left from an earlier file would ask for a
    // converted save without need.
    theGlobal.SetFileConverted(0);
    m_LastLoadError.clear();
    m_SavedAsPath.clear();
    try {
        ScopedFileBeingRead reading(path);
        auto ar = platform::Archive::ForLoadingFile(path, ShopClassRegistry());
        ar.SetDocument(this);
        Serialize(ar);
    } catch (const platform::UserException&) {
        return false;  // the user was told (243)
    } catch (const std::exception& e) {
        // The text is kept as well as shown, so it can still be read from m_LastLoadError after
        // the message is closed.
        m_LastLoadError = DocumentOpenFailureText(path, LoadResourceString(window_string::kShopDocumentKind), e);
        theGlobal.MessageBoxByText(m_LastLoadError, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // Reached only after a complete load, so a failed one leaves the former path and title in
    // place.
    SetPathName(path);
    m_Modified = false;
    // The folders to sweep come from the machines, so this can run only once they are loaded.
    SweepReceiveLeftovers();
    if (!theGlobal.IsFileConverted())
        return true;

    // Written by an older version: it must be saved in the current format before going on. The
    // document keeps the path it was opened from.
    const ConvertedSaveResult result =
        SaveConvertedDocument(path, "zsf", IsCommandAllowed(kCmdFileSaveAs),
                              [this](const std::string& chosen) { return OnSaveDocument(chosen); });
    // Cancelling the save gives up the open, so the machines just loaded are dropped. With other
    // outcomes the document stays open, and only kSaved records a second path.
    if (result.outcome == ConvertedSave::kCancelled) {
        OnNewDocument();
        return false;
    }
    if (result.outcome == ConvertedSave::kSaved)
        m_SavedAsPath = result.path;
    return true;
}

bool CShopDoc::OnSaveDocument(const std::string& path) {
    const bool saved = SaveDocumentFile(path, [this](platform::Archive& ar) {
        ar.SetDocument(this);
        Serialize(ar);
    });
    // A failed save leaves the modified mark as it was, so the changes still count as unsaved.
    if (saved)
        m_Modified = false;
    return saved;
}

void CShopDoc::OnCloseDocument() { CancelAllMachines(); }

int CShopDoc::SweepReceiveLeftovers() {
    // A set, because several machines may share a folder and each should be swept once.
    std::set<std::string> folders;
    for (size_t i = 0; i < GetMachineCount(); ++i) {
        const CMachine& machine = *GetMachine(i);
        folders.insert(machine.FolderPath(machine.ReceiveFileDirectory, ""));
        std::string folder;
        std::string name;
        // The start-up file may name a folder of its own. If the two parts resolve to
        // "/in/job/a.nc", "/in/job" is swept in addition to the receive folder.
        platform::SplitFolderAndName(machine.FolderPath(machine.ReceiveFileDirectory, machine.StartupReceiveFile),
                                     folder, name);
        if (!folder.empty())
            folders.insert(folder);
    }
    int removed = 0;
    for (const std::string& folder : folders)
        removed += platform::RemoveLeftoverTemporariesInFolder(folder, {CSerialReceivedFile::kTemporaryPrefix});
    return removed;
}

void CShopDoc::CancelAllMachines() {
    // Only machines with an open port are cancelled; the others have no communication to end.
    for (size_t i = 0; i < GetMachineCount(); ++i)
        if (GetMachine(i)->IsPortOpen())
            GetMachine(i)->Cancel();
}

std::vector<uint8_t> CShopDoc::CopyMachineToGlobal(CMachine& machine) {
    auto ar = platform::Archive::ForStoring();
    // Only this machine's data are stored, without the list and document version that the
    // document's Serialize writes, so the block can be read back only by ReadMachineFromGlobal.
    machine.Serialize(ar);
    return ar.TakeBuffer();
}

std::unique_ptr<CMachine> CShopDoc::ReadMachineFromGlobal(const std::vector<uint8_t>& block) {
    // The name is a starting value for the object that Serialize fills. A block that cannot be
    // read gives null and not a half-filled machine. The result has no document until AddMachine
    // or InsertMachine sets one.
    auto machine = std::make_unique<CMachine>("Untitled");
    try {
        auto ar = platform::Archive::ForLoading(block, ShopClassRegistry());
        machine->Serialize(ar);
    } catch (const std::exception&) {
        return nullptr;
    }
    return machine;
}
