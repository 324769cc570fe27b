// Dynamic folders: listing lines, filters, remote refresh rules, downloads, the record of every
// version (with the private command block of remote folders), connection hand-over, and
// refreshes that remove children while a view holds one.

#include <gtest/gtest.h>

#include "celltree/folders/dynamic_folder_node.h"
#include "celltree/folders/live_folder_node.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree_test_helpers.h"
#include "folder_test_helpers.h"
#include "platform/archive.h"
#include "security/security_items.h"
#include "support/temp_dir.h"

using namespace celltree_test;

namespace {

using celltree_test::Store;

// Adds scripted remote folders to the cell tree fixture, so that listings, downloads and
// connections run without a network.
class DynamicFolderTest : public CellTreeTest {
protected:
    // A connected remote folder whose private command is a scripted fake.
    std::shared_ptr<FakeFolderCommand> Remote(CDynamicFolderNode& folder, uint32_t type = 74) {
        // The default type 74 is one that the folder accepts for listing;
        // StopWrongProtocolAndLocalFolders passes 12 to get a refusal.
        auto command = std::make_shared<FakeFolderCommand>();
        command->AddProtocol("FTP Client");
        command->type = type;
        folder.SetMode(kDynamicFolderRemote);
        // Folder and test share this one object: the test scripts its lines and result, and reads
        // its counters afterwards.
        folder.SetPrivateCommand(command);
        // Sets the mark only. It builds nothing and starts no worker, unlike Connect.
        folder.SetConnected(true);
        return command;
    }
    // Needed when a remote record is loaded, because the folder then has its private command made
    // for it, here as a FakeFolderCommand.
    ScopedFakeCommandFactory factory;
};

// Reads one record directly into a node of the given type, without a root or a document around it.
// The type must be the one that wrote the bytes, as no class name precedes them.
template <class Node>
std::unique_ptr<Node> LoadInto(const std::vector<uint8_t>& bytes) {
    auto ar = platform::Archive::ForLoading(bytes, CellNodeClassRegistry());
    CellNodeLoadConstruction loading;
    auto node = std::make_unique<Node>();
    node->Serialize(ar);
    // Catches a reader that stops early, for instance before the child count, which would shift
    // all that follows in a real document.
    EXPECT_TRUE(ar.IsAtEnd());
    return node;
}

TEST_F(DynamicFolderTest, DirectoryLinesOfBothStyles) {
    // With both names null the line must add nothing. Date, time and size are compared only for
    // files, since folders leave those lists alone.
    struct Case {
        const char* line;
        const char* folder;  // expected folder name, or null
        const char* file;    // expected file name, or null
        const char* date;
        const char* time;
        const char* size;
    } cases[] = {
        {"01-02-24  10:15AM       <DIR>          PROGS", "PROGS", nullptr, "", "", ""},
        {"01-02-24  10:15AM             1234 O1000.NC", nullptr, "O1000.NC", "01-02-24", "10:15AM", "1234"},
        {"drwxr-xr-x 2 cnc cnc 4096 Jan 12 10:15 Old Programs", "Old Programs", nullptr, "", "", ""},
        {"-rw-r--r-- 1 cnc cnc 512 Jan 12 10:15 O1000.NC", nullptr, "O1000.NC", "Jan 12", "10:15", "512"},
        {"-rw-r--r-- 1 cnc cnc 512 Jan 12 2023 O2000.NC", nullptr, "O2000.NC", "Jan 12 2023", "", "512"},
        {"drwxr-xr-x 2 cnc cnc 4096 Jan 12 10:15 .", nullptr, nullptr, "", "", ""},
        {"drwxr-xr-x 2 cnc cnc 4096 Jan 12 10:15 ..", nullptr, nullptr, "", "", ""},
        {"  \t-rw-r--r-- 1 cnc cnc 7 Feb  3 09:00 a b  \r", nullptr, "a b", "Feb 3", "09:00", "7"},
        {"total 12", nullptr, nullptr, "", "", ""},
        {" \r", nullptr, nullptr, "", "", ""},
    };
    // In the long Unix style the name is all that follows the date, so "Old Programs" keeps its
    // blank. When a year stands in place of the time, "Jan 12 2023" becomes the date and the time
    // stays empty. Runs of blanks shrink, so "Feb  3" is kept as "Feb 3".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new listing for each case, because lines add to the working lists and earlier entries
        // would show up in later cases.
        CDynamicFolderListing listing;
        listing.AddDirectoryListingLine(c.line);
        const DynamicFolderLists lists = listing.GetWorkingLists();
        EXPECT_EQ(lists.folders, c.folder ? std::vector<std::string>{c.folder} : std::vector<std::string>{});
        EXPECT_EQ(lists.files, c.file ? std::vector<std::string>{c.file} : std::vector<std::string>{});
        if (c.file) {
            EXPECT_EQ(lists.dates, std::vector<std::string>{c.date});
            EXPECT_EQ(lists.times, std::vector<std::string>{c.time});
            EXPECT_EQ(lists.sizes, std::vector<std::string>{c.size});
        }
    }
}

TEST_F(DynamicFolderTest, SeparatedLinesTakeNameDateTimeSizeAndTheFolderMark) {
    CDynamicFolderListing listing;
    // The text is split after each \x01 because a hex escape takes in all hex digits that follow:
    // written together, \x01 and 2024 would become one oversized escape.
    listing.AddSeparatedListingLine(
        "O1.NC\x01"
        "2024-01-02\x01"
        "10:00\x01"
        "99\x01"
        "-");
    // The fifth field decides the kind: "d" makes a folder, and the empty fields between keep it
    // in fifth place.
    listing.AddSeparatedListingLine(
        "SUB\x01\x01\x01\x01"
        "d");
    listing.AddSeparatedListingLine(
        "SHORT\x01"
        "2024-02-03");  // missing fields are empty
    listing.AddSeparatedListingLine(
        "\x01"
        "2024-02-03\x01"
        "10:00\x01"
        "1\x01"
        "-");  // no name: no entry
    listing.AddSeparatedListingLine(
        "\x01\x01\x01\x01"
        "d");
    const DynamicFolderLists lists = listing.GetWorkingLists();
    EXPECT_EQ(lists.folders, std::vector<std::string>{"SUB"});
    EXPECT_EQ(lists.files, (std::vector<std::string>{"O1.NC", "SHORT"}));
    // Files, dates, times and sizes are parallel lists. SHORT therefore adds empty strings for its
    // time and size, so that index 1 means the same file in all four.
    EXPECT_EQ(lists.dates, (std::vector<std::string>{"2024-01-02", "2024-02-03"}));
    EXPECT_EQ(lists.times, (std::vector<std::string>{"10:00", ""}));
    EXPECT_EQ(lists.sizes, (std::vector<std::string>{"99", ""}));
}

// The cases fix the filter's rules: an empty include list accepts all names, case and a leading
// dot do not matter, wildcards work, and exclusion wins over inclusion. So "x.bak" fails against
// "b?k" although "*" lets it in. An include of "." accepts names without an extension.
TEST_F(DynamicFolderTest, ExtensionFilter) {
    struct Case {
        const char* include;
        const char* exclude;
        const char* name;
        bool accepted;
    } cases[] = {
        {"", "", "a.nc", true},         {"", "", "noext", true},         {"nc;.tap", "", "A.NC", true},
        {"nc;.tap", "", "b.TAP", true}, {"nc;.tap", "", "c.txt", false}, {"nc", "", "noext", false},
        {"", "bak", "x.bak", false},    {"", "bak", "x.nc", true},       {"*", "b?k", "x.bak", false},
        {".", "", "noext", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.include) + " / " + c.exclude + " / " + c.name);
        CDynamicFolderNode folder("/nc", c.include, c.exclude);
        EXPECT_EQ(folder.IsExtensionAccepted(c.name), c.accepted);
    }
}

// The second argument is the interval within which a repeated refresh is skipped. A changed path
// overrides it, and each new result replaces the published lists.
TEST_F(DynamicFolderTest, RemoteRefreshListsWhenDueAndPublishes) {
    CDynamicFolderNode folder("programs", "", "");
    auto command = Remote(folder);
    // The first line of a remote reply is the folder's full path on the server. It becomes the
    // remote base folder and is not listed as an entry.
    command->lines = {"/mnt/cnc/programs", "01-02-24  10:15AM <DIR> SUB",
                      "-rw-r--r-- 1 cnc cnc 512 Jan 12 10:15 O1000.NC"};
    EXPECT_EQ(folder.RefreshListing(nullptr, 10000), 0);
    // A path without a leading slash is sent with one backslash in front, "programs" becoming
    // \programs, while "/other" further down goes out unchanged.
    EXPECT_EQ(command->lastFolder, "\\programs");
    EXPECT_EQ(folder.GetRemoteBaseFolder(), "/mnt/cnc/programs");
    DynamicFolderLists published = folder.GetPublishedLists();
    EXPECT_EQ(published.folders, std::vector<std::string>{"SUB"});
    EXPECT_EQ(published.files, std::vector<std::string>{"O1000.NC"});

    EXPECT_EQ(folder.RefreshListing(nullptr, 10000), 0);
    EXPECT_EQ(command->listings.load(), 1) << "within the interval the listing is not repeated";
    folder.SetPath("/other");
    EXPECT_EQ(folder.RefreshListing(nullptr, 10000), 0);
    EXPECT_EQ(command->listings.load(), 2) << "a new path lists at once";
    EXPECT_EQ(command->lastFolder, "/other");

    // Without even the base line the reply counts as an error, and the lists published before are
    // emptied instead of being left to show another folder's content.
    command->lines.clear();
    folder.SetPath("/empty");
    EXPECT_EQ(folder.RefreshListing(nullptr, 10000), kErrorEmptyRemoteFolder);
    published = folder.GetPublishedLists();
    EXPECT_TRUE(published.folders.empty() && published.files.empty());

    // A failure code from the command comes back unchanged.
    command->result = 120;
    folder.SetPath("/failing");
    EXPECT_EQ(folder.RefreshListing(nullptr, 10000), 120);
}

// Each refusal is checked together with the listing counter, to tell a request stopped beforehand
// from one that reached the command.
TEST_F(DynamicFolderTest, StopWrongProtocolAndLocalFolders) {
    CDynamicFolderNode folder("programs", "", "");
    auto command = Remote(folder);
    command->lines = {"/base", "-rw-r--r-- 1 a b 1 Jan 1 10:00 X"};
    platform::Event stop;
    stop.Set();
    // The event is already set, so 1223 comes back before the command is asked. The interval of 0
    // rules out that the listing was merely not due.
    EXPECT_EQ(folder.RefreshListing(&stop, 0), 1223);
    EXPECT_EQ(command->listings.load(), 0);
    EXPECT_TRUE(folder.GetPublishedLists().files.empty());

    // A stop that comes during the listing cancels the command and gives 1223.
    platform::Event during;
    // The fake sets this event from within its listing, which puts the stop in the middle of the
    // call without depending on timing.
    command->setStopWhileListing = &during;
    EXPECT_EQ(folder.RefreshListing(&during, 0), 1223);
    EXPECT_EQ(command->cancels.load(), 1);
    command->setStopWhileListing = nullptr;

    CDynamicFolderNode wrong("other", "", "");
    auto serial = Remote(wrong, 12);
    // The protocol type is checked before the command is used: the result is 3, one message is
    // shown and no listing is made.
    EXPECT_EQ(wrong.RefreshListing(nullptr, 0), 3);
    EXPECT_EQ(serial->listings.load(), 0);
    EXPECT_EQ(ui.stringIds.size(), 1u);  // "Live folder wrong protocol FTP Client!" (a given text)

    CDynamicFolderNode local("/nc", "", "");
    EXPECT_EQ(local.RefreshListing(nullptr, 0), 3);
}

// A download needs remote mode, a live connection and a stop event that is not set. The three
// refused calls differ in which of these fails.
TEST_F(DynamicFolderTest, DownloadsOnlyThroughAConnectedRemoteFolder) {
    test_support::ScopedTempDir temp;
    CDynamicFolderNode folder("programs", "", "");
    EXPECT_EQ(folder.DownloadFile(temp.Join("a.nc"), "A.NC", nullptr, 100), 3)
        << "not a remote folder: a failure, never success";
    auto command = Remote(folder);
    EXPECT_EQ(folder.DownloadFile(temp.Join("a.nc"), "A.NC", nullptr, 100), 0);
    EXPECT_EQ(command->lastRemoteName, "A.NC");
    platform::Event stop;
    stop.Set();
    EXPECT_EQ(folder.DownloadFile(temp.Join("b.nc"), "B.NC", &stop, 100), 1223);
    folder.SetConnected(false);
    EXPECT_EQ(folder.DownloadFile(temp.Join("c.nc"), "C.NC", nullptr, 100), 3);
    // A count of one shows that the refused calls never reached the command.
    EXPECT_EQ(command->fetches.load(), 1);
}

TEST_F(DynamicFolderTest, LocalRecordHasTheGoldenBytesAndNeverStoresChildren) {
    CLiveFolderNode folder("/nc/progs", "nc;tap", "bak");
    Pin(folder, "progs", 7);
    // The child is there to prove that it is not written: a dynamic folder gets its children from
    // a listing, so the record ends with a count of 0.
    folder.AddTail(std::make_unique<CLiveFolderNode>("/nc/progs/sub", "", ""));
    Bytes empty;
    empty.U16(0);
    Bytes b;
    b.U32(2);  // live folder
    // The dynamic folder's own record: version 3, id, path, include list, exclude list and mode.
    // The last number is 1 for a local folder and 2 in the remote record tested next.
    b.U32(3).Str(folder.GetId()).Str("/nc/progs").Str("nc;tap").Str("bak").U32(1);
    b.U32(1).U32(1);  // folder record, parent record
    BaseRecord(b, folder, empty.data);
    b.U16(0);  // no children stored
    EXPECT_EQ(Store(folder), b.data);
    EXPECT_EQ(folder.GetChildCount(), 1u) << "the children stay";
    // 41 characters fit "DYN" followed by a GUID in braces: 3 + 38.
    ASSERT_EQ(folder.GetId().size(), 41u);
    EXPECT_EQ(folder.GetId().substr(0, 4), "DYN{");

    auto loaded = LoadInto<CLiveFolderNode>(b.data);
    EXPECT_EQ(loaded->GetId(), folder.GetId());
    EXPECT_EQ(loaded->GetPath(), "/nc/progs");
    EXPECT_TRUE(loaded->IsEmpty());
    // The loaded filter must work straight away, with no call to set it again after loading.
    EXPECT_TRUE(loaded->IsExtensionAccepted("x.TAP"));
    EXPECT_FALSE(loaded->IsExtensionAccepted("x.bak"));
    // A record of the current version must not mark the file as converted; the older layouts
    // tested below do.
    EXPECT_FALSE(theGlobal.IsFileConverted());
}

// A remote folder writes its base record twice, first inside the private command block with the
// protocols behind it, then at the usual place. The reader has to go through both copies in this
// order.
TEST_F(DynamicFolderTest, RemoteRecordCarriesASecondBaseRecordAndTheProtocols) {
    CDynamicFolderNode folder("/remote", "", "");
    Pin(folder, "remote", 9);
    auto command = Remote(folder);
    // Replaces the protocol that Remote() added with one whose name and path are fixed here, so
    // that the expected bytes can be spelled out.
    command->protocols.clear();
    command->AddProtocol("FTP");
    static_cast<CCellChildNodeBase&>(*command->protocols[0]).SetPath("ftp.so");
    Pin(*command->protocols[0], "FTP", 3);
    Bytes empty;
    empty.U16(0);
    Bytes b;
    b.U32(3).Str(folder.GetId()).Str("/remote").Str("").Str("").U32(2);
    BaseRecord(b, folder, empty.data);  // the private command block's copy
    // The number of protocols comes first, then for each its class name and its own record, as
    // with children.
    b.U16(1).NewClass("FakeProtocolNode").U32(1).Str("ftp.so");
    BaseRecord(b, *command->protocols[0], empty.data);
    b.U32(1).U32(1);
    BaseRecord(b, folder, empty.data);
    b.U16(0);
    EXPECT_EQ(Store(folder), b.data);

    auto loaded = LoadInto<CDynamicFolderNode>(b.data);
    EXPECT_EQ(loaded->GetMode(), kDynamicFolderRemote);
    EXPECT_FALSE(loaded->IsConnected()) << "loading leaves the folder disconnected";
    ASSERT_EQ(loaded->GetHeaderChildren().size(), 1u);
    EXPECT_EQ(loaded->GetHeaderChildren()[0]->GetName(), "FTP");
    auto* made = dynamic_cast<FakeFolderCommand*>(loaded->GetPrivateCommand().get());
    ASSERT_NE(made, nullptr);
    // Loading builds the command once but does not connect it.
    EXPECT_EQ(made->builds.load(), 1);
    // Storing the loaded folder gives the same bytes, so the duplicate base record is written anew
    // and does not pile up from one save to the next.
    EXPECT_EQ(Store(*loaded), b.data);
}

// The access entries are in the bytes twice, as part of both base records. Loading must end up
// with two entries and not four, and no entry may belong to both copies, or it would be deleted
// twice.
TEST_F(DynamicFolderTest, TheSecondBaseRecordGivesNoAccessEntryTwoOwners) {
    CDynamicFolderNode folder("/remote", "", "");
    folder.GetAccessList().AddEntry(std::make_unique<CSecurityAD>(CSecuritySID(), 3));
    folder.GetAccessList().AddEntry(std::make_unique<CSecurityAD>(CSecuritySID(), 5));
    Remote(folder);
    const std::vector<uint8_t> bytes = Store(folder);
    // The second round loads the same bytes after the first folder has been destroyed, so nothing
    // may still refer to it.
    for (int round = 0; round < 2; ++round) {
        auto loaded = LoadInto<CDynamicFolderNode>(bytes);
        EXPECT_EQ(loaded->GetAccessList().GetEntryCount(), 2u);
        EXPECT_EQ(Store(*loaded), bytes);
    }  // each loaded folder and its entries are destroyed once (the sanitizer checks it)
}

TEST_F(DynamicFolderTest, OlderAndNewerRecords) {
    Bytes empty;
    empty.U16(0);
    // A plain folder supplies the base record, which lies inside the dynamic folder's record in
    // the same form.
    CFolderNode pinned;
    Pin(pinned, "old", 2);
    for (uint32_t version : {1u, 2u}) {
        SCOPED_TRACE(version);
        // The flag is global and loading an old record sets it, so it is cleared in each round;
        // otherwise the second version would pass on the first one's mark.
        theGlobal.SetFileConverted(0);
        Bytes b;
        // Versions 1 and 2 hold neither id nor mode, so the loader makes up a new id and takes the
        // folder as local.
        b.U32(version).Str("/nc").Str("nc").Str("").U32(1).U32(1);
        BaseRecord(b, pinned, empty.data);
        b.U16(0);
        auto loaded = LoadInto<CDynamicFolderNode>(b.data);
        EXPECT_EQ(loaded->GetId().substr(0, 4), "DYN{");
        EXPECT_EQ(loaded->GetMode(), kDynamicFolderLocal);
        EXPECT_FALSE(loaded->IsExtensionAccepted("a.txt"));
        EXPECT_TRUE(theGlobal.IsFileConverted());
    }
    // The live folder's older layout: texts, then the parent record directly.
    theGlobal.SetFileConverted(0);
    Bytes live;
    // In this layout the live folder's version is followed directly by the texts, without the
    // version and id of a dynamic folder record in between.
    live.U32(1).Str("/nc").Str("tap").Str("").U32(1);
    BaseRecord(live, pinned, empty.data);
    live.U16(0);
    auto older = LoadInto<CLiveFolderNode>(live.data);
    EXPECT_EQ(older->GetPath(), "/nc");
    EXPECT_TRUE(older->IsExtensionAccepted("a.tap"));
    EXPECT_FALSE(older->IsExtensionAccepted("a.nc")) << "the filter applies at once";
    EXPECT_EQ(older->GetId().substr(0, 4), "DYN{");
    EXPECT_TRUE(theGlobal.IsFileConverted());

    Bytes newer;
    // Version 4 is one above the newest known. Nothing follows the number, so the refusal has to
    // come from the version alone, before any field is read.
    newer.U32(4);
    auto ar = platform::Archive::ForLoading(newer.data, CellNodeClassRegistry());
    CDynamicFolderNode folder;
    EXPECT_THROW(folder.Serialize(ar), platform::UserException);
    // Comparing the whole list also shows that the older records above were loaded without a
    // message.
    EXPECT_EQ(ui.stringIds, std::vector<uint32_t>{243});
}

TEST_F(DynamicFolderTest, ConnectionIsHandedOverBetweenFoldersSharingTheCommand) {
    CLiveFolderNode top("/remote", "", "");
    auto command = Remote(top);
    // Remote() marked the folder connected without doing any work; taking the mark off lets
    // Connect run in full.
    top.SetConnected(false);
    EXPECT_TRUE(top.Connect(nullptr));
    EXPECT_TRUE(top.IsConnected());
    EXPECT_TRUE(top.GetTaskQueue().IsWorkerRunning());
    EXPECT_EQ(command->builds.load(), 1);

    CLiveFolderNode sub("/remote/sub", "", "");
    sub.SetMode(kDynamicFolderRemote);
    // Both folders hold the same command, which is the condition for handing a connection over
    // instead of opening a second one.
    sub.SetPrivateCommand(top.GetPrivateCommand());
    // The hand-over takes two calls in this order: the old folder disconnects naming its successor
    // and stays marked connected, then the successor connects naming the old one, takes the mark
    // over and clears it there.
    EXPECT_TRUE(top.Disconnect(&sub));
    EXPECT_TRUE(top.IsConnected()) << "marked connected for the hand-over";
    EXPECT_TRUE(sub.Connect(&top));
    EXPECT_FALSE(top.IsConnected());
    EXPECT_TRUE(sub.IsConnected());
    EXPECT_EQ(command->builds.load(), 1) << "the hand-over does not start anything again";
    // A folder that takes a connection over does not start its own worker; that waits for a task
    // to be queued.
    EXPECT_FALSE(sub.GetTaskQueue().IsWorkerRunning());

    EXPECT_TRUE(sub.Disconnect(nullptr));
    EXPECT_FALSE(sub.IsConnected());

    EXPECT_TRUE(top.Connect(nullptr));
    EXPECT_TRUE(top.Disconnect(nullptr));
    EXPECT_FALSE(top.IsConnected());
    EXPECT_FALSE(top.GetTaskQueue().IsWorkerRunning());
    // One close for the whole test: neither the hand-over nor the disconnect of sub, whose queue
    // had no worker, closed the protocol.
    EXPECT_EQ(command->closes.load(), 1) << "a stopped queue closes the private command's protocol";

    CLiveFolderNode local("/nc", "", "");
    EXPECT_FALSE(local.Connect(nullptr)) << "only remote folders connect";
}

TEST_F(DynamicFolderTest, RefreshRemovesChildrenThroughTheDocumentWhileAViewHoldsOne) {
    test_support::ScopedTempDir temp;
    CCellDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    // The raw pointer is taken before ownership moves into the tree, as the unique_ptr is empty
    // afterwards.
    auto owned = std::make_unique<CLiveFolderNode>(temp.Path(), "", "");
    CLiveFolderNode* folder = owned.get();
    // InsertChildNode gets this variable without std::move, so it takes a reference to the base
    // type's unique_ptr, and one to the derived type would not fit.
    std::unique_ptr<CCellNodeBase> node = std::move(owned);
    ASSERT_TRUE(doc.InsertChildNode(doc.GetRootNode(), nullptr, node, false));
    auto* sub = new CLiveFolderNode(temp.Join("a"), "", "");
    folder->AddTail(std::unique_ptr<CCellNodeBase>(sub));
    folder->AddTail(std::make_unique<CLiveFolderNode>(temp.Join("b"), "", ""));
    doc.AttachNodes(folder);
    // Selects one of the children about to be removed, so that the document has to move its
    // selection before the node is gone.
    doc.SetSelectedNode(sub);
    const NodeHandle held = NodeHandle::Of(sub);  // a view's item data

    RecordingView view;
    // The view joins after the tree is built, so that what it records comes from the removal.
    ViewConnection connection = doc.AddView(&view);
    EXPECT_TRUE(folder->DeleteAllChildren());
    EXPECT_TRUE(folder->IsEmpty());
    // Asks the handle and not the pointer sub, which is dangling by now. Whoever keeps a node
    // across a refresh needs the same check.
    EXPECT_FALSE(held.IsAlive());
    EXPECT_EQ(doc.GetSelectedNode(), folder) << "the selection moves up to the folder";
    int deletes = 0;
    for (const auto& seen : view.seen)
        deletes += seen.type == 3 ? 1 : 0;
    EXPECT_EQ(deletes, 2);
}

}  // namespace

namespace {

// The parent decides the menu: a dynamic folder in an ordinary folder was put there by the user
// and can be deleted, while one inside a dynamic folder is managed by its listing.
TEST_F(DynamicFolderTest, ContextMenuOfTopAndNestedFolders) {
    CFolderNode parent;
    auto* top = new CLiveFolderNode("/nc", "", "");
    parent.AddTail(std::unique_ptr<CCellNodeBase>(top));
    auto* nested = new CLiveFolderNode("/nc/sub", "", "");
    top->AddTail(std::unique_ptr<CCellNodeBase>(nested));

    CCellMenu menu;
    ASSERT_TRUE(top->BuildContextMenu(&menu));
    std::vector<uint32_t> commands;
    // Separators are noted as 0, so one comparison covers the commands, their order and their
    // grouping.
    for (const CellMenuEntry& entry : menu.GetEntries())
        commands.push_back(entry.kind == CellMenuEntry::Kind::Separator ? 0 : entry.commandId);
    EXPECT_EQ(commands, (std::vector<uint32_t>{57636, 0, 57635, 57634, 57637, 0, 32870, 32898, 0, 32887, 32956}));
    EXPECT_TRUE(top->CanDelete());
    EXPECT_FALSE(top->CanAcceptChild(CELLNODE_FILE));

    CCellMenu nestedMenu;
    ASSERT_TRUE(nested->BuildContextMenu(&nestedMenu));
    ASSERT_EQ(nestedMenu.GetItemCount(), 1u);
    // The only command left for a nested folder is the one that also heads the menu of the top
    // folder.
    EXPECT_EQ(nestedMenu.GetEntries()[0].commandId, 57636u);
    EXPECT_EQ(nestedMenu.GetEntries()[0].text.substr(nestedMenu.GetEntries()[0].text.size() - 6), "      ");
    EXPECT_FALSE(nested->CanDelete()) << "a folder inside a dynamic folder is the listing's, not the user's";
    EXPECT_FALSE(top->BuildContextMenu(nullptr));
}

}  // namespace
