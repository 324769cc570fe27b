/*
 * Tests how CCmdLine turns an argument list into flags, directive bits, a document name and a
 * shell command. Most cases are rows of one table run through Parse, each compared with the full
 * expected result, so a side effect on another field fails as well. Separate tests cover the
 * directive text, tracing and the rule that tells a switch from a path.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/trace_log.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using Shell = CCmdLine::ShellCommand;

// One argument list with everything Parse should leave behind. flags names the members expected to
// be 1; the other members checked by the test must be 0.
struct CommandLineCase {
    std::vector<std::string> argv;
    uint32_t bits;
    std::string fileName;
    Shell shell;
    std::string kept;
    std::vector<int CCmdLine::*> flags;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to show the row when a
// test fails. It has to stay in the same namespace as CommandLineCase; otherwise the row is
// printed as raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out) {
    *out << "argv";
    for (const std::string& a : c.argv)
        *out << ' ' << a;
}

class CommandLineTable : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTable, ArgumentsGiveFlagsDirectivesAndFile) {
    const CommandLineCase& c = GetParam();
    CCmdLine line;
    line.Parse(c.argv);
    EXPECT_EQ(line.m_DirectiveBits, c.bits);
    EXPECT_EQ(line.m_strFileName, c.fileName);
    EXPECT_EQ(line.m_nShellCommand, c.shell);
    EXPECT_EQ(line.m_KeptArgument, c.kept);
    // A flag that is missing from this list is not checked in any row, so a new switch needs an
    // entry here as well as its own row.
    const std::vector<int CCmdLine::*> all = {
        &CCmdLine::m_bHelp,           &CCmdLine::m_bIgnoreStartup,    &CCmdLine::m_bIgnoreWorkspace,
        &CCmdLine::m_bRemoveSecurity, &CCmdLine::m_bDisableBrowser,   &CCmdLine::m_bDisableViewer,
        &CCmdLine::m_bServiceInstall, &CCmdLine::m_bServiceUninstall, &CCmdLine::m_bServiceStartup,
        &CCmdLine::m_bFullSize,       &CCmdLine::m_bLargeIcons,       &CCmdLine::m_bLayout1,
        &CCmdLine::m_bLayout2,        &CCmdLine::m_bLayout3,          &CCmdLine::m_bDefaultToolbars};
    // The number in the failure message is the position in the list above, counted from 0: flag 9
    // is m_bFullSize.
    for (size_t i = 0; i < all.size(); ++i) {
        const bool expected = std::find(c.flags.begin(), c.flags.end(), all[i]) != c.flags.end();
        EXPECT_EQ(line.*all[i], expected ? 1 : 0) << "flag " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineTable,
    ::testing::Values(
        CommandLineCase{{}, 0, "", Shell::FileNew, "", {}},
        CommandLineCase{{"/help"}, kDirectiveHelp, "", Shell::FileNew, "", {&CCmdLine::m_bHelp}},
        CommandLineCase{{"-?"}, kDirectiveQuestion, "", Shell::FileNew, "", {&CCmdLine::m_bHelp}},
        CommandLineCase{{"-ignoreSTARTUP", "/Disablebrowser"},
                        kDirectiveIgnoreStartup | kDirectiveDisableBrowser,
                        "",
                        Shell::FileNew,
                        "",
                        {&CCmdLine::m_bIgnoreStartup, &CCmdLine::m_bDisableBrowser}},
        // A prefix of a name is not the name; unknown switches are ignored silently.
        CommandLineCase{{"-Ignore", "-Embedding", "-p"}, 0, "", Shell::FileNew, "", {}},
        CommandLineCase{{"/Layout1x", "-layout3", "-DefaultToolbars", "-FullSize", "-LargeIcons"},
                        0,
                        "",
                        Shell::FileNew,
                        "",
                        {&CCmdLine::m_bLayout1, &CCmdLine::m_bLayout3, &CCmdLine::m_bDefaultToolbars,
                         &CCmdLine::m_bFullSize, &CCmdLine::m_bLargeIcons}},
        // "Hxyz" matches H as well as nothing else; "ServiceInstall..." only itself.
        CommandLineCase{{"-ServiceInstall", "-ServiceUninstall"},
                        kDirectiveServiceInstall | kDirectiveServiceUninstall,
                        "",
                        Shell::FileNew,
                        "",
                        {&CCmdLine::m_bServiceInstall, &CCmdLine::m_bServiceUninstall}},
        // An absolute path is a document, never the switch H.
        CommandLineCase{{"/home/u/shop.zxp"}, 0, "/home/u/shop.zxp", Shell::FileOpen, "", {}},
        CommandLineCase{{"shop.zxp"}, 0, "shop.zxp", Shell::FileOpen, "", {}},
        // A "/" argument without a further "/" that matches no name is a path too.
        CommandLineCase{{"/shop.zxp"}, 0, "/shop.zxp", Shell::FileOpen, "", {}},
        // A switch after the document: the shell command stays File New (the workspace reopens).
        CommandLineCase{
            {"/home/u/shop.zxp", "/FullSize"}, 0, "/home/u/shop.zxp", Shell::FileNew, "", {&CCmdLine::m_bFullSize}},
        CommandLineCase{{"-ServiceStartup", "/srv/a.zxp"},
                        kDirectiveServiceStartup,
                        "",
                        Shell::FileNew,
                        "/srv/a.zxp",
                        {&CCmdLine::m_bServiceStartup}},
        CommandLineCase{{"-ServiceStartup", "a.zxp", "b.zxp"},
                        kDirectiveServiceStartup,
                        "a.zxp",
                        Shell::FileNew,
                        "b.zxp",
                        {&CCmdLine::m_bServiceStartup}}));

TEST(CommandLine, TraceAndLogBothSwitchTracingOnWithTheirDirectiveLine) {
    test_support::ScopedTempDir state;
    test_support::ScopedRegistryDir registry;
    // Declared after the temporary folder and therefore destroyed before it, so the variable stops
    // pointing there while the folder still exists.
    test_support::ScopedEnv stateHome("XDG_STATE_HOME", state.Path());
    for (const char* argument : {"-TRACE", "/logfile"}) {
        CCmdLine line;
        line.Parse({argument});
        EXPECT_EQ(line.m_DirectiveBits, kDirectiveTrace) << argument;
        // rfind with position 0 can match only at the start, which makes this a prefix test; the
        // location that follows differs from run to run.
        EXPECT_EQ(line.m_Directives.rfind("Trace enabled.\n     Location:  ", 0), 0u) << line.m_Directives;
        // Tracing outlives the CCmdLine object, so it is turned off before the next argument and
        // before later tests.
        VEXA_debug_settracemode(0);
    }
}

TEST(CommandLine, DirectivesListEachRecognisedSwitchInTableOrder) {
    CCmdLine line;
    line.Parse({"-Removesecurity", "-H", "-Disableviewer"});
    // A switch given as its short form H is listed with its meaning in brackets, and each entry
    // ends with a line break, the last one too.
    EXPECT_EQ(line.m_Directives, "Removesecurity enabled\nH (Help) enabled\nDisableviewer enabled\n");
}

TEST(CommandLine, SlashIsASwitchOnlyWithoutFurtherSlashAndAKnownName) {
    std::string name;
    // A dash makes any non-empty name a switch, so "-tmp" passes while "/tmp" fails for want of a
    // known name. "/h/x" begins with the known name H, yet its second slash makes it a path. A
    // lone "-" or "/" has no name and is refused.
    EXPECT_TRUE(CCmdLine::IsSwitch("/Trace", name));
    EXPECT_EQ(name, "Trace");
    EXPECT_FALSE(CCmdLine::IsSwitch("/h/x", name));
    EXPECT_FALSE(CCmdLine::IsSwitch("/tmp", name));
    EXPECT_TRUE(CCmdLine::IsSwitch("-tmp", name));
    EXPECT_FALSE(CCmdLine::IsSwitch("-", name));
    EXPECT_FALSE(CCmdLine::IsSwitch("/", name));
}

}  // namespace
