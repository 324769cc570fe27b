// A command held by an open property sheet: a start asked for meanwhile waits and runs, with its
// files, once the last hold on the command or its machine has gone.
#include <filesystem>

#include "command_run_fixture.h"

namespace {

using engine_test::CommandRunTest;
using engine_test::kLoop;
using engine_test::kRunTimeoutMs;
using engine_test::Pattern;
using engine_test::ReadAll;
using engine_test::WriteAll;

TEST_F(CommandRunTest, StartWhileTheMachineIsHeldWaitsForTheLastHold) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    const std::string data = Pattern(3000, 7);
    WriteAll(nc_ + "/O2000.NC", data);
    {
        CNodeEditHold machineHold(mill_);
        {
            CNodeEditHold commandHold(command_);
            CellFileList files{nc_ + "/O2000.NC"};
            command_->StartRun(&files);
            EXPECT_TRUE(command_->IsEditHeld());
            EXPECT_FALSE(command_->IsRunning());
        }
        // The command's own hold went; its machine still holds it.
        EXPECT_TRUE(command_->IsEditHeld());
        EXPECT_FALSE(command_->IsRunning());
        EXPECT_EQ(Run().WaitForIdle(nullptr, 0), 0);
        EXPECT_FALSE(std::filesystem::exists(device_ + "/O2000.NC"));
    }
    EXPECT_FALSE(command_->IsEditHeld());
    ASSERT_EQ(Run().WaitForIdle(nullptr, kRunTimeoutMs), 0);
    EXPECT_EQ(ReadAll(device_ + "/O2000.NC"), data);
}

TEST_F(CommandRunTest, ReleasingAHoldWithoutAWaitingStartStartsNothing) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    { CNodeEditHold hold(command_); }
    EXPECT_FALSE(command_->IsRunning());
    EXPECT_EQ(Run().WaitForIdle(nullptr, 0), 0);
    EXPECT_TRUE(std::filesystem::is_empty(device_));
}

}  // namespace
