#pragma once
// CScheduleFileNode: one file of a machine's schedule (node type 12): the machine command that
// sends it, how many copies to send and how many were sent, a hold / pending / completed status
// and when it was queued. Under a schedule linked to the schedule database it is bound to a
// schedule-file item, and every change of its command name, status, copies or sent count is
// written through to that item.
//
// Threads: the five values of the accessors are guarded by the node's value lock (a leaf lock);
// writes to the database item happen after it is released, serialised per node by a second lock
// so that the item always ends with the newest value.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "celltree/plain_nodes.h"

class CScheduleFileItem;

inline constexpr int kScheduleStatusHold = 2;
inline constexpr int kScheduleStatusPending = 3;
inline constexpr int kScheduleStatusCompleted = 4;
// Flags: send for ever (copies not counted); send once per file request.
inline constexpr int kScheduleFlagSendForever = 0x1;
inline constexpr int kScheduleFlagOncePerRequest = 0x2;

class CScheduleFileNode : public CFileNode {
public:
    static constexpr uint32_t kScheduleFileRecordVersion = 1;

    CScheduleFileNode();
    // Binds the item and takes from it the command name, the file (as path and name), the status,
    // the copies, the sent count and remove-when-complete.
    explicit CScheduleFileNode(std::unique_ptr<CScheduleFileItem> item);
    ~CScheduleFileNode() override;

    std::string_view GetArchiveClassName() const override { return "CScheduleFileNode"; }
    void Serialize(platform::Archive& ar) override;
    int GetNodeType() const override { return CELLNODE_SCHEDULE_FILE; }
    // Only while the machine above (if any) is not busy.
    bool CanDrag() const override;
    bool BuildContextMenu(CCellMenu* menu) override;

    std::string GetCommandName() const;
    void SetCommandName(const std::string& name);
    int GetStatus() const;
    void SetStatus(int status);
    int GetCopies() const;
    void SetCopies(int copies);
    int GetSentCount() const;
    void SetSentCount(int count);
    int64_t GetQueueTime() const;
    void SetQueueTime(const int64_t* time);

    int GetFlags() const { return m_Flags.load(); }
    void SetFlags(int flags) { m_Flags.store(flags); }
    int GetRemoveWhenComplete() const { return m_RemoveWhenComplete.load(); }
    void SetRemoveWhenComplete(int remove) { m_RemoveWhenComplete.store(remove); }
    int64_t GetCreationTime() const { return m_CreationTime; }

    // The parent is a schedule linked to the database.
    bool IsScheduleLinked() const;
    // Binds a new database item holding this node's values (linked schedules only). True also when
    // the database refused the object (the refusal is logged).
    bool CreateDatabaseItem();
    CScheduleFileItem* GetDatabaseItem() const { return m_Item.get(); }
    // Whether the node is the next file for that command (exact name, pending, copies left or sent
    // for ever, and its first send path names an existing file).
    bool IsReadyToSend(const std::string& commandName);

    // Set when the schedule let go of the node (a refresh replaced it, it was completed and is
    // being removed): the schedule's walks pass it over from then on. Not stored.
    bool IsRetired() const { return m_Retired.load(); }
    void Retire() { m_Retired.store(true); }

private:
    template <class Write>
    void WriteThrough(Write write);

    std::unique_ptr<CScheduleFileItem> m_Item;
    std::atomic<int> m_RemoveWhenComplete{1};
    std::atomic<int> m_Flags{kScheduleFlagOncePerRequest};
    int m_Status = kScheduleStatusPending;
    int m_Reserved = 0;
    int m_Copies = 1;
    int64_t m_QueueTime = 0;
    int64_t m_CreationTime = 0;
    std::array<int, 3> m_ReservedNumbers{};
    std::string m_CommandName;
    std::string m_ReservedText;
    int m_SentCount = 0;
    std::atomic<bool> m_Retired{false};
    mutable std::mutex m_Lock;      // the five accessor values
    std::mutex m_WriteThroughLock;  // orders the writes to the item
};
