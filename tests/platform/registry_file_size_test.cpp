// What a registry file costs as a whole: the memory a large one holds once read, and a file too
// large to read at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "platform/registry_file_format.h"
#include "platform/registry_store.h"
#include "platform/result_codes.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

using platform::RegistryRoot;
using platform::RegistryValue;

size_t RegistryHeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Keys as deep and with names as long as the limits allow, each with a few short values: a key
// that held its whole path at every level, or a value line that held its key's path, would hold
// hundreds of times the file.
TEST(RegistryFileMemory, ADeepFileIsHeldInMemoryLinearInItsSize) {
    const std::string level(platform::kRegistryMaxKeyNameLength, 'n');
    std::string text = "REGEDIT4\n";
    for (int key = 0; key < 4; ++key) {
        text += "[HKEY_CURRENT_USER\\k" + std::to_string(key);
        for (size_t depth = 1; depth < platform::kRegistryMaxKeyDepth; ++depth)
            text += "\\" + level;
        text += "]\n";
        for (int value = 0; value < 64; ++value)
            text += "\"v" + std::to_string(value) + "\"=\"x\"\n";
    }
    const size_t before = RegistryHeapInUse();
    const platform::ParsedRegistryText parsed = platform::ParseRegistryFile(text, RegistryRoot::CurrentUser, nullptr);
    const size_t held = RegistryHeapInUse() - before;
    ASSERT_EQ(parsed.tree.KeyCount(), 1u + 4u * platform::kRegistryMaxKeyDepth);
    EXPECT_EQ(parsed.layout.Text(), text);
    // The layout keeps the file's text once, the tree each level's name once.
    EXPECT_LE(held, 4 * text.size()) << "file " << text.size() << " bytes";
}

// Runs of blank lines and comments, a million of them, are held as one line of the layout each, so
// every write copies a few lines, not a million; the file's text is kept byte for byte, also
// through a change.
TEST(RegistryFileMemory, RunsOfBlankLinesAreOneLineOfTheLayout) {
    const std::string blanks(1000000, '\n');
    const std::string text = "REGEDIT4\n" + blanks + "[HKEY_CURRENT_USER\\Software]\n\"a\"=\"1\"\n" + blanks +
                             "; a note\n\n[HKEY_CURRENT_USER\\Other]\n\"b\"=\"2\"\n" + blanks;
    const platform::ParsedRegistryText parsed = platform::ParseRegistryFile(text, RegistryRoot::CurrentUser, nullptr);
    EXPECT_EQ(parsed.layout.lines.size(), 7u);
    EXPECT_EQ(parsed.layout.Text(), text);

    platform::RegistryTree changed = parsed.tree;
    ASSERT_TRUE(changed.SetValue("Software", "a", RegistryValue::String("3")));
    const platform::RegistryTextLayout next =
        platform::UpdateRegistryLayout(parsed.layout, changed, RegistryRoot::CurrentUser);
    EXPECT_EQ(next.lines.size(), 7u);
    std::string expected = text;
    expected.replace(expected.find("\"a\"=\"1\""), 7, "\"a\"=\"3\"");
    EXPECT_EQ(next.Text(), expected);
}

class RegistryFileSizeTest : public ::testing::Test {
protected:
    std::string CurrentUserFile() const { return folder_.Join("HKCU.reg"); }

    test_support::ScopedTempDir folder_;
};

// A file over the limit (here a settings file grown by a byte past it, mostly a hole) reads as
// empty, is named as refused, and a session's writes leave it byte for byte as it was.
TEST_F(RegistryFileSizeTest, AFileOverTheLimitIsRefusedAndNeverWritten) {
    const std::string start =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Zorvanta\\DNC]\n\"Font Size\"=\"12\"\n; the rest is a hole\n";
    test_support::WriteFile(CurrentUserFile(), start);
    ASSERT_EQ(::truncate(CurrentUserFile().c_str(), static_cast<off_t>(platform::kRegistryMaxFileSize + 1)), 0);
    const std::string original = test_support::ReadFile(CurrentUserFile());
    ASSERT_EQ(original.size(), platform::kRegistryMaxFileSize + 1);

    auto store = platform::MakeFileRegistryStore({CurrentUserFile(), folder_.Join("HKLM.reg")});
    RegistryValue value;
    EXPECT_EQ(store->ReadValue(RegistryRoot::CurrentUser, "Software\\Zorvanta\\DNC", "Font Size", value),
              platform::kErrorFileNotFound);
    EXPECT_EQ(store->RefusedLargeFile(RegistryRoot::CurrentUser), CurrentUserFile());
    EXPECT_EQ(store->RefusedLargeFile(RegistryRoot::LocalMachine), "");

    // What a session saves: a key, a value, a batch at the close.
    EXPECT_NE(store->CreateKey(RegistryRoot::CurrentUser, "Software\\Zorvanta\\DNC\\Workspace"),
              platform::kErrorSuccess);
    EXPECT_NE(store->WriteValue(RegistryRoot::CurrentUser, "Software\\Zorvanta\\DNC", "Font Size",
                                RegistryValue::String("14")),
              platform::kErrorSuccess);
    platform::RegistryWriteBatch batch(RegistryRoot::CurrentUser, store);
    batch.CreateKey("Software\\Zorvanta\\DNC\\Recent File List");
    batch.WriteValue("Software\\Zorvanta\\DNC\\Recent File List", "File1", RegistryValue::String("/data/a.zxp"));
    EXPECT_NE(batch.Commit(), platform::kErrorSuccess);
    EXPECT_TRUE(test_support::ReadFile(CurrentUserFile()) == original) << "the refused file was written over";

    // Cut back under the limit by the user, it is read again.
    ASSERT_EQ(::truncate(CurrentUserFile().c_str(), static_cast<off_t>(start.size())), 0);
    EXPECT_EQ(store->ReadValue(RegistryRoot::CurrentUser, "Software\\Zorvanta\\DNC", "Font Size", value),
              platform::kErrorSuccess);
    EXPECT_EQ(store->RefusedLargeFile(RegistryRoot::CurrentUser), "");
}

// Problems the store shows the user, collected while a test runs.
class ShownRegistryProblems {
public:
    ShownRegistryProblems() : previous_(platform::SetRegistryProblemHandler(&Collect)) { Lines().clear(); }
    ~ShownRegistryProblems() { platform::SetRegistryProblemHandler(previous_); }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }

private:
    static void Collect(const std::string& text) { Lines().push_back(text); }
    platform::RegistryProblemHandler previous_;
};

// A settings file at the limit (its padding one long comment line) with what a close saves: the
// options, and the open documents' keys deleted and written again.
std::string SettingsFileOfSize(size_t size) {
    const std::string keys =
        "\n[HKEY_CURRENT_USER\\Software\\Zorvanta\\DNC\\Workspace\\Options]\n\"Layout\"=dword:00000001\n"
        "\n[HKEY_CURRENT_USER\\Software\\Zorvanta\\DNC\\Workspace\\Documents\\Document1]\n"
        "\"PathName\"=\"/data/a.zxp\"\n";
    const std::string head = "REGEDIT4\n; ";
    return head + std::string(size - head.size() - keys.size() - 1, 'p') + "\n" + keys;
}

uint32_t SaveAsAtClose(platform::RegistryStore& store, const std::string& document) {
    const std::string documents = "Software\\Zorvanta\\DNC\\Workspace\\Documents";
    std::vector<std::string> old;
    store.EnumerateSubKeys(RegistryRoot::CurrentUser, documents, old);
    platform::RegistryWriteBatch batch(
        RegistryRoot::CurrentUser, std::shared_ptr<platform::RegistryStore>(&store, [](platform::RegistryStore*) {}));
    batch.CreateKey("Software\\Zorvanta\\DNC\\Workspace\\Options");
    batch.WriteValue("Software\\Zorvanta\\DNC\\Workspace\\Options", "Layout", RegistryValue::Dword(1));
    for (const std::string& name : old)
        batch.DeleteKey(documents + "\\" + name);
    batch.CreateKey(documents + "\\Document1");
    batch.WriteValue(documents + "\\Document1", "PathName", RegistryValue::String(document));
    return batch.Commit();
}

// A file exactly at the limit is read after starts and closes, and closing does not grow it: a key
// deleted and written again leaves no empty line behind. Each close that grew the file would show
// by the second start; a third shows that the first close's file is the one every later close
// writes.
TEST_F(RegistryFileSizeTest, AFileAtTheLimitSurvivesRepeatedStartsAndCloses) {
    const std::string start = SettingsFileOfSize(platform::kRegistryMaxFileSize);
    ASSERT_EQ(start.size(), platform::kRegistryMaxFileSize);
    test_support::WriteFile(CurrentUserFile(), start);
    std::string afterFirstClose;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("start " + std::to_string(run + 1));
        auto store = platform::MakeFileRegistryStore({CurrentUserFile(), folder_.Join("HKLM.reg")});
        RegistryValue value;
        ASSERT_EQ(store->ReadValue(RegistryRoot::CurrentUser,
                                   "Software\\Zorvanta\\DNC\\Workspace\\Documents\\Document1", "PathName", value),
                  platform::kErrorSuccess);
        ASSERT_EQ(SaveAsAtClose(*store, "/data/a.zxp"), platform::kErrorSuccess);
        struct stat info {};
        ASSERT_EQ(stat(CurrentUserFile().c_str(), &info), 0);
        ASSERT_EQ(static_cast<size_t>(info.st_size), start.size());
        if (run == 0)
            afterFirstClose = test_support::ReadFile(CurrentUserFile());
    }
    EXPECT_TRUE(test_support::ReadFile(CurrentUserFile()) == afterFirstClose) << "closes with nothing new changed it";
}

// A change that would take the file past the limit is refused with the file named once, and the
// file and the values read stay as they were; a change that fits is still made.
TEST_F(RegistryFileSizeTest, AChangeThatWouldCrossTheLimitIsRefusedAndTheFileKept) {
    ShownRegistryProblems shown;
    const std::string start = SettingsFileOfSize(platform::kRegistryMaxFileSize - 8);
    test_support::WriteFile(CurrentUserFile(), start);
    auto store = platform::MakeFileRegistryStore({CurrentUserFile(), folder_.Join("HKLM.reg")});
    const std::string key = "Software\\Zorvanta\\DNC\\Workspace\\Documents\\Document1";
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(SaveAsAtClose(*store, "/data/a much longer path.zxp"), platform::kErrorFileTooLarge);
        EXPECT_EQ(store->WriteValue(RegistryRoot::CurrentUser, key, "Another", RegistryValue::String("value")),
                  platform::kErrorFileTooLarge);
        EXPECT_TRUE(test_support::ReadFile(CurrentUserFile()) == start) << "the file was changed";
        RegistryValue value;
        ASSERT_EQ(store->ReadValue(RegistryRoot::CurrentUser, key, "PathName", value), platform::kErrorSuccess);
        EXPECT_EQ(value.AsString(), "/data/a.zxp");
        EXPECT_EQ(store->ReadValue(RegistryRoot::CurrentUser, key, "Another", value), platform::kErrorFileNotFound);
    }
    ASSERT_EQ(shown.Lines().size(), 1u) << "the refusal is shown once";
    EXPECT_NE(shown.Lines()[0].find(CurrentUserFile()), std::string::npos) << shown.Lines()[0];
    EXPECT_EQ(store->RefusedLargeFile(RegistryRoot::CurrentUser), "");

    EXPECT_EQ(SaveAsAtClose(*store, "/data/b.zxp"), platform::kErrorSuccess);
    EXPECT_EQ(test_support::ReadFile(CurrentUserFile()).size(), start.size());
}

}  // namespace
