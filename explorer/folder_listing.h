#pragma once
// Remote folder listings for the explorer's views. Listing a remote folder goes through its
// protocol chain and may take long or hang, so it runs as a task on the folder's own task queue
// (command_task_queue.h). The task writes what it found, or a status line, into the folder's
// shared listing lists and hands the news to the user-interface thread with CallAfter; there the
// view's listing sink takes it. A view owns its sink and tasks hold it weakly, so a listing that
// finishes after its view, its tree item or its folder went touches none of them. Nothing here
// touches a window.
//
// Status lines stand alone in the folder's files list: "? " while pending, "* " for a final error
// or cancellation.
//
// Zip folders are read on their task queue too (a large archive takes long to read), but their
// listing goes to the views that asked for it as a value, not through the folder's lists. A view
// asking while the archive is being read joins that reading, so one selection reads the archive
// once for the tree and the list. The reader's messages and the password prompt show once, on the
// user-interface thread, when the listing arrives there.

#include <functional>
#include <memory>
#include <string>

#include "celltree/folders/dynamic_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/node_handle.h"

// Where a view learns that a folder's listing lists changed (user-interface thread only), with the
// lists as its task left them: by the time they arrive, another view's listing of the same folder
// may have stored its status line in the folder's lists.
class CFolderListingSink {
public:
    using Handler = std::function<void(NodeHandle folder, const DynamicFolderLists& lists)>;
    explicit CFolderListingSink(Handler handler) : m_Handler(std::move(handler)) {}
    void Deliver(NodeHandle folder, const DynamicFolderLists& lists) const {
        if (m_Handler)
            m_Handler(folder, lists);
    }

private:
    Handler m_Handler;
};

// The two views word their status lines differently.
enum class FolderListingView { List, Tree };

struct RemoteListingTexts {
    std::string requested;      // queued (stored by the view itself)
    std::string running;        // the task started
    std::string cancelled;      // the queue cancelled the task
    std::string userCancelled;  // the task was told to give up (empty: nothing stored)
};
// In the words of the current resource module, each with its mark.
RemoteListingTexts GetRemoteListingTexts(FolderListingView view);

// The line a failed remote listing leaves ("* ..."); empty for 0.
std::string RemoteListingErrorText(int code);

// Stores text as the folder's lone listing line (any thread).
void StoreFolderStatusLine(CDynamicFolderListing& listing, const std::string& text);

// Queues the remote listing of folder on its task queue: the running line, RefreshListing
// (1500 ms interval), then the folder's listing or an error line; every change is handed to sink
// on the user-interface thread. False when the queue took no task.
bool QueueRemoteListing(CDynamicFolderNode& folder, std::weak_ptr<CFolderListingSink> sink, FolderListingView view);

// How often a remote folder is asked again while it is shown.
inline constexpr uint32_t kRemoteListingRefreshMs = 1500;

// Where a view gets a zip folder's listing (user-interface thread only). The listing is the
// sink's alone: a view may take its lists instead of copying them.
class CZipListingSink {
public:
    using Handler = std::function<void(NodeHandle folder, ZipListing& listing)>;
    explicit CZipListingSink(Handler handler) : m_Handler(std::move(handler)) {}
    void Deliver(NodeHandle folder, ZipListing& listing) const {
        if (m_Handler)
            m_Handler(folder, listing);
    }

private:
    Handler m_Handler;
};

// Reads an archive for a listing (ReadZipListing; tests put in their own).
using ZipListingReader = std::function<ZipListing(const ZipListingRequest&)>;

// Queues the reading of a zip folder's archive (its folders and files) on its task queue, or
// joins the reading of it already under way. On the user-interface thread a failure is taken
// first, once for every view waiting (TakeZipListingFailure): an entered password is kept by the
// folder and the archive read again; then the listing goes to each sink still there. Nothing
// arrives when the sinks or the folder went first. False when the queue took no task.
bool QueueZipListing(CZipFolderNode& folder, std::weak_ptr<CZipListingSink> sink,
                     ZipListingReader reader = ReadZipListing);
