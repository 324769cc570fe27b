// What the machine and command callbacks answer a protocol, called as a plug-in calls them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "celltree/cell_doc.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"
#include "foundation/protocol_callbacks.h"
#include "foundation/settings.h"
#include "support/fake_user_interface.h"
#include "support/scoped_env.h"
#include "support/scoped_process_state.h"

namespace {

// Calls the machine and command callbacks directly, with the node as context pointer, and checks
// both the result code and what is left in the object passed in. The parameter's type and the
// index together pick the value: 0 means the request was taken, 87 that it was refused. The
// fixture gives both nodes recognisable values, so an answer from the wrong index shows up as a
// wrong text or number. Later tests pass a protocol message under the message index instead, and
// look for its effect on the document or the machine's log.
class ValueQueryTest : public ::testing::Test {
protected:
    test_support::ScopedProcessState processState_;

    ValueQueryTest() {
        machine_.SetName("Mill");
        machine_.CommentStart = "(";
        machine_.CommentEnd = ")";
        machine_.CancelKeyword = "STOP";
        machine_.ParaDelimiter = ",";
        machine_.LineNumberChar = "N";
        machine_.MessageStart = "MSG<";
        machine_.MessageEnd = ">";
        machine_.DirFormat = "fmt";
        machine_.MultipleTasks = 1;
        machine_.Delay = 750;
        command_.StartupDirectory = "/nc";
        command_.BackupDirectory = "/bak";
        command_.BackupExtension = ".old";
        // One extension in each text lacks its dot on purpose: the queries below expect ".nc" and
        // ".bak" with a dot added, while ".tmp" must not get a second one.
        command_.SetExtensionTexts("nc;txt", "bak;.tmp");
    }

    int AskMachine(CProtocolParameter& p, unsigned index) {
        return MachineCallbackProc(index, p.AsPluginObject(), &machine_);
    }
    int AskCommand(CProtocolParameter& p, unsigned index) {
        return ProtocolHeaderCallbackProc(index, p.AsPluginObject(), &command_);
    }

    test_support::ScopedRegistryDir registry_;
    FakeUserInterface ui_;
    // Built from ui_, so it must stay declared after it; members are destroyed in reverse order,
    // which ends this one before the object it refers to.
    ScopedUserInterface scopedUi_{ui_};
    CMachineNode machine_;
    CProtocolHeaderNode command_;
};

TEST_F(ValueQueryTest, MachineStringsByIndex) {
    struct Case {
        unsigned index;
        int result;
        const char* value;
    } cases[] = {
        {0, 0, "("},    {1, 0, ")"},           {2, 0, "STOP"},          {3, 0, ","}, {4, 0, "N"}, {5, 0, "MSG<"},
        {6, 0, ">"},    {7, 0, "fmt"},         {8, 0, "Administrator"},  // security off
        {9, 0, "Mill"}, {10, 87, "untouched"}, {99, 87, "untouched"},
    };
    // Each case gets a fresh parameter already holding a text, so a refused index such as 10 must
    // return 87 and also leave that text as it was.
    for (const Case& c : cases) {
        CProtocolParameter p(VEXA_PARAMETER_STRING);
        p.SetString("untouched");
        EXPECT_EQ(AskMachine(p, c.index), c.result) << c.index;
        EXPECT_EQ(p.GetString(), c.value) << c.index;
    }
}

// Each type has its own numbering: index 0 is "(" for a string, true for a boolean (MultipleTasks
// is 1) and 750 for a dword (Delay). Index 1 is valid for strings but refused for these two types.
TEST_F(ValueQueryTest, MachineNumbersAndOtherTypes) {
    CProtocolParameter boolean(VEXA_PARAMETER_BOOLEAN);
    EXPECT_EQ(AskMachine(boolean, 0), 0);
    EXPECT_TRUE(boolean.GetBoolean());
    EXPECT_EQ(AskMachine(boolean, 1), 87);

    CProtocolParameter dword(VEXA_PARAMETER_DWORD);
    EXPECT_EQ(AskMachine(dword, 0), 0);
    EXPECT_EQ(dword.GetDword(), 750u);
    EXPECT_EQ(AskMachine(dword, 1), 87);

    // A list is not a machine value: answered 0, left alone.
    CProtocolParameter list(VEXA_PARAMETER_STRING_LIST);
    EXPECT_EQ(AskMachine(list, 0), 0);
    EXPECT_TRUE(list.GetStringList().empty());

    EXPECT_EQ(MachineCallbackProc(0, nullptr, &machine_), 87);
}

TEST_F(ValueQueryTest, GarbageParameterIsRefused) {
    VexaProtocolParameter garbage{};
    garbage.Size = 3;  // not a parameter object of this interface
    EXPECT_EQ(MachineCallbackProc(0, &garbage, &machine_), 87);
    EXPECT_EQ(ProtocolHeaderCallbackProc(0, &garbage, &command_), 87);

    // A protocol message handed to the machine callback: its code reads as a size, its lengths as
    // a type name pointer.
    struct Case {
        int32_t code;
        uint32_t bufferSize;
        uint32_t dataLength;
    };
    // In each case at least one length is not zero, so the pointer they would form is not null. A
    // check for null alone would not keep the callback from following it; the object has to be
    // refused before that.
    for (const Case& c : {Case{500, 2048, 0}, Case{64, 0x800, 0}, Case{64, 0x10, 0x20}}) {
        ProtocolMessage message;
        InitMessage(&message, c.code);
        message.BufferSize = c.bufferSize;
        message.DataLength = c.dataLength;
        for (unsigned index : {0u, 3u, 1111u})
            EXPECT_EQ(MachineCallbackProc(index, &message, &machine_), 87) << c.code << " " << index;
    }
}

TEST_F(ValueQueryTest, CommandStringsByIndex) {
    command_.AppendToSendList("/nc/a.nc");
    command_.AppendToSendList("/nc/b.nc");
    command_.AppendToReceiveQueue("O1000");
    struct Case {
        unsigned index;
        // Text held before the call. Index 1 appends to it without adding a separator: "*.x;"
        // becomes "*.x;.nc;.txt" because the caller's text already ends in a semicolon. Indexes 2
        // and 5 are refused for a string and must leave "keep" alone, though both are answered
        // when a string list is asked for.
        const char* initial;
        int result;
        const char* value;
    } cases[] = {
        {0, "", 0, "/nc"},
        {1, "", 0, ".nc;.txt"},
        {1, "*.x;", 0, "*.x;.nc;.txt"},  // the value held stays in front
        {2, "keep", 87, "keep"},
        {3, "", 0, "/nc/a.nc"},
        {4, "", 0, "O1000"},
        {5, "keep", 87, "keep"},
        {6, "", 0, "/bak"},
        {7, "", 0, ".old"},
    };
    for (const Case& c : cases) {
        CProtocolParameter p(VEXA_PARAMETER_STRING);
        p.SetString(c.initial);
        EXPECT_EQ(AskCommand(p, c.index), c.result) << c.index;
        EXPECT_EQ(p.GetString(), c.value) << c.index;
    }
}

TEST_F(ValueQueryTest, CommandListsAndOption) {
    std::list<std::string> parameters{"P1", "P2"};
    // Takes the strings out of the caller's list, which is empty afterwards; index 5 below hands
    // them back in the same order.
    command_.SetRunParameters(&parameters);
    EXPECT_TRUE(parameters.empty());
    struct Case {
        unsigned index;
        std::vector<std::string> value;
    } cases[] = {
        {1, {".nc", ".txt"}},
        {2, {".bak", ".tmp"}},
        {3, {}},
        {5, {"P1", "P2"}},
    };
    for (const Case& c : cases) {
        CProtocolParameter p(VEXA_PARAMETER_STRING_LIST);
        EXPECT_EQ(AskCommand(p, c.index), 0) << c.index;
        EXPECT_EQ(p.GetStringList(), c.value) << c.index;
    }

    CProtocolParameter option(VEXA_PARAMETER_BOOLEAN);
    command_.Flags1 = kFlags1SearchSubdirectories;
    EXPECT_EQ(AskCommand(option, 0), 0);
    EXPECT_TRUE(option.GetBoolean());
    // Assigns the whole field, so the subdirectory bit set above is gone. The answer must turn
    // false although Flags1 is not zero, which shows that it depends on that bit and not on just
    // any flag.
    command_.Flags1 = kFlags1SendAllFiles;
    EXPECT_EQ(AskCommand(option, 0), 0);
    EXPECT_FALSE(option.GetBoolean());
    EXPECT_EQ(ProtocolHeaderCallbackProc(0, nullptr, &command_), 87);
}

TEST_F(ValueQueryTest, DocumentChangedMarksTheDocumentModified) {
    CCellDoc document;
    document.OnNewDocument();
    command_.SetDocument(&document);
    // Clears the flag after the document is set up, so that finding it set below can only be the
    // work of the message.
    document.SetModifiedFlag(false);
    ProtocolMessage msg;
    InitMessage(&msg, PROTMSG_IOCTL_DOCUMENTCHANGED);
    EXPECT_EQ(ProtocolHeaderCallbackProc(CALLBACK_INDEX_MESSAGE, &msg, &command_), 0);
    EXPECT_TRUE(document.IsModified());
    // The document is local to this test while command_ belongs to the fixture and lives longer,
    // so the pointer is taken back before the document is destroyed.
    command_.SetDocument(nullptr);
}

// An error a protocol reports through the command callback shows in the machine's log.
TEST_F(ValueQueryTest, AnErrorReportedThroughTheCallbackShowsInTheMachinesLog) {
    CCellDoc document;
    document.OnNewDocument();
    CMachineNode machine;
    machine.SetName("Lathe");
    machine.SetDocument(&document);
    auto owned = std::make_unique<CProtocolHeaderNode>();
    // Ownership moves to the machine at AddTail, so this plain pointer is kept for the callback
    // and is valid only while the machine holds the node. The document is declared before the
    // machine and therefore outlives both nodes.
    CProtocolHeaderNode* command = owned.get();
    command->SetName("Receive");
    command->SetDocument(&document);
    machine.AddTail(std::move(owned));
    ProtocolMessage msg;
    InitMessage(&msg, PROTMSG_ERROR);
    msg.Param = 31;
    const char text[] = "spindle not ready";
    std::memcpy(msg.Data, text, sizeof text);
    // Counts the terminating zero as well: 17 characters plus one make 18 bytes.
    msg.DataLength = sizeof text;
    EXPECT_EQ(ProtocolHeaderCallbackProc(CALLBACK_INDEX_MESSAGE, &msg, command), 0);
    std::vector<std::string> lines;
    // The message lock is held for the whole walk, from taking the first position until
    // GetNextMessage returns false, since the position is carried from call to call.
    machine.LockMessages();
    auto pos = machine.GetFirstMessagePosition();
    char buffer[4096];
    while (machine.GetNextMessage(pos, buffer, sizeof buffer))
        lines.emplace_back(buffer);
    machine.UnlockMessages();
    // Searches for the text within each line, so anything the log puts around it does not matter.
    // The "Receive: " in front is the command's own name, which shows whose error it was.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Receive: The protocol reported error 31: spindle not ready") != std::string::npos;
    })) << ::testing::PrintToString(lines);
}

TEST_F(ValueQueryTest, UnterminatedErrorMessageIsReadWithinTheRecord) {
    ProtocolMessage msg;
    InitMessage(&msg, PROTMSG_ERROR);
    std::memset(msg.Data, 'x', sizeof msg.Data);
    // Claims 1,073,741,824 bytes while Data holds no terminating zero, so neither the length nor
    // the text itself marks a usable end; only the size of the record can bound the read.
    msg.DataLength = 1 << 30;
    EXPECT_EQ(ProtocolHeaderCallbackProc(CALLBACK_INDEX_MESSAGE, &msg, &command_), 0);
}

}  // namespace
