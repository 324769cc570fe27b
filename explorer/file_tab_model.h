#pragma once
// The file content tab without its window: which file a selected file node shows, its labels
// (name, path, date, time, size), and the fetch of a remote live file on its folder's task queue.
//
// Where the content comes from: the node's first send path (a zip entry is extracted first); a
// shortcut shows its target; a zip entry is shown from a temporary copy that goes when the tab
// goes (or loads another file), named by its archive and entry and dated by the archive; a file
// of a connected remote live folder is fetched into a temporary file by a task on the folder's
// queue while the viewer says "Loading Remote File ...".
//
// Hand-over: the fetch runs on the queue's threads and may end after the tab is gone. It posts
// its result into a RemoteFileMailbox it shares with the tab; the tab takes the result on the
// user-interface thread (its 100 ms timer calls DeliverRemoteResult). A closed box, or a result
// of a request the tab has since replaced, is dropped, and the file it fetched is removed.
//
// Threads: everything but the mailbox's Post runs on the user-interface thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "celltree/command_task_queue.h"
#include "celltree/folders/live_folder_node.h"

class CCellNodeBase;
class CFileNode;

// What the tab asks of its viewer (CTextEdit in the window; tests fake it).
class IFileTabViewer {
public:
    virtual ~IFileTabViewer() = default;
    virtual void OpenFile(const std::string& path) = 0;
    virtual void SetText(const std::string& text) = 0;
};

// A file removed when the object goes (or is given another file).
class TemporaryFile {
public:
    TemporaryFile() = default;
    explicit TemporaryFile(std::string path) : m_Path(std::move(path)) {}
    ~TemporaryFile() { Remove(); }
    TemporaryFile(TemporaryFile&& other) noexcept : m_Path(std::move(other.m_Path)) { other.m_Path.clear(); }
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& GetPath() const { return m_Path; }
    void Remove();

private:
    std::string m_Path;
};

// A zip entry as a tab names it: its archive, its name in the archive, and the date and time the
// archive's listing gave it (empty for a node that came from no listing). Its extracted file and
// the temporary copy are the program's own and never named.
struct ZipEntryFacts {
    std::string archive;
    std::string entry;
    std::string date;
    std::string time;
};

// The path a tab shows for a zip entry: the archive (its file name alone unless full paths are
// on), "/", and the entry's name in it.
std::string ZipEntryShownPath(const ZipEntryFacts& facts);

// Where a file node's content is read from.
struct NodeFileSource {
    std::string nodePath;                   // the node's first send path
    std::string localPath;                  // what is read: nodePath, a shortcut's target or the temporary copy
    TemporaryFile copy;                     // the temporary copy of a zip entry (empty for other nodes)
    std::optional<ZipEntryFacts> zipEntry;  // what a zip entry is named and dated by
};

// The node's first send path, a shortcut's target in place of it, and for a zip entry its
// extracted file moved to a temporary copy. False when the node gives no path. A zip entry may ask
// for its password in a modal box, in which the node may go: the caller finds it again by handle.
bool ResolveNodeFile(CFileNode& node, NodeFileSource& source);

// What a remote fetch hands to its tab.
struct RemoteFileResult {
    uint64_t request = 0;
    std::string message;    // empty: show localFile
    std::string localFile;  // the fetched temporary file
    std::string date;
    std::string time;
    std::string size;  // "<bytes>(<the listing's size text>)"
    uint64_t fileSize = 0;
};

class RemoteFileMailbox {
public:
    // A new current request: results of earlier ones are dropped from now on.
    uint64_t StartRequest();
    // Keeps the result for the tab; false (the result dropped, its file removed) when the box is
    // closed or the result belongs to a replaced request. Any thread.
    bool Post(RemoteFileResult result);
    // The result waiting for the tab, if any.
    std::optional<RemoteFileResult> Take();
    // The tab is gone: later posts are dropped.
    void Close();

private:
    std::mutex m_Lock;
    std::optional<RemoteFileResult> m_Result;
    uint64_t m_Current = 0;
    bool m_Closed = false;
};

// A remote fetch: copies taken when it is queued, so it never touches the node or the tab.
struct RemoteFetchRequest {
    std::shared_ptr<RemoteFileMailbox> mailbox;
    uint64_t request = 0;
    CLiveFileSource source;
    std::string remoteName;
    // The node's listing texts: date, time and size.
    std::string date;
    std::string time;
    std::string sizeText;
};

// The queue task of a fetch and its cancel function. The task posts the fetched file, or
// "ERROR: Remote Folder unavailable." (code 2), "ERROR: Cannot read Remote File <name> ..." (any
// other code), "ERROR: User Cancelled." when the watchdog calls it after a cancel, and nothing
// when the queue stops; the cancel function posts "Cancelled by user.".
CCommandTask MakeRemoteFetchTask(RemoteFetchRequest request);

struct FileTabTexts {
    std::string name;
    std::string path;  // "%1" (354) with the shown path
    std::string date;  // "Date: %1"
    std::string time;  // "Time: %1"
    std::string size;  // "Size: %1"
    friend bool operator==(const FileTabTexts&, const FileTabTexts&) = default;
};

class FileTabModel {
public:
    static constexpr uint32_t kStrPath = 354;
    static constexpr uint32_t kStrDataViewer = 360;

    explicit FileTabModel(IFileTabViewer& viewer);
    // Closes the mailbox (a fetch still running drops its result) and removes the temporary copy.
    ~FileTabModel();
    FileTabModel(const FileTabModel&) = delete;
    FileTabModel& operator=(const FileTabModel&) = delete;

    void SetName(const std::string& name) { m_Texts.name = name; }
    // Shows the node's file (a file node; other nodes are passed over).
    void LoadNodeFile(CCellNodeBase* node);
    // Shows a result the fetch posted; true when there was one.
    bool DeliverRemoteResult();

    const FileTabTexts& GetTexts() const { return m_Texts; }
    const std::string& GetLocalPath() const { return m_LocalPath; }
    const std::string& GetRemotePath() const { return m_RemotePath; }
    const std::string& GetNodePath() const { return m_NodePath; }
    uint64_t GetFileSize() const { return m_FileSize; }
    // The temporary copy the viewer shows (a zip entry or a fetched file); empty when none.
    const std::string& GetTemporaryPath() const { return m_Copy.GetPath(); }
    const std::shared_ptr<RemoteFileMailbox>& GetMailbox() const { return m_Mailbox; }

private:
    void ShowLocalFile(const std::string& localPath, const std::string& nodePath);
    // Labels from the file at timePath: date and time of it, size, path; false when it has no time.
    bool UpdateFileLabels(const std::string& displayPath, const std::string& timePath);
    // Labels of a zip entry: its archive and name, the listing's date and time, the size shown.
    void UpdateZipEntryLabels(const ZipEntryFacts& facts);
    void ShowResult(const RemoteFileResult& result);
    bool QueueRemoteFetch(CCellNodeBase& node);

    IFileTabViewer& m_Viewer;
    std::shared_ptr<RemoteFileMailbox> m_Mailbox = std::make_shared<RemoteFileMailbox>();
    FileTabTexts m_Texts;
    std::string m_LocalPath;
    std::string m_RemotePath;
    std::string m_NodePath;
    uint64_t m_FileSize = 0;
    TemporaryFile m_Copy;
    std::optional<ZipEntryFacts> m_ZipEntry;
};
