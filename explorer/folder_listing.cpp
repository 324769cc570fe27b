#include "explorer/folder_listing.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "foundation/call_after.h"
#include "foundation/resource_strings.h"
#include "foundation/trace_log.h"
#include "resources/window_strings.h"

namespace {

// Hands the news to the sink on the user-interface thread; a sink that is gone by then is
// never reached.
void PostToSink(const std::weak_ptr<CFolderListingSink>& sink, NodeHandle folder, DynamicFolderLists lists) {
    CallAfter([sink, folder, stored = std::make_shared<const DynamicFolderLists>(std::move(lists))] {
        if (const auto alive = sink.lock())
            alive->Deliver(folder, *stored);
    });
}

DynamicFolderLists StatusLineLists(const std::string& text) {
    DynamicFolderLists lists;
    lists.files.push_back(text);
    return lists;
}

// The status line a task stored last. A listing that fails or is stopped empties the folder's
// lists when it returns, while the cancel function may store its line from the watchdog's thread
// at the same time: the line is recorded and stored under one lock, so whichever comes last, the
// folder ends with the newest line.
struct TaskStatusLine {
    std::mutex lock;
    std::string text;
};

void StoreAndPost(CDynamicFolderListing& listing, TaskStatusLine& line, const std::string& text,
                  const std::weak_ptr<CFolderListingSink>& sink, NodeHandle folder) {
    {
        std::lock_guard guard(line.lock);
        line.text = text;
        StoreFolderStatusLine(listing, text);
    }
    PostToSink(sink, folder, StatusLineLists(text));
}

// Stores the recorded line again (the listing call emptied the lists).
void RestoreAndPost(CDynamicFolderListing& listing, TaskStatusLine& line, const std::weak_ptr<CFolderListingSink>& sink,
                    NodeHandle folder) {
    std::string text;
    {
        std::lock_guard guard(line.lock);
        if (line.text.empty())
            return;
        text = line.text;
        StoreFolderStatusLine(listing, text);
    }
    PostToSink(sink, folder, StatusLineLists(text));
}

// One reading of a zip folder's archive and the views waiting for it. A view that asks while the
// archive is being read joins the reading instead of starting another: the tree and the list
// answer one selection, and a damaged archive is reported once, not once per view.
struct ZipReading {
    // A view joins only a reading that has not ended, and once: asking again while it waits gets
    // it one listing. The worker gives up only while nobody waits. Both under the lock: a view
    // joining as the worker gives up would wait for nothing.
    bool Join(std::weak_ptr<CZipListingSink> sink) {
        std::lock_guard guard(m_Lock);
        if (m_Ended)
            return false;
        const auto same = [&sink](const auto& joined) {
            return !joined.owner_before(sink) && !sink.owner_before(joined);
        };
        if (std::none_of(m_Sinks.begin(), m_Sinks.end(), same))
            m_Sinks.push_back(std::move(sink));
        return true;
    }
    bool EndIfNobodyWaits() {
        std::lock_guard guard(m_Lock);
        if (std::any_of(m_Sinks.begin(), m_Sinks.end(), [](const auto& sink) { return !sink.expired(); }))
            return false;
        m_Ended = true;
        return true;
    }
    void End() {
        std::lock_guard guard(m_Lock);
        m_Ended = true;
    }
    bool Ended() {
        std::lock_guard guard(m_Lock);
        return m_Ended;
    }
    bool AnyoneWaits() {
        std::lock_guard guard(m_Lock);
        return std::any_of(m_Sinks.begin(), m_Sinks.end(), [](const auto& sink) { return !sink.expired(); });
    }
    // The views that joined, held weakly: each is taken just before its own delivery, so a view
    // that an earlier one's handler closed is never reached.
    std::vector<std::weak_ptr<CZipListingSink>> Joined() {
        std::lock_guard guard(m_Lock);
        return m_Sinks;
    }

private:
    std::mutex m_Lock;
    std::vector<std::weak_ptr<CZipListingSink>> m_Sinks;
    bool m_Ended = false;  // nothing more will be handed over: nobody may join
};

// The readings under way, by folder (user-interface thread only). A reading whose task and
// hand-over are gone (a dropped hand-over included) has expired here and is read afresh.
std::unordered_map<NodeHandle, std::weak_ptr<ZipReading>>& ZipReadingsUnderWay() {
    static std::unordered_map<NodeHandle, std::weak_ptr<ZipReading>> readings;
    return readings;
}

std::shared_ptr<ZipReading> ZipReadingOf(NodeHandle handle) {
    auto& readings = ZipReadingsUnderWay();
    const auto found = readings.find(handle);
    if (found == readings.end())
        return nullptr;
    std::shared_ptr<ZipReading> reading = found->second.lock();
    if (reading == nullptr || reading->Ended()) {
        readings.erase(found);
        return nullptr;
    }
    return reading;
}

void EndZipReading(NodeHandle handle, const std::shared_ptr<ZipReading>& reading) {
    reading->End();
    if (ZipReadingOf(handle) == reading)
        ZipReadingsUnderWay().erase(handle);
}

bool QueueZipRequest(CZipFolderNode& folder, ZipListingRequest request, std::shared_ptr<ZipReading> reading,
                     ZipListingReader reader);

// On the user-interface thread. A password prompt may run a modal loop: the folder and the views
// are looked up again after it, never kept across it.
void TakeZipListing(const ZipListingRequest& request, ZipListing& listing, const std::shared_ptr<ZipReading>& reading,
                    NodeHandle handle, const ZipListingReader& reader) {
    if (!reading->AnyoneWaits() || handle.ResolveAs<CZipFolderNode>() == nullptr) {
        EndZipReading(handle, reading);
        return;  // the views or the folder went: the listing is dropped
    }
    std::optional<std::string> password = TakeZipListingFailure(request, listing);
    auto* folder = handle.ResolveAs<CZipFolderNode>();
    if (folder == nullptr) {
        EndZipReading(handle, reading);
        return;
    }
    if (password) {
        folder->SetPassword(*password);
        std::fill(password->begin(), password->end(), '\0');
        ZipListingRequest again = folder->MakeListingRequest(request.flags);
        again.firstCode = request.firstCode != 0 ? request.firstCode : listing.readerCode;
        if (QueueZipRequest(*folder, std::move(again), reading, reader))
            return;
    }
    // Ended before the views are told: one that asks again from its handler reads afresh.
    EndZipReading(handle, reading);
    const std::vector<std::weak_ptr<CZipListingSink>> joined = reading->Joined();
    for (size_t i = 0; i < joined.size(); ++i) {
        const std::shared_ptr<CZipListingSink> sink = joined[i].lock();
        if (sink == nullptr)
            continue;
        // A view may take the lists: the last one still there gets them, the others a copy.
        if (std::none_of(joined.begin() + static_cast<std::ptrdiff_t>(i) + 1, joined.end(),
                         [](const auto& later) { return !later.expired(); })) {
            sink->Deliver(handle, listing);
        } else {
            ZipListing copy = listing;
            sink->Deliver(handle, copy);
        }
    }
}

bool QueueZipRequest(CZipFolderNode& folder, ZipListingRequest request, std::shared_ptr<ZipReading> reading,
                     ZipListingReader reader) {
    // The task keeps copies and the folder's handle, never the folder.
    const NodeHandle handle = NodeHandle::Of(&folder);
    auto task = [request = std::move(request), reading, handle, reader](const CCommandTaskCall& call) {
        bool handedOver = false;
        try {
            if (!call.fromWatchdog && !reading->EndIfNobodyWaits()) {
                std::shared_ptr<ZipListing> listing;
                try {
                    listing = std::make_shared<ZipListing>(reader(request));
                } catch (const std::exception& e) {
                    WriteTraceText("Zip listing: %s", e.what());
                } catch (...) {
                    WriteTrace("Zip listing: the reader failed");
                }
                if (listing == nullptr) {
                    // The views that joined learn that it failed rather than wait for good.
                    listing = std::make_shared<ZipListing>();
                    listing->result = kZipListingFailed;
                }
                if (!call.stop.IsSet()) {  // a stopped queue: its folder is going
                    CallAfter([request, listing, reading, handle, reader] {
                        TakeZipListing(request, *listing, reading, handle, reader);
                    });
                    handedOver = true;
                }
            }
        } catch (const std::exception& e) {
            WriteTraceText("Zip listing: %s", e.what());
        } catch (...) {
            WriteTrace("Zip listing: exception swallowed");
        }
        if (!handedOver && !call.fromWatchdog)
            reading->End();
    };
    return folder.QueueTask(std::move(task));
}

}  // namespace

RemoteListingTexts GetRemoteListingTexts(FolderListingView view) {
    namespace ws = window_string;
    const auto loading = [](uint32_t id) { return "? " + LoadResourceString(id); };
    const auto failed = [](uint32_t id) { return "* " + LoadResourceString(id); };
    if (view == FolderListingView::List)
        return {loading(ws::kListingAskedList), loading(ws::kListingRunningList), failed(ws::kListingCancelledList),
                failed(ws::kListingUserCancelledList)};
    return {loading(ws::kListingAskedTree), loading(ws::kListingRunningTree), failed(ws::kListingCancelledTree), ""};
}

std::string RemoteListingErrorText(int code) {
    namespace ws = window_string;
    uint32_t id = ws::kListingUnknownError;
    switch (code) {
    case 0: return {};
    case 3: id = ws::kListingNotFound; break;
    case 5: id = ws::kListingNoAccess; break;
    case 6: id = ws::kListingProtocolFailed; break;
    case 13: id = ws::kListingNotRetrieved; break;
    case 400: id = ws::kListingConnectionFailed; break;
    case 574: id = ws::kListingUnhandledException; break;
    case 1223: id = ws::kListingCancelledByUser; break;
    case 1244: id = ws::kListingNoPermission; break;
    case kErrorEmptyRemoteFolder: id = ws::kListingEmptyFolder; break;
    default: break;
    }
    return "* " + LoadResourceString(id);
}

void StoreFolderStatusLine(CDynamicFolderListing& listing, const std::string& text) {
    DynamicFolderLists lists;
    lists.files.push_back(text);
    listing.SetPublishedLists(std::move(lists));
}

bool QueueRemoteListing(CDynamicFolderNode& folder, std::weak_ptr<CFolderListingSink> sink, FolderListingView view) {
    // The task keeps the folder's shared listing state and its handle, never the folder.
    const std::shared_ptr<CDynamicFolderListing> listing = folder.GetListing();
    const NodeHandle handle = NodeHandle::Of(&folder);
    // The texts are taken here, on the window's thread, in the words of its catalogue.
    const RemoteListingTexts texts = GetRemoteListingTexts(view);
    const auto line = std::make_shared<TaskStatusLine>();
    auto task = [listing, handle, sink, line, texts](const CCommandTaskCall& call) {
        try {
            if (sink.expired())
                return;
            if (call.fromWatchdog) {  // the user gave up waiting in the not-responding box
                if (!texts.userCancelled.empty())
                    StoreAndPost(*listing, *line, texts.userCancelled, sink, handle);
                return;
            }
            StoreAndPost(*listing, *line, texts.running, sink, handle);
            int result = 574;
            DynamicFolderLists listed;
            try {
                result = listing->RefreshListing(&call.stop, kRemoteListingRefreshMs, &listed);
            } catch (const std::exception& e) {
                WriteTraceText("Remote listing: %s", e.what());
            }
            if (call.stop.IsSet()) {
                // Stopped: the last status line stays (the listing call emptied the lists).
                RestoreAndPost(*listing, *line, sink, handle);
                return;
            }
            if (result == 0)
                PostToSink(sink, handle, std::move(listed));  // also in the folder's lists
            else
                StoreAndPost(*listing, *line, RemoteListingErrorText(result), sink, handle);
        } catch (...) {
            WriteTrace("Remote listing: exception swallowed");
        }
    };
    auto cancel = [listing, handle, sink, line, texts] {
        try {
            if (!sink.expired())
                StoreAndPost(*listing, *line, texts.cancelled, sink, handle);
        } catch (...) {
            WriteTrace("Remote listing cancel: exception swallowed");
        }
    };
    return folder.QueueTask(std::move(task), std::move(cancel));
}

bool QueueZipListing(CZipFolderNode& folder, std::weak_ptr<CZipListingSink> sink, ZipListingReader reader) {
    const NodeHandle handle = NodeHandle::Of(&folder);
    if (std::shared_ptr<ZipReading> reading = ZipReadingOf(handle); reading != nullptr && reading->Join(sink))
        return true;
    auto reading = std::make_shared<ZipReading>();
    reading->Join(std::move(sink));
    // Folders and files: whichever view asks first, the reading answers both.
    if (!QueueZipRequest(folder, folder.MakeListingRequest(kListFolders | kListFiles), reading, std::move(reader)))
        return false;
    auto& readings = ZipReadingsUnderWay();
    std::erase_if(readings, [](const auto& entry) { return entry.second.expired(); });
    readings[handle] = reading;
    return true;
}
