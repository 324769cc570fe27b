/*
 * Checks how a command lists and fetches files from a remote device, with a temporary "device"
 * folder standing in for that device. A test adds one kLoop protocol node pointed at the folder,
 * puts files there, then calls ReadRemoteDirectory or ReadRemoteFile on the shared command_.
 * Results are judged by the return code, the bytes that reach the "local" folder, and the names
 * left in it. Several tests also require a chain count of zero afterwards, so a call must take
 * down the chain it built.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>

#include "platform/event.h"
#include "protocol_chain_test_helpers.h"
#include "support/temp_dir.h"

using namespace engine_test;

namespace {

class RemoteTransferTest : public ChainTest {
protected:
    void SetUp() override {
        ChainTest::SetUp();
        mkdir(Device().c_str(), 0700);
        mkdir(Local().c_str(), 0700);
    }
    std::string Device() const { return temp.Join("device"); }
    std::string Local() const { return temp.Join("local"); }
    // The node holds only the folder's path, so files may be put on the device before or after
    // this call. A test that skips it has a command with no protocol.
    void UseDevice() { command_->AddTail(MakeProtocolNode(kLoop, "dir=" + Device())); }
    void PutOnDevice(const std::string& name, const std::string& data) {
        // The unnamed stream is closed at the end of this statement, so the data is in the file
        // before the caller fetches it.
        std::ofstream(Device() + "/" + name, std::ios::binary) << data;
    }
    // A file that can't be opened reads as an empty string, so compare with non-empty text to
    // prove that it exists.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static bool Exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    // Whatever is in the local folder besides the expected file (temporaries must be gone).
    std::vector<std::string> LocalEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Local()))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order; sorting lets tests compare with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    test_support::ScopedTempDir temp;
};

}  // namespace

TEST_F(RemoteTransferTest, ListsTheRemoteFolderAndLeavesNoChainBehind) {
    UseDevice();
    PutOnDevice("A.NC", "a");
    PutOnDevice("B.NC", "b");
    PutOnDevice("C.NC", "c");
    // The entry already in the list shows that names are appended and the caller's own are kept.
    std::list<std::string> names{"kept"};
    EXPECT_EQ(command_->ReadRemoteDirectory(names, "/programs", nullptr), 0);
    EXPECT_EQ(names, (std::list<std::string>{"kept", "A.NC", "B.NC", "C.NC"}));
    EXPECT_EQ(command_->GetChainCount(), 0u);

    std::list<std::string> none;
    std::filesystem::remove_all(Device());
    mkdir(Device().c_str(), 0700);
    EXPECT_EQ(command_->ReadRemoteDirectory(none, "/programs", nullptr), 0);
    EXPECT_TRUE(none.empty());
}

TEST_F(RemoteTransferTest, FetchesAFileAndCutsOneBeyondTheLimit) {
    UseDevice();
    PutOnDevice("O1.NC", "G0 X1\n");
    EXPECT_EQ(command_->ReadRemoteFile(Local() + "/copy1.nc", "O1.NC", nullptr, 10240), 0);
    // The copy isn't byte for byte: "\n\r" is added after the file's own last newline.
    EXPECT_EQ(Read(Local() + "/copy1.nc"), "G0 X1\n\n\r");

    const std::string big(15000, 'x');
    PutOnDevice("BIG.NC", big);
    EXPECT_EQ(command_->ReadRemoteFile(Local() + "/copy2.nc", "BIG.NC", nullptr, 10240), 0);
    // Of 15000 bytes the first 10240 are kept and 4760 dropped; the notice follows the cut, and
    // the call still returns 0.
    EXPECT_EQ(Read(Local() + "/copy2.nc"), std::string(10240, 'x') + "\n\r... file length > 10K\n\r");
    EXPECT_EQ(LocalEntries(), (std::vector<std::string>{"copy1.nc", "copy2.nc"}));
    EXPECT_EQ(command_->GetChainCount(), 0u);
}

TEST_F(RemoteTransferTest, CancelledOrFailedFetchLeavesNoFile) {
    UseDevice();
    PutOnDevice("O1.NC", std::string(5000, 'y'));
    // Already set when the fetch starts, and manual reset, so it stays set however often it is
    // checked.
    platform::Event cancel(platform::EventReset::Manual, true);
    EXPECT_EQ(command_->ReadRemoteFile(Local() + "/copy.nc", "O1.NC", &cancel, 10240), PROTRESULT_CANCELLED);
    EXPECT_TRUE(LocalEntries().empty());
    EXPECT_EQ(command_->GetChainCount(), 0u);

    // A local folder that does not exist: an error, never a success without a file.
    EXPECT_NE(command_->ReadRemoteFile(temp.Join("missing/copy.nc"), "O1.NC", nullptr, 10240), 0);
    EXPECT_FALSE(Exists(temp.Join("missing/copy.nc")));
}

TEST_F(RemoteTransferTest, WithoutAChainOrANameNothingIsAsked) {
    std::list<std::string> names;
    EXPECT_EQ(command_->ReadRemoteDirectory(names, "/x", nullptr), 1);
    EXPECT_EQ(command_->ReadRemoteFile(Local() + "/c.nc", "O1.NC", nullptr, 10240), 2);
    // With a protocol in place, the two calls below can fail only for their empty name.
    UseDevice();
    EXPECT_EQ(command_->ReadRemoteFile(Local() + "/c.nc", "", nullptr, 10240), 2);
    EXPECT_EQ(command_->ReadRemoteFile("", "O1.NC", nullptr, 10240), 2);
    EXPECT_TRUE(LocalEntries().empty());
}

// The fetched copy is reached the way every written file is: through the user's own link on the
// way, never through another user's, and readable by the user alone.
TEST_F(RemoteTransferTest, AFetchedCopyIsWrittenOnlyThroughLinksOfTheUsersOwn) {
    UseDevice();
    PutOnDevice("O1.NC", "G0 X1\n");
    struct Case {
        const char* what;
        bool anotherUsersLink;
    };
    for (const Case& c : {Case{"own link", false}, Case{"link of another user", true}}) {
        SCOPED_TRACE(c.what);
        if (c.anotherUsersLink && geteuid() != 0)
            continue;  // only root can make a link owned by another user
        const std::string link = temp.Join(c.anotherUsersLink ? "theirs" : "mine");
        ASSERT_EQ(symlink(Local().c_str(), link.c_str()), 0);
        if (c.anotherUsersLink) {
            // lchown changes the link itself; chown would follow it and give away the local
            // folder.
            ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
        }
        const int result = command_->ReadRemoteFile(link + "/copy.nc", "O1.NC", nullptr, 10240);
        if (c.anotherUsersLink) {
            EXPECT_NE(result, 0);
            EXPECT_TRUE(LocalEntries().empty());
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(LocalEntries(), std::vector<std::string>{"copy.nc"});
        struct stat info {};
        ASSERT_EQ(stat((Local() + "/copy.nc").c_str(), &info), 0);
        // The mask drops the file type bits but keeps set-id and sticky bits, so any extra bit
        // fails the check.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        // The next case expects an empty folder, so this copy must go first.
        std::filesystem::remove(Local() + "/copy.nc");
    }
}
