// The command's and the protocol node's stored records: golden bytes, round trips, version rules,
// "writeasv11", and malformed input refused without harm.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "celltree/celltree_test_helpers.h"
#include "celltree/node_class_registry.h"
#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/command/protocol_node.h"
#include "engine/engine_node_classes.h"
#include "engine/machine/machine_node.h"
#include "foundation/registry_settings.h"
#include "foundation/settings.h"
#include "platform/archive.h"
#include "platform/user_exception.h"
#include "support/fake_user_interface.h"
#include "support/scoped_env.h"
#include "support/scoped_process_state.h"
#include "support/temp_dir.h"

using celltree_test::Bytes;

namespace {

// Fixed identities replace the ones nodes would otherwise carry, so that stored bytes can be
// compared with records written by hand.
const std::string kCellIdentity = "CLL{00000000-0000-0000-0000-000000000042}";
const std::string kCommandGuid = "PRH{11111111-2222-3333-4444-555555555555}";

// Appends the part shared by every node record to the caller's bytes and returns the same object.
// The order of the calls is the stored order, so a change to the node's base record has to be
// repeated here.
Bytes& BaseRecord(Bytes& b, const std::string& name) {
    b.U32(5).Str(name).Str(kCellIdentity).Str("").Str("").Str("").Str("");
    b.U32(0).U32(0).U32(0).U32(0).U32(0);  // icon, Temp1..4
    b.U16(0);                              // empty access list
    // Each null GUID is written by its fields: 4 + 2 + 2 + 4 + 4 = 16 bytes.
    for (int i = 0; i < 3; ++i)
        b.U32(0).U16(0).U16(0).U32(0).U32(0);  // three null GUIDs
    for (int i = 0; i < 10; ++i)
        b.U32(0);
    for (int i = 0; i < 5; ++i)
        b.Str("");
    return b;
}

// Sets the base fields of a new node to the values BaseRecord writes, among them the null GUID at
// index 1. A golden comparison would fail if any of these kept another value.
template <class Node>
void Pin(Node& node, const std::string& name) {
    node.SetName(name);
    node.SetIdentity(kCellIdentity);
    node.SetGuidAt(1, CGuid());
}

// The same Serialize stores and loads; the archive's direction decides which.
std::vector<uint8_t> Store(platform::ArchiveObject& node) {
    auto ar = platform::Archive::ForStoring();
    node.Serialize(ar);
    return ar.TakeBuffer();
}

// Serialize must use up exactly the given bytes, so a reader that stops early fails here even if
// every field looks right. EXPECT is used because an ASSERT cannot return from a function with a
// result.
template <class Node>
std::unique_ptr<Node> Load(const std::vector<uint8_t>& bytes) {
    auto ar = platform::Archive::ForLoading(bytes, CellNodeClassRegistry());
    auto node = std::make_unique<Node>();
    node->Serialize(ar);
    EXPECT_TRUE(ar.IsAtEnd());
    return node;
}

class ProtocolRecordTest : public ::testing::Test {
protected:
    // The members below are already built when this body runs, so the global paths and the
    // registry key are set up inside the temporary folders.
    ProtocolRecordTest() {
        RegisterEngineNodeClasses();
        theGlobal.InitPaths(program_.Join("Vexa"));
        std::filesystem::create_directories(program_.Join("Protocols"));
        CreateRegistryKey(registry_settings::kDncKey);
    }
    // The cache is dropped after each write; otherwise a value read earlier could still be in use
    // when the node is stored.
    void SetSwitch(const char* name, bool on) {
        WriteRegistryUserText(registry_settings::kDncKey, name, on ? "ON" : "OFF");
        ResetRegistrySettingsCacheForTesting();
    }
    // One byte is enough, as the record tests look for a plug-in by file name and do not need it
    // to load.
    void PutPlugin(const std::string& name) { std::ofstream(program_.Join("Protocols/" + name)) << "x"; }

    // Declared first and so destroyed last, after the temporary folders and the fake user
    // interface are gone.
    test_support::ScopedProcessState processState_;
    test_support::ScopedRegistryDir registry_;
    test_support::ScopedTempDir program_;
    FakeUserInterface ui_;
    ScopedUserInterface scopedUi_{ui_};
};

// ---- Protocol node -------------------------------------------------------------------------------

Bytes ProtocolRecord(uint32_t recordVersion, const std::string& settings, const std::string& dll,
                     uint32_t signatureWords = 4) {
    // Builds the expected bytes independently of the node's own code. The layout is the same for
    // each recordVersion; only the leading number changes.
    Bytes b;
    b.U32(recordVersion);
    b.U32(1).Str("/stored/path");  // child record: version, path
    BaseRecord(b, "Test First");
    b.U32(5).U32(100);
    b.U32(signatureWords);
    const uint32_t words[] = {9002, 0x7E57, 1, 0};
    // Words after the fourth count on from 81 (77 + 4), values found in no other field, so one
    // that strays into the layer flags or a later field is noticed.
    for (uint32_t i = 0; i < signatureWords; ++i)
        b.U32(i < 4 ? words[i] : 77 + i);
    b.U32(1);
    // The settings are a length and the raw bytes, without a terminator: "ab" gives the number 2
    // and two bytes.
    b.U32(static_cast<uint32_t>(settings.size()));
    b.data.insert(b.data.end(), settings.begin(), settings.end());
    b.Str("Test First").Str(dll);
    return b;
}

// The counterpart of ProtocolRecord: its values must match that function's field by field, or the
// golden tests fail.
std::unique_ptr<CProtocolNode> SampleProtocol(const std::string& settings) {
    auto node = std::make_unique<CProtocolNode>();
    Pin(*node, "Test First");
    node->SetPath("/stored/path");
    CProtocolInfo& info = node->GetInfo();
    info.Version = 5;
    info.Build = 100;
    info.Signature[0] = 9002;
    info.Signature[1] = 0x7E57;
    info.Signature[2] = 1;
    info.LayerFlags = 1;
    // For empty settings the buffer is not set at all, the state that
    // MissingSettingsBufferStoresLengthZero relies on.
    if (!settings.empty())
        info.SetSettings(settings.data(), static_cast<uint32_t>(settings.size()));
    info.Name = "Test First";
    info.DllName = "C:\\Old\\Protocols\\test_first.dll";
    return node;
}

TEST_F(ProtocolRecordTest, ProtocolNodeStoresTheGoldenBytes) {
    auto node = SampleProtocol("ab");
    EXPECT_EQ(Store(*node), ProtocolRecord(2, "ab", "C:\\Old\\Protocols\\test_first.dll").data);
}

// The switch changes only the record version, from 2 to 1. Reading that record back marks the file
// as converted.
TEST_F(ProtocolRecordTest, WriteAsV11StoresProtocolRecordVersionOneAndReadsBackConverted) {
    SetSwitch("writeasv11", true);
    // The file has to exist before the load, because the stored path is matched against the
    // Protocols folder while the record is read.
    PutPlugin("test_first.so");
    auto node = SampleProtocol("k=v");
    const std::vector<uint8_t> bytes = Store(*node);
    EXPECT_EQ(bytes, ProtocolRecord(1, "k=v", "C:\\Old\\Protocols\\test_first.dll").data);

    // Clears the mark first, so that a true value afterwards can only come from this load.
    theGlobal.SetFileConverted(0);
    auto loaded = Load<CProtocolNode>(bytes);
    EXPECT_TRUE(theGlobal.IsFileConverted());
    const CProtocolInfo& info = loaded->GetInfo();
    EXPECT_EQ(info.Version, 5u);
    EXPECT_EQ(info.Build, 100u);
    EXPECT_EQ(info.Signature[0], 9002u);
    EXPECT_EQ(info.LayerFlags, 1u);
    EXPECT_EQ(std::string(info.Settings.begin(), info.Settings.end()), "k=v");
    EXPECT_EQ(info.Name, "Test First");
    EXPECT_EQ(loaded->GetPath(), "/stored/path");
    // ".dll" of the stored path is looked for as the ".so" of the program's Protocols folder.
    EXPECT_EQ(info.DllName, program_.Join("Protocols/test_first.so"));
}

// The opposite of the case above: version 2 is the current one, so loading it leaves the mark
// cleared.
TEST_F(ProtocolRecordTest, CurrentRecordDoesNotMarkConverted) {
    auto node = SampleProtocol("");
    theGlobal.SetFileConverted(0);
    Load<CProtocolNode>(Store(*node));
    EXPECT_FALSE(theGlobal.IsFileConverted());
}

TEST_F(ProtocolRecordTest, MissingSettingsBufferStoresLengthZero) {
    auto node = SampleProtocol("");
    // Writing 40 here would promise bytes that do not follow, and a reader would take the next
    // fields for settings. Storing writes 0 and also corrects the length in the node, as the last
    // check shows.
    node->GetInfo().SettingsLength = 40;  // a length without a buffer
    EXPECT_EQ(Store(*node), ProtocolRecord(2, "", "C:\\Old\\Protocols\\test_first.dll").data);
    EXPECT_EQ(node->GetInfo().SettingsLength, 0u);
}

TEST_F(ProtocolRecordTest, ExtraSignatureWordsAreSkipped) {
    // However many there are: the data bounds the count, nothing else.
    for (uint32_t words : {5u, 6u, 1024u, 1025u, 70000u}) {
        // With five words the reader keeps four, passes over the fifth (81) and must then find 1
        // as the layer flags. The name, stored further on, proves that it is still in step after
        // 70000 words.
        auto loaded = Load<CProtocolNode>(ProtocolRecord(2, "s", "x.so", words).data);
        EXPECT_EQ(loaded->GetInfo().Signature[0], 9002u) << words;
        EXPECT_EQ(loaded->GetInfo().Signature[3], 0u) << words;
        EXPECT_EQ(loaded->GetInfo().LayerFlags, 1u) << words;
        EXPECT_EQ(loaded->GetInfo().Name, "Test First") << words;
    }
}

TEST_F(ProtocolRecordTest, NewerProtocolRecordIsRefusedWithMessage243) {
    // The record is a temporary that ends with this statement, so the archive is given its own
    // copy of the bytes.
    auto ar = platform::Archive::ForLoadingCopy(ProtocolRecord(3, "", "").data, CellNodeClassRegistry());
    CProtocolNode node;
    // Version 3 is one above the current one. The user is told in a box before the exception ends
    // the load, and its type differs from the ArchiveException thrown for damaged data.
    EXPECT_THROW(node.Serialize(ar), platform::UserException);
    ASSERT_EQ(ui_.Boxes().size(), 1u);
    EXPECT_EQ(ui_.Boxes()[0].stringId, 243u);
}

// Only the file name of the stored path counts for the search, whether its folders are separated
// by slashes or backslashes. For example D:\Vendor\TEST_LAST.DLL is looked for as TEST_LAST.so,
// matches test_last.so, and takes the spelling of the installed file.
TEST_F(ProtocolRecordTest, StoredPluginPathIsRerootedIntoTheProgramFolder) {
    PutPlugin("test_last.so");
    struct Case {
        const char* stored;
        std::string expected;
        const char* why;
    } cases[] = {
        {"/opt/other/test_last.so", program_.Join("Protocols/test_last.so"), "same file name in Protocols"},
        {"D:\\Vendor\\TEST_LAST.DLL", program_.Join("Protocols/test_last.so"), "names match without regard to case"},
        {"D:\\Vendor\\test_last.dll", program_.Join("Protocols/test_last.so"), ".dll found as .so"},
        {"/opt/other/missing.so", "/opt/other/missing.so", "not installed: the name stays as read"},
        {"D:\\Vendor\\missing.dll", "D:\\Vendor\\missing.dll", "not installed, stored elsewhere"},
        {"", "", "empty stays empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Load<CProtocolNode>(ProtocolRecord(2, "", c.stored).data)->GetInfo().DllName, c.expected);
    }
}

// Load and store must give back identical bytes, so opening a file on a computer without the
// plug-in and saving it there does not lose the path.
TEST_F(ProtocolRecordTest, APluginNotInstalledHereKeepsItsNameThroughASave) {
    for (const char* stored : {"D:\\Vendor\\Protocols\\missing.dll", "/opt/other/missing.so"}) {
        const std::vector<uint8_t> original = ProtocolRecord(2, "", stored).data;
        auto node = Load<CProtocolNode>(original);
        EXPECT_EQ(Store(*node), original) << stored;
    }
}

TEST_F(ProtocolRecordTest, MalformedProtocolRecordsAreRefused) {
    Bytes hugeSettings;
    hugeSettings.U32(2).U32(1).Str("");
    BaseRecord(hugeSettings, "P");
    // A complete record up to the settings length, which promises 0x7FFFFFFF bytes when none
    // follow.
    hugeSettings.U32(5).U32(1).U32(4).U32(1).U32(2).U32(3).U32(4).U32(1).U32(0x7FFFFFFF);
    Bytes hugeSignature;
    hugeSignature.U32(2).U32(1).Str("");
    BaseRecord(hugeSignature, "P");
    // The signature count is the largest 32-bit number, and the data ends right after it.
    hugeSignature.U32(5).U32(1).U32(0xFFFFFFFF);
    for (const Bytes* bytes : {&hugeSettings, &hugeSignature}) {
        auto ar = platform::Archive::ForLoading(bytes->data, CellNodeClassRegistry());
        CProtocolNode node;
        // The expected type is the archive's own exception, so a count that the data cannot back
        // must be refused as such and not surface as a failed allocation.
        EXPECT_THROW(node.Serialize(ar), platform::ArchiveException);
    }
}

// The flag is tested as a bit: 6 is 4 + 2 and counts as a last layer, while 3 is 2 + 1 and does
// not.
TEST(ProtocolNode, IsLastLayerFollowsLayerFlagFour) {
    for (uint32_t flags : {1u, 2u, 3u, 4u, 6u}) {
        CProtocolNode node;
        node.GetInfo().LayerFlags = flags;
        EXPECT_EQ(node.IsLastLayer(), flags == 4 || flags == 6) << flags;
    }
}

TEST(ProtocolNode, ContextMenuOffersPropertiesOnly) {
    CProtocolNode node;
    // A null menu is answered with false instead of being filled.
    EXPECT_FALSE(node.BuildContextMenu(nullptr));
    CCellMenu menu;
    ASSERT_TRUE(node.BuildContextMenu(&menu));
    ASSERT_EQ(menu.GetItemCount(), 1u);
    EXPECT_EQ(menu.GetEntries()[0].stringId, 10009);
    EXPECT_EQ(menu.GetEntries()[0].commandId, 32956u);
    EXPECT_TRUE(menu.GetEntries()[0].enabled);
    EXPECT_FALSE(node.CanDelete() || node.CanDrag() || node.CanRename() || node.CanCopy());
}

// ---- Command record ------------------------------------------------------------------------------

Bytes ParentRecordNoChildren(const std::string& name) {
    // The part a command inherits as a parent: its own version number, the base record and a
    // 16-bit child count of zero.
    Bytes b;
    b.U32(1);
    BaseRecord(b, name);
    b.U16(0);
    return b;
}

// A command record of the given version with every field its gates carry set unlike its default.
std::vector<uint8_t> CommandRecord(uint32_t version) {
    // Builds up the versions: 1 has only the two flag words after the parent part, 2 adds the
    // texts and numbers, 3 the icon at the end, and 4 the GUID. The GUID sits before the flags, so
    // version 4 is not simply version 3 with a longer tail.
    Bytes b;
    b.U32(version);
    b.Raw(ParentRecordNoChildren("Send").data);
    if (version >= 4)
        b.Str(kCommandGuid);
    b.U32(1).U32(1);  // InitialTransferFlags, StartupFlags
    if (version > 1) {
        b.Str("/nc").Str("/bak").Str("part*.nc").Str("nc;.tap").Str("bak").Str(".old").Str("err.log").Str("SEND");
        b.U32(1);  // PathOptions
        b.Str("r1").Str("r2").Str("r3").Str("r4");
        b.U32(10).U32(1).U32(0).U32(3);  // Flags1..3, BackupNum
    }
    if (version > 2)
        b.U32(2);  // CommandIcon
    return b.data;
}

// Holds the same values as CommandRecord(4). A new field in the record needs a value in both
// places, preferably unlike its default, so that a field not stored or not read shows.
std::unique_ptr<CProtocolHeaderNode> SampleCommand() {
    auto command = std::make_unique<CProtocolHeaderNode>();
    Pin(*command, "Send");
    // Replaces the GUID that the constructor drew, which differs from one command to the next.
    command->GUID = kCommandGuid;
    command->SetInitialTransferFlags(1);
    command->StartupFlags = 1;
    command->StartupDirectory = "/nc";
    command->BackupDirectory = "/bak";
    command->StartupFile = "part*.nc";
    // The texts are stored as typed, with the missing dot before nc; the list made from them is
    // checked in the version test.
    command->SetExtensionTexts("nc;.tap", "bak");
    command->BackupExtension = ".old";
    command->ErrorLogFileName = "err.log";
    command->RemoteCommand = "SEND";
    command->PathOptions = 1;
    command->ReservedText1 = "r1";
    command->ReservedText2 = "r2";
    command->ReservedText3 = "r3";
    command->ReservedText4 = "r4";
    command->Flags1 = 10;
    command->Flags2 = 1;
    command->Flags3 = 0;
    command->BackupNum = 3;
    command->CommandIcon = 2;
    return command;
}

TEST_F(ProtocolRecordTest, CommandStoresTheGoldenBytes) {
    auto command = SampleCommand();
    EXPECT_EQ(Store(*command), CommandRecord(4));
}

// For each version, fields the record holds must arrive and fields it lacks must keep their
// defaults. Loading anything but version 4 marks the file as converted.
TEST_F(ProtocolRecordTest, CommandRecordVersionsReadTheirGates) {
    for (uint32_t version : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(version);
        theGlobal.SetFileConverted(0);
        auto command = Load<CProtocolHeaderNode>(CommandRecord(version));
        EXPECT_EQ(theGlobal.IsFileConverted(), version != 4);
        EXPECT_EQ(command->InitialTransferFlags, 1u);
        EXPECT_TRUE(command->IsSendRequested());
        EXPECT_EQ(command->StartupFlags, 1u);
        if (version >= 4) {
            EXPECT_EQ(command->GUID, kCommandGuid);
        } else {
            // A search from the end limited to position 0 is a test for the beginning: the command
            // has drawn a GUID of its own with the right prefix.
            EXPECT_EQ(command->GUID.rfind("PRH{", 0), 0u);
            EXPECT_NE(command->GUID, kCommandGuid);
        }
        const bool texts = version > 1;
        EXPECT_EQ(command->StartupDirectory, texts ? "/nc" : "");
        EXPECT_EQ(command->RemoteCommand, texts ? "SEND" : "");
        EXPECT_EQ(command->ReservedText4, texts ? "r4" : "");
        EXPECT_EQ(command->PathOptions, texts ? 1u : 0u);
        EXPECT_EQ(command->Flags1, texts ? 10u : 0u);
        // The default here is 1, not 0, so a reader that cleared the field for a version 1 record
        // would fail.
        EXPECT_EQ(command->BackupNum, texts ? 3u : 1u);
        // The stored text nc;.tap is split at the semicolon and nc gets its dot, giving .nc and
        // .tap. Without the text the list is empty.
        EXPECT_EQ(command->m_DefaultExtensionList,
                  texts ? std::vector<std::string>({".nc", ".tap"}) : std::vector<std::string>());
        EXPECT_EQ(command->CommandIcon, version > 2 ? 2u : 0u);
    }
}

TEST_F(ProtocolRecordTest, NewerCommandRecordIsRefusedWithMessage243) {
    auto ar = platform::Archive::ForLoadingCopy(CommandRecord(5), CellNodeClassRegistry());
    CProtocolHeaderNode command;
    // As with protocol nodes, a version one above the current one shows message 243 and then
    // throws, before the fields of an unknown layout are used.
    EXPECT_THROW(command.Serialize(ar), platform::UserException);
    ASSERT_EQ(ui_.Boxes().size(), 1u);
    EXPECT_EQ(ui_.Boxes()[0].stringId, 243u);
}

TEST_F(ProtocolRecordTest, CommandWithProtocolChildrenRoundTrips) {
    PutPlugin("test_first.so");
    const std::string rooted = program_.Join("Protocols/test_first.so");
    auto command = SampleCommand();
    auto first = SampleProtocol("a=1");
    // The path already points to the installed file, so loading finds the same name and the bytes
    // stored again at the end can be equal.
    first->GetInfo().DllName = rooted;
    command->AddTail(std::move(first));
    auto second = SampleProtocol("");
    second->GetInfo().Name = "Second";
    second->GetInfo().DllName = rooted;
    command->AddTail(std::move(second));
    const std::vector<uint8_t> bytes = Store(*command);

    auto loaded = Load<CProtocolHeaderNode>(bytes);
    ASSERT_EQ(loaded->GetChildCount(), 2u);
    // GetNext returns the child at the position and moves the position on, so the order of the two
    // calls decides which child is head and which is last.
    NodePosition pos = loaded->GetHeadPosition();
    auto* head = dynamic_cast<CProtocolNode*>(loaded->GetNext(pos));
    auto* last = dynamic_cast<CProtocolNode*>(loaded->GetNext(pos));
    ASSERT_NE(head, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(head->GetInfo().Name, "Test First");
    EXPECT_EQ(head->GetInfo().DllName, rooted);
    EXPECT_EQ(std::string(head->GetInfo().Settings.begin(), head->GetInfo().Settings.end()), "a=1");
    EXPECT_EQ(last->GetInfo().Name, "Second");
    // Children read from a record must point to the command they were loaded into, not only be
    // listed by it.
    EXPECT_EQ(last->GetParent(), loaded.get());
    EXPECT_EQ(loaded->GUID, kCommandGuid);
    EXPECT_EQ(loaded->Flags1, 10u);
    // No plug-in is loaded: the chain stays empty, each protocol is reported once.
    EXPECT_EQ(loaded->GetChainCount(), 0u);
    EXPECT_EQ(head->GetOverlayState(), CProtocolHeaderNode::kOverlayDllMissing);
    // One box for each of the two protocols. Both children stay in the command although neither
    // could join the chain, which is why it can be stored again in full.
    EXPECT_EQ(ui_.Boxes().size(), 2u);
    // Stored again, the same bytes.
    EXPECT_EQ(Store(*loaded), bytes);
}

TEST_F(ProtocolRecordTest, TruncatedCommandRecordIsRefused) {
    std::vector<uint8_t> bytes = CommandRecord(4);
    // The cuts fall in three places: inside the final icon number; ten bytes before the last 20
    // bytes of numbers, among the reserved texts; and after six bytes, in the middle of the parent
    // part's version.
    for (size_t cut : {bytes.size() - 1, bytes.size() - 30, size_t{6}}) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        auto ar = platform::Archive::ForLoading(part, CellNodeClassRegistry());
        CProtocolHeaderNode command;
        EXPECT_THROW(command.Serialize(ar), platform::ArchiveException) << cut;
    }
}

// A loaded plant keeps the stored identities, and its commands take no error pipe and no transfer
// bytes until a chain or a transfer needs them (a plant holds thousands of commands).
TEST_F(ProtocolRecordTest, LoadedMachinesAndCommandsKeepTheirIdentitiesAndHoldNoPipes) {
    // Builds one cell with two machines of three commands each, notes the identities the
    // constructors drew, and compares them after a round trip through the stored tree.
    CRootNode root;
    std::vector<std::string> machineGuids, commandGuids;
    auto cell = std::make_unique<CCellNode>();
    for (int m = 0; m < 2; ++m) {
        auto machine = std::make_unique<CMachineNode>();
        // The identity is noted before the node is moved into the tree, since the local pointer is
        // empty afterwards.
        machineGuids.push_back(machine->GetMachineGuid());
        for (int k = 0; k < 3; ++k) {
            auto command = std::make_unique<CProtocolHeaderNode>();
            commandGuids.push_back(command->GUID);
            machine->AddTail(std::move(command));
        }
        cell->AddTail(std::move(machine));
    }
    root.AddTail(std::move(cell));
    for (const auto* guids : {&machineGuids, &commandGuids}) {
        for (const std::string& guid : *guids) {
            // Three letters of prefix and a GUID of 36 characters in two braces: 3 + 38 = 41.
            EXPECT_EQ(guid.size(), 41u);
            // Counting each entry in its own list finds it exactly once if no two nodes share an
            // identity.
            EXPECT_EQ(std::count(guids->begin(), guids->end(), guid), 1) << "fresh nodes draw their own";
        }
    }

    const std::vector<uint8_t> bytes = StoreNodeTree(root);
    auto ar = platform::Archive::ForLoading(bytes, CellNodeClassRegistry());
    std::unique_ptr<CRootNode> loaded = LoadNodeTree(ar);
    NodePosition c = loaded->GetHeadPosition();
    CCellNodeBase* loadedCell = loaded->GetNext(c);
    std::vector<std::string> loadedMachineGuids, loadedCommandGuids;
    // GetNext moves the position on, and the loop ends when no child is left to point to.
    for (NodePosition m = loadedCell->GetHeadPosition(); m;) {
        auto* machine = dynamic_cast<CMachineNode*>(loadedCell->GetNext(m));
        ASSERT_NE(machine, nullptr);
        loadedMachineGuids.push_back(machine->GetMachineGuid());
        for (NodePosition k = machine->GetHeadPosition(); k;) {
            auto* command = dynamic_cast<CProtocolHeaderNode*>(machine->GetNext(k));
            ASSERT_NE(command, nullptr);
            loadedCommandGuids.push_back(command->GUID);
            // No pipe has been opened: the write handle is still -1 after loading.
            EXPECT_EQ(command->GetErrorPipeWriteHandle(), -1);
            EXPECT_EQ(command->RingBuffer().GetCapacity(), CTransferRingBuffer::kCapacity);
            EXPECT_TRUE(command->RingBuffer().IsChanged());
            // Starts at 1 so that the 0 checked below must have been written by Read. The buffer
            // is empty, so the null destination is not written to.
            unsigned copied = 1;
            EXPECT_FALSE(command->RingBuffer().Read(nullptr, 10, &copied, nullptr));
            EXPECT_EQ(copied, 0u);
        }
    }
    // Comparing whole lists checks the order as well: the nodes come back in the sequence in which
    // they were added.
    EXPECT_EQ(loadedMachineGuids, machineGuids);
    EXPECT_EQ(loadedCommandGuids, commandGuids);
}

// A command made for a record too old to hold its GUID draws one when it reads the record.
TEST_F(ProtocolRecordTest, CommandMadeForAnOldRecordDrawsItsGuidWhenReadingIt) {
    const std::vector<uint8_t> record = CommandRecord(3);
    auto ar = platform::Archive::ForLoading(record, CellNodeClassRegistry());
    // The optional lets the command be built inside the inner block and still exist after it.
    std::optional<CProtocolHeaderNode> command;
    {
        // While this object lives, a new command leaves its GUID empty instead of drawing one. It
        // covers the construction only; the reading below happens after it has gone.
        CellNodeLoadConstruction loading;
        command.emplace();
    }
    EXPECT_EQ(command->GUID, "");
    // Version 3 holds no GUID, so reading it must fill the empty one; otherwise the command would
    // be left without an identity.
    command->Serialize(ar);
    EXPECT_EQ(command->GUID.size(), 41u);
    EXPECT_EQ(command->GUID.rfind("PRH{", 0), 0u);
}

}  // namespace
