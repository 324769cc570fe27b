#include <gtest/gtest.h>
#include <signal.h>

#include "platform/process_spawn.h"
#include "platform/result_codes.h"
#include "platform/shared_library.h"
#include "support/temp_dir.h"

namespace {

TEST(SharedLibrary, MissingFileGivesTheLoaderText) {
    platform::SharedLibrary library;
    EXPECT_EQ(library.Open("/no/such/folder/libmissing.so"), platform::kErrorModNotFound);
    EXPECT_FALSE(library.IsOpen());
    EXPECT_NE(library.ErrorText().find("libmissing.so"), std::string::npos) << library.ErrorText();
    EXPECT_EQ(library.Symbol("anything"), nullptr);
}

TEST(SharedLibrary, NotALibraryIsRefused) {
    test_support::ScopedTempDir folder;
    const std::string fake = folder.Join("fake.so");
    FILE* file = fopen(fake.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("not an ELF file", file);
    fclose(file);
    platform::SharedLibrary library;
    EXPECT_EQ(library.Open(fake), platform::kErrorModNotFound);
    EXPECT_FALSE(library.ErrorText().empty());
}

TEST(SharedLibrary, FindsSymbolsOfALoadedLibrary) {
    platform::SharedLibrary library;
    ASSERT_EQ(library.Open("libm.so.6"), platform::kErrorSuccess) << library.ErrorText();
    using CosFunction = double (*)(double);
    auto cosine = library.FunctionPointer<CosFunction>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(library.Symbol("no_such_symbol_here"), nullptr);
    EXPECT_NE(library.ErrorText().find("no_such_symbol_here"), std::string::npos);
    platform::SharedLibrary moved = std::move(library);
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_FALSE(library.IsOpen());  // NOLINT(bugprone-use-after-move): moved-from is empty
}

TEST(ProcessSpawn, MissingProgramIsReportedClearly) {
    platform::ChildProcess child;
    std::string error;
    EXPECT_EQ(child.Spawn({"/no/such/program", {}, std::nullopt, false}, &error), platform::kErrorFileNotFound);
    EXPECT_FALSE(child.IsValid());
    EXPECT_NE(error.find("/no/such/program"), std::string::npos) << error;
    EXPECT_EQ(child.Spawn({"no-such-program-anywhere", {}, std::nullopt, true}, &error), platform::kErrorFileNotFound);
    EXPECT_EQ(child.Spawn({"", {}, std::nullopt, false}, &error), platform::kErrorInvalidParameter);
}

TEST(ProcessSpawn, ExitStatusesComeBack) {
    const struct {
        const char* program;
        int code;
    } cases[] = {{"/bin/true", 0}, {"/bin/false", 1}};
    for (const auto& entry : cases) {
        platform::ChildProcess child;
        ASSERT_EQ(child.Spawn({entry.program, {}, std::nullopt, false}), platform::kErrorSuccess) << entry.program;
        platform::ProcessExit exit;
        ASSERT_EQ(child.Wait(platform::kInfinite, &exit), platform::kErrorSuccess);
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.code, entry.code) << entry.program;
        EXPECT_FALSE(child.IsRunning());
    }
}

TEST(ProcessSpawn, ArgumentsReachTheProgramUnchangedAndNoShellIsInvolved) {
    test_support::ScopedTempDir folder;
    // Words a shell would split, expand or run are one plain file name here.
    const std::string marker = folder.Join("marker; touch injected $(touch injected) *");
    platform::ChildProcess child;
    ASSERT_EQ(child.Spawn({"/usr/bin/touch", {marker}, std::nullopt, false}), platform::kErrorSuccess);
    ASSERT_EQ(child.Wait(platform::kInfinite), platform::kErrorSuccess);
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);
    EXPECT_NE(access("injected", F_OK), 0);
    EXPECT_NE(access(folder.Join("injected").c_str(), F_OK), 0);
}

TEST(ProcessSpawn, EnvironmentIsReplacedWhenGiven) {
    platform::ChildProcess child;
    ASSERT_EQ(child.Spawn({"/bin/sh",
                           {"-c", "test \"$ONLY\" = yes && test -z \"$HOME\""},
                           std::vector<std::string>{"ONLY=yes"},
                           false}),
              platform::kErrorSuccess);
    platform::ProcessExit exit;
    ASSERT_EQ(child.Wait(platform::kInfinite, &exit), platform::kErrorSuccess);
    EXPECT_EQ(exit.code, 0);
}

TEST(ProcessSpawn, WaitTimesOutAndKillEndsTheProcess) {
    platform::ChildProcess child;
    ASSERT_EQ(child.Spawn({"/bin/sleep", {"30"}, std::nullopt, false}), platform::kErrorSuccess);
    EXPECT_TRUE(child.IsRunning());
    EXPECT_EQ(child.Wait(20), platform::kErrorWaitTimeout);
    EXPECT_EQ(child.Kill(), platform::kErrorSuccess);
    platform::ProcessExit exit;
    ASSERT_EQ(child.Wait(platform::kInfinite, &exit), platform::kErrorSuccess);
    EXPECT_TRUE(exit.signalled);
    EXPECT_EQ(exit.signal, SIGKILL);
    EXPECT_EQ(child.Kill(), platform::kErrorSuccess);  // already reaped: nothing is signalled
}

}  // namespace
