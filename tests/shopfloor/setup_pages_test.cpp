// The machine set-up pages as models: code <-> entry maps, escaped strings, the selector scheme,
// start-up and character flags, folder creation questions.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/file_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/user_interface.h"
#include "resources/window_strings.h"
#include "shopfloor/machine.h"
#include "shopfloor/machine_setup_pages.h"
#include "support/fake_user_interface.h"
#include "support/temp_dir.h"

namespace {

TEST(SetupPages, Rs232KeepsTheLossyMaps) {
    // Each row is filled from one machine and applied to a fresh one, so a code that differs on
    // the way out was lost in the page's entry lists. Baud 0 takes entry 6 and comes back as 7,
    // and so does baud 16, while 15 survives.
    struct Case {
        int port, baud, parity, data, stop, handshake;  // stored codes in
        int portOut, baudOut, parityOut, dataOut, stopOut, handshakeOut;
    } cases[] = {
        {65, 0, 4, 5, 3, 4, 0, 7, 4, 5, 3, 1},  // port beyond 64, baud out of range, handshake 4
        {3, 16, 5, 9, 2, 5, 3, 7, 5, 4, 2, 5},  // data code outside 1-5 shows "8"
        {1, 15, 1, 1, 1, 2, 1, 15, 1, 1, 1, 2},
    };
    for (const Case& c : cases) {
        CMachine m;
        m.Port().SetPortNumber(c.port);
        m.Port().SetBaudCode(c.baud);
        m.Port().SetParityCode(c.parity);
        m.Port().SetDataBitsCode(c.data);
        m.Port().SetStopBitsCode(c.stop);
        m.Port().SetHandshakeCode(c.handshake);
        Rs232Page page;
        page.Fill(m);
        CMachine out;
        page.Apply(out);
        EXPECT_EQ(out.Port().GetPortNumber(), c.portOut) << c.port;
        EXPECT_EQ(out.Port().GetBaudCode(), c.baudOut) << c.baud;
        EXPECT_EQ(out.Port().GetParityCode(), c.parityOut) << c.parity;
        EXPECT_EQ(out.Port().GetDataBitsCode(), c.dataOut) << c.data;
        EXPECT_EQ(out.Port().GetStopBitsCode(), c.stopOut) << c.stop;
        EXPECT_EQ(out.Port().GetHandshakeCode(), c.handshakeOut) << c.handshake;
    }
    // Index -1 means that no entry is selected, and the round trip above stores that as port 0,
    // not as 65.
    EXPECT_EQ(Rs232Page::PortIndex(65), -1);
    EXPECT_EQ(Rs232Page::BaudIndex(0), 6);
    EXPECT_STREQ(kBaudEntries[static_cast<size_t>(Rs232Page::BaudIndex(16))], "9600");
    EXPECT_STREQ(kDataBitsEntries[static_cast<size_t>(Rs232Page::DataBitsIndex(5))], "16");
    // Handshake 4 shares the None entry and therefore comes back as 1, whereas 5 has an entry of
    // its own and is kept.
    EXPECT_EQ(LoadResourceString(window_string::kFlowEntries[static_cast<size_t>(Rs232Page::FlowIndex(4))]), "None");
}

TEST(SetupPages, StringsAreEscapedAndAnEditWithoutSelectionChangeIsStored) {
    CMachine m;
    m.RemoteCommentEnd = ")\r";
    // The escapes carry three decimal digits, not octal ones: 0x11 is 17 and shows as \017 in slot
    // 15, and the carriage return, 13, shows as \013.
    m.Port().SetFlowCharacters(0x11, 0x13);
    StringsPage page;
    page.Fill(m);
    EXPECT_EQ(page.slots[0], ")\\013");
    EXPECT_EQ(page.slots[15], "\\017");
    page.Show();
    EXPECT_EQ(page.value, ")\\013");
    page.Select(13);  // Remote Send Command
    EXPECT_EQ(page.value, "LOAD");
    // One edit field serves all the slots, so this text exists only in value until the next Select
    // stores it in slot 13 and loads slot 15.
    page.value = "GET";
    page.Select(15);
    page.value = "";  // Custom Flow Start emptied, never followed by another selection
    page.Apply(m);
    EXPECT_EQ(m.RemoteCommentEnd, ")\r");
    EXPECT_EQ(m.RemoteSendCommand, "GET");
    // The start value of 1 makes the check meaningful: an emptied text has to be written back as a
    // NUL character, not skipped.
    char start = 1, stop = 0;
    m.Port().GetFlowCharacters(start, stop);
    EXPECT_EQ(start, '\0');
    EXPECT_EQ(stop, '\x13');
}

TEST(SetupPages, ANeverShownSelectorPageAppliesItsFill) {
    CMachine m;
    m.Port().SetDelays(5, 7);
    m.RemoteProgramLength = 3;
    ConstantsPage page;
    page.Fill(m);
    page.value = 999;  // a field that was never shown is not read
    // The values go to a second machine, so the 5, 7 and 3 found there can only have passed
    // through the page.
    CMachine out;
    page.Apply(out);
    int c = 0, l = 0;
    out.Port().GetDelays(c, l);
    EXPECT_EQ(c, 5);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(out.RemoteProgramLength, 3u);
    EXPECT_EQ(out.RemoteSendDelay, 10000u);
}

TEST(SetupPages, StartupFlagsAndFiles) {
    struct Case {
        uint32_t flags;
        int receiving, sending;
        uint32_t flagsOut;
        std::string receiveOut, sendOut;
    } cases[] = {
        {kStartupRemoteMode | kStartupReceiveFile, StartupPage::kReceiveRemote, StartupPage::kSendIdle,
         kStartupRemoteMode, "", ""},
        {kStartupReceiveFile | kStartupSendFile, StartupPage::kReceiveFile, StartupPage::kSendFile,
         kStartupReceiveFile | kStartupSendFile, "in.nc", "out.nc"},
        {0, StartupPage::kReceiveIdle, StartupPage::kSendIdle, 0, "", ""},
    };
    for (const Case& c : cases) {
        CMachine m;
        m.StartupFlags = c.flags;
        // Both names are set for every case. An empty name afterwards shows that Apply clears the
        // file of a side that is not set to work with a file, as in the first case, where remote
        // mode also drops the receive-file flag.
        m.StartupReceiveFile = "in.nc";
        m.StartupSendFile = "out.nc";
        StartupPage page;
        page.Fill(m);
        EXPECT_EQ(page.receiving, c.receiving) << c.flags;
        EXPECT_EQ(page.sending, c.sending) << c.flags;
        page.Apply(m);
        EXPECT_EQ(m.StartupFlags, c.flagsOut) << c.flags;
        EXPECT_EQ(m.StartupReceiveFile, c.receiveOut) << c.flags;
        EXPECT_EQ(m.StartupSendFile, c.sendOut) << c.flags;
    }
}

TEST(SetupPages, CharactersRemoveWinsAndTheWordIsRebuilt) {
    CMachine m;
    // Two receive flags conflict here, and 0x200 matches none of the page's choices. Apply builds
    // the word from the choices alone, so the add flag that lost and the 0x200 bit are both gone
    // afterwards.
    m.CharacterFlags =
        kCharReceiveRemoveCr | kCharReceiveAddLfAfterCr | kCharSendAddCrBeforeLf | kCharRemoveNul | 0x200;
    CharsPage page;
    page.Fill(m);
    EXPECT_EQ(page.choices,
              (std::array<int, 4>{CharsPage::kRemove, CharsPage::kNone, CharsPage::kNone, CharsPage::kAdd}));
    EXPECT_TRUE(page.removeNulls);
    page.Apply(m);
    EXPECT_EQ(m.CharacterFlags, kCharReceiveRemoveCr | kCharSendAddCrBeforeLf | kCharRemoveNul);
}

TEST(SetupPages, MissingFoldersAreOfferedForCreation) {
    test_support::ScopedTempDir dir;
    FakeUserInterface ui;
    ScopedUserInterface scope(ui);
    DirectoryPage page;
    // The parent folder "in" does not exist either, so a Yes has to create the whole path.
    page.receiveFolder = dir.Join("in/deep");
    page.sendFolder = dir.Join("out");
    // The answers are used in the order of the questions: the receive folder is asked about first
    // and gets the Yes, the send folder the No.
    ui.ScriptAnswers({IDYES, IDNO});
    page.CheckFolders();
    EXPECT_TRUE(IsDirectory(dir.Join("in/deep")));
    EXPECT_FALSE(IsDirectory(dir.Join("out")));
    EXPECT_EQ(page.sendFolder, dir.Join("out"));  // answered No: kept as typed
    // A folder that cannot be made is emptied after saying so.
    const std::string blocked = dir.Join("file");
    { std::ofstream(blocked) << "x"; }
    // Nothing can be created below a regular file, so the Yes leads to a failure.
    page.sendFolder = blocked + "/sub";
    ui.ScriptAnswers({IDYES});
    page.CheckFolders();
    EXPECT_EQ(page.sendFolder, "");
    // The first check asked two questions. The second asked one, as the receive folder exists by
    // now, and then reported the failure, which makes four.
    ASSERT_EQ(ui.Texts().size(), 4u);
    EXPECT_EQ(ui.Texts()[3], "Unable to create directory " + blocked + "/sub");
}

TEST(SetupPages, TheSheetAppliesEveryPageInOrder) {
    CMachine m("Mill");
    m.SetPictureIndex(2);
    m.ReceiveFileDirectory = "/in";
    MachineSetupPages pages;
    pages.Fill(m);
    pages.name.name = "Lathe";
    pages.directories.sendFolder = "/out";
    // The picture and the receive folder are not edited between Fill and Apply, so they must reach
    // this new machine from m unchanged, next to the two edited values.
    CMachine out;
    pages.Apply(out);
    EXPECT_EQ(out.GetName(), "Lathe");
    EXPECT_EQ(out.GetPictureIndex(), 2);
    EXPECT_EQ(out.ReceiveFileDirectory, "/in");
    EXPECT_EQ(out.SendFileDirectory, "/out");
    EXPECT_EQ(out.RemoteCommentStart, "(");
}

}  // namespace
