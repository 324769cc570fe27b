// Stored bytes of the shop floor: port, time-out and machine records, the .zsf file and the
// clipboard block.
#include <gtest/gtest.h>

#include "foundation/settings.h"
#include "platform/user_exception.h"
#include "port_fixture.h"
#include "shopfloor/shop_doc.h"
#include "support/fake_user_interface.h"
#include "support/temp_dir.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}
// Least significant byte first: 5000, which is 0x1388, becomes 88 13 00 00.
void U32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// One length byte, then the characters without a terminator: "COM1" becomes 04 43 4F 4D 31. This
// holds only for strings shorter than 255 bytes, since a length byte of 0xFF announces a longer
// length field, as used in DamagedFilesAreRefused.
void Str(std::vector<uint8_t>& out, const std::string& s) {
    out.push_back(static_cast<uint8_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// The default port record, written out by hand from its layout.
std::vector<uint8_t> DefaultPortRecord() {
    std::vector<uint8_t> b;
    // Record version. Version 1 ends before the two flow characters below, see
    // OlderPortRecordKeepsFlowCharactersAndTimeouts.
    U32(b, 2);
    Str(b, "COM1");
    Str(b, "\\\\.\\COM1");
    // The first five values are setting codes: 6 for 4800 baud, three times 3 for even parity,
    // seven data bits and two stop bits, then the handshake.
    for (uint32_t v : {6u, 3u, 3u, 3u, 2u, 1u, 1u, 0u, 5000u, 0u, 0u})
        U32(b, v);
    b.push_back(0x12);
    b.push_back(0x14);
    // Version of the nested time-out record. With the seven values after it the record takes 32
    // bytes, an offset that NewerRecordsStopTheLoadWithMessage243 counts back from the end.
    U32(b, 0);
    for (uint32_t v : {0u, 0u, 2000u, 100u, 2000u, 60000u, 60000u})
        U32(b, v);
    return b;
}

std::vector<uint8_t> DefaultMachineRecord(const std::string& name) {
    std::vector<uint8_t> b;
    // Record version. In a file and in the clipboard block this record directly follows the port
    // record of the same machine.
    U32(b, 5);
    Str(b, name);
    for (const char* s : {"(", ")", "", "", "", "", "", "", "", "", "", "", "", "", "CANCEL", "LOAD"})
        Str(b, s);
    // The second value is the remote send delay, as the version 3 test shows by storing 500 in its
    // place.
    for (uint32_t v : {0u, 10000u, 10u, 1000u, 0u})
        U32(b, v);
    Str(b, "");
    Str(b, "");
    U32(b, 0);  // character flags
    Str(b, "");
    U32(b, 0);
    U32(b, 0);  // picture index
    Str(b, "");
    Str(b, "");
    // A version 3 record stops before this string. The receive command and the file time-out after
    // it then keep their constructor values, SAVE and 10000.
    Str(b, "SAVE");
    U32(b, 10000);
    for (int i = 0; i < 7; ++i)
        U32(b, 0);
    return b;
}

class RecordsTest : public ::testing::Test {
protected:
    // The flag is global and loading an old record sets it to 1, so without this reset the result
    // of one test would leak into the next.
    void SetUp() override { theGlobal.SetFileConverted(0); }
    FakeUserInterface ui_;
    // Must stay below ui_: members are built in order and destroyed in reverse, so the object it
    // refers to exists for its whole life.
    ScopedUserInterface scope_{ui_};
    test_support::ScopedTempDir dir_;
};

TEST_F(RecordsTest, EmptyShopFloorIsSixBytes) {
    CShopDoc doc;
    const std::string path = dir_.Join("empty.zsf");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    // A two-byte machine count of 0, then a four-byte 1. DamagedFilesAreRefused shows that a 2 in
    // that last field is not accepted.
    EXPECT_EQ(platform::ReadWholeFile(path), Bytes({0, 0, 1, 0, 0, 0}));
}

TEST_F(RecordsTest, MachinesAreTaggedByClassThenByReference) {
    CShopDoc doc;
    doc.AddMachine(std::make_unique<CMachine>("Mill"));
    doc.AddMachine(std::make_unique<CMachine>("Lathe"));
    const std::string path = dir_.Join("two.zsf");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    // Count 2, then the tag FF FF for a class seen for the first time, its schema 1 and the name
    // length 8. The name itself follows.
    std::vector<uint8_t> expected = Bytes({2, 0, 0xFF, 0xFF, 1, 0, 8, 0});
    for (char c : std::string("CMachine"))
        expected.push_back(static_cast<uint8_t>(c));
    for (auto part : {DefaultPortRecord(), DefaultMachineRecord("Mill")})
        expected.insert(expected.end(), part.begin(), part.end());
    // The second machine does not repeat the class name. The bytes 01 80 are the word 0x8001: the
    // high bit marks a class reference and 1 is the index of the class stored first.
    expected.push_back(0x01);
    expected.push_back(0x80);
    for (auto part : {DefaultPortRecord(), DefaultMachineRecord("Lathe")})
        expected.insert(expected.end(), part.begin(), part.end());
    U32(expected, 1);
    EXPECT_EQ(platform::ReadWholeFile(path), expected);

    CShopDoc loaded;
    ASSERT_TRUE(loaded.OnOpenDocument(path));
    ASSERT_EQ(loaded.GetMachineCount(), 2u);
    EXPECT_EQ(loaded.GetMachine(1)->GetName(), "Lathe");
    // Loaded machines belong to the document that read them, not to the one that saved them.
    EXPECT_EQ(loaded.GetMachine(0)->GetDocument(), &loaded);
    EXPECT_EQ(theGlobal.IsFileConverted(), 0);
}

TEST_F(RecordsTest, SettingsRoundTripThroughTheFile) {
    CShopDoc doc;
    // The values set here differ from the defaults, such as PUNCH against SAVE and baud code 13
    // against 6, so a field lost on the way would show.
    auto machine = std::make_unique<CMachine>("Tolvane");
    machine->LineSendStart = "N";
    machine->CharacterFlags = kCharSendRemoveCr | kCharRemoveNul;
    machine->RemoteReceiveCommand = "PUNCH";
    machine->SendCancelTimeout = 77;
    machine->Port().SetPortNumber(7);
    machine->Port().SetBaudCode(13);
    machine->Port().SetFlowCharacters(0x01, 0x02);
    CComTimeouts t;
    t.ReceiveInterval = 9;
    machine->Port().SetTimeouts(t);
    doc.AddMachine(std::move(machine));
    const std::string path = dir_.Join("rt.zsf");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    CShopDoc loaded;
    ASSERT_TRUE(loaded.OnOpenDocument(path));
    CMachine* m = loaded.GetMachine(0);
    EXPECT_EQ(m->LineSendStart, "N");
    EXPECT_EQ(m->CharacterFlags, kCharSendRemoveCr | kCharRemoveNul);
    EXPECT_EQ(m->RemoteReceiveCommand, "PUNCH");
    EXPECT_EQ(m->SendCancelTimeout, 77u);
    EXPECT_EQ(m->Port().GetPortNumber(), 7);
    EXPECT_EQ(m->Port().GetBaudCode(), 13);
    char start, stop;
    m->Port().GetFlowCharacters(start, stop);
    EXPECT_EQ(start, 0x01);
    CComTimeouts back;
    m->Port().GetTimeouts(back);
    EXPECT_EQ(back, t);
    // The clipboard block is the machine's records alone.
    std::vector<uint8_t> block = CShopDoc::CopyMachineToGlobal(*m);
    const std::vector<uint8_t> file = platform::ReadWholeFile(path);
    // Skips the two-byte count and 14 bytes of class header (tag 2, schema 2, name length 2, name
    // 8), and drops the document's closing four bytes.
    EXPECT_EQ(block, std::vector<uint8_t>(file.begin() + 2 + 14, file.end() - 4));
    std::unique_ptr<CMachine> pasted = CShopDoc::ReadMachineFromGlobal(block);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->GetName(), "Tolvane");
    EXPECT_EQ(pasted->RemoteReceiveCommand, "PUNCH");
}

TEST_F(RecordsTest, OlderPortRecordKeepsFlowCharactersAndTimeouts) {
    std::vector<uint8_t> b;
    U32(b, 1);
    Str(b, "COM2");
    Str(b, "\\\\.\\COM2");
    for (uint32_t v : {7u, 1u, 4u, 1u, 5u, 1u, 1u, 0u, 5000u, 0u, 0u})
        U32(b, v);
    CComPort port;
    auto ar = platform::Archive::ForLoading(b, CShopDoc::ShopClassRegistry());
    port.Serialize(ar);
    // The whole input was used and nothing beyond it was asked for, so the load did not look for
    // the fields that version 1 lacks.
    EXPECT_TRUE(ar.IsAtEnd());
    char start, stop;
    port.GetFlowCharacters(start, stop);
    EXPECT_EQ(start, 0x12);
    EXPECT_EQ(stop, 0x14);
    CComTimeouts t;
    port.GetTimeouts(t);
    EXPECT_EQ(t, CComTimeouts());
    EXPECT_EQ(port.GetHandshakeCode(), 5);
    EXPECT_EQ(theGlobal.IsFileConverted(), 1);
}

TEST_F(RecordsTest, NewerRecordsStopTheLoadWithMessage243) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> port3 = DefaultPortRecord();
    // Changes the low byte of the version from 2 to 3, one above the version written today.
    port3[0] = 3;
    std::vector<uint8_t> timeouts1 = DefaultPortRecord();
    // The time-out record is the last 32 bytes, so this is the low byte of its version, raised
    // from 0 to 1.
    timeouts1[timeouts1.size() - 32] = 1;
    // The machine record is read after the port record, so a valid port record has to come first
    // for the load to reach the version 6.
    std::vector<uint8_t> machine6 = DefaultPortRecord();
    auto m = DefaultMachineRecord("");
    m[0] = 6;
    machine6.insert(machine6.end(), m.begin(), m.end());
    for (const Case& c : {Case{"port", port3}, Case{"timeouts", timeouts1}, Case{"machine", machine6}}) {
        CMachine machine;
        auto ar = platform::Archive::ForLoading(c.bytes, CShopDoc::ShopClassRegistry());
        EXPECT_THROW(machine.Serialize(ar), platform::UserException) << c.what;
    }
    // One message for each of the three records; the refusal is both shown and thrown.
    ASSERT_EQ(ui_.Boxes().size(), 3u);
    EXPECT_EQ(ui_.Boxes()[0].stringId, 243u);
}

TEST_F(RecordsTest, VersionThreeMachineRecordKeepsConstructorValuesAndAsksToSave) {
    std::vector<uint8_t> file = Bytes({1, 0, 0xFF, 0xFF, 1, 0, 8, 0});
    for (char c : std::string("CMachine"))
        file.push_back(static_cast<uint8_t>(c));
    auto port = DefaultPortRecord();
    file.insert(file.end(), port.begin(), port.end());
    U32(file, 3);
    Str(file, "Old");
    for (int i = 0; i < 16; ++i)
        Str(file, i == 15 ? "LOAD" : "");
    for (uint32_t v : {1u, 500u, 20u, 300u, 0u})
        U32(file, v);
    Str(file, "");
    Str(file, "");
    U32(file, 0x21);
    Str(file, "%");
    U32(file, 5);
    U32(file, 2);
    Str(file, "");
    Str(file, "");
    U32(file, 1);
    const std::string path = dir_.Join("v3.zsf");
    WriteTextFile(path, std::string(file.begin(), file.end()));
    CShopDoc doc;
    // Without a save dialog the converted file cannot be saved, so the open does not go through.
    EXPECT_FALSE(doc.OnOpenDocument(path));
    ASSERT_FALSE(ui_.Boxes().empty());
    // Position 0 means that the text starts with these words, and the file is named without its
    // folder.
    EXPECT_EQ(ui_.Boxes()[0].text.find("File v3.zsf has been automatically converted"), 0u);

    // The open above has already converted the file, so the flag must be cleared for the last
    // check of this test to prove anything.
    theGlobal.SetFileConverted(0);
    CMachine machine;
    machine.RemoteReceiveCommand = "X";
    CMachine fresh;
    // Offset 16 is the count of 2 bytes and the class header of 14, so reading starts at the port
    // record.
    auto ar = platform::Archive::ForLoading(std::span<const uint8_t>(file).subspan(16), CShopDoc::ShopClassRegistry());
    fresh.Serialize(ar);
    // Only the document's closing value is left, so the old layout was read to its exact end.
    EXPECT_EQ(ar.GetRemaining(), 4u);
    EXPECT_EQ(fresh.RemoteReceiveCommand, "SAVE");
    EXPECT_EQ(fresh.ReceiveFileTimeout, 10000u);
    EXPECT_EQ(fresh.IncrementSend, "%");
    EXPECT_EQ(fresh.GetPictureIndex(), 2);
    EXPECT_EQ(fresh.RemoteSendDelay, 500u);
    EXPECT_FALSE(fresh.IsRemoteMode());  // the stored remote state is not taken over
    EXPECT_EQ(theGlobal.IsFileConverted(), 1);
}

TEST_F(RecordsTest, DamagedFilesAreRefused) {
    // Same length as the real name with only the last letter changed, so the comparison of the
    // name has to catch it.
    std::vector<uint8_t> wrongClass = Bytes({1, 0, 0xFF, 0xFF, 1, 0, 8, 0});
    for (char c : std::string("CMachinX"))
        wrongClass.push_back(static_cast<uint8_t>(c));
    std::vector<uint8_t> newer = Bytes({0, 0, 2, 0, 0, 0});
    // Announces a name of eight bytes but holds only one.
    std::vector<uint8_t> truncated = Bytes({1, 0, 0xFF, 0xFF, 1, 0, 8, 0, 'C'});
    // The port record's first string has the length 0xFF, then 0xFFFF, then 0x7FFFFFFF, and the
    // file ends there. The claimed size is far beyond the bytes present.
    std::vector<uint8_t> hugeString = Bytes({1,   0,   0xFF, 0xFF, 1, 0, 8,    0,    'C',  'M',  'a',  'c',  'h', 'i',
                                             'n', 'e', 2,    0,    0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
    for (const auto& bytes : {wrongClass, newer, truncated, hugeString}) {
        const std::string path = dir_.Join("bad.zsf");
        WriteTextFile(path, std::string(bytes.begin(), bytes.end()));
        CShopDoc doc;
        EXPECT_FALSE(doc.OnOpenDocument(path));
        // A refused open leaves no machine behind in the document.
        EXPECT_EQ(doc.GetMachineCount(), 0u);
    }
}

}  // namespace
