#pragma once
// CDynamicFolderNode: a folder of the cell tree whose contents are listed on demand instead of
// being stored: a local directory (mode 1), a remote folder reached through the protocol chain
// of a private command (mode 2), or a zip archive (mode 3). The live and zip folders derive from
// it. The nodes a dynamic folder shows are never stored: its record always carries an empty
// child list.
//
// Listing state. The working and published listing lists, the listing results, the path, the
// connection and the private command live in CDynamicFolderListing, shared (shared_ptr) with the
// folder's task queue and the tasks the views queue on it, so a worker that finishes after the
// folder is gone touches nothing freed. The listing lock serialises listings and downloads of one
// folder and is taken before the published-lists lock. The listing lock is waited for at most
// kListingLockWaitMs: a worker that was let go while stuck in a protocol call cannot block the
// folder's later listings for ever (they answer kErrorBusy).
//
// Threads: construction, loading, Connect, Disconnect, the context menu and the record run on
// the user-interface thread; RefreshListing and DownloadFile also on the task-queue worker.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "celltree/command_task_queue.h"
#include "celltree/folders/dynamic_folder_command.h"
#include "celltree/plain_nodes.h"

namespace platform {
class Event;
}

enum DynamicFolderMode : int {
    kDynamicFolderLocal = 1,
    kDynamicFolderRemote = 2,
    kDynamicFolderZip = 3,
};

// Result of a remote folder that listed no line at all.
inline constexpr int kErrorEmptyRemoteFolder = 4306;

// The five listing lists: folders alone; files, dates, times and sizes in parallel.
struct DynamicFolderLists {
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::vector<std::string> dates;
    std::vector<std::string> times;
    std::vector<std::string> sizes;
    void Clear();
};

// The include and exclude extension lists of a folder, as a value a worker can keep.
struct FolderExtensionFilter {
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    // The name's extension matches an include mask and no exclude mask.
    bool Accepts(const std::string& name) const;
};

// A lock taken with a time limit (a mutex and a flag, so every tool sees plain lock operations).
class CListingLock {
public:
    // True when taken within the time.
    bool TryLockFor(std::chrono::milliseconds wait);
    void Unlock();

private:
    std::mutex m_Lock;
    std::condition_variable m_Released;
    bool m_Held = false;
};

// What a folder shares with its task queue and its tasks.
class CDynamicFolderListing : public ICommandTaskOwner {
public:
    static constexpr uint32_t kListingLockWaitMs = 30000;

    // ---- ICommandTaskOwner -----------------------------------------------------------------
    bool IsRemoteConnected() const override;
    std::string GetOwnerName() const override;
    void CancelPrivateCommand() override;
    void ClosePrivateCommand() override;
    void SetDisconnected() override { m_Connected.store(false); }

    // Lists the remote folder again when due (see CDynamicFolderNode::RefreshListing). published,
    // when given, receives the lists this call published: another thread may store a status line
    // in their place before the caller could read them back.
    int RefreshListing(const platform::Event* stop, uint32_t intervalMs, DynamicFolderLists* published = nullptr);
    int DownloadFile(const std::string& localPath, const std::string& remoteName, const platform::Event* stop,
                     uint32_t maxBytes);

    // A DOS-style or Unix-style directory line, and a line whose fields are separated by 0x01,
    // appended to the working lists.
    void AddDirectoryListingLine(const std::string& line);
    void AddSeparatedListingLine(const std::string& line);

    DynamicFolderLists GetPublishedLists() const;
    void SetPublishedLists(DynamicFolderLists lists);
    DynamicFolderLists GetWorkingLists() const;

    std::string GetPath() const;
    void SetPath(const std::string& path);
    void SetName(const std::string& name);
    bool IsConnected() const { return m_Connected.load(); }
    void SetConnected(bool connected) { m_Connected.store(connected); }
    std::shared_ptr<IDynamicFolderCommand> GetPrivateCommand() const;
    void SetPrivateCommand(std::shared_ptr<IDynamicFolderCommand> command);
    int GetLastListingResult() const { return m_LastListingResult.load(); }
    std::string GetRemoteBaseFolder() const;
    std::string GetLastListedPath() const;

private:
    // The first protocol's type and name when the folder is connected and holds a command.
    std::shared_ptr<IDynamicFolderCommand> ConnectedCommand() const;

    CListingLock m_ListingLock;
    mutable std::mutex m_PublishedLock;
    DynamicFolderLists m_Working;    // under the listing lock
    DynamicFolderLists m_Published;  // under the published-lists lock
    uint64_t m_LastListingTime = 0;  // under the listing lock
    std::atomic<int> m_LastListingResult{3};
    std::string m_LastListedPath;    // under the listing lock (and m_StateLock for readers)
    std::string m_RemoteBaseFolder;  // likewise

    mutable std::mutex m_StateLock;  // path, name, private command, texts read by other threads
    std::string m_Path;
    std::string m_Name;
    std::shared_ptr<IDynamicFolderCommand> m_Command;
    std::atomic<bool> m_Connected{false};
};

class CDynamicFolderNode : public CFolderNode {
public:
    static constexpr uint32_t kDynamicFolderRecordVersion = 3;

    CDynamicFolderNode();
    CDynamicFolderNode(const std::string& path, const std::string& include, const std::string& exclude);
    ~CDynamicFolderNode() override;

    // ---- Node interface --------------------------------------------------------------------
    std::string_view GetArchiveClassName() const override { return "CDynamicFolderNode"; }
    void Serialize(platform::Archive& ar) override;
    bool CanAcceptChild(int) const override { return false; }
    bool CanDelete() const override;
    bool IsDynamic() const override { return true; }
    bool BuildContextMenu(CCellMenu* menu) override;

    // ---- Dynamic folder operations ---------------------------------------------------------
    // Stores or loads the private command block: a second copy of this node's base record, then
    // the private command's protocol nodes as an object list.
    virtual void SerializeHeader(platform::Archive& ar);
    // The private command's protocol nodes, in order (none without a private command).
    virtual std::vector<CCellNodeBase*> GetHeaderChildren() const;
    // Replaces the private command by a new one holding these protocol nodes (chain built).
    virtual void RebuildHeader(std::vector<std::unique_ptr<CCellNodeBase>> protocols);
    // Lists the remote folder again when due: 0 listed, 3 nothing listed yet, 1223 cancelled,
    // 4306 empty remote folder, kErrorBusy when the listing lock stays taken, or the code of the
    // remote listing. stop may be null (never signalled).
    virtual int RefreshListing(const platform::Event* stop, uint32_t intervalMs);
    // Fetches one remote file: the code of the fetch; 1223 when stop is set; kErrorPathNotFound
    // when the folder is not a connected remote folder with a listing protocol.
    virtual int DownloadFile(const std::string& localPath, const std::string& remoteName, const platform::Event* stop,
                             uint32_t maxBytes);
    // Removes every child through the document's removal path; false when refused (busy).
    virtual bool DeleteAllChildren() { return CCellParentNodeBase::DeleteAllChildren(); }
    // Include and exclude filter on a name's extension.
    virtual bool IsExtensionAccepted(const std::string& name) const { return m_Filter.Accepts(name); }
    // A copy of the filter for a listing read on another thread.
    const FolderExtensionFilter& GetExtensionFilter() const { return m_Filter; }

    // The tree view calls them when the selection moves: Disconnect on the folder losing it (with
    // the folder gaining it), then Connect on the folder gaining it (with the one that lost it). A
    // remote folder holds the connection of its private command and runs its queue while connected;
    // between folders sharing one command the connection is handed over without a restart.
    bool Connect(CDynamicFolderNode* previous);
    bool Disconnect(CDynamicFolderNode* next);

    // ---- Plain accessors -------------------------------------------------------------------
    const std::string& GetId() const { return m_Id; }
    std::string GetPath() const { return m_Listing->GetPath(); }
    void SetPath(const std::string& path) { m_Listing->SetPath(path); }
    const std::string& GetIncludeText() const { return m_IncludeText; }
    const std::string& GetExcludeText() const { return m_ExcludeText; }
    // Sets both texts and parses the filter lists again.
    void SetFilterTexts(const std::string& include, const std::string& exclude);
    int GetMode() const { return m_Mode; }
    void SetMode(int mode) { m_Mode = mode; }
    bool IsConnected() const { return m_Listing->IsConnected(); }
    void SetConnected(bool connected) { m_Listing->SetConnected(connected); }
    std::shared_ptr<IDynamicFolderCommand> GetPrivateCommand() const { return m_Listing->GetPrivateCommand(); }
    // Shares a private command (the views give a sub-folder its parent's).
    void SetPrivateCommand(std::shared_ptr<IDynamicFolderCommand> command) {
        m_Listing->SetPrivateCommand(std::move(command));
    }
    std::string GetRemoteBaseFolder() const { return m_Listing->GetRemoteBaseFolder(); }
    int GetLastListingResult() const { return m_Listing->GetLastListingResult(); }
    DynamicFolderLists GetPublishedLists() const { return m_Listing->GetPublishedLists(); }
    void SetPublishedLists(DynamicFolderLists lists) { m_Listing->SetPublishedLists(std::move(lists)); }
    // The state tasks keep (capture it, not the folder).
    const std::shared_ptr<CDynamicFolderListing>& GetListing() const { return m_Listing; }
    CCommandTaskQueue& GetTaskQueue() { return m_TaskQueue; }
    // Queues a task on the folder's queue (the worker starts when none runs).
    bool QueueTask(CommandTaskFunction task, CommandTaskCancelFunction cancel = {});

protected:
    // The dynamic folder record (version word first); the derived kinds call it inside theirs.
    void SerializeDynamicFolderRecord(platform::Archive& ar);
    // The older live folder layout: path, include and exclude, then the parent record directly.
    void LoadOlderLiveFolderRecord(platform::Archive& ar);

private:
    void ParseFilterLists();
    void SyncName();

    std::shared_ptr<CDynamicFolderListing> m_Listing = std::make_shared<CDynamicFolderListing>();
    std::string m_Id;
    std::string m_IncludeText;
    std::string m_ExcludeText;
    FolderExtensionFilter m_Filter;
    int m_Mode = kDynamicFolderLocal;
    // Set while this folder made its private command's parent pointer point up the tree.
    bool m_SetCommandParent = false;
    CCommandTaskQueue m_TaskQueue;  // last: stopped first when the folder goes
};

// Takes the next token of a directory line off the front of text: bytes 1..32 before it are
// skipped, the run of bytes above 32 is the token; both leave text. Empty at the end of text.
std::string TakeListingToken(std::string& text);
