/*
 * Checks stopping, restarting and closing all documents, and the close that is put off while modal
 * work runs. The fake documents and the recording host write into one journal, so a test sees the
 * order between them: documents are cancelled before termination is forced, and asked before
 * anything is saved. The deferred close is tested apart, as one object taken through a sequence of
 * requests.
 */
#include "shell/stop_all.h"

#include <gtest/gtest.h>

#include "shell/deferred_close.h"
#include "shell_fakes.h"

namespace {

class RecordingHost : public IStopAllHost {
public:
    explicit RecordingHost(std::vector<std::string>* journal) : m_Journal(journal) {}
    // CancelAll hands this 1 back to its caller.
    int TerminateAllDocuments() override {
        m_Journal->push_back("terminate");
        return 1;
    }
    void SaveWorkspace() override { m_Journal->push_back("saveWorkspace"); }
    // Agrees to the close, so a refusal in these tests comes from a document.
    bool SaveAllModified() override {
        m_Journal->push_back("saveAllModified");
        return true;
    }
    void DropUnsavedChanges() override { m_Journal->push_back("dropUnsaved"); }

private:
    std::vector<std::string>* m_Journal;
};

class StopAllTest : public ::testing::Test {
protected:
    // The members below take the address of the journal or refer to one another, so the order of
    // declaration matters: journal, then documents and host, then `stopAll`, which uses both.
    std::vector<std::string> journal;
    FakeDocumentList documents;
    RecordingHost host{&journal};
    CStopAll stopAll{documents, host};
    FakeShellDocument a{"a", &journal}, b{"b", &journal}, c{"c", &journal};
};

TEST_F(StopAllTest, CancelAllCancelsEveryDocumentThenForcesTermination) {
    documents.m_Templates = {{&a, &b}, {&c}};
    a.m_Running = true;
    EXPECT_EQ(stopAll.CancelAll(), 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"a.cancel", "b.cancel", "c.cancel", "terminate"}));
    EXPECT_TRUE(stopAll.IsStopRequested());
}

TEST_F(StopAllTest, CancelAllStopsTheTemplateWalkOnceStopDoneIsSetButStillTerminates) {
    documents.m_Templates = {{&a, &b}, {&c}};
    // The flag is set during the first cancel. The second document of the same template is still
    // cancelled, as the flag ends the walk between templates; the next template is skipped.
    a.m_OnCancel = [&] { stopAll.StopDone().Set(); };
    stopAll.CancelAll();
    EXPECT_EQ(journal, (std::vector<std::string>{"a.cancel", "b.cancel", "terminate"}));
}

TEST_F(StopAllTest, StartupAllClearsTheStopRequestAndStartsEveryDocument) {
    documents.m_Templates = {{&a}, {&c}};
    // Leaves a stop request behind for StartupAll to clear; the journal is then emptied so that
    // only the restart is compared.
    stopAll.CancelAll();
    journal.clear();
    stopAll.StartupAll();
    EXPECT_FALSE(stopAll.IsStopRequested());
    EXPECT_FALSE(stopAll.StopDone().IsSet());
    EXPECT_EQ(journal, (std::vector<std::string>{"a.startup", "c.startup"}));
}

TEST_F(StopAllTest, CloseAllIsRefusedWhileADocumentTransfersAndTheWorkspaceIsNotSaved) {
    documents.m_Templates = {{&a, &b}, {&c}};
    b.m_Running = true;
    EXPECT_FALSE(stopAll.CanCloseAll());
    // The first refusal ends the questions: the third document is not asked, and neither save step
    // is reached.
    EXPECT_EQ(journal, (std::vector<std::string>{"a.canClose", "b.canClose"}));
    journal.clear();
    b.m_Running = false;
    EXPECT_TRUE(stopAll.CanCloseAll());
    EXPECT_EQ(journal,
              (std::vector<std::string>{"a.canClose", "b.canClose", "c.canClose", "saveAllModified", "saveWorkspace"}));
}

// A close that cannot be refused asks no document and no save question: what is not saved is
// dropped, and the workspace is still saved.
TEST_F(StopAllTest, AForcedCloseAsksNothingDropsUnsavedChangesAndSavesTheWorkspace) {
    documents.m_Templates = {{&a, &b}, {&c}};
    // A running document would refuse an ordinary close; here it is not even asked.
    b.m_Running = true;
    stopAll.PrepareForcedClose();
    EXPECT_EQ(journal, (std::vector<std::string>{"dropUnsaved", "saveWorkspace"}));
}

// A close asked for while modal work runs waits until it has ended; a forced one stays forced.
TEST(DeferredCloseTest, ACloseDuringModalWorkWaitsUntilTheWorkHasEnded) {
    struct Step {
        const char* what;
        bool close;  // a close is asked for (else the kept one is looked at)
        bool force;
        bool modal;  // modal work runs at that moment
        bool runsNow;
        // What TakeDue must return: nullopt when no close is due, otherwise whether the due close
        // is forced.
        std::optional<bool> due;
    };
    // One object goes through all rows, so their order counts: the close kept in row three is made
    // forced in row five and handed out in row seven.
    CDeferredClose closing;
    for (const Step& step : {
             Step{"nothing kept, nothing due", false, false, false, false, std::nullopt},
             Step{"a close with nothing modal runs at once", true, false, false, true, std::nullopt},
             Step{"a close during the work is kept", true, false, true, false, std::nullopt},
             Step{"not due while the work runs", false, false, true, false, std::nullopt},
             Step{"a forced close meanwhile makes the kept one forced", true, true, true, false, std::nullopt},
             Step{"a plain one after it keeps it forced", true, false, true, false, std::nullopt},
             Step{"due once the work ended", false, false, false, false, std::optional<bool>(true)},
             Step{"taken: nothing more", false, false, false, false, std::nullopt},
         }) {
        SCOPED_TRACE(step.what);
        if (step.close) {
            EXPECT_EQ(closing.Request(step.force, step.modal), step.runsNow);
        } else {
            // Taking the close also clears it, which the last row and the check after the loop
            // confirm.
            EXPECT_EQ(closing.TakeDue(step.modal), step.due);
        }
    }
    EXPECT_FALSE(closing.IsPending());
}

}  // namespace
