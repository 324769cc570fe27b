// The small tools' one argument rule: --help answers with the usage, an unknown option is refused,
// and neither becomes the name of a file the tool writes.
#include "tools/tool_arguments.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

TEST(ToolArguments, HelpAnswersWithTheUsageAndAnUnknownOptionIsRefused) {
    const char usage[] = "usage: tool FILE\n";
    // `ends` stands for Operands giving back no list, which tells the tool to stop with
    // `exitCode`; the operands are compared only in the other case.
    struct Case {
        std::vector<std::string> args;
        bool ends;
        int exitCode;
        std::vector<std::string> operands;
        const char* out;
        const char* err;
    };
    // The first argument is the program itself, not an operand; messages name it by its last path
    // part, so /bin/tool becomes tool. A lone - counts as an operand, and after -- everything
    // does, even --help.
    const Case cases[] = {
        {{"/bin/tool", "--help"}, true, 0, {}, "usage: tool FILE\n", ""},
        {{"tool", "a.zxp", "-h"}, true, 0, {}, "usage: tool FILE\n", ""},
        {{"/bin/tool", "--bogus", "a.zxp"}, true, 2, {}, "", "tool: unknown option --bogus\nusage: tool FILE\n"},
        {{"tool", "a.zxp", "-"}, false, 0, {"a.zxp", "-"}, "", ""},
        {{"tool", "--", "--help", "-x"}, false, 0, {"--help", "-x"}, "", ""},
        {{"tool"}, false, 0, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // Neither 0 nor 2, so an exit code that was left unset fails the check.
        int exitCode = -1;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::optional<std::vector<std::string>> operands = tool_arguments::Operands(c.args, usage, exitCode);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!operands, c.ends);
        if (c.ends)
            EXPECT_EQ(exitCode, c.exitCode);
        else
            EXPECT_EQ(*operands, c.operands);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
}

// The sample writer asked for its usage (or given an option it does not know) writes nothing.
TEST(ToolArguments, TheSampleWriterWritesNoDocumentNamedAfterAnOption) {
    test_support::ScopedTempDir folder;
    struct Case {
        const char* option;
        int status;
        const char* out;
    };
    for (const Case& c : {Case{"--help", 0, "usage: make_workshop_sample"}, Case{"--bogus", 2, ""}}) {
        SCOPED_TRACE(c.option);
        // Runs the tool inside the empty folder, so a document named after the option would land
        // there and be seen.
        const std::string command = "cd '" + folder.Path() + "' && '" VEXA_WORKSHOP_SAMPLE_TOOL "' " + c.option +
                                    " >'" + folder.Join("out.txt") + "' 2>'" + folder.Join("err.txt") + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        // A search pinned to position 0 is a starts-with test; the rest of the usage is left open.
        EXPECT_EQ(test_support::ReadFile(folder.Join("out.txt")).rfind(c.out, 0), 0u);
        EXPECT_FALSE(std::filesystem::exists(folder.Join(c.option)));
        // The shell's redirections made these two files; with them gone, the folder must be as
        // empty as before the run.
        std::filesystem::remove(folder.Join("out.txt"));
        std::filesystem::remove(folder.Join("err.txt"));
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    }
}

}  // namespace
