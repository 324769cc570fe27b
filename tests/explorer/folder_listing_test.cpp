// Remote folder listings in the list: rows while pending, the listing or its error row once the
// folder's task queue is done, and the view, the folder or a new show going away or coming while a
// listing runs (these run under ThreadSanitizer in CI).

#include "explorer/folder_listing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/document_view.h"
#include "celltree/folder_test_helpers.h"
#include "celltree/folders/live_folder_node.h"
#include "explorer/cell_list_model.h"
#include "explorer/list_model_view.h"
#include "foundation/call_after.h"
#include "foundation/language_catalogue.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "support/fake_user_interface.h"
#include "support/poll_until.h"
#include "support/scoped_process_state.h"

namespace {

using celltree_test::FakeFolderCommand;

// A remote folder that answers only when the test lets it (or when it is cancelled).
class SlowFolderCommand : public FakeFolderCommand {
public:
    int ReadRemoteDirectory(std::list<std::string>& out, const std::string& folder,
                            const platform::Event* stop) override {
        entered.Set();
        release.Wait();
        return FakeFolderCommand::ReadRemoteDirectory(out, folder, stop);
    }
    void Cancel() override {
        FakeFolderCommand::Cancel();
        release.Set();
    }
    platform::Event entered{platform::EventReset::Auto, false};
    platform::Event release{platform::EventReset::Manual, false};
};

using explorer_test::ListModelView;

class FolderListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc.OnNewDocument();
        theGlobal.SetVerifyFiles(1);
        auto node = std::make_unique<CLiveFolderNode>("programs", "", "");
        node->SetName("Remote");
        folder = node.get();
        command = std::make_shared<SlowFolderCommand>();
        command->AddProtocol("FTP Client");
        command->lines = {"/mnt/cnc/programs", "-rw-r--r-- 1 cnc cnc 512 Jan 12 10:15 O1000.NC",
                          "-rw-r--r-- 1 cnc cnc 9 Jan 12 10:16 O2000.NC"};
        folder->SetMode(kDynamicFolderRemote);
        folder->SetPrivateCommand(command);
        folder->SetConnected(true);
        doc.GetRootNode()->AddTail(std::move(node));
        doc.AttachNodes(doc.GetRootNode());
        doc.SetSelectedNode(folder);
    }

    // Runs what the worker handed to the window thread once it has handed something.
    bool DrainWhenPosted() {
        if (!test_support::PollUntil([&] { return calls.Queue().GetPendingCount() > 0; }, std::chrono::seconds(20)))
            return false;
        calls.Queue().Drain();
        return true;
    }
    // Runs what the worker hands over until done() holds.
    bool DrainUntil(const std::function<bool()>& done) {
        return test_support::PollUntil(
            [&] {
                calls.Queue().Drain();
                return done();
            },
            std::chrono::seconds(20));
    }

    test_support::ScopedProcessState state;
    FakeUserInterface ui;
    ScopedUserInterface uiScope{ui};
    ScopedCallAfterQueue calls;
    celltree_test::ScopedFakeCommandFactory factory;
    CCellDoc doc;
    CLiveFolderNode* folder = nullptr;
    std::shared_ptr<SlowFolderCommand> command;
};

TEST_F(FolderListingTest, PendingRowsThenTheListedFilesWithoutANewRequestOnTheNextShow) {
    ListModelView view(doc);
    view.model->ShowNode(folder);
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"Loading Data."});
    EXPECT_EQ(view.model->Rows()[0].mark, ListRowMark::Loading);
    EXPECT_TRUE(view.model->IsStatusLayout());
    ASSERT_EQ(command->entered.Wait(20000), 0u);
    ASSERT_TRUE(DrainWhenPosted());
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"Loading Data..."});
    command->release.Set();
    ASSERT_TRUE(DrainWhenPosted());
    EXPECT_EQ(view.Texts(), (std::vector<std::string>{"O1000.NC", "O2000.NC"}));
    EXPECT_EQ(view.model->GetLayout(), kListLayoutFiles);
    EXPECT_FALSE(view.model->IsStatusLayout());
    EXPECT_EQ(view.model->Rows()[0].columns[2], "512");
    // Shown again with its path unchanged: the stored rows, no new request.
    view.model->ShowNode(folder);
    EXPECT_EQ(view.Texts(), (std::vector<std::string>{"O1000.NC", "O2000.NC"}));
    EXPECT_EQ(folder->GetTaskQueue().GetQueuedTaskCount(), 0u);
    EXPECT_EQ(command->listings.load(), 1);
}

TEST_F(FolderListingTest, AFailedListingShowsItsErrorRowUntilThePathChanges) {
    command->result = 5;
    command->release.Set();
    ListModelView view(doc);
    view.model->ShowNode(folder);
    ASSERT_TRUE(
        DrainUntil([&] { return view.Texts() == std::vector<std::string>{"Cannot Access remote directory."}; }));
    EXPECT_EQ(view.model->Rows()[0].mark, ListRowMark::Error);
    view.model->ShowNode(folder);
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"Cannot Access remote directory."});
    EXPECT_EQ(command->listings.load(), 1);
    folder->SetPath("other");
    command->result = 0;
    view.model->ShowNode(folder);
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"Loading Data."});
    ASSERT_TRUE(DrainUntil([&] { return view.Texts() == std::vector<std::string>{"O1000.NC", "O2000.NC"}; }));
    EXPECT_EQ(command->listings.load(), 2);
}

TEST_F(FolderListingTest, ADisconnectedRemoteFolderShowsOneRowAndAsksNothing) {
    folder->SetConnected(false);
    ListModelView view(doc);
    view.model->ShowNode(folder);
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"Server Disconnected."});
    EXPECT_EQ(view.model->Rows()[0].mark, ListRowMark::Error);
    EXPECT_FALSE(folder->GetTaskQueue().IsWorkerRunning());
    // The row is the language catalogue's where it has it.
    const auto catalogue = CLanguageCatalogue::Parse(
        "23268\tServeur d\xc3\xa9"
        "connect\xc3\xa9.\n");
    ASSERT_NE(catalogue, nullptr);
    const CModuleStateGuard restore;
    SetThreadResourceModule(catalogue.get());
    view.model->ShowNode(folder);
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"Serveur d\xc3\xa9"
                                                     "connect\xc3\xa9."});
    EXPECT_EQ(view.model->Rows()[0].mark, ListRowMark::Error);
}

TEST_F(FolderListingTest, RemoteNamesLeavingTheFolderGetNoRow) {
    command->lines = {"/base", "-rw-r--r-- 1 a b 1 Jan 1 10:00 ..", "-rw-r--r-- 1 a b 1 Jan 1 10:00 ok.nc"};
    command->release.Set();
    ListModelView view(doc);
    view.model->ShowNode(folder);
    ASSERT_TRUE(
        DrainUntil([&] { return !view.model->Rows().empty() && view.model->Rows()[0].mark == ListRowMark::None; }));
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"ok.nc"});
}

TEST_F(FolderListingTest, StoppingTheQueueWhileTheListingRunsLeavesTheRunningRow) {
    ListModelView view(doc);
    view.model->ShowNode(folder);
    ASSERT_EQ(command->entered.Wait(20000), 0u);
    folder->GetTaskQueue().Stop(5000);  // cancels the remote request, which returns stopped
    calls.Queue().Drain();
    EXPECT_EQ(folder->GetPublishedLists().files, std::vector<std::string>{"? Loading Data..."});
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"Loading Data..."});
}

TEST_F(FolderListingTest, AViewClosedWhileItsListingRunsIsNeverReached) {
    auto view = std::make_unique<ListModelView>(doc);
    view->model->ShowNode(folder);
    ASSERT_EQ(command->entered.Wait(20000), 0u);
    ASSERT_TRUE(DrainWhenPosted());
    view.reset();  // the view and its model go while the remote folder still answers
    command->release.Set();
    ASSERT_TRUE(test_support::PollUntil([&] { return calls.Queue().GetPendingCount() > 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(calls.Queue().Drain(), 1u);
    // A view that comes later finds the listing stored with the folder.
    EXPECT_EQ(folder->GetPublishedLists().files, (std::vector<std::string>{"O1000.NC", "O2000.NC"}));
}

TEST_F(FolderListingTest, AFolderShownAgainWhileItsListingRunsGetsTheNewestRows) {
    ListModelView view(doc);
    view.model->ShowNode(folder);
    ASSERT_EQ(command->entered.Wait(20000), 0u);
    view.model->ShowNode(folder);  // a refresh: a second request waits behind the first
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"Loading Data."});
    command->release.Set();
    ASSERT_TRUE(DrainUntil([&] {
        return folder->GetTaskQueue().GetQueuedTaskCount() == 0 &&
               view.Texts() == std::vector<std::string>{"O1000.NC", "O2000.NC"};
    }));
}

TEST_F(FolderListingTest, AFolderDeletedWhileItsListingRunsIsDroppedSafely) {
    ListModelView view(doc);
    view.model->ShowNode(folder);
    ASSERT_EQ(command->entered.Wait(20000), 0u);
    const NodeHandle handle = NodeHandle::Of(folder);
    // Deleting stops the folder's queue, which cancels the remote request.
    ASSERT_EQ(doc.DeleteNode(folder, nullptr), CCellDoc::RemoveResult::kRemoved);
    folder = nullptr;
    EXPECT_FALSE(handle.IsAlive());
    command->release.Set();
    calls.Queue().Drain();  // whatever the worker handed over names a folder that is gone
    EXPECT_GE(command->cancels.load(), 1);
}

}  // namespace
