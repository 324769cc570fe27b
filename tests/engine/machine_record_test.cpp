// The machine's stored record: golden bytes, round trip, version gates and refused input.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "celltree/node_class_registry.h"
#include "engine/engine_node_classes.h"
#include "machine_test_helpers.h"
#include "platform/archive.h"
#include "platform/user_exception.h"

using celltree_test::Bytes;
using machine_test::MachineTest;

namespace {

// Registering the engine's node classes in the constructor means it is done before any test body
// opens an archive or a document for loading.
class MachineRecordTest : public MachineTest {
protected:
    MachineRecordTest() { RegisterEngineNodeClasses(); }
};

// The two identifiers differ in prefix and digits, so a record that swaps the node identity with
// the machine GUID cannot pass.
const std::string kIdentity = "CLL{00000000-0000-0000-0000-000000000042}";
const std::string kGuid = "MCH{11111111-2222-3333-4444-555555555555}";

// The parent record of a machine named name with nothing else set and no children, written
// from the layout rather than by the archive code.
Bytes& ParentRecord(Bytes& b, const std::string& name) {
    b.U32(1);  // parent record version
    // After the value 5 come six strings: the name, the identity and four empty ones.
    // PinnedMachine sets only the first two, so a new non-empty default in the parent class would
    // break the golden comparison.
    b.U32(5).Str(name).Str(kIdentity).Str("").Str("").Str("").Str("");
    b.U32(0).U32(0).U32(0).U32(0).U32(0);  // icon, Temp1..4
    b.U16(0);                              // empty access list
    // Each null GUID is written field by field as 4 + 2 + 2 + 4 + 4 = 16 bytes, so the three take
    // 48 bytes.
    for (int i = 0; i < 3; ++i)
        b.U32(0).U16(0).U16(0).U32(0).U32(0);  // three null GUIDs
    for (int i = 0; i < 10; ++i)
        b.U32(0);
    for (int i = 0; i < 5; ++i)
        b.Str("");
    b.U16(0);  // no children
    return b;
}

std::unique_ptr<CMachineNode> PinnedMachine(const std::string& name) {
    auto machine = std::make_unique<CMachineNode>();
    machine->SetName(name);
    machine->SetIdentity(kIdentity);
    // ParentRecord expects null GUIDs, so slot 1 is overwritten with a default CGuid; the identity
    // and machine GUID are pinned for the same reason, to make the stored bytes repeatable.
    machine->SetGuidAt(1, CGuid());
    machine->SetMachineGuid(kGuid);
    return machine;
}

std::vector<uint8_t> Store(CMachineNode& machine) {
    auto ar = platform::Archive::ForStoring();
    // Serialize works in both directions: the archive's mode decides whether the same call writes
    // the fields or, as in LoadRecord, reads them.
    machine.Serialize(ar);
    return ar.TakeBuffer();
}

std::unique_ptr<CMachineNode> LoadRecord(const std::vector<uint8_t>& bytes) {
    auto ar = platform::Archive::ForLoading(bytes, CellNodeClassRegistry());
    auto machine = std::make_unique<CMachineNode>();
    machine->Serialize(ar);
    // Checking for the end catches a reader that skips a trailing field, which value comparisons
    // alone could miss. It is an EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(ar.IsAtEnd());
    return machine;
}

// One field per gate, each with a value unlike its default, written as a record of that version.
struct StoredFields {
    // These values must stay different from the constructor defaults, otherwise the version test
    // could not tell a field that was read from one that was left alone. The comment end stands
    // before the comment start, as in the record.
    std::string messageStart = "HDR", messageEnd = "TRL", commentEnd = "]", commentStart = "[";
    std::string cancel = "STOP", paraDelimiter = ";", lineNumberChar = "L", dirFormat = "dir", errLogFile = "m.log";
    uint32_t multipleTasks = 1, scheduleNode = 1, delay = 750;
};

// The order of the checks is the order of the fields in the record, not the order in which
// versions gained them: the result texts (from version 9) precede the paragraph delimiter (from
// version 7), and the GUID of version 14 comes first. For example, version 7 yields the parent
// record, both comment marks, the cancel word, the two flags, the file-error map and the
// delimiter.
std::vector<uint8_t> RecordOfVersion(uint32_t version, const StoredFields& f = {}) {
    Bytes b;
    b.U32(version);
    ParentRecord(b, "Old");
    if (version >= 14)
        b.Str(kGuid);
    if (version > 9)
        b.Str(f.messageStart).Str(f.messageEnd);
    if (version > 1)
        b.Str(f.commentEnd).Str(f.commentStart);
    if (version > 2)
        b.Str(f.cancel);
    if (version > 3)
        b.U32(f.multipleTasks);
    if (version > 4)
        b.U32(f.scheduleNode);
    // A message map is stored as an entry count followed by id and text pairs; here one entry maps
    // 7 to "file error".
    if (version > 5)
        b.U32(1).U32(7).Str("file error");
    if (version > 8)
        b.U32(1).U32(5000).Str("result");
    if (version > 6)
        b.Str(f.paraDelimiter);
    if (version > 7)
        b.Str(f.lineNumberChar);
    if (version > 10)
        b.U32(f.delay);
    if (version > 11)
        b.Str(f.dirFormat);
    if (version > 12)
        b.Str(f.errLogFile);
    return b.data;
}

}  // namespace

TEST_F(MachineRecordTest, SmallRecordMatchesGoldenBytes) {
    auto machine = PinnedMachine("M1");
    // The ids go in as 30, 5, 12 so that a map written in insertion order would not match the
    // expected 5, 12, 30.
    machine->m_ResultMessages[30] = "c";
    machine->m_ResultMessages[5] = "a";
    machine->m_ResultMessages[12] = "b";

    Bytes expected;
    expected.U32(14);
    ParentRecord(expected, "M1");
    // Apart from the GUID, these strings are the constructor defaults, since PinnedMachine leaves
    // them untouched. Changing a default therefore fails this test even when the layout is the
    // same.
    expected.Str(kGuid).Str("%\r\nO1").Str("\r\nM30\r\n%").Str(")").Str("(").Str("CANCEL");
    expected.U32(0).U32(0);                                             // MultipleTasks, ScheduleNode
    expected.U32(0);                                                    // no file-error texts
    expected.U32(3).U32(5).Str("a").U32(12).Str("b").U32(30).Str("c");  // sorted by id
    // The tail holds the paragraph delimiter, line number character, delay, directory format and
    // error log name, in that order.
    expected.Str("").Str("N").U32(2000).Str("(\\FileName \\FileSize)\r\n").Str("");
    EXPECT_EQ(Store(*machine), expected.data);
}

TEST_F(MachineRecordTest, RoundTripKeepsEverySettingAndChild) {
    auto machine = PinnedMachine("Lathe");
    machine->MessageStart = "%\r\nO2";
    machine->MessageEnd = "M02";
    machine->CommentStart = "<";
    machine->CommentEnd = ">";
    machine->CancelKeyword = "ABORT";
    machine->ParaDelimiter = ",";
    machine->LineNumberChar = "n";
    machine->DirFormat = "\\FileName\r\n";
    machine->ErrLogFile = "lathe.log";
    machine->MultipleTasks = 1;
    machine->ScheduleNode = 1;
    machine->Delay = 123;
    // The id 0xFFFFFFFF is the largest 32-bit value, so it would expose an id that is narrowed or
    // treated as signed on its way through the record.
    machine->m_FileErrorMessages = {{1, "missing %1"}, {0xFFFFFFFFu, "highest"}};
    machine->m_ResultMessages = {{5001, "ok"}};
    auto folder = std::make_unique<CFolderNode>();
    folder->SetName("Programs");
    // The machine takes ownership of the folder. A child makes the load create a node from the
    // record, which the golden test with its zero child count does not exercise.
    machine->AddTail(std::move(folder));

    const std::vector<uint8_t> bytes = Store(*machine);
    auto loaded = LoadRecord(bytes);
    EXPECT_EQ(loaded->GetName(), "Lathe");
    EXPECT_EQ(loaded->GetIdentity(), kIdentity);
    EXPECT_EQ(loaded->GetMachineGuid(), kGuid);
    EXPECT_EQ(loaded->MessageStart, "%\r\nO2");
    EXPECT_EQ(loaded->MessageEnd, "M02");
    EXPECT_EQ(loaded->CommentStart, "<");
    EXPECT_EQ(loaded->CommentEnd, ">");
    EXPECT_EQ(loaded->CancelKeyword, "ABORT");
    EXPECT_EQ(loaded->ParaDelimiter, ",");
    EXPECT_EQ(loaded->LineNumberChar, "n");
    EXPECT_EQ(loaded->DirFormat, "\\FileName\r\n");
    EXPECT_EQ(loaded->ErrLogFile, "lathe.log");
    EXPECT_EQ(loaded->MultipleTasks, 1u);
    EXPECT_EQ(loaded->ScheduleNode, 1u);
    EXPECT_EQ(loaded->Delay, 123u);
    EXPECT_EQ(loaded->m_FileErrorMessages, machine->m_FileErrorMessages);
    EXPECT_EQ(loaded->m_ResultMessages, machine->m_ResultMessages);
    // This has to be an ASSERT, because the lines below dereference the first child.
    ASSERT_EQ(loaded->GetChildCount(), 1u);
    NodePosition pos = loaded->GetHeadPosition();
    CCellNodeBase* child = loaded->GetNext(pos);
    EXPECT_EQ(child->GetName(), "Programs");
    EXPECT_EQ(child->GetParent(), loaded.get());
    EXPECT_EQ(Store(*loaded), bytes);  // and back to the same bytes
    // Loading a record of the current version must leave the converted flag down; only versions
    // below 14 raise it.
    EXPECT_EQ(theGlobal.IsFileConverted(), 0);
}

// Which fields an older record carries; the rest keep their constructor defaults.
TEST_F(MachineRecordTest, OlderVersionsReadOnlyTheirFieldsAndAreConverted) {
    // Expected values for absent fields come from a freshly built machine, so most of this test
    // follows a changed default without edits. The flags and the delay are compared with the
    // literals 0 and 2000.
    const CMachineNode defaults;
    const StoredFields stored;
    for (uint32_t version = 1; version <= 14; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        // Each version below 14 leaves the flag at 1, so without this reset version 14 would see
        // the 1 left behind by version 13 and fail.
        theGlobal.SetFileConverted(0);
        auto m = LoadRecord(RecordOfVersion(version));
        EXPECT_EQ(m->GetName(), "Old");
        // "version > 9" means that version 10 is the first to carry the field; the conditions here
        // must match the gates in RecordOfVersion one for one.
        EXPECT_EQ(m->MessageStart, version > 9 ? stored.messageStart : defaults.MessageStart);
        EXPECT_EQ(m->MessageEnd, version > 9 ? stored.messageEnd : defaults.MessageEnd);
        EXPECT_EQ(m->CommentEnd, version > 1 ? stored.commentEnd : defaults.CommentEnd);
        EXPECT_EQ(m->CommentStart, version > 1 ? stored.commentStart : defaults.CommentStart);
        EXPECT_EQ(m->CancelKeyword, version > 2 ? stored.cancel : defaults.CancelKeyword);
        EXPECT_EQ(m->MultipleTasks, version > 3 ? stored.multipleTasks : 0u);
        EXPECT_EQ(m->ScheduleNode, version > 4 ? stored.scheduleNode : 0u);
        EXPECT_EQ(m->m_FileErrorMessages.size(), version > 5 ? 1u : 0u);
        EXPECT_EQ(m->m_ResultMessages.size(), version > 8 ? 1u : 0u);
        EXPECT_EQ(m->ParaDelimiter, version > 6 ? stored.paraDelimiter : defaults.ParaDelimiter);
        EXPECT_EQ(m->LineNumberChar, version > 7 ? stored.lineNumberChar : defaults.LineNumberChar);
        EXPECT_EQ(m->Delay, version > 10 ? stored.delay : 2000u);
        EXPECT_EQ(m->DirFormat, version > 11 ? stored.dirFormat : defaults.DirFormat);
        EXPECT_EQ(m->ErrLogFile, version > 12 ? stored.errLogFile : defaults.ErrLogFile);
        if (version >= 14) {
            EXPECT_EQ(m->GetMachineGuid(), kGuid);
            EXPECT_EQ(theGlobal.IsFileConverted(), 0);
        } else {
            // An older record gets a fresh identity of the machine kind.
            EXPECT_EQ(m->GetMachineGuid().substr(0, 4), "MCH{");
            EXPECT_NE(m->GetMachineGuid(), kGuid);
            EXPECT_EQ(theGlobal.IsFileConverted(), 1);
        }
    }
    // Conversion is silent: none of the fourteen loads may have put up a message.
    EXPECT_TRUE(ui.stringIds.empty());
}

TEST_F(MachineRecordTest, NewerVersionIsRefusedWithMessage243) {
    std::vector<uint8_t> bytes = RecordOfVersion(14);
    // The version number leads the record, so changing byte 0 turns 14 into 15 while the remaining
    // bytes stay a valid version 14 layout. Only the number can then cause the refusal.
    bytes[0] = 15;
    auto ar = platform::Archive::ForLoading(bytes, CellNodeClassRegistry());
    CMachineNode machine;
    EXPECT_THROW(machine.Serialize(ar), platform::UserException);
    // Comparing the whole list also proves that the message appears exactly once and that no other
    // one joins it.
    EXPECT_EQ(ui.stringIds, std::vector<uint32_t>{243});
}

TEST_F(MachineRecordTest, LaterEqualIdReplacesEarlierOne) {
    Bytes b;
    b.U32(14);
    ParentRecord(b, "Dup");
    b.Str(kGuid).Str("s").Str("e").Str(")").Str("(").Str("C").U32(0).U32(0);
    // The map announces two entries and both use id 9, so the reader must consume both pairs to
    // stay aligned with the fields that follow. An insert that keeps an existing key would leave
    // "first" in the map.
    b.U32(2).U32(9).Str("first").U32(9).Str("second");
    b.U32(0).Str("").Str("N").U32(2000).Str("d").Str("");
    auto m = LoadRecord(b.data);
    EXPECT_EQ(m->m_FileErrorMessages, (CMachineMessageMap{{9, "second"}}));
}

TEST_F(MachineRecordTest, ForgedMapCountIsRefusedNotAllocated) {
    Bytes b;
    b.U32(14);
    ParentRecord(b, "Forged");
    b.Str(kGuid).Str("s").Str("e").Str(")").Str("(").Str("C").U32(0).U32(0);
    // The count claims 2,147,483,647 entries but the data holds a single one. EXPECT_THROW accepts
    // only an ArchiveException, so an allocation failure from reserving that many entries would
    // fail the test.
    b.U32(0x7FFFFFFF).U32(1).Str("x");
    auto ar = platform::Archive::ForLoading(b.data, CellNodeClassRegistry());
    CMachineNode machine;
    EXPECT_THROW(machine.Serialize(ar), platform::ArchiveException);
}

TEST_F(MachineRecordTest, TruncatedRecordIsRefused) {
    std::vector<uint8_t> bytes = RecordOfVersion(14);
    // The record ends with the error log name "m.log", so removing three bytes cuts into that last
    // string and leaves all earlier fields whole.
    bytes.erase(bytes.end() - 3, bytes.end());
    auto ar = platform::Archive::ForLoading(bytes, CellNodeClassRegistry());
    CMachineNode machine;
    EXPECT_THROW(machine.Serialize(ar), platform::ArchiveException);
}

// A saved document holding a machine opens again with the machine and its settings.
TEST_F(MachineRecordTest, DocumentWithMachineSavesAndOpens) {
    machine->Delay = 4321;
    machine->m_ResultMessages[5002] = "done";
    const std::string path = programFolder.Join("plant.zxp");
    ASSERT_TRUE(document->OnSaveDocument(path));

    CCellDoc reopened;
    ASSERT_TRUE(reopened.OnOpenDocument(path)) << reopened.GetLastLoadError();
    NodePosition pos = reopened.GetRootNode()->GetHeadPosition();
    // The document nests root, cell and machine, so the machine is reached by taking the first
    // child twice.
    CCellNodeBase* cell = reopened.GetRootNode()->GetNext(pos);
    ASSERT_NE(cell, nullptr);
    NodePosition inner = cell->GetHeadPosition();
    auto* loaded = dynamic_cast<CMachineNode*>(cell->GetNext(inner));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), "Mill 1");
    EXPECT_EQ(loaded->Delay, 4321u);
    EXPECT_EQ(loaded->m_ResultMessages.at(5002), "done");
    // The GUID is not pinned in this test, so it is compared with that of the machine still held
    // by the open document.
    EXPECT_EQ(loaded->GetMachineGuid(), machine->GetMachineGuid());
}

TEST_F(MachineRecordTest, TextExportWritesTheMachineLines) {
    machine->SetMachineGuid(kGuid);
    machine->MultipleTasks = 1;
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* file = ::open_memstream(&buffer, &size);
    ASSERT_NE(file, nullptr);
    machine->WriteXml(file, 0);
    // The stream from open_memstream sets buffer and size reliably only after a flush or close, so
    // the close must come before the text is built.
    std::fclose(file);
    const std::string text(buffer, size);
    // The caller owns the stream's buffer and releases it with free; the string above already
    // holds a copy.
    std::free(buffer);
    EXPECT_NE(text.find("<Machine name=\"Mill 1\" version=\"v14\">"), std::string::npos) << text;
    EXPECT_NE(text.find("  GUID = \"" + kGuid + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  MessageEnd= \""), std::string::npos) << text;
    // The numeric flags are exported as words: 1 becomes ON, and the untouched ScheduleNode of 0
    // becomes OFF.
    EXPECT_NE(text.find("  MultipleTasks = \"ON\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  ScheduleNode = \"OFF\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Delay = \"2000\"\n"), std::string::npos) << text;
}
