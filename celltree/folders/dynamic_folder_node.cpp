/*
 * Lists a remote folder through its private command, parses the returned lines and publishes the
 * result for the views, and manages the folder node around that: filter, connection, context menu
 * and stored record. A refresh takes the listing lock, fills the working lists line by line and
 * copies them to the published lists only when the last listing result is 0. Node calls for
 * listing and download pass straight to the shared listing object, which never refers back to the
 * node. The node therefore has to copy its name there, and a command needs its chain and parent
 * set before the folder is marked connected.
 */
#include "celltree/folders/dynamic_folder_node.h"

#include <chrono>

#include "celltree/node_menu.h"
#include "celltree/node_menu_ids.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "platform/event.h"
#include "platform/result_codes.h"

namespace {

// This byte also selects the parser: a line holding it goes to AddSeparatedListingLine, and a line
// without it to AddDirectoryListingLine.
constexpr char kFieldSeparator = '\x01';
constexpr int kMaxSeparatedFields = 16;

// A null event counts as never signalled, so callers that cannot be stopped may pass none.
bool IsSet(const platform::Event* stop) { return stop != nullptr && stop->IsSet(); }

// Read from the steady clock, so a change of the system time cannot upset the refresh interval.
// The value serves for differences only and is no time of day.
uint64_t TickCountMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Takes unsigned char so that bytes above 127 compare as large values and not as negative ones.
bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(static_cast<unsigned char>(text[begin])))
        ++begin;
    // The test against begin comes first: for text made only of blanks both indexes meet at the
    // end, and the result is an empty string.
    while (end > begin && IsBlank(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// Holds the listing lock when it could be taken in time.
class ListingLockHold {
public:
    // Construction may block for up to 30000 ms and may still end without the lock, so every user
    // has to check Held() before touching the working lists.
    explicit ListingLockHold(CListingLock& lock)
        : m_Lock(lock), m_Held(lock.TryLockFor(std::chrono::milliseconds(CDynamicFolderListing::kListingLockWaitMs))) {}
    ~ListingLockHold() {
        // After a timeout another request still owns the lock; unlocking here regardless would
        // release that request's hold.
        if (m_Held)
            m_Lock.Unlock();
    }
    // A copy would release the same hold a second time.
    ListingLockHold(const ListingLockHold&) = delete;
    ListingLockHold& operator=(const ListingLockHold&) = delete;
    bool Held() const { return m_Held; }

private:
    CListingLock& m_Lock;
    bool m_Held;
};

}  // namespace

// The mutex guards only the flag and is free again while the lock counts as held. The predicate is
// checked again at each wake-up, so a spurious one does not pass for a release. The lock is not
// recursive: a thread asking again while it holds the lock waits out the time and gets false.
bool CListingLock::TryLockFor(std::chrono::milliseconds wait) {
    std::unique_lock guard(m_Lock);
    if (!m_Released.wait_for(guard, wait, [this] { return !m_Held; }))
        return false;
    m_Held = true;
    return true;
}

void CListingLock::Unlock() {
    {
        std::lock_guard guard(m_Lock);
        m_Held = false;
    }
    // One waiter is enough, since only one can take the lock. Notifying after the inner mutex is
    // released lets the woken thread acquire it at once.
    m_Released.notify_one();
}

std::string TakeListingToken(std::string& text) {
    size_t at = 0;
    // The casts keep bytes above 127 in the token, so names in UTF-8 are not split. A zero byte
    // belongs to neither loop: it ends the token and stays at the front of text. For "  12 ab" the
    // token is "12" and " ab" remains.
    while (at < text.size() && static_cast<unsigned char>(text[at]) >= 1 && static_cast<unsigned char>(text[at]) <= 32)
        ++at;
    const size_t begin = at;
    while (at < text.size() && static_cast<unsigned char>(text[at]) > 32)
        ++at;
    std::string token = text.substr(begin, at - begin);
    text.erase(0, at);
    return token;
}

// Files, dates, times and sizes are matched by index, so they have to be emptied together.
void DynamicFolderLists::Clear() {
    folders.clear();
    files.clear();
    dates.clear();
    times.clear();
    sizes.clear();
}

// ---- CDynamicFolderListing ------------------------------------------------------------------

bool CDynamicFolderListing::IsRemoteConnected() const {
    std::lock_guard guard(m_StateLock);
    return m_Connected.load() && m_Command != nullptr;
}

std::string CDynamicFolderListing::GetOwnerName() const {
    std::lock_guard guard(m_StateLock);
    return m_Name;
}

void CDynamicFolderListing::CancelPrivateCommand() {
    // GetPrivateCommand returns its own reference and has released m_StateLock by then. The
    // command stays alive through both calls even if another thread replaces it, and a slow call
    // does not hold up readers of the state.
    if (auto command = GetPrivateCommand()) {
        command->Cancel();
        command->AbortRun();
    }
}

void CDynamicFolderListing::ClosePrivateCommand() {
    if (auto command = GetPrivateCommand())
        command->CloseProtocol();
}

std::string CDynamicFolderListing::GetPath() const {
    std::lock_guard guard(m_StateLock);
    return m_Path;
}

void CDynamicFolderListing::SetPath(const std::string& path) {
    std::lock_guard guard(m_StateLock);
    m_Path = path;
}

void CDynamicFolderListing::SetName(const std::string& name) {
    std::lock_guard guard(m_StateLock);
    m_Name = name;
}

std::shared_ptr<IDynamicFolderCommand> CDynamicFolderListing::GetPrivateCommand() const {
    std::lock_guard guard(m_StateLock);
    return m_Command;
}

void CDynamicFolderListing::SetPrivateCommand(std::shared_ptr<IDynamicFolderCommand> command) {
    std::lock_guard guard(m_StateLock);
    m_Command = std::move(command);
}

std::string CDynamicFolderListing::GetRemoteBaseFolder() const {
    std::lock_guard guard(m_StateLock);
    return m_RemoteBaseFolder;
}

std::string CDynamicFolderListing::GetLastListedPath() const {
    std::lock_guard guard(m_StateLock);
    return m_LastListedPath;
}

DynamicFolderLists CDynamicFolderListing::GetPublishedLists() const {
    std::lock_guard guard(m_PublishedLock);
    return m_Published;
}

// Does not take the listing lock, so lists set here last only until the next refresh that gets
// that lock publishes its own.
void CDynamicFolderListing::SetPublishedLists(DynamicFolderLists lists) {
    std::lock_guard guard(m_PublishedLock);
    m_Published = std::move(lists);
}

DynamicFolderLists CDynamicFolderListing::GetWorkingLists() const {
    // Only for a caller that knows no listing runs (tests, the listing itself).
    return m_Working;
}

// The flag and the pointer are read under one lock. The returned reference keeps the command alive
// for a whole protocol call, even when the folder drops it or disconnects meanwhile.
std::shared_ptr<IDynamicFolderCommand> CDynamicFolderListing::ConnectedCommand() const {
    std::lock_guard guard(m_StateLock);
    return m_Connected.load() ? m_Command : nullptr;
}

// Holds the listing lock from the due check to publishing, so no other listing or download of this
// folder runs in between. A call that is not yet due reads nothing from the remote side and
// publishes the working lists of the earlier listing again, under the last stored result.
int CDynamicFolderListing::RefreshListing(const platform::Event* stop, uint32_t intervalMs,
                                          DynamicFolderLists* published) {
    ListingLockHold listing(m_ListingLock);
    // Nothing is published on this path: the published lists, the last result and the caller's
    // lists stay as they were.
    if (!listing.Held()) {
        WriteTrace("RefreshListing: listing lock still held by an earlier request");
        return static_cast<int>(platform::kErrorBusy);
    }
    if (IsSet(stop)) {
        m_LastListingResult.store(static_cast<int>(platform::kErrorCancelled));
    } else {
        try {
            const uint64_t now = TickCountMs();
            const std::string path = GetPath();
            bool due;
            {
                std::lock_guard guard(m_StateLock);
                // A changed path is listed at once; the same path only after the interval has
                // fully passed. With a last listing at 100000 and an interval of 5000, a call at
                // 105000 is not due and one at 105001 is.
                due = path != m_LastListedPath || now > m_LastListingTime + intervalMs;
            }
            if (due) {
                // The line parsers only append, so without this the entries of the previous
                // listing would stay and appear twice.
                m_Working.Clear();
                if (const auto command = ConnectedCommand()) {
                    if (command->HasProtocols()) {
                        if (IsRemoteFolderProtocolType(command->GetFirstProtocolType())) {
                            std::string folder = path;
                            // Gives the remote path a leading separator: "docs" becomes "\docs",
                            // an empty path becomes "\", and "/docs" stays as it is. The empty
                            // test must come first, as front() is undefined on an empty string.
                            if (folder.empty() || (folder.front() != '\\' && folder.front() != '/'))
                                folder.insert(folder.begin(), '\\');
                            std::list<std::string> lines;
                            int result = command->ReadRemoteDirectory(lines, folder, stop);
                            // Tested before the result, so a stopped read counts as cancelled even
                            // if it returned 0.
                            if (IsSet(stop)) {
                                command->Cancel();
                                result = static_cast<int>(platform::kErrorCancelled);
                            } else if (result == 0) {
                                // The first line names the base folder, not an entry. A reply with
                                // that line alone is therefore a successful listing of nothing,
                                // while a reply with no line at all is an error.
                                if (lines.empty()) {
                                    result = kErrorEmptyRemoteFolder;
                                } else {
                                    {
                                        // GetRemoteBaseFolder is called without the listing lock,
                                        // so the write needs m_StateLock as well.
                                        std::lock_guard guard(m_StateLock);
                                        m_RemoteBaseFolder = lines.front();
                                    }
                                    lines.pop_front();
                                    for (const std::string& line : lines) {
                                        if (IsSet(stop))
                                            break;
                                        if (line.find(kFieldSeparator) != std::string::npos)
                                            AddSeparatedListingLine(line);
                                        else
                                            AddDirectoryListingLine(line);
                                    }
                                }
                            }
                            m_LastListingResult.store(result);
                        } else {
                            theGlobal.MessageBoxByText(
                                "Live folder wrong protocol " + command->GetFirstProtocolName() + "!", MB_OK);
                        }
                    }
                    // Noted whatever the result, so a failing remote folder is not asked again
                    // before the interval has passed. The clock is read anew because the interval
                    // counts from the end of a listing that may have been slow. The path stored is
                    // the one actually listed: if SetPath changed it meanwhile, the next call is
                    // due at once.
                    std::lock_guard guard(m_StateLock);
                    m_LastListingTime = TickCountMs();
                    m_LastListedPath = path;
                }
            }
        } catch (const std::exception& e) {
            WriteTraceText("RefreshListing: %s", e.what());
        } catch (...) {
            WriteTrace("RefreshListing: unknown exception");
        }
    }
    const int result = m_LastListingResult.load();
    std::lock_guard guard(m_PublishedLock);
    if (result == 0)
        m_Published = m_Working;
    else
        m_Published.Clear();
    if (published != nullptr)
        *published = m_Published;
    return result;
}

// Fields are name, date, time, size and attributes. Writing | for the separator, "a.txt|D|T|12|"
// adds a.txt, D, T and 12 to the four file lists, while "sub||||d" adds only sub to the folders.
void CDynamicFolderListing::AddSeparatedListingLine(const std::string& line) {
    std::vector<std::string> fields;
    size_t begin = 0;
    // Splitting stops at sixteen fields and ignores the rest of the line; only the first five are
    // used.
    while (static_cast<int>(fields.size()) < kMaxSeparatedFields) {
        const size_t end = line.find(kFieldSeparator, begin);
        fields.push_back(line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    // Missing fields read as empty, so a short line such as "a.txt|D" still adds one entry to each
    // of the four file lists.
    auto field = [&](size_t n) { return n < fields.size() ? fields[n] : std::string(); };
    if (field(0).empty())
        return;  // names nothing: no entry without a name
    if (field(4).find('d') != std::string::npos) {
        m_Working.folders.push_back(field(0));
        return;
    }
    m_Working.files.push_back(field(0));
    m_Working.dates.push_back(field(1));
    m_Working.times.push_back(field(2));
    m_Working.sizes.push_back(field(3));
}

// Tells the two layouts apart by length: eight tokens are taken off the front, and text left after
// them means a Unix line whose name starts there. A line used up by then is read as DOS style.
void CDynamicFolderListing::AddDirectoryListingLine(const std::string& line) {
    std::string rest = Trim(line);
    std::string tokens[8];
    for (std::string& token : tokens)
        token = TakeListingToken(rest);
    // Taken as a whole and not as a token, so a Unix name keeps its inner spaces, as in "my
    // file.txt".
    const std::string tail = Trim(rest);
    bool folder;
    std::string name, date, time, size;
    if (tail.empty()) {
        // DOS style: date, time, "<DIR>" or the size, name.
        folder = tokens[2].find("<DIR>") != std::string::npos;
        // A line of fewer than four tokens leaves this empty. "total 24" gets here that way and is
        // dropped by the name check below.
        name = tokens[3];
        date = tokens[0];
        time = tokens[1];
        size = folder ? "-" : tokens[2];
    } else {
        // Unix style: access, links, owner, group, size, month, day, time or year, name.
        folder = !tokens[0].empty() && tokens[0][0] == 'd';
        name = tail;
        // The eighth token is a time if it holds a colon, otherwise a year. "Jan 5 10:30" gives
        // the date "Jan 5" and the time "10:30"; "Jan 5 1999" gives the date "Jan 5 1999" and an
        // empty time.
        if (tokens[7].find(':') != std::string::npos) {
            date = tokens[5] + " " + tokens[6];
            time = tokens[7];
        } else {
            date = tokens[5] + " " + tokens[6] + " " + tokens[7];
        }
        size = tokens[4];
    }
    // A line naming nothing (a blank line, the "total" line of a Unix listing) is no entry.
    if (name.empty() || name == "." || name == "..")
        return;
    if (folder) {
        m_Working.folders.push_back(name);
        return;
    }
    // All four lists grow by one here even if a value is empty, or the indexes would no longer
    // match.
    m_Working.files.push_back(name);
    m_Working.dates.push_back(date);
    m_Working.times.push_back(time);
    m_Working.sizes.push_back(size);
}

int CDynamicFolderListing::DownloadFile(const std::string& localPath, const std::string& remoteName,
                                        const platform::Event* stop, uint32_t maxBytes) {
    // Tested before the lock, so a task already cancelled does not wait behind a running listing.
    if (IsSet(stop))
        return static_cast<int>(platform::kErrorCancelled);
    // Held for the whole transfer: a refresh of the same folder waits meanwhile and answers busy
    // if the download outlasts its wait.
    ListingLockHold listing(m_ListingLock);
    if (!listing.Held())
        return static_cast<int>(platform::kErrorBusy);
    try {
        const auto command = ConnectedCommand();
        if (command && command->HasProtocols() && IsRemoteFolderProtocolType(command->GetFirstProtocolType()))
            return command->ReadRemoteFile(localPath, remoteName, stop, maxBytes);
        return static_cast<int>(platform::kErrorPathNotFound);
    } catch (const std::exception& e) {
        WriteTraceText("DownloadFile: %s", e.what());
    } catch (...) {
        WriteTrace("DownloadFile: unknown exception");
    }
    return static_cast<int>(platform::kErrorOperationAborted);
}

// ---- CDynamicFolderNode ---------------------------------------------------------------------

CDynamicFolderNode::CDynamicFolderNode() {
    // While a node is being loaded the id is left empty, as the record reader sets it.
    if (!CellNodeLoadConstruction::IsActive())
        m_Id = "DYN" + NewIdentityGuidText();
}

CDynamicFolderNode::CDynamicFolderNode(const std::string& path, const std::string& include, const std::string& exclude)
    : CDynamicFolderNode() {
    m_Listing->SetPath(path);
    m_IncludeText = include;
    m_ExcludeText = exclude;
    ParseFilterLists();
    std::string name;
    GetFileNameFromPath(path, name);
    SetName(name);
    SyncName();
}

CDynamicFolderNode::~CDynamicFolderNode() {
    // The queue is stopped before the command is touched. The wait is limited, and a worker that
    // outlasts it still owns a reference to the listing, not to this node.
    m_TaskQueue.Stop(static_cast<int>(CCommandTaskQueue::kStopWaitMs));
    // Other folders may share the command and keep it alive, so a parent pointer set by this
    // folder is cleared and not left behind.
    if (m_SetCommandParent)
        if (auto command = GetPrivateCommand())
            command->SetParent(nullptr);
}

// The worker asks the listing for the owner's name, never the node. The copy is a snapshot: a
// renamed folder reaches it at the next sync, for instance when a task is queued.
void CDynamicFolderNode::SyncName() { m_Listing->SetName(GetName()); }

void CDynamicFolderNode::SetFilterTexts(const std::string& include, const std::string& exclude) {
    m_IncludeText = include;
    m_ExcludeText = exclude;
    ParseFilterLists();
}

// Has to run after each change of either text, since Accepts looks only at the parsed lists.
void CDynamicFolderNode::ParseFilterLists() {
    m_Filter.include.clear();
    m_Filter.exclude.clear();
    ParseExtensionList(m_IncludeText, m_Filter.include);
    ParseExtensionList(m_ExcludeText, m_Filter.exclude);
}

// A folder shown inside another dynamic folder is part of that folder's listing and cannot be
// deleted by itself. A node without a parent can.
bool CDynamicFolderNode::CanDelete() const {
    const CCellNodeBase* parent = GetParent();
    return !(parent != nullptr && parent->IsDynamic());
}

bool FolderExtensionFilter::Accepts(const std::string& name) const {
    std::string extension = ".";
    GetFileExtension(name, extension, true);
    if (!MatchesMaskList(extension, include))
        return false;
    // An empty exclude list excludes nothing and is not passed to MatchesMaskList. An empty
    // include list is passed, so that function decides what it accepts.
    if (exclude.empty())
        return true;
    return !MatchesMaskList(extension, exclude);
}

// The pointers belong to the command and are valid only while something still holds it.
std::vector<CCellNodeBase*> CDynamicFolderNode::GetHeaderChildren() const {
    const auto command = GetPrivateCommand();
    return command ? command->GetProtocolNodes() : std::vector<CCellNodeBase*>();
}

void CDynamicFolderNode::RebuildHeader(std::vector<std::unique_ptr<CCellNodeBase>> protocols) {
    std::shared_ptr<IDynamicFolderCommand> command = CreateDynamicFolderCommand();
    if (command) {
        command->AdoptProtocols(std::move(protocols));
        command->BuildProtocolChain();
        command->SetParent(GetParent());
        m_SetCommandParent = GetParent() != nullptr;
    }
    // Set last, so other threads see only a command that is already complete. If none could be
    // created, the folder ends up without a command and the protocol nodes are destroyed on
    // return.
    SetPrivateCommand(std::move(command));
}

int CDynamicFolderNode::RefreshListing(const platform::Event* stop, uint32_t intervalMs) {
    return m_Listing->RefreshListing(stop, intervalMs);
}

int CDynamicFolderNode::DownloadFile(const std::string& localPath, const std::string& remoteName,
                                     const platform::Event* stop, uint32_t maxBytes) {
    return m_Listing->DownloadFile(localPath, remoteName, stop, maxBytes);
}

bool CDynamicFolderNode::QueueTask(CommandTaskFunction task, CommandTaskCancelFunction cancel) {
    SyncName();
    return m_TaskQueue.QueueTask(m_Listing, std::move(task), std::move(cancel));
}

bool CDynamicFolderNode::Connect(CDynamicFolderNode* previous) {
    if (m_Mode != kDynamicFolderRemote)
        return false;
    const auto command = GetPrivateCommand();
    if (!IsConnected() && command && previous != nullptr && previous->GetMode() == kDynamicFolderRemote &&
        previous->GetPrivateCommand() == command) {
        previous->SetConnected(false);
        SetConnected(true);
        return true;
    }
    if (!command)
        return false;
    command->BuildProtocolChain();
    CCellNodeBase* above = GetParent();
    // Skips enclosing dynamic folders, so the command hangs below the first ordinary node. For a
    // cell holding a live folder with a sub-folder, connecting the sub-folder makes the cell the
    // command's parent. If no such node exists, the parent stays unchanged.
    while (above != nullptr && above->IsDynamic())
        above = above->GetParent();
    if (above != nullptr) {
        command->SetParent(above);
        m_SetCommandParent = true;
    }
    SyncName();
    m_TaskQueue.EnsureWorker(m_Listing);
    // Comes after the chain, parent, name and worker are ready, because ConnectedCommand hands out
    // the command as soon as this flag is set.
    SetConnected(true);
    return true;
}

bool CDynamicFolderNode::Disconnect(CDynamicFolderNode* next) {
    const auto command = GetPrivateCommand();
    if (!IsConnected() || m_Mode != kDynamicFolderRemote || !command)
        return false;
    command->DestroyProtocolChain();
    if (next != nullptr && next->GetMode() == kDynamicFolderRemote && next->GetPrivateCommand() == command)
        return true;  // stays marked connected for the hand-over
    m_TaskQueue.Stop(static_cast<int>(CCommandTaskQueue::kStopWaitMs));
    SetConnected(false);
    return true;
}

bool CDynamicFolderNode::BuildContextMenu(CCellMenu* menu) {
    using namespace node_menu_ids;
    if (menu == nullptr)
        return false;
    // Task items come first, with a separator only if there are some; otherwise the popup is
    // created here so the items below have a menu to go into.
    if (BuildTaskMenu(menu, 0) && menu->GetItemCount() > 0)
        menu->AppendSeparator();
    else
        menu->CreatePopupMenu();
    const CCellNodeBase* parent = GetParent();
    const bool parentDynamic = parent != nullptr && parent->IsDynamic();
    // A folder listed by another dynamic folder gets only the find item, without edit items, in
    // keeping with CanDelete.
    if (parentDynamic) {
        menu->AppendTextItem(LoadResourceString(kStrFind) + "      ", kCmdFind);
        return true;
    }
    menu->AppendEditItems();
    menu->AppendSeparator();
    menu->AppendItem(kStrPermissions, kCmdPermissions);
    menu->AppendItem(kStrProperties, kCmdProperties);
    return true;
}

// ---- Record -----------------------------------------------------------------------------------

void CDynamicFolderNode::Serialize(platform::Archive& ar) { SerializeDynamicFolderRecord(ar); }

// Reads and writes must keep the same order: version, id, path, include, exclude, mode, the
// command block for mode 2 only, then the folder record.
void CDynamicFolderNode::SerializeDynamicFolderRecord(platform::Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU32(kDynamicFolderRecordVersion);
        ar.WriteString(m_Id);
        ar.WriteString(GetPath());
        ar.WriteString(m_IncludeText);
        ar.WriteString(m_ExcludeText);
        ar.WriteU32(static_cast<uint32_t>(m_Mode));
        if (m_Mode == kDynamicFolderRemote)
            SerializeHeader(ar);
        // Resets the flag in a destructor so that an exception from the folder record cannot leave
        // the node storing without children for good.
        struct Restore {
            CDynamicFolderNode& node;
            ~Restore() { node.SetStoreWithoutChildren(false); }
        } restore{*this};
        SetStoreWithoutChildren(true);
        CFolderNode::Serialize(ar);
        return;
    }

    const uint32_t version = ReadRecordVersion(ar, kDynamicFolderRecordVersion);
    // Records before version 3 hold neither id nor mode: they get an id made here and keep the
    // local mode set below.
    m_Id = version >= 3 ? ar.ReadString() : "DYN" + RecreateIdentityGuidText();
    const std::string path = ar.ReadString();
    m_Listing->SetPath(path);
    m_IncludeText = ar.ReadString();
    m_ExcludeText = ar.ReadString();
    m_Mode = kDynamicFolderLocal;
    // Clears what the node held before. This must precede SerializeHeader, which installs the
    // command it loads.
    SetPrivateCommand(nullptr);
    SetConnected(false);
    if (version >= 3) {
        const uint32_t mode = ar.ReadU32();
        m_Mode = static_cast<int>(mode);
        if (mode == kDynamicFolderRemote)
            SerializeHeader(ar);
    }
    CFolderNode::Serialize(ar);
    ParseFilterLists();
    // Done after the folder record is read, so the listing receives the name as loaded.
    SyncName();
}

void CDynamicFolderNode::LoadOlderLiveFolderRecord(platform::Archive& ar) {
    m_Listing->SetPath(ar.ReadString());
    m_IncludeText = ar.ReadString();
    m_ExcludeText = ar.ReadString();
    SerializeParentRecord(ar);
    ParseFilterLists();
    // An id already present is kept, as this layout carries none of its own.
    if (m_Id.empty())
        m_Id = "DYN" + RecreateIdentityGuidText();
    m_Mode = kDynamicFolderLocal;
    SyncName();
}

void CDynamicFolderNode::SerializeHeader(platform::Archive& ar) {
    if (ar.IsStoring()) {
        const std::vector<CCellNodeBase*> protocols = GetHeaderChildren();
        SerializeBaseRecord(ar);
        ar.WriteObjectList(protocols);
        return;
    }
    // The copy of the base record is read into this node and read again by the folder record
    // after it; the access list takes the second copy's entries as copies, so no entry ends up
    // with two owners.
    SerializeBaseRecord(ar);
    // The list owns the nodes it reads, and RebuildHeader passes them on to the new command. An
    // empty list, as stored for a folder without a command, goes the same way.
    std::vector<std::unique_ptr<CCellNodeBase>> protocols = ar.ReadOwnedObjectList<CCellNodeBase>();
    RebuildHeader(std::move(protocols));
}
