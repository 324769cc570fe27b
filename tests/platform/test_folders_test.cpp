// The names the tests' own folders get: in the folder the litter check watches, while a run of
// scripts/test is under way, they carry the run folder's name (tests/support/litter).
#include "tools/test_process/test_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using test_support::ScopedEnv;
using test_support::TestFolderPrefix;

// Each row sets the run folder and the watched folder, then asks for the prefix used under a base.
// With no watched folder given, /tmp plays that part. The base must be the watched folder itself:
// /tmp/vexa-run-Ab12Cd/tmp lies below it and gets the plain prefix. The third row shows that
// trailing slashes make no difference, the last that a relative run folder gives no name.
TEST(TestFolderNames, OnlyFoldersInTheWatchedFolderOfARunCarryTheRunsName) {
    const struct {
        std::optional<std::string> run;
        std::optional<std::string> shared;
        std::string base;
        std::string prefix;
    } cases[] = {
        {std::nullopt, std::nullopt, "/tmp", "vexa-"},
        {"/tmp/vexa-run-Ab12Cd", std::nullopt, "/tmp", "vexa-run-Ab12Cd-"},
        {"/tmp/vexa-run-Ab12Cd/", std::nullopt, "/tmp/", "vexa-run-Ab12Cd-"},
        {"/tmp/vexa-run-Ab12Cd", std::nullopt, "/tmp/vexa-run-Ab12Cd/tmp", "vexa-"},
        {"/tmp/vexa-run-Ab12Cd", std::nullopt, "/var/tmp", "vexa-"},
        {"/home/u/tmp/vexa-run-Ab12Cd", "/scratch", "/scratch", "vexa-run-Ab12Cd-"},
        {"/home/u/tmp/vexa-run-Ab12Cd", "/scratch", "/tmp", "vexa-"},
        {"relative/vexa-run-Ab12Cd", std::nullopt, "/tmp", "vexa-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run.value_or("(no run)") + " " + c.shared.value_or("(/tmp)") + " " + c.base);
        ScopedEnv run("VEXA_TEST_RUN_DIR", c.run);
        ScopedEnv shared("VEXA_LITTER_SHARED", c.shared);
        EXPECT_EQ(TestFolderPrefix(c.base), c.prefix);
    }
}

TEST(TestFolderNames, ATemporaryFolderInTheWatchedFolderIsNamedForTheRun) {
    // Made before the variables are set, and destroyed after the folder made inside it.
    test_support::ScopedTempDir shared;
    ScopedEnv watched("VEXA_LITTER_SHARED", shared.Path());
    ScopedEnv run("VEXA_TEST_RUN_DIR", std::string("/tmp/vexa-run-Ab12Cd"));
    test_support::ScopedTempDir made(shared.Path());
    const std::string name = made.Path().substr(made.Path().rfind('/') + 1);
    // rfind with position 0 can match only at the start, so this is a prefix test; what follows
    // "-test-" is left open.
    EXPECT_EQ(name.rfind("vexa-run-Ab12Cd-test-", 0), 0u) << name;
}

}  // namespace
