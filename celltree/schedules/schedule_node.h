#pragma once
// CScheduleNode: a machine's schedule (node type 5): the files the machine sends on a schedule,
// each naming the machine command that sends it. A schedule may be linked to a named schedule of
// a schedule database file; then its file list is reloaded from the database, files added at its
// tail are placed there too, and completed files are removed there as well. The machine's send
// loop asks it for the next file of a command; Run Schedule starts the commands its pending files
// name.
//
// Threads: every child-list operation takes the schedule's child lock (re-entrant). The file
// operations of the send loop hold it for their whole walk, and a refresh swaps the children
// under it after reading the database outside it, so a walk never meets a child a refresh
// removed. Children that leave (replaced or completed) go through the document's delete path;
// until the document's thread has carried that out they stay in the list marked retired, and
// every walk passes them over.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "celltree/cell_parent_node.h"

class CScheduleConnection;
class CScheduleFileNode;

// What a schedule asks of the machine above it.
class IScheduleMachine {
public:
    virtual ~IScheduleMachine() = default;
    // Pushes the command the schedule's next pending file names to the front of the queue, or
    // stops the schedule when there is none.
    virtual void QueueScheduledCommand() = 0;
};

inline constexpr uint32_t kScheduleFlagUseDatabase = 0x1;

class CScheduleNode : public CCellParentNodeBase {
public:
    static constexpr uint32_t kScheduleRecordVersion = 5;

    CScheduleNode();
    ~CScheduleNode() override;

    // ---- Node interface -----------------------------------------------------------------------
    std::string_view GetArchiveClassName() const override { return "CScheduleNode"; }
    void Serialize(platform::Archive& ar) override;
    // A walk or removal without a position gives null here (the send loop's walks may meet the
    // end while a refresh swaps the children).
    CCellNodeBase* GetNext(NodePosition& pos) const override;
    CCellNodeBase* GetPrev(NodePosition& pos) const override;
    CCellNodeBase* GetAt(NodePosition pos) const override;
    // A live schedule file leaving the schedule leaves the database schedule its item stands in.
    std::unique_ptr<CCellNodeBase> RemoveAt(NodePosition pos) override;
    // Every way a child joins a linked schedule places it in the database schedule at the place it
    // takes in the list (first, after the schedule files before it, or last); when that fails the
    // child is removed again, destroyed, and no position is returned. InsertAfterChild hands a
    // refused child back to the caller instead, as it does when `after` is not a child.
    NodePosition AddHead(std::unique_ptr<CCellNodeBase> child) override;
    NodePosition AddTail(std::unique_ptr<CCellNodeBase> child) override;
    NodePosition InsertAfter(NodePosition pos, std::unique_ptr<CCellNodeBase> child) override;
    NodePosition InsertAfterChild(CCellNodeBase* after, std::unique_ptr<CCellNodeBase>& child) override;
    int GetNodeType() const override { return CELLNODE_SCHEDULE; }
    bool CanAcceptChild(int nType) const override;
    bool BuildContextMenu(CCellMenu* menu) override;
    bool BuildNewMenu(CCellMenu* menu) override;
    void Stop(bool bUser) override;

    // ---- Settings (edited by the schedule pages) ----------------------------------------------
    // "SCH" and a braced GUID text.
    const std::string& GetScheduleId() const { return m_Id; }
    bool IsDatabaseLinked() const { return (m_Flags & kScheduleFlagUseDatabase) != 0; }
    void SetDatabaseLinked(bool linked);
    uint32_t GetFlags() const { return m_Flags; }
    const std::string& GetDirectory() const { return m_Directory; }
    void SetDirectory(const std::string& directory) { m_Directory = directory; }
    const std::string& GetDatabaseFile() const { return m_DatabaseFile; }
    void SetDatabaseFile(const std::string& file) { m_DatabaseFile = file; }
    // The password is held plain in memory only; the record keeps it scrambled.
    const std::string& GetPassword() const { return m_Password; }
    void SetPassword(const std::string& password) { m_Password = password; }
    const std::string& GetScheduleName() const { return m_ScheduleName; }
    void SetScheduleName(const std::string& name) { m_ScheduleName = name; }

    // ---- Database link ------------------------------------------------------------------------
    void RefreshIfLinked();
    // Replaces the children by the database schedule's files; keeps them when the database
    // cannot be reached (the reason is logged).
    void RefreshFromDatabase();
    // Places a newly added child in the database schedule at index (at the end when negative); on
    // failure removes and destroys it and answers no position.
    NodePosition AddFileToDatabase(NodePosition pos, CCellNodeBase* child, int index = -1);

    // ---- Files for the send loop --------------------------------------------------------------
    // Counts one copy sent of the command's first pending file that sends sentPath (a file the
    // send loop took from here and sent whole); a completed file is removed (from the database
    // too) when it says so. Answers the path counted, empty when no such file is pending.
    std::string TakeFileForCommand(const std::string& commandName, const std::string& sentPath);
    // The first pending file for the command that exists, without counting.
    std::string FindFileForCommand(const std::string& commandName);
    // The file for the command while the schedule runs; may ask the machine to queue the command
    // the next pending file names instead.
    std::string GetScheduledFileForCommand(const std::string& commandName);
    bool HasFileForCommand(const std::string& commandName);
    // sentPath (when not empty): only a file whose send path it is matches.
    bool MatchScheduleFile(CCellNodeBase* child, const std::string& commandName, bool count, bool skipExistence,
                           std::string& path, int& completion, const std::string& sentPath = {});

    // ---- Running ------------------------------------------------------------------------------
    std::string GetPendingCommand();
    std::string GetContinueCommand();
    void SetRunning(bool running) { m_Running.store(running); }
    bool IsScheduleRunning() const { return m_Running.load(); }

protected:
    void WriteXmlTypeLines(std::FILE* file, int depth) const override;
    // Every child-list operation holds the child lock (see the threads note above).
    std::recursive_mutex* ChildChangeLock() const override { return &m_ChildLock; }
    std::recursive_mutex* ChildWalkLock() const override { return &m_ChildLock; }

private:
    // Database steps 1 to 3 of every linked operation: the file, opening it, locating the
    // schedule; false (logged, database closed) when one fails.
    bool ConnectToSchedule(CScheduleConnection& connection);
    void LogDatabaseFailure(const std::string& line, const std::string& serverMessage);
    // Places the child just added at pos in the database schedule when the schedule is linked;
    // on failure takes it out again, into refused when given (else destroyed), and answers no
    // position.
    // Database steps 1 to 3, then the child's new item put at index (the end when negative);
    // false, logged, when any of it fails.
    bool PlaceFileInDatabase(CCellNodeBase* child, int index);
    NodePosition PlaceAddedChild(NodePosition pos, std::unique_ptr<CCellNodeBase>* refused);
    // The database index of the child at pos: 0 for the first, -1 (the end) for the last, else
    // the live schedule files before it.
    int DatabaseIndexAt(NodePosition pos) const;
    // Lets a child go through the document's delete path, passed over by walks until it is gone.
    void RetireChild(CCellNodeBase* child);
    // The first schedule file that is pending and not retired; null when none.
    CScheduleFileNode* FirstPendingFile() const;

    std::string m_Id;
    mutable std::recursive_mutex m_ChildLock;
    uint32_t m_Flags = 0;
    std::string m_Directory;
    std::string m_DatabaseFile;
    std::string m_Password;
    std::string m_ScheduleName;
    std::atomic<bool> m_Running{false};
    bool m_Loading = false;  // children read from a record are not placed in the database
};
