// Remote live folders end to end: the private command made by the engine's factory lists a
// remote folder and fetches a file through a real protocol chain (the test plug-in's folder
// device), on the folder's own request queue, and its record stores the protocol nodes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "celltree/folders/live_folder_node.h"
#include "celltree/node_class_registry.h"
#include "engine/command/folder_private_command.h"
#include "engine/engine_node_classes.h"
#include "protocol_chain_test_helpers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace engine_test;

namespace {

// Drives a remote live folder through a real plug-in whose device is a plain local directory, so a
// file put there is what the remote side lists or sends. The fixture loads the plug-ins first,
// because the folders built by MakeFolder carry a protocol node that refers to one of them. A test
// then connects the folder and lists or fetches through it, or stores and reloads its record
// without connecting.
constexpr PluginKind kRemote{"test_remote.so", 74, 5, "Test Remote Folder"};
constexpr uint32_t kWait = 30000;

class RemoteFolderTest : public ::testing::Test {
protected:
    // The order matters: global state is reset before anything is registered or loaded, and both
    // plug-in files are put in the folder before the library loads from it.
    void SetUp() override {
        ResetProcessState();
        RegisterEngineNodeClasses();
        theGlobal.InitPaths(folder_.Root() + "/Vexa");
        folder_.Add(kRemote.file);
        folder_.Add(kLoop.file);
        ASSERT_TRUE(theProtocolLibrary.LoadProtocolsFrom(folder_.Path()));
        ASSERT_TRUE(theGlobal.InitializeUnzip());
        mkdir(Device().c_str(), 0700);
    }
    void TearDown() override { ResetProcessState(); }

    std::string Device() const { return temp_.Join("device"); }
    void Put(const std::string& name, const std::string& data) {
        std::ofstream(Device() + "/" + name, std::ios::binary) << data;
    }
    // A remote live folder whose private command has one protocol of the given kind.
    std::unique_ptr<CLiveFolderNode> MakeFolder(const PluginKind& kind) {
        auto folder = std::make_unique<CLiveFolderNode>("/programs", "", "");
        folder->SetMode(kDynamicFolderRemote);
        std::vector<std::unique_ptr<CCellNodeBase>> protocols;
        // The settings text tells the plug-in which directory plays the device. The node is moved
        // into the folder's header below, so the folder returned owns the whole chain.
        protocols.push_back(MakeProtocolNode(kind, "dir=" + Device(), folder_.Slash() + kind.file));
        folder->RebuildHeader(std::move(protocols));
        return folder;
    }

    test_support::ScopedTempDir temp_;
    // Reads temp_ when it is built, so it must stay declared after it; it is also destroyed first,
    // before the directory it names.
    test_support::ScopedEnv tmpdir_{"TMPDIR", temp_.Path()};
    test_support::ScopedXdgFolders xdg_;  // the unzip folder lives in the runtime folder
    test_support::ScopedRegistryDir registry_;
    FakeUserInterface ui_;
    ScopedUserInterface scopedUi_{ui_};
    ProtocolsFolder folder_;
};

TEST_F(RemoteFolderTest, ListsTheRemoteFolderOnTheFoldersQueue) {
    Put("!base", "");  // the first line names the remote folder itself
    // The file's name is itself a listing line: fields separated by byte 1, the last being "-" for
    // a file or "d" for a folder. The literal is split after each \x01 because a hex escape takes
    // in all hex digits that follow; "\x012024" would be read as one number.
    Put("O1000.NC\x01"
        "2024-05-06\x01"
        "10:20\x01"
        "6\x01"
        "-",
        "");
    Put("SUB\x01\x01\x01\x01"
        "d",
        "");
    auto folder = MakeFolder(kRemote);
    ASSERT_NE(folder->GetPrivateCommand(), nullptr);
    ASSERT_TRUE(folder->Connect(nullptr));

    platform::Event done;
    // Written by the queued task and read by the test, hence atomic. The start value -1 differs
    // from the expected 0, so a task that never stored a result cannot pass.
    std::atomic<int> result{-1};
    ASSERT_TRUE(folder->QueueTask([&, listing = folder->GetListing()](const CCommandTaskCall& call) {
        // A call from the watchdog is not the listing run; returning here leaves the result and
        // the event to the real one.
        if (call.fromWatchdog)
            return;
        result = listing->RefreshListing(&call.stop, 1500);
        done.Set();
    }));
    ASSERT_EQ(done.Wait(kWait), platform::kWaitObject0);
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(folder->GetRemoteBaseFolder(), "!base");
    const DynamicFolderLists lists = folder->GetPublishedLists();
    EXPECT_EQ(lists.folders, std::vector<std::string>{"SUB"});
    EXPECT_EQ(lists.files, std::vector<std::string>{"O1000.NC"});
    EXPECT_EQ(lists.dates, std::vector<std::string>{"2024-05-06"});
    EXPECT_TRUE(folder->Disconnect(nullptr));
}

TEST_F(RemoteFolderTest, ALiveFileOfTheRemoteFolderFetchesItselfForTheViewer) {
    Put("O2000.NC", "G0 X2\n");
    auto folder = MakeFolder(kRemote);
    folder->SetPath("");
    ASSERT_TRUE(folder->Connect(nullptr));
    CLiveFileNode file(folder.get());
    std::string local;
    ASSERT_EQ(file.LoadToTempFile("O2000.NC", &local, nullptr), 0);
    std::ifstream in(local, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    // The 6 bytes put on the device arrive as 8: the fetched copy ends with an additional "\n\r".
    EXPECT_EQ(data.str(), "G0 X2\n\n\r");
    EXPECT_EQ(folder->DownloadFile(temp_.Join("copy.nc"), "O2000.NC", nullptr, 1024), 0);
}

TEST_F(RemoteFolderTest, AnotherProtocolTypeIsRefusedWithAMessage) {
    // Connecting succeeds even with the loopback protocol; the type is refused only when a listing
    // is asked for, with code 3 and a message naming the protocol.
    auto folder = MakeFolder(kLoop);
    ASSERT_TRUE(folder->Connect(nullptr));
    EXPECT_EQ(folder->RefreshListing(nullptr, 0), 3);
    EXPECT_EQ(ui_.Texts(), std::vector<std::string>{"Live folder wrong protocol Test Loopback!"});
}

TEST_F(RemoteFolderTest, TheRecordStoresThePrivateCommandsProtocolNodes) {
    auto folder = MakeFolder(kRemote);
    auto store = platform::Archive::ForStoring();
    folder->Serialize(store);
    const std::vector<uint8_t> bytes = store.TakeBuffer();

    // Loading needs the class registry to create the stored nodes, and SetUp has filled it. The
    // target starts as a default folder, so its mode and protocol node can only come from the
    // record.
    auto load = platform::Archive::ForLoading(bytes, CellNodeClassRegistry());
    CLiveFolderNode loaded;
    loaded.Serialize(load);
    EXPECT_TRUE(load.IsAtEnd());
    const std::vector<CCellNodeBase*> protocols = loaded.GetHeaderChildren();
    ASSERT_EQ(protocols.size(), 1u);
    auto* node = dynamic_cast<CProtocolNode*>(protocols[0]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetInfo().Signature[0], 74u);
    EXPECT_EQ(loaded.GetMode(), kDynamicFolderRemote);

    // Storing the loaded folder again catches a value that was written but not restored, since the
    // bytes would then differ.
    auto again = platform::Archive::ForStoring();
    loaded.Serialize(again);
    EXPECT_EQ(again.TakeBuffer(), bytes) << "stored again byte for byte";
}

}  // namespace
