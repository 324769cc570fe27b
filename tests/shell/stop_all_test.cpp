#include "shell/stop_all.h"

#include <gtest/gtest.h>

#include "shell_fakes.h"

namespace {

class RecordingHost : public IStopAllHost {
public:
    explicit RecordingHost(std::vector<std::string>* journal) : m_Journal(journal) {}
    int TerminateAllDocuments() override {
        m_Journal->push_back("terminate");
        return 1;
    }
    void SaveWorkspace() override { m_Journal->push_back("saveWorkspace"); }

private:
    std::vector<std::string>* m_Journal;
};

class StopAllTest : public ::testing::Test {
protected:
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
    a.m_OnCancel = [&] { stopAll.StopDone().Set(); };
    stopAll.CancelAll();
    EXPECT_EQ(journal, (std::vector<std::string>{"a.cancel", "b.cancel", "terminate"}));
}

TEST_F(StopAllTest, StartupAllClearsTheStopRequestAndStartsEveryDocument) {
    documents.m_Templates = {{&a}, {&c}};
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
    EXPECT_EQ(journal, (std::vector<std::string>{"a.canClose", "b.canClose"}));
    journal.clear();
    b.m_Running = false;
    EXPECT_TRUE(stopAll.CanCloseAll());
    EXPECT_EQ(journal, (std::vector<std::string>{"a.canClose", "b.canClose", "c.canClose", "saveWorkspace"}));
}

}  // namespace
