// What a registry file costs as a whole: the memory a large one holds once read, and a file too
// large to read at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
