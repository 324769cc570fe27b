/*
 * Keeps the values of one scheduled file in memory and copies changes to a bound database item.
 * Data flows from the item to the node in the second constructor, and from the node to the item in
 * the setters and in CreateDatabaseItem. A setter takes the write-through lock first, compares and
 * stores under the value lock, then writes to the item with the value lock released. The item is
 * not part of the archive record, so loading restores the values but binds no item.
 */
#include "celltree/schedules/schedule_file_node.h"

#include <ctime>
#include <utility>

#include "celltree/node_menu.h"
#include "celltree/node_menu_ids.h"
#include "celltree/schedules/schedule_database.h"
#include "celltree/schedules/schedule_node.h"
#include "foundation/file_utils.h"

namespace {

constexpr int kStrHold = 10044;
constexpr int kStrRelease = 10045;
constexpr uint32_t kCmdHold = 32925;
constexpr uint32_t kCmdRelease = 32927;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

// m_QueueTime is declared before m_CreationTime and so is initialised first; swapping the two
// declarations would make the creation time copy an unset value.
CScheduleFileNode::CScheduleFileNode() : m_QueueTime(Now()), m_CreationTime(m_QueueTime) {}

CScheduleFileNode::CScheduleFileNode(std::unique_ptr<CScheduleFileItem> item) : CScheduleFileNode() {
    m_Item = std::move(item);
    // Without an item the node keeps its defaults: pending, one copy, none sent.
    if (!m_Item)
        return;
    // The members are filled directly, because the setters would write the values back to the item
    // they came from.
    m_CommandName = m_Item->GetCommandName();
    const std::string file = m_Item->GetFileName();
    SetPath(file);
    SetName(file);
    m_Status = m_Item->GetStatus();
    m_Copies = m_Item->GetCopies();
    m_SentCount = m_Item->GetSentCount();
    m_RemoveWhenComplete.store(m_Item->GetRemoveWhenComplete() ? 1 : 0);
}

// Defined here because the header just forward-declares CScheduleFileItem, and the unique_ptr
// needs the full type to delete it.
CScheduleFileNode::~CScheduleFileNode() = default;

bool CScheduleFileNode::CanDrag() const {
    const CCellNodeBase* machine = GetAncestorOfType(CELLNODE_MACHINE);
    return machine == nullptr || !machine->IsBusy();
}

bool CScheduleFileNode::BuildContextMenu(CCellMenu* menu) {
    if (!CFileNode::BuildContextMenu(menu))
        return false;
    menu->AppendSeparator();
    menu->AppendItem(kStrHold, kCmdHold);
    menu->AppendItem(kStrRelease, kCmdRelease);
    menu->AppendSeparator();
    menu->AppendItem(node_menu_ids::kStrProperties, node_menu_ids::kCmdProperties);
    return true;
}

// ---- Values -------------------------------------------------------------------------------------

template <class Write>
void CScheduleFileNode::WriteThrough(Write write) {
    // Call with m_WriteThroughLock held and m_Lock released, so that getters do not wait for the
    // item. Without a bound item the change stays in the node alone.
    if (m_Item)
        write(*m_Item);
}

std::string CScheduleFileNode::GetCommandName() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_CommandName;
}

void CScheduleFileNode::SetCommandName(const std::string& name) {
    // Held until the item is written. If one thread sets A and another then sets B, releasing it
    // earlier could let B reach the item before A, leaving A there while the node says B.
    std::lock_guard<std::mutex> order(m_WriteThroughLock);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_CommandName == name)
            return;
        m_CommandName = name;
    }
    WriteThrough([&](CScheduleFileItem& item) { item.SetCommandName(name); });
}

int CScheduleFileNode::GetStatus() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Status;
}

void CScheduleFileNode::SetStatus(int status) {
    std::lock_guard<std::mutex> order(m_WriteThroughLock);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Status == status)
            return;
        m_Status = status;
    }
    WriteThrough([&](CScheduleFileItem& item) { item.SetStatus(status); });
}

int CScheduleFileNode::GetCopies() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Copies;
}

void CScheduleFileNode::SetCopies(int copies) {
    std::lock_guard<std::mutex> order(m_WriteThroughLock);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Copies == copies)
            return;
        m_Copies = copies;
    }
    WriteThrough([&](CScheduleFileItem& item) { item.SetCopies(copies); });
}

int CScheduleFileNode::GetSentCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_SentCount;
}

void CScheduleFileNode::SetSentCount(int count) {
    std::lock_guard<std::mutex> order(m_WriteThroughLock);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_SentCount == count)
            return;
        m_SentCount = count;
    }
    WriteThrough([&](CScheduleFileItem& item) { item.SetSentCount(count); });
}

int64_t CScheduleFileNode::GetQueueTime() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_QueueTime;
}

void CScheduleFileNode::SetQueueTime(const int64_t* time) {
    if (time == nullptr)
        return;
    // The queue time is not mirrored to the item, so the value lock alone is enough.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_QueueTime = *time;
}

// ---- Schedule link --------------------------------------------------------------------------------

bool CScheduleFileNode::IsScheduleLinked() const {
    const auto* schedule = dynamic_cast<const CScheduleNode*>(GetParent());
    return schedule != nullptr && schedule->IsDatabaseLinked();
}

bool CScheduleFileNode::CreateDatabaseItem() {
    // The node must already be a child of its schedule, since the link is read from the parent.
    if (!IsScheduleLinked())
        return false;
    // Held for the whole exchange, so a setter cannot slip in between the copying of the values
    // and the binding; a setter that waited meanwhile writes to the new item.
    std::lock_guard<std::mutex> order(m_WriteThroughLock);
    m_Item.reset();
    auto item = std::make_unique<CScheduleFileItem>();
    int32_t code = 0;
    std::string message;
    if (!item->CreateNew(&code, &message)) {
        // The node still answers true (its caller places what it can); the refusal is told here.
        LogMessage("Unable to create a schedule file item for " + GetPath(), 0);
        if (!message.empty())
            LogMessage(message, 0);
    }
    std::string command;
    int status;
    int copies;
    int sent;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        command = m_CommandName;
        status = m_Status;
        copies = m_Copies;
        sent = m_SentCount;
    }
    item->SetCommandName(command);
    item->SetFileName(GetPath());
    item->SetStatus(status);
    item->SetCopies(copies);
    item->SetSentCount(sent);
    item->SetRemoveWhenComplete(m_RemoveWhenComplete.load() == 1);
    m_Item = std::move(item);
    return true;
}

bool CScheduleFileNode::IsReadyToSend(const std::string& commandName) {
    if (IsRetired())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_CommandName != commandName || m_Status != kScheduleStatusPending)
            return false;
        // Compared unsigned: 2 sent of 3 passes, 3 of 3 does not, and 0 copies fail unless the
        // send-for-ever flag is set.
        if (static_cast<uint32_t>(m_SentCount) >= static_cast<uint32_t>(m_Copies) &&
            (m_Flags.load() & kScheduleFlagSendForever) == 0)
            return false;
    }
    CellFileList paths;
    GetSendPaths(&paths);
    return !paths.empty() && FileExists(paths.front());
}

// ---- Record ---------------------------------------------------------------------------------------

void CScheduleFileNode::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The reading branch below must take the fields in this same order and width, reserved
        // ones included.
        ar.WriteU32(kScheduleFileRecordVersion);
        ar.WriteI32(m_Status);
        ar.WriteI32(m_Reserved);
        ar.WriteI32(m_Copies);
        ar.WriteI64(m_QueueTime);
        ar.WriteI64(m_CreationTime);
        ar.WriteI32(m_Flags.load());
        ar.WriteI32(m_SentCount);
        for (int value : m_ReservedNumbers)
            ar.WriteI32(value);
        ar.WriteString(m_CommandName);
        ar.WriteString(m_ReservedText);
        ar.WriteI32(m_RemoveWhenComplete.load());
    } else {
        ReadRecordVersion(ar, kScheduleFileRecordVersion);
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Status = ar.ReadI32();
        m_Reserved = ar.ReadI32();
        m_Copies = ar.ReadI32();
        m_QueueTime = ar.ReadI64();
        m_CreationTime = ar.ReadI64();
        int flags = ar.ReadI32();
        ar.ReadI32();  // the sent count at the time of storing: a loaded file starts at 0
        m_SentCount = 0;
        for (int& value : m_ReservedNumbers)
            value = ar.ReadI32();
        m_CommandName = ar.ReadString();
        m_ReservedText = ar.ReadString();
        m_RemoveWhenComplete.store(ar.ReadI32());
        // For example, copies -1 with flags 2 become copies 0 with flags 3. With 0 copies the flag
        // is what keeps the file sendable.
        if (m_Copies == -1) {  // the older form of "send for ever"
            flags |= kScheduleFlagSendForever;
            m_Copies = 0;
        }
        m_Flags.store(flags);
    }
    SerializeFileRecord(ar);
}
