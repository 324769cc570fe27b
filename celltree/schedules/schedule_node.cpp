/*
 * Keeps an ordered list of files to send in step with a linked schedule database. A child added to
 * a linked schedule enters the list first, is then placed in the database, and is taken out again
 * if that fails; a refresh goes the other way and replaces the list with what the database holds.
 * For sending, callers ask for a command or a path, and TakeFileForCommand then counts the copy
 * and removes finished files marked for removal. The recursive child lock guards the walks, and
 * m_Loading keeps record reading away from the database.
 */
#include "celltree/schedules/schedule_node.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "celltree/cell_clipboard.h"
#include "celltree/cell_hint.h"
#include "celltree/node_document.h"
#include "celltree/node_menu.h"
#include "celltree/node_menu_ids.h"
#include "celltree/node_removal.h"
#include "celltree/schedules/schedule_database.h"
#include "celltree/schedules/schedule_file_node.h"
#include "foundation/file_utils.h"
#include "foundation/scrambler.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"

using namespace node_menu_ids;

namespace {

constexpr int kStrNewScheduleFile = 10043;
constexpr int kStrHoldAll = 10047;
constexpr int kStrReleaseAll = 10048;
constexpr uint32_t kCmdNewScheduleFile = 32883;
constexpr uint32_t kCmdHoldAll = 32926;
constexpr uint32_t kCmdReleaseAll = 32928;

CScheduleFileNode* AsLiveScheduleFile(CCellNodeBase* node) {
    auto* file = dynamic_cast<CScheduleFileNode*>(node);
    return file != nullptr && !file->IsRetired() ? file : nullptr;
}

}  // namespace

CScheduleNode::CScheduleNode() {
    if (!IsMadeForRecord())
        m_Id = "SCH" + NewIdentityGuidText();
}

CScheduleNode::~CScheduleNode() {
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    // Done here while the object is still a CScheduleNode; in the base destructor, virtual calls
    // would no longer reach these overrides and the members of this class would be gone.
    DeleteAllChildren();
}

// ---- Child list (the base takes the child lock through the hook) -----------------------------------

CCellNodeBase* CScheduleNode::GetNext(NodePosition& pos) const {
    return pos ? CCellParentNodeBase::GetNext(pos) : nullptr;
}

CCellNodeBase* CScheduleNode::GetPrev(NodePosition& pos) const {
    return pos ? CCellParentNodeBase::GetPrev(pos) : nullptr;
}

CCellNodeBase* CScheduleNode::GetAt(NodePosition pos) const { return pos ? CCellParentNodeBase::GetAt(pos) : nullptr; }

std::unique_ptr<CCellNodeBase> CScheduleNode::RemoveAt(NodePosition pos) {
    if (!pos)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    std::unique_ptr<CCellNodeBase> removed = CCellParentNodeBase::RemoveAt(pos);
    // A file the operator moves away, cuts or deletes leaves the database schedule its item stands
    // in, or a drag would leave its row behind and the file be sent twice. Retired files (a refresh
    // replaced them, a completed one was taken out already) are no longer the database's.
    if (auto* file = AsLiveScheduleFile(removed.get()); file != nullptr && !m_Loading)
        if (CScheduleFileItem* item = file->GetDatabaseItem(); item != nullptr && item->IsPlaced()) {
            int32_t code = 0;
            std::string message;
            if (!item->Remove(&code, &message))
                LogDatabaseFailure("Unable to remove schedule file " + file->GetPath() + " from the database", message);
        }
    return removed;
}

NodePosition CScheduleNode::AddHead(std::unique_ptr<CCellNodeBase> child) {
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    const NodePosition pos = CCellParentNodeBase::AddHead(std::move(child));
    if (!pos || m_Loading || !IsDatabaseLinked())
        return pos;
    // Index 0 puts the file first in the database too, and -1 in AddTail puts it last. If it is
    // refused, the child is destroyed and the returned position is empty.
    return AddFileToDatabase(pos, CCellParentNodeBase::GetAt(pos), 0);
}

NodePosition CScheduleNode::AddTail(std::unique_ptr<CCellNodeBase> child) {
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    const NodePosition pos = CCellParentNodeBase::AddTail(std::move(child));
    if (!pos || m_Loading || !IsDatabaseLinked())
        return pos;
    return AddFileToDatabase(pos, CCellParentNodeBase::GetAt(pos), -1);
}

NodePosition CScheduleNode::InsertAfter(NodePosition pos, std::unique_ptr<CCellNodeBase> child) {
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    return PlaceAddedChild(CCellParentNodeBase::InsertAfter(pos, std::move(child)), nullptr);
}

// Unlike the other insertions, this one hands a child the database refused back through the
// reference, so the caller still owns it. A null after means the front; an after that is not a
// child of this schedule leaves child untouched.
NodePosition CScheduleNode::InsertAfterChild(CCellNodeBase* after, std::unique_ptr<CCellNodeBase>& child) {
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    if (!child)
        return {};
    if (after == nullptr)
        return PlaceAddedChild(CCellParentNodeBase::AddHead(std::move(child)), &child);
    const NodePosition at = FindChildPosition(after);
    if (!at)
        return {};
    return PlaceAddedChild(CCellParentNodeBase::InsertAfter(at, std::move(child)), &child);
}

NodePosition CScheduleNode::PlaceAddedChild(NodePosition pos, std::unique_ptr<CCellNodeBase>* refused) {
    if (!pos || m_Loading || !IsDatabaseLinked())
        return pos;
    if (PlaceFileInDatabase(CCellParentNodeBase::GetAt(pos), DatabaseIndexAt(pos)))
        return pos;
    // Calls the base version because the override also deals with taking files out of the
    // database, where this one was not placed.
    std::unique_ptr<CCellNodeBase> removed = CCellParentNodeBase::RemoveAt(pos);
    if (refused != nullptr)
        *refused = std::move(removed);
    return {};
}

// Turns a list position into a database index by counting the live schedule files before it. With
// live file A, a folder, a retired file, new file B and live file C, B gets index 1, as only A
// counts. Head is tested before tail, so a single child gets 0.
int CScheduleNode::DatabaseIndexAt(NodePosition pos) const {
    if (pos == CCellParentNodeBase::GetHeadPosition())
        return 0;
    if (pos == CCellParentNodeBase::GetTailPosition())
        return -1;
    int index = 0;
    for (NodePosition walk = CCellParentNodeBase::GetHeadPosition(); walk && walk != pos;) {
        // Retired files are gone from the database already; other kinds are never in it.
        if (AsLiveScheduleFile(CCellParentNodeBase::GetNext(walk)) != nullptr)
            ++index;
    }
    return index;
}

// ---- Node interface --------------------------------------------------------------------------------

bool CScheduleNode::CanAcceptChild(int nType) const {
    // Checks the kind alone. In a linked schedule the insertion must also succeed in
    // PlaceFileInDatabase, which places schedule file nodes, so a folder accepted here is still
    // turned away there.
    switch (nType) {
    case CELLNODE_FOLDER:
    case CELLNODE_FILE:
    case CELLNODE_SCHEDULE_FILE:
    case CELLNODE_LIVEFOLDER:
    case CELLNODE_LIVEFILE:
    case CELLNODE_ZIPFOLDER:
    case CELLNODE_ZIPFILE: return true;
    default: return false;
    }
}

bool CScheduleNode::BuildNewMenu(CCellMenu* menu) {
    if (menu == nullptr)
        return false;
    menu->CreatePopupMenu();
    menu->AppendItem(kStrNewScheduleFile, kCmdNewScheduleFile);
    return true;
}

bool CScheduleNode::BuildContextMenu(CCellMenu* menu) {
    if (menu == nullptr)
        return false;
    menu->CreatePopupMenu();
    menu->AppendEditItems();
    menu->AppendSeparator();
    CCellMenu newMenu;
    BuildNewMenu(&newMenu);
    menu->AppendPopup(kStrNew, newMenu);
    menu->AppendSeparator();
    menu->AppendItem(kStrHoldAll, kCmdHoldAll);
    menu->AppendItem(kStrReleaseAll, kCmdReleaseAll);
    menu->AppendSeparator();
    menu->AppendItem(kStrPermissions, kCmdPermissions);
    menu->AppendItem(kStrProperties, kCmdProperties);
    if (IsSelfOrAncestorRunning()) {
        menu->EnableItem(kCmdPermissions, false);
        menu->EnableItem(kCmdProperties, false);
    }
    return true;
}

void CScheduleNode::Stop(bool) { SetRunning(false); }

void CScheduleNode::SetDatabaseLinked(bool linked) {
    if (linked)
        m_Flags |= kScheduleFlagUseDatabase;
    else
        m_Flags &= ~kScheduleFlagUseDatabase;
}

void CScheduleNode::WriteXmlTypeLines(std::FILE* file, int depth) const {
    std::fprintf(file, "%sGUID = \"%s\"\n", MakeIndent(depth).c_str(), EscapeExportText(m_Id).c_str());
}

// ---- Record -----------------------------------------------------------------------------------------

void CScheduleNode::Serialize(platform::Archive& ar) {
    CGuidScrambler scrambler;
    if (ar.IsStoring()) {
        ar.WriteU32(kScheduleRecordVersion);
        ar.WriteString(m_Id);
        ar.WriteString(m_Directory);
        ar.WriteU32(m_Flags);
        ar.WriteString(m_DatabaseFile);
        // A clipboard block can be read by any program of the session: it never carries the secret.
        std::string password = IsStoringClipboardBlock(ar) ? std::string() : m_Password;
        if (password.size() > CGuidScrambler::kMaxPlainLength) {
            WriteTrace("Schedule database password too long to store; stored empty");
            password.clear();
        }
        if (!password.empty())
            ar.MarkHoldsSecret();
        ar.WriteString(scrambler.ScrambleText(password));
        ar.WriteString(m_ScheduleName);
        std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
        SerializeParentRecord(ar);
        return;
    }

    // Fields accumulate: version 2 adds the directory, version 3 the flags, database file,
    // password and schedule name. Records of another version than the current one get an id from
    // RecreateIdentityGuidText instead of a stored one.
    const uint32_t version = ReadRecordVersion(ar, kScheduleRecordVersion);
    if (version == kScheduleRecordVersion)
        m_Id = ar.ReadString();
    else
        m_Id = "SCH" + RecreateIdentityGuidText();
    if (version >= 2)
        m_Directory = ar.ReadString();
    if (version >= 3) {
        m_Flags = ar.ReadU32();
        m_DatabaseFile = ar.ReadString();
        m_Password = scrambler.UnscrambleText(ar.ReadString());
        m_ScheduleName = ar.ReadString();
    }
    if (version == 3) {
        // Version 3 kept a byte here; a non-zero one begins the parent record's version word.
        const uint8_t first = ar.ReadU8();
        if (first == 0) {
            ar.ReadU8();
        } else {
            // The byte already read is the lowest of a little-endian word: bytes 5, 0, 0, 0 give
            // 5, and 1, 2, 0, 0 give 1 + 2 * 256 = 513. The word is handed over because the
            // archive has moved past it.
            uint32_t parentVersion = first;
            for (int shift = 8; shift < 32; shift += 8)
                parentVersion |= static_cast<uint32_t>(ar.ReadU8()) << shift;
            SetPendingVersion(static_cast<int>(parentVersion));
        }
    }
    // Clears m_Loading on each way out, an exception from the archive included; left set, it would
    // cut later insertions and removals off from the database.
    struct LoadingGuard {
        bool& flag;
        ~LoadingGuard() { flag = false; }
    } guard{m_Loading};
    m_Loading = true;
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    SerializeParentRecord(ar);
}

// ---- Database link ----------------------------------------------------------------------------------

void CScheduleNode::LogDatabaseFailure(const std::string& line, const std::string& serverMessage) {
    LogMessage(line, 0);
    if (!serverMessage.empty())
        LogMessage(serverMessage, 0);
}

// On true the connection is open with the schedule found, and the caller must close it. The id is
// tried first and the name is the fallback, so a schedule found by name still leaves a logged line
// about the id.
bool CScheduleNode::ConnectToSchedule(CScheduleConnection& connection) {
    const std::string path = ResolveScheduleDatabasePath(m_DatabaseFile);
    int32_t code = 0;
    std::string message;
    if (!CScheduleConnection::FileExists(m_DatabaseFile)) {
        LogDatabaseFailure(FormatPrintf("Unable to find database file %s", {path}), "");
        return false;
    }
    if (!connection.OpenDatabase(m_DatabaseFile, m_Password, &code, &message)) {
        LogDatabaseFailure(FormatPrintf("Unable to open database file %s", {path}), message);
        return false;
    }
    if (!connection.FindScheduleById(GetGuid(), &code, &message)) {
        LogDatabaseFailure("Unable to locate schedule by unique ID, attempting match by name", message);
        if (!connection.FindScheduleByName(m_ScheduleName, &code, &message)) {
            LogDatabaseFailure(FormatPrintf("Unable to locate schedule by name %s", {m_ScheduleName}), message);
            connection.CloseDatabase(nullptr, nullptr);
            return false;
        }
    }
    return true;
}

void CScheduleNode::RefreshIfLinked() {
    if (IsDatabaseLinked())
        RefreshFromDatabase();
}

// Reads the files first, then swaps the list under the child lock. If the connection fails, the
// present children stay as they are.
void CScheduleNode::RefreshFromDatabase() {
    // The database is read before the list is touched, so walks wait only for the swap.
    std::vector<std::unique_ptr<CScheduleFileNode>> files;
    {
        CScheduleConnection connection;
        if (!ConnectToSchedule(connection))
            return;
        const int count = connection.GetFileCount();
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<CScheduleFileItem> item = connection.GetFile(i);
            if (!item)
                break;
            files.push_back(std::make_unique<CScheduleFileNode>(std::move(item)));
        }
        connection.CloseDatabase(nullptr, nullptr);
    }
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    // Collected first, since RetireChild changes the list and would upset a walk in progress.
    // Children of other kinds are collected too, so the refresh clears them as well.
    std::vector<CCellNodeBase*> current;
    for (NodePosition pos = CCellParentNodeBase::GetHeadPosition(); pos;) {
        CCellNodeBase* child = CCellParentNodeBase::GetNext(pos);
        auto* file = dynamic_cast<CScheduleFileNode*>(child);
        if (file == nullptr || !file->IsRetired())
            current.push_back(child);
    }
    for (CCellNodeBase* child : current)
        RetireChild(child);
    INodeDocument* document = GetDocument();
    for (auto& file : files) {
        CCellNodeBase* added = file.get();
        // The base AddTail, because these files come from the database and the override would
        // place them there a second time. The raw pointer is taken beforehand, as file is empty
        // after the move.
        CCellParentNodeBase::AddTail(std::move(file));
        if (document != nullptr)
            document->AttachNodes(added);
    }
    // A send reads the schedule again while the operator looks at its command: the panes that
    // show the schedule follow, the others keep what the tree has selected.
    if (document != nullptr)
        document->UpdateNode(this, HINT_CHILDREN_RELOADED, nullptr);
}

NodePosition CScheduleNode::AddFileToDatabase(NodePosition pos, CCellNodeBase* child, int index) {
    if (PlaceFileInDatabase(child, index))
        return pos;
    // The node is deleted here, so a caller of AddHead or AddTail loses the child on refusal.
    RemoveAt(pos).reset();
    return {};
}

// The child has to be in the list already, because CreateDatabaseItem reads the link from its
// parent. That call answers true even after a refused item, so PutFile decides. A negative index
// appends: with 4 files in the database it becomes 4, one past the last index 3.
bool CScheduleNode::PlaceFileInDatabase(CCellNodeBase* child, int index) {
    bool placed = false;
    CScheduleConnection connection;
    if (ConnectToSchedule(connection)) {
        auto* file = dynamic_cast<CScheduleFileNode*>(child);
        if (file != nullptr && file->CreateDatabaseItem() && file->GetDatabaseItem() != nullptr &&
            connection.PutFile(index < 0 ? connection.GetFileCount() : index, file->GetDatabaseItem())) {
            placed = true;
        } else {
            LogDatabaseFailure(FormatPrintf("Unable to place schedule file in schedule %s", {m_ScheduleName}), "");
        }
        connection.CloseDatabase(nullptr, nullptr);
    }
    return placed;
}

void CScheduleNode::RetireChild(CCellNodeBase* child) {
    // Marked before the removal, so that RemoveAt, if it is reached, treats the file as gone from
    // the database and leaves the item alone.
    if (auto* file = dynamic_cast<CScheduleFileNode*>(child))
        file->Retire();
    RemoveNodeFromTree(child);
}

// ---- Files for the send loop ----------------------------------------------------------------------

bool CScheduleNode::MatchScheduleFile(CCellNodeBase* child, const std::string& commandName, bool count,
                                      bool skipExistence, std::string& path, int& completion,
                                      const std::string& sentPath) {
    // Returns whether the child is the one to send, with its first send path in path. A non-zero
    // completion tells the caller that the file is due for removal, and can come with either
    // answer. With count false, nothing in the node changes.
    path.clear();
    completion = 0;
    CScheduleFileNode* file = AsLiveScheduleFile(child);
    if (file == nullptr)
        return false;
    if (file->GetCommandName() != commandName || file->GetStatus() != kScheduleStatusPending)
        return false;
    CellFileList paths;
    file->GetSendPaths(&paths);
    if (paths.empty())
        return false;
    path = paths.front();
    if (!sentPath.empty() && path != sentPath) {
        path.clear();
        return false;
    }
    if (!skipExistence && !FileExists(path)) {
        path.clear();
        return false;
    }
    // Returns before the counting, so a file sent for ever keeps its sent count and does not
    // complete.
    if ((file->GetFlags() & kScheduleFlagSendForever) != 0)
        return true;
    const auto sent = static_cast<uint32_t>(file->GetSentCount());
    const auto copies = static_cast<uint32_t>(file->GetCopies());
    // With 3 copies and 2 sent, a counting call stores 3, sets the status to completed and still
    // returns true, since this last copy is a valid match. The setters carry both changes to the
    // database item.
    if (sent < copies) {
        if (count) {
            file->SetSentCount(static_cast<int>(sent + 1));
            if (sent + 1 >= copies) {
                file->SetStatus(kScheduleStatusCompleted);
                completion = file->GetRemoveWhenComplete();
            }
        }
        return true;
    }
    // Pending with no copies left, such as 3 of 3 or 0 of 0: no match, but path and completion are
    // still filled so the caller can remove it.
    completion = file->GetRemoveWhenComplete();
    return false;
}

// Books one copy on the first matching file and returns its path, or an empty string if none
// matches. Say A has sent 2 of 2 and B 0 of 1, both pending for this command, marked for removal
// and with no sentPath given: A is removed in passing, B goes to 1 of 1, is removed too, and its
// path is returned.
std::string CScheduleNode::TakeFileForCommand(const std::string& commandName, const std::string& sentPath) {
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    INodeDocument* document = GetDocument();
    std::string result;
    bool removed = false;
    CCellNodeBase* last = nullptr;
    for (NodePosition pos = CCellParentNodeBase::GetHeadPosition(); pos;) {
        CCellNodeBase* child = CCellParentNodeBase::GetNext(pos);
        last = child;
        std::string path;
        int completion = 0;
        const bool match = MatchScheduleFile(child, commandName, true, true, path, completion, sentPath);
        if (completion != 0) {
            auto* file = static_cast<CScheduleFileNode*>(child);  // only schedule files complete
            // The item is taken out here because RemoveAt passes over retired files; it must
            // happen before RetireChild, after which the node may be gone.
            if (CScheduleFileItem* item = file->GetDatabaseItem()) {
                int32_t code = 0;
                std::string message;
                if (!item->Remove(&code, &message))
                    LogDatabaseFailure("Unable to remove schedule file " + path + " from the database", message);
            }
            RetireChild(child);
            removed = true;
            if (document != nullptr)
                document->UpdateNode(this, HINT_MODIFIED, nullptr);
        }
        if (match) {
            result = path;
            break;
        }
    }
    if (!removed && last != nullptr && document != nullptr)
        document->UpdateNode(last, HINT_MODIFIED, nullptr);
    return result;
}

std::string CScheduleNode::FindFileForCommand(const std::string& commandName) {
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    for (NodePosition pos = CCellParentNodeBase::GetHeadPosition(); pos;) {
        std::string path;
        int completion = 0;
        if (MatchScheduleFile(CCellParentNodeBase::GetNext(pos), commandName, false, false, path, completion))
            return path;
    }
    return {};
}

std::string CScheduleNode::GetScheduledFileForCommand(const std::string& commandName) {
    // While running, the first pending file decides. If its command differs from the one asked
    // for, a parent machine is told to queue and the caller gets no path; letter case is ignored
    // here, but the match further down is exact.
    if (IsScheduleRunning()) {
        const std::string next = GetContinueCommand();
        if (next.empty()) {
            SetRunning(false);
            return {};
        }
        CCellNodeBase* parent = GetParent();
        if (!EqualsNoCase(next, commandName) && parent != nullptr && parent->GetNodeType() == CELLNODE_MACHINE) {
            if (auto* machine = dynamic_cast<IScheduleMachine*>(parent))
                machine->QueueScheduledCommand();
            return {};
        }
    }
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    for (NodePosition pos = CCellParentNodeBase::GetHeadPosition(); pos;) {
        CCellNodeBase* child = CCellParentNodeBase::GetNext(pos);
        std::string path;
        int completion = 0;
        if (MatchScheduleFile(child, commandName, false, false, path, completion)) {
            const auto* file = static_cast<const CScheduleFileNode*>(child);
            // The first match ends the search even if it is sent once per request, in which case
            // the answer is empty.
            return (file->GetFlags() & kScheduleFlagOncePerRequest) != 0 ? std::string() : path;
        }
    }
    return {};
}

bool CScheduleNode::HasFileForCommand(const std::string& commandName) {
    // Refreshed before the lock is taken here, so that other walks do not wait for the database;
    // the loop then sees the new nodes.
    RefreshIfLinked();
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    for (NodePosition pos = CCellParentNodeBase::GetHeadPosition(); pos;) {
        CScheduleFileNode* file = AsLiveScheduleFile(CCellParentNodeBase::GetNext(pos));
        if (file != nullptr && file->IsReadyToSend(commandName))
            return true;
    }
    return false;
}

// ---- Running ----------------------------------------------------------------------------------------

CScheduleFileNode* CScheduleNode::FirstPendingFile() const {
    // The pointer is good while the caller holds the child lock too; the lock is recursive, so
    // taking it again here does not block. Copies are not checked, just retirement and status.
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    for (NodePosition pos = CCellParentNodeBase::GetHeadPosition(); pos;) {
        CScheduleFileNode* file = AsLiveScheduleFile(CCellParentNodeBase::GetNext(pos));
        if (file != nullptr && file->GetStatus() == kScheduleStatusPending)
            return file;
    }
    return nullptr;
}

std::string CScheduleNode::GetPendingCommand() {
    RefreshIfLinked();
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    if (CScheduleFileNode* file = FirstPendingFile())
        return file->GetCommandName();
    SetRunning(false);
    return {};
}

std::string CScheduleNode::GetContinueCommand() {
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    std::string name;
    // Works on the list as it stands, without a refresh. Just the first pending file is looked at:
    // if it is sent once per request, the name stays empty and the run stops, even when a later
    // file could go on.
    if (CScheduleFileNode* file = FirstPendingFile()) {
        if ((file->GetFlags() & kScheduleFlagOncePerRequest) == 0)
            name = file->GetCommandName();
    }
    if (name.empty())
        SetRunning(false);
    return name;
}
