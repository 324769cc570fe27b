/*
 * Loads the file behind a selected node into a viewer and builds the label texts that go with it.
 * LoadNodeFile resolves the node to a path, then either opens it at once through ShowLocalFile or
 * hands a request to the folder's task queue. The queued functions work on copies and the shared
 * mailbox, where a post waits until DeliverRemoteResult passes it to ShowResult. Request numbers
 * tie both sides together: a post is accepted only while its number is current, so StartRequest
 * has to run before the task is built.
 */
#include "explorer/file_tab_model.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "celltree/cell_node_type.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/plain_nodes.h"
#include "explorer/tab_label_text.h"
#include "explorer/web_address.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "resources/window_strings.h"

namespace {

bool FileSizeOf(const std::string& path, uint64_t& size) {
    uint32_t low = 0;
    uint32_t high = 0;
    if (!GetFileSizeByName(path, low, &high))
        return false;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined; high 1 and low 5
    // give 4294967301.
    size = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

// Only the files the temporary folders hold are ever removed.
void RemoveTemporaryFile(const std::string& path) {
    if (!path.empty() && theGlobal.IsInUnzipFolder(path.c_str()))
        ::unlink(path.c_str());
}

}  // namespace

// ---- TemporaryFile ------------------------------------------------------------------------------

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        // When both objects name the same path the file stays, because this object goes on owning
        // it; otherwise the old file is deleted before its path is overwritten.
        if (m_Path != other.m_Path)
            Remove();
        m_Path = std::move(other.m_Path);
        // A moved-from string may still hold its text, and other's destructor would then delete
        // the file just taken over.
        other.m_Path.clear();
    }
    return *this;
}

void TemporaryFile::Remove() {
    if (!m_Path.empty())
        ::unlink(m_Path.c_str());
    m_Path.clear();
}

namespace {

void PostMessage(const RemoteFetchRequest& fetch, const std::string& message) {
    RemoteFileResult result;
    result.request = fetch.request;
    result.message = message;
    fetch.mailbox->Post(std::move(result));
}

// On the queue's worker, or on the watchdog after the user gave the request up.
void RunRemoteFetch(const RemoteFetchRequest& fetch, const CCommandTaskCall& call) {
    if (call.fromWatchdog) {
        PostMessage(fetch, LoadResourceString(window_string::kRemoteReadCancelled));
        return;
    }
    std::string localFile;
    const int code = fetch.source.LoadToTempFile(fetch.remoteName.c_str(), &localFile, &call.stop);
    if (call.stop.IsSet()) {
        // A stopped queue shows nothing.
        RemoveTemporaryFile(localFile);
        return;
    }
    if (code == 0) {
        RemoteFileResult result;
        result.request = fetch.request;
        result.localFile = localFile;
        result.date = fetch.date;
        result.time = fetch.time;
        FileSizeOf(localFile, result.fileSize);
        // A fetched file of 2048 bytes with the listing text 2 KB reads 2048(2 KB).
        result.size = std::to_string(result.fileSize) + "(" + fetch.sizeText + ")";
        fetch.mailbox->Post(std::move(result));
    } else if (code == static_cast<int>(platform::kErrorFileNotFound)) {
        PostMessage(fetch, LoadResourceString(window_string::kRemoteFolderUnavailable));
    } else {
        PostMessage(fetch, FormatResourceString(window_string::kCannotReadRemoteFile, {fetch.remoteName}));
    }
}

}  // namespace

CCommandTask MakeRemoteFetchTask(RemoteFetchRequest request) {
    // Both functions share one constant request, which lives until the last of them is destroyed;
    // each catches what the fetch or post throws, so it does not reach the queue's threads.
    auto fetch = std::make_shared<const RemoteFetchRequest>(std::move(request));
    CCommandTask task;
    task.task = [fetch](const CCommandTaskCall& call) {
        try {
            RunRemoteFetch(*fetch, call);
        } catch (...) {
            WriteTraceText("file tab: the fetch of %s failed", fetch->remoteName);
        }
    };
    task.cancel = [fetch] {
        try {
            PostMessage(*fetch, LoadResourceString(window_string::kRemoteReadCancelledByQueue));
        } catch (...) {
            WriteTraceText("file tab: the cancel of %s failed", fetch->remoteName);
        }
    };
    return task;
}

std::string ZipEntryShownPath(const ZipEntryFacts& facts) {
    std::string archive = facts.archive;
    // With full paths off, /data/a.zip and docs/x.txt give a.zip/docs/x.txt; with them on, the
    // archive keeps its folder.
    if (theGlobal.GetFullPath() == 0)
        GetFileNameFromPath(facts.archive, archive);
    return archive + "/" + facts.entry;
}

bool ResolveNodeFile(CFileNode& node, NodeFileSource& source) {
    // Everything is read of the node first: a zip entry's password box runs a modal loop in which
    // the node may go (a list row made anew), so it is not touched after GetSendPaths.
    const bool zipFile = node.GetNodeType() == CELLNODE_ZIPFILE;
    std::optional<ZipEntryFacts> zipEntry;
    if (auto* entry = dynamic_cast<CZipFileNode*>(&node)) {
        ZipEntryFacts facts;
        facts.archive = entry->GetZipPath();
        facts.entry = entry->GetPath();
        entry->GetExtraTexts(&facts.date, &facts.time, nullptr);
        zipEntry = std::move(facts);
    }
    CellFileList paths;
    node.GetSendPaths(&paths);
    if (paths.empty())
        return false;
    source.nodePath = source.localPath = paths.front();
    source.copy = TemporaryFile();
    source.zipEntry = std::move(zipEntry);
    if (std::string target; GetShortcutTarget(source.nodePath, target))
        source.localPath = target;
    if (zipFile) {
        std::string moved;
        // If the move fails, localPath keeps the path chosen above and copy stays empty, so
        // nothing is deleted later.
        if (CLiveFileNode().MoveToTempFile(source.nodePath.c_str(), &moved) == 0) {
            source.localPath = moved;
            source.copy = TemporaryFile(moved);
        }
    }
    return true;
}

// ---- RemoteFileMailbox --------------------------------------------------------------------------

uint64_t RemoteFileMailbox::StartRequest() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Result.reset();
    // The first request gets 1, and raising the number alone makes posts of earlier fetches stale
    // without having to stop them.
    return ++m_Current;
}

bool RemoteFileMailbox::Post(RemoteFileResult result) {
    // Assume the new file is the one to drop; accepting the result swaps in the file of the result
    // it replaces. Say a fetch posted /tmp/a and a cancel message follows under the same number:
    // the message is kept and /tmp/a goes to RemoveTemporaryFile.
    std::string dropped = result.localFile;
    bool kept = false;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_Closed && result.request == m_Current) {
            // A newer word of the same request (a cancel after the fetch) replaces the older one.
            dropped = m_Result ? m_Result->localFile : std::string();
            m_Result = std::move(result);
            kept = true;
        }
    }
    RemoveTemporaryFile(dropped);
    return kept;
}

std::optional<RemoteFileResult> RemoteFileMailbox::Take() {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::optional<RemoteFileResult> result = std::move(m_Result);
    // A moved-from optional still counts as filled; without the reset the next Take would hand out
    // a hollow result.
    m_Result.reset();
    return result;
}

void RemoteFileMailbox::Close() {
    std::string dropped;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Set under the same lock that Post tests, so a post either lands before and is cleared
        // here or comes later and is refused.
        m_Closed = true;
        if (m_Result)
            dropped = m_Result->localFile;
        m_Result.reset();
    }
    RemoveTemporaryFile(dropped);
}

// ---- FileTabModel -------------------------------------------------------------------------------

FileTabModel::FileTabModel(IFileTabViewer& viewer) : m_Viewer(viewer) {}

// Fetch tasks share ownership of the mailbox, so it can outlive the tab; closing it makes their
// later posts clean up instead of waiting for a reader.
FileTabModel::~FileTabModel() { m_Mailbox->Close(); }

void FileTabModel::LoadNodeFile(CCellNodeBase* node) {
    auto* file = dynamic_cast<CFileNode*>(node);
    if (file == nullptr)
        return;
    // A reload replaces what an earlier load or fetch left.
    m_Mailbox->StartRequest();
    m_Copy.Remove();
    // Taken before ResolveNodeFile, as is the url flag below, because the node pointer may dangle
    // once that call returns.
    const NodeHandle handle = NodeHandle::Of(node);
    const bool url = node->GetNodeType() == CELLNODE_URL;
    NodeFileSource source;
    if (!ResolveNodeFile(*file, source))
        return;
    // Found again: a password box may have let it go meanwhile.
    node = handle.Resolve();
    m_NodePath = source.nodePath;
    m_LocalPath = source.localPath;
    // The move hands over the duty to delete; otherwise source would remove the copy on return
    // while the viewer still needs it.
    m_Copy = std::move(source.copy);
    m_ZipEntry = std::move(source.zipEntry);
    if (url) {
        // A local path (as the URL page's Browse fills it in) of a text file: its text is shown.
        if (!m_LocalPath.empty() && m_LocalPath.front() == '/') {
            ShowLocalFile(m_LocalPath, m_NodePath);
            return;
        }
        // Else say why nothing is shown.
        m_Viewer.SetText(LoadResourceString(!CurrentUserInterface().IsWebBrowserAvailable()
                                                ? window_string::kNoWebEngineText
                                            : theGlobal.IsBrowserDisabled() ? window_string::kBrowserDisabledText
                                                                            : window_string::kWebTextFileNotShown));
        return;
    }
    // A node that vanished meanwhile resolves to null and skips the remote attempt, leaving the
    // paths already gathered to be shown.
    if (node != nullptr && QueueRemoteFetch(*node))
        return;
    ShowLocalFile(m_LocalPath, m_NodePath);
}

// False means no remote fetch applies and the caller shows the file locally. True means the tab is
// dealt with, even when the queue refused the task, since the viewer then holds an error text.
bool FileTabModel::QueueRemoteFetch(CCellNodeBase& node) {
    auto* live = dynamic_cast<CLiveFileNode*>(&node);
    if (live == nullptr || node.GetNodeType() != CELLNODE_LIVEFILE)
        return false;
    CDynamicFolderNode* folder = live->GetOwner();
    if (folder == nullptr)
        folder = dynamic_cast<CDynamicFolderNode*>(node.GetParent());
    if (folder == nullptr || folder->GetMode() != kDynamicFolderRemote || !folder->IsConnected())
        return false;

    // Set before ShowResult, which builds the path label from it; /srv and /a.txt give /srv/a.txt,
    // as no separator is added.
    m_RemotePath = folder->GetRemoteBaseFolder() + m_LocalPath;
    RemoteFileResult loading;
    loading.message = FormatResourceString(window_string::kLoadingRemoteFile, {m_LocalPath});
    ShowResult(loading);

    RemoteFetchRequest fetch;
    fetch.mailbox = m_Mailbox;
    fetch.request = m_Mailbox->StartRequest();
    fetch.source = live->GetSource();
    fetch.remoteName = m_LocalPath;
    live->GetExtraTexts(&fetch.date, &fetch.time, &fetch.sizeText);
    CCommandTask task = MakeRemoteFetchTask(std::move(fetch));
    const bool queued = folder->QueueTask(std::move(task.task), std::move(task.cancel));
    if (!queued)
        m_Viewer.SetText(FormatResourceString(window_string::kCannotReadRemoteFile, {m_LocalPath}));
    return true;
}

void FileTabModel::ShowLocalFile(const std::string& localPath, const std::string& nodePath) {
    if (!FileExists(localPath))
        return;
    // The size comes first because both label builders read m_FileSize.
    if (!FileSizeOf(localPath, m_FileSize)) {
        m_FileSize = 0;
        return;
    }
    if (m_ZipEntry)
        UpdateZipEntryLabels(*m_ZipEntry);  // the extracted file and its copy are no names to show
    else if (!UpdateFileLabels(nodePath, nodePath) && localPath != nodePath)
        UpdateFileLabels(nodePath, localPath);  // a shortcut without a time of its own
    m_Viewer.OpenFile(localPath);
}

void FileTabModel::UpdateZipEntryLabels(const ZipEntryFacts& facts) {
    m_Texts.name = FormatTabLabel(kStrDataViewer, "");
    m_Texts.date = FormatTabLabel(kTabDateLabel, facts.date);
    m_Texts.time = FormatTabLabel(kTabTimeLabel, facts.time);
    m_Texts.size = FormatTabLabel(kTabSizeLabel, std::to_string(m_FileSize) + " ");
    m_Texts.path = FormatTabLabel(kStrPath, ZipEntryShownPath(facts));
}

bool FileTabModel::UpdateFileLabels(const std::string& displayPath, const std::string& timePath) {
    std::chrono::system_clock::time_point written;
    // Tested before a label is written, so a failure leaves the texts whole and ShowLocalFile can
    // try again with the shortcut's target.
    if (!GetFileWriteTime(timePath, written))
        return false;
    m_Texts.name = FormatTabLabel(kStrDataViewer, "");
    SetFileLabels(m_Texts, written, m_FileSize);
    std::string shown = displayPath;
    if (theGlobal.GetFullPath() == 0)
        GetFileNameFromPath(displayPath, shown);
    m_Texts.path = FormatTabLabel(kStrPath, shown);
    return true;
}

void FileTabModel::ShowResult(const RemoteFileResult& result) {
    // An empty message means a file arrived. The message branch also serves the loading notice,
    // whose blank date, time and size clear the values of the previous file.
    if (result.message.empty()) {
        m_FileSize = result.fileSize;
        m_Copy = TemporaryFile(result.localFile);
        m_Viewer.OpenFile(result.localFile);
    } else {
        m_Viewer.SetText(result.message);
    }
    m_Texts.path = FormatTabLabel(kStrPath, m_RemotePath);
    m_Texts.date = FormatTabLabel(kTabDateLabel, result.date);
    m_Texts.time = FormatTabLabel(kTabTimeLabel, result.time);
    m_Texts.size = FormatTabLabel(kTabSizeLabel, result.size);
    m_Texts.name = FormatResourceString(window_string::kRemoteFileName, {m_LocalPath});
}

bool FileTabModel::DeliverRemoteResult() {
    // Take empties the box, so a result is shown once and later polls return false until the next
    // post.
    std::optional<RemoteFileResult> result = m_Mailbox->Take();
    if (!result)
        return false;
    ShowResult(*result);
    return true;
}
