// Zip folder listings read on the folder's task queue: the list shows a loading row while the
// archive is read, the rows once it arrives, nothing reaches a view or folder that went, and the
// password prompt and the reader's messages come on the window thread (these run under
// ThreadSanitizer in CI).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/document_view.h"
#include "celltree/folders/unzip_control.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/zip_test_archive.h"
#include "explorer/cell_list_model.h"
#include "explorer/file_tab_model.h"
#include "explorer/folder_listing.h"
#include "explorer/list_model_view.h"
#include "foundation/call_after.h"
#include "foundation/settings.h"
#include "support/fake_user_interface.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "support/scoped_process_state.h"
#include "support/temp_dir.h"

namespace {

using celltree_test::ScriptedPasswords;
using explorer_test::ListModelView;

class FileTabViewerStub : public IFileTabViewer {
public:
    void OpenFile(const std::string& path) override { opened.push_back(path); }
    void SetText(const std::string&) override {}
    std::vector<std::string> opened;
};

class ZipListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallZipReaderFactory();
        ASSERT_TRUE(theGlobal.InitializeUnzip());  // creates the reader
        theGlobal.SetVerifyFiles(1);
        celltree_test::WriteZip(Zip(), {{"mill/", ""}, {"mill/O1.NC", "G0 X1\n"}, {"O2.NC", "G0 X2\n"}});
        doc.OnNewDocument();
        auto node = std::make_unique<CZipFolderNode>();
        node->SetName("parts.zip");
        node->SetZipPath(Zip());
        folder = node.get();
        doc.GetRootNode()->AddTail(std::move(node));
        doc.AttachNodes(doc.GetRootNode());
        doc.SetSelectedNode(folder);
    }
    std::string Zip() const { return temp.Join("parts.zip"); }

    // Runs what the worker hands over until done() holds.
    bool DrainUntil(const std::function<bool()>& done) {
        return test_support::PollUntil(
            [&] {
                calls.Queue().Drain();
                return done();
            },
            std::chrono::seconds(20));
    }
    bool Posted() {
        return test_support::PollUntil([&] { return calls.Queue().GetPendingCount() > 0; }, std::chrono::seconds(20));
    }

    test_support::ScopedProcessState state;
    test_support::ScopedTempDir temp;
    test_support::ScopedEnv tmpdir{"TMPDIR", temp.Path()};
    test_support::ScopedXdgFolders xdg;  // the unzip folder lives in the runtime folder
    FakeUserInterface ui;
    ScopedUserInterface uiScope{ui};
    ScriptedPasswords passwords;
    ScopedUnzipPasswordPrompt passwordScope{passwords};
    ScopedCallAfterQueue calls;
    CCellDoc doc;
    CZipFolderNode* folder = nullptr;
};

// The reader is held by this thread, so the archive cannot be read until the test lets it go: the
// list answers at once with a loading row, and the rows come when the window thread takes what the
// worker read.
TEST_F(ZipListingTest, TheListShowsALoadingRowWhileTheArchiveIsReadOffTheWindowThread) {
    ListModelView view(doc);
    {
        CUnzipControlLock busy(theGlobal);
        view.model->ShowNode(folder);
        EXPECT_EQ(view.Texts(), std::vector<std::string>{"Loading Data."});
        ASSERT_FALSE(view.model->Rows().empty());
        EXPECT_EQ(view.model->Rows()[0].mark, ListRowMark::Loading);
        EXPECT_TRUE(view.model->IsStatusLayout());
        view.model->ShowNode(folder);  // shown again while read: still loading, no second reading
        EXPECT_EQ(view.Texts(), std::vector<std::string>{"Loading Data."});
    }
    ASSERT_TRUE(DrainUntil([&] {
        return view.Texts() == std::vector<std::string>{"O1.NC", "O2.NC"};
    })) << testing::PrintToString(view.Texts());
    EXPECT_FALSE(view.model->IsStatusLayout());
    EXPECT_EQ(view.model->GetLayout(), kListLayoutFiles);
    EXPECT_EQ(view.model->Rows()[1].columns[2], "6") << "the entry's size";
    EXPECT_TRUE(ui.Texts().empty());
}

TEST_F(ZipListingTest, ADamagedArchiveShowsTheReadersMessageAndTheErrorRowOnTheWindowThread) {
    std::ofstream(Zip(), std::ios::binary | std::ios::trunc) << "PK\x03\x04 this is not a zip archive";
    ListModelView view(doc);
    view.model->ShowNode(folder);
    ASSERT_TRUE(DrainUntil([&] { return view.Texts() == std::vector<std::string>{"ERROR: Cannot Load Directory!"}; }));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Unzip error: structure error in zip file!\n" + Zip()});
}

// The tree and the list answer one selection of a damaged archive: it is read once, and the one
// message names it; both views get the failed listing.
TEST_F(ZipListingTest, ViewsAskingWhileTheArchiveIsReadShareTheReadingAndItsMessage) {
    std::ofstream(Zip(), std::ios::binary | std::ios::trunc) << "PK\x03\x04 this is not a zip archive";
    auto reads = std::make_shared<std::atomic<int>>(0);
    const ZipListingReader reader = [reads](const ZipListingRequest& request) {
        ++*reads;
        return ReadZipListing(request);
    };
    std::vector<int> results;
    auto tree = std::make_shared<CZipListingSink>(
        [&](NodeHandle, const ZipListing& listing) { results.push_back(listing.result); });
    auto list = std::make_shared<CZipListingSink>(
        [&](NodeHandle, const ZipListing& listing) { results.push_back(listing.result); });
    {
        CUnzipControlLock busy(theGlobal);  // the first reading cannot end before the second view asks
        ASSERT_TRUE(QueueZipListing(*folder, tree, reader));
        ASSERT_TRUE(QueueZipListing(*folder, list, reader));
    }
    ASSERT_TRUE(DrainUntil([&] { return results.size() == 2u; }));
    EXPECT_EQ(results, (std::vector<int>{110, 110}));
    EXPECT_EQ(*reads, 1);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Unzip error: structure error in zip file!\n" + Zip()});

    // The next selection reads it again and says so again.
    results.clear();
    ASSERT_TRUE(QueueZipListing(*folder, list, reader));
    ASSERT_TRUE(DrainUntil([&] { return results.size() == 1u; }));
    EXPECT_EQ(*reads, 2);
    EXPECT_EQ(ui.Texts().size(), 2u);
}

// A view that asks again while the archive is read joins once and gets one listing; a view that
// an earlier view's handler closed is never reached; a reader that breaks down gives every view
// that joined a failed listing instead of leaving it waiting, and the next selection reads afresh.
TEST_F(ZipListingTest, EachJoinedViewGetsOneListingWhileItIsThereEvenWhenTheReaderThrows) {
    enum class Reader { kReads, kThrows };
    const struct {
        const char* what;
        Reader reader;
        bool treeClosesList;
        std::vector<std::string> arrivals;
    } cases[] = {
        {"asked twice", Reader::kReads, false, {"tree 0", "list 0"}},
        {"closed by the tree", Reader::kReads, true, {"tree 0"}},
        {"the reader throws", Reader::kThrows, false, {"tree 110", "list 110"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reader kind = c.reader;
        const ZipListingReader reader = [kind](const ZipListingRequest& request) {
            ZipListing listing = ReadZipListing(request);
            if (kind == Reader::kThrows)
                throw std::runtime_error("the reader broke down");
            return listing;
        };
        std::vector<std::string> arrivals;
        std::shared_ptr<CZipListingSink> list =
            std::make_shared<CZipListingSink>([&](NodeHandle, const ZipListing& listing) {
                arrivals.push_back("list " + std::to_string(listing.result));
            });
        auto tree = std::make_shared<CZipListingSink>([&](NodeHandle, const ZipListing& listing) {
            arrivals.push_back("tree " + std::to_string(listing.result));
            if (c.treeClosesList)
                list.reset();
        });
        {
            CUnzipControlLock busy(theGlobal);  // the reading cannot end before every view asked
            ASSERT_TRUE(QueueZipListing(*folder, tree, reader));
            ASSERT_TRUE(QueueZipListing(*folder, list, reader));
            ASSERT_TRUE(QueueZipListing(*folder, list, reader));
        }
        ASSERT_TRUE(DrainUntil([&] { return !arrivals.empty(); }));
        EXPECT_EQ(arrivals, c.arrivals);
        EXPECT_TRUE(ui.Texts().empty());
        // Ended: the next selection reads the archive again.
        arrivals.clear();
        list = std::make_shared<CZipListingSink>([&](NodeHandle, const ZipListing& listing) {
            arrivals.push_back("list " + std::to_string(listing.result));
        });
        ASSERT_TRUE(QueueZipListing(*folder, list, ReadZipListing));
        ASSERT_TRUE(DrainUntil([&] { return !arrivals.empty(); }));
        EXPECT_EQ(arrivals, std::vector<std::string>{"list 0"});
    }
}

// An entry shown from the list: its tab names the archive and the entry and gives the time the
// archive holds for it, not that of the file it was extracted to.
TEST_F(ZipListingTest, AnEntryOfTheListIsShownWithItsArchiveAndItsOwnTime) {
    std::tm when{};
    when.tm_year = 2001 - 1900;
    when.tm_mon = 1;
    when.tm_mday = 3;
    when.tm_hour = 4;
    when.tm_min = 5;
    when.tm_sec = 6;
    when.tm_isdst = -1;
    const std::time_t written = std::mktime(&when);
    celltree_test::WriteZip(Zip(), {{"O2.NC", "G0 X2\n", false, nullptr, false, written}});
    char date[64];
    char time[64];
    std::strftime(date, sizeof date, "%x", &when);
    std::strftime(time, sizeof time, "%X", &when);
    ListModelView view(doc);
    view.model->ShowNode(folder);
    ASSERT_TRUE(DrainUntil([&] { return view.Texts() == std::vector<std::string>{"O2.NC"}; }));
    CCellNodeBase* entry = view.model->GetRowNode(0);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->GetNodeType(), CELLNODE_ZIPFILE);
    theGlobal.SetFullPath(1);
    FileTabViewerStub viewer;
    FileTabModel tab(viewer);
    tab.LoadNodeFile(entry);
    ASSERT_EQ(viewer.opened.size(), 1u);
    EXPECT_EQ(tab.GetTexts().path, Zip() + "/O2.NC");
    EXPECT_EQ(tab.GetTexts().date, std::string("Date: ") + date);
    EXPECT_EQ(tab.GetTexts().time, std::string("Time: ") + time);
    EXPECT_EQ(tab.GetTexts().size, "Size: 6 ");
}

// The listing arrives after its list or its folder went: nothing is shown, nobody is told.
TEST_F(ZipListingTest, AListOrAFolderGoneBeforeTheListingArrivesIsNeverReached) {
    std::ofstream(Zip(), std::ios::binary | std::ios::trunc) << "PK\x03\x04 damaged";  // would show a message
    ListModelView observer(doc);
    {
        auto view = std::make_unique<ListModelView>(doc);
        view->model->ShowNode(folder);
        ASSERT_TRUE(Posted());
        view.reset();
        const int updates = observer.updates;
        EXPECT_EQ(calls.Queue().Drain(), 1u);
        EXPECT_EQ(observer.updates, updates) << "no update for a list that went";
        EXPECT_TRUE(ui.Texts().empty());
    }
    {
        auto view = std::make_unique<ListModelView>(doc);
        view->model->ShowNode(folder);
        ASSERT_TRUE(Posted());
        const NodeHandle handle = NodeHandle::Of(folder);
        ASSERT_EQ(doc.DeleteNode(folder, nullptr), CCellDoc::RemoveResult::kRemoved);
        folder = nullptr;
        EXPECT_FALSE(handle.IsAlive());
        const int updates = observer.updates;
        EXPECT_EQ(calls.Queue().Drain(), 1u);
        EXPECT_EQ(observer.updates, updates) << "no update for a folder that went";
        EXPECT_TRUE(ui.Texts().empty());
    }
}

// A reader that wants "secret" (the zip reader itself lists names without one): the window thread
// asks, says when a password was wrong, keeps the right one with the folder and reads again.
TEST_F(ZipListingTest, APasswordIsAskedOnTheWindowThreadAndTheArchiveReadAgainWithIt) {
    struct Seen {
        std::mutex lock;
        std::vector<std::string> passwords;
        std::vector<int> firstCodes;
    };
    auto seen = std::make_shared<Seen>();
    const ZipListingReader reader = [seen](const ZipListingRequest& request) {
        {
            std::lock_guard guard(seen->lock);
            seen->passwords.push_back(request.password);
            seen->firstCodes.push_back(request.firstCode);
        }
        ZipListing listing;
        if (request.password != "secret") {
            listing.result = 110;
            listing.readerCode = request.password.empty() ? kUnzipErrorEncrypted : kUnzipErrorBadPassword;
            return listing;
        }
        listing.lists.files = {"O1.NC"};
        return listing;
    };
    struct Case {
        std::deque<std::string> answers;
        int result;
        std::vector<std::string> messages;
        std::vector<std::string> tried;
        std::string kept;
    };
    const Case cases[] = {
        {{"wrong", "secret"}, 0, {"Wrong password!"}, {"", "wrong", "secret"}, "secret"},
        // Cancelled after a wrong one: the message of the code that started the asking.
        {{"wrong"},
         110,
         {"Wrong password!", "Unzip error: file skipped, encrypted!\n" + Zip()},
         {"", "wrong"},
         "wrong"},
    };
    for (const Case& c : cases) {
        folder->SetPassword({});
        {
            std::lock_guard guard(seen->lock);
            seen->passwords.clear();
            seen->firstCodes.clear();
        }
        passwords.answers = c.answers;
        passwords.askedOn.clear();
        const size_t shown = ui.Texts().size();
        std::vector<ZipListing> arrived;
        auto sink = std::make_shared<CZipListingSink>(
            [&](NodeHandle, const ZipListing& listing) { arrived.push_back(listing); });
        ASSERT_TRUE(QueueZipListing(*folder, sink, reader));
        ASSERT_TRUE(DrainUntil([&] { return !arrived.empty(); }));
        ASSERT_EQ(arrived.size(), 1u);
        EXPECT_EQ(arrived[0].result, c.result);
        EXPECT_EQ(arrived[0].lists.files.size(), c.result == 0 ? 1u : 0u);
        const std::vector<std::string> texts = ui.Texts();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<long>(shown), texts.end()), c.messages);
        std::lock_guard guard(seen->lock);
        EXPECT_EQ(seen->passwords, c.tried);
        EXPECT_EQ(seen->firstCodes.front(), 0);
        for (size_t i = 1; i < seen->firstCodes.size(); ++i)
            EXPECT_EQ(seen->firstCodes[i], kUnzipErrorEncrypted);
        EXPECT_EQ(folder->GetPassword(), c.kept);
        for (const std::thread::id id : passwords.askedOn)
            EXPECT_EQ(id, std::this_thread::get_id()) << "asked on the window thread";
    }
}

}  // namespace
