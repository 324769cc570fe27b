// The window program takes the user's locale at its start, before any window.

#include <chrono>
#include <string>

#include "gui_test_support.h"
#include "platform/runtime_dir.h"
#include "private_vexa.h"
#include "spawned_process.h"
#include "support/file_contents.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "support/user_locales.h"

namespace {

// The program started under a British locale names it in its trace as the one its shown dates
// take, with numbers and character classes kept in C's form.
TEST(UserLocaleStart, TheProgramTakesTheUsersLocaleBeforeItsWindows) {
    test_support::ScopedTempDir folder;
    test_support::ScopedXdgFolders xdg;
    test_support::ScopedRegistryDir registry;
    test_support::UserLocale locale("en_GB.UTF-8");  // LOCPATH and LC_ALL for the program too
    ASSERT_TRUE(locale.Ok()) << locale.Error();
    const std::string program = CopyVexaInto(folder);
    const std::string errors = folder.Join("stderr.txt");
    const std::string trace = platform::StateFolder() + "/DNC_TRACE.TXT";

    SpawnedProcess vexa({program, "-trace"}, errors, SpawnedProcess::Into::kErrors);
    ASSERT_TRUE(vexa.Started());

    const auto localeLine = [&] {
        const std::string text = test_support::ReadFile(trace);
        const size_t at = text.find("Locale: ");
        const size_t end = at == std::string::npos ? at : text.find('\n', at);
        return end == std::string::npos ? std::string() : text.substr(at, end - at);
    };
    ASSERT_TRUE(test_support::PollUntil([&] { return !localeLine().empty(); }, std::chrono::seconds(60)))
        << test_support::ReadFile(errors);
    const std::string line = localeLine();
    EXPECT_NE(line.find("LC_TIME=en_GB.UTF-8"), std::string::npos) << line;
    EXPECT_NE(line.find("LC_NUMERIC=C;"), std::string::npos) << line;
    EXPECT_NE(line.find("LC_CTYPE=C.UTF-8"), std::string::npos) << line;
}

}  // namespace
