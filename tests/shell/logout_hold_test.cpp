#include "shell/logout_hold.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = LogoutHoldTransfer::Kind;

struct LogoutHoldCase {
    const char* name;
    LogoutHoldWork work;
    std::string reason;
};

class LogoutHold : public ::testing::TestWithParam<LogoutHoldCase> {};

TEST_P(LogoutHold, IsHeldWithTheReasonOfTheFirstWork) {
    EXPECT_EQ(LogoutHoldReason(GetParam().work), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogoutHold,
    ::testing::Values(
        LogoutHoldCase{"NothingRuns", {}, ""},
        LogoutHoldCase{
            "Receive", {{{Kind::Receive, "O3000.NC", "Receive", "Lathe 1"}}, {}}, "Receiving O3000.NC from Lathe 1"},
        LogoutHoldCase{"Send", {{{Kind::Send, "O1000.NC", "Send", "Mill 2"}}, {}}, "Sending O1000.NC to Mill 2"},
        // No file named yet, or a command that moves none: the command is named.
        LogoutHoldCase{
            "ReceiveBeforeItsFile", {{{Kind::Receive, "", "Receive", "Lathe 1"}}, {}}, "Running Receive on Lathe 1"},
        LogoutHoldCase{"Run", {{{Kind::Run, "", "Cycle", "Lathe 1"}}, {}}, "Running Cycle on Lathe 1"},
        // A transfer goes before a document: it is what the logout would cut short.
        LogoutHoldCase{
            "TransferAndUnsavedDocument",
            {{{Kind::Send, "O1.NC", "Send", "Mill 2"}, {Kind::Receive, "O2.NC", "Receive", "Lathe 1"}}, {"Shop.zxp"}},
            "Sending O1.NC to Mill 2"},
        LogoutHoldCase{"UnsavedDocument", {{}, {"Shop.zxp", "Other.zxp"}}, "Shop.zxp has unsaved changes"},
        // A name's line break is shown, never obeyed.
        LogoutHoldCase{"NameWithLineBreak", {{}, {"Shop\n.zxp"}}, "Shop\\x0A.zxp has unsaved changes"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
