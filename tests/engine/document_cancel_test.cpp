// The document's cancel and forced-end jobs against a real run through the test plug-in: a
// transfer that would take 20 s is ended by the document's Cancel All, or by the forced end of
// its command once the user presses Cancel, and the document may close afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cancelling_window.h"
#include "celltree/cancel_dialog.h"
#include "celltree/cell_task_events.h"
#include "command_run_fixture.h"
#include "engine/engine_services.h"

namespace {

using engine_test::CancellingWindow;
using engine_test::kLoop;
using engine_test::kRunTimeoutMs;
using engine_test::Pattern;
using engine_test::WriteAll;

class DocumentCancelTest : public engine_test::CommandRunTest {
protected:
    void SetUp() override {
        CommandRunTest::SetUp();
        AddProtocol(kLoop, Device("delay_ms=20000"));
        command_->SetInitialTransferFlags(kTransferSend);
        WriteAll(nc_ + "/SLOW.NC", Pattern(5000, 3));
    }

    // Starts the slow send and waits until its send side is busy.
    void StartSlowSend() {
        std::vector<std::string> files{nc_ + "/SLOW.NC"};
        ASSERT_TRUE(Run().StartRunWithFiles(&files));
        ASSERT_EQ(command_->Activity().WaitUntilBusy(CommandActivityKind::SendSide, kRunTimeoutMs), 0u);
    }

    ScopedEngineServices engine_;
    CancellingWindow window_;
    ScopedCancelDialogWindow windowScope_{window_};
};

}  // namespace

TEST_F(DocumentCancelTest, CancelAllWhileATransferRunsEndsItAndTheDocumentMayClose) {
    StartSlowSend();
    EXPECT_FALSE(doc_->CanCloseDocument()) << "no close while a transfer runs";

    doc_->CancelAll();
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    ASSERT_TRUE(doc_->WaitForTaskThreads(kRunTimeoutMs));
    ExpectIdleAfterRun();
    EXPECT_TRUE(doc_->CanCloseDocument());
    // The user asked, although the cancel task carried it out on its own thread.
    EXPECT_TRUE(Logged("USER Cancels ALL Protocols in"));
    EXPECT_FALSE(Logged("Remote Command Cancels ALL Protocols in"));
}

TEST_F(DocumentCancelTest, ForcedEndOfTheCommandAfterCancelEndsTheRunAndIsLogged) {
    StartSlowSend();
    window_.pressCancel = true;  // the transfer would not end within the test by itself

    EXPECT_EQ(doc_->TerminateNode(command_), 1);
    ASSERT_TRUE(doc_->WaitForTaskThreads(kRunTimeoutMs));
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    ExpectIdleAfterRun();
    EXPECT_FALSE(GetAbortEvent().IsSet());
    EXPECT_TRUE(Logged("USER Forced Termination of Protocol: " + command_->GetName()));
    EXPECT_TRUE(doc_->CanCloseDocument());
}
