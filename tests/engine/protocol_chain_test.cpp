// The protocol chain of a command as the plug-ins see it: build, link, callbacks, open with its
// one retry, close, abort, destroy, the hosted hand-over records, remote-request sequences.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "celltree/cell_doc.h"
#include "engine/run/command_run.h"
#include "protocol_chain_test_helpers.h"
#include "support/temp_dir.h"

using namespace engine_test;

namespace {

// Runs a command's protocol chain against real plug-in modules that write each call they receive
// into a journal. A test adds protocol nodes, empties the journal, calls one step of the chain
// (build, open, close, destroy) and compares the new lines with the calls and the order expected.
// Control strings make a plug-in fail or throw at a chosen step, and must be taken back because
// modules are shared between rounds. The second half builds whole shops of machines, starts real
// runs and counts the process's open descriptors before, between and after them.
const std::string kHeaderGuid = "PRH{11111111-2222-3333-4444-555555555555}";

// Keeps the lines that contain at least one of the texts, in their original order. The break stops
// a line that matches two texts from being kept twice. Matching is by part of a line, so "Open"
// finds both "first Open" and "last Open".
std::vector<std::string> Only(const std::vector<std::string>& lines, std::initializer_list<const char*> texts) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        for (const char* text : texts) {
            if (line.find(text) != std::string::npos) {
                kept.push_back(line);
                break;
            }
        }
    }
    return kept;
}

// Compares whole lines, unlike Only: a line with anything more or less in it is not counted.
size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

class ProtocolChainTest : public ChainTest {
protected:
    void SetUp() override {
        ChainTest::SetUp();
        // A fixed identity makes the parent text in the journal predictable. It is set after the
        // base set-up and before any test builds a chain.
        command_->GUID = kHeaderGuid;
    }
    // Reads the handle at the moment of the call and prints -1 when there is no pipe, so an
    // expected text must be made while the pipe in question is the command's.
    std::string Fd() const { return std::to_string(command_->GetErrorPipeWriteHandle()); }
};

TEST_F(ProtocolChainTest, BuildOpenCloseDestroyCallingOrder) {
    AddProtocols({kFirst, kMiddle, kLast});
    ASSERT_TRUE(command_->BuildProtocolChain());
    ASSERT_EQ(command_->GetChainCount(), 3u);
    // The same parent line is expected twice: from each protocol at the build, and again from the
    // first one at the open.
    const std::string parent = " IOCTL 122 one=1 parent=" + kHeaderGuid + " len=49";
    const std::string init = " Initialize mode=0x1010101 arg1=" + Fd();
    // Initialised from the last to the first, linked backwards, callbacks last to first.
    EXPECT_EQ(TakeJournalPlain(), (std::vector<std::string>{
                                      "last" + init, "last" + parent, "middle" + init, "middle" + parent,
                                      "first" + init, "first" + parent, "middle IOCTL 105", "first IOCTL 105",
                                      "last IOCTL 112 cb=set", "last IOCTL 113 cb=set", "middle IOCTL 112 cb=set",
                                      "middle IOCTL 113 cb=set", "first IOCTL 112 cb=set", "first IOCTL 113 cb=set"}));

    ASSERT_EQ(command_->OpenProtocolChain(), 0);
    // Only the first protocol is opened by the program; it opens its successors itself.
    EXPECT_EQ(Only(TakeJournalPlain(), {"Open", "IOCTL 110", "IOCTL 122"}),
              (std::vector<std::string>{"first IOCTL 110 fd=" + Fd(), "first" + parent, "first Open", "middle Open",
                                        "last Open"}));

    // One call on the first protocol produces three Close lines, from first to last. The port is
    // left alone by it and needs the separate call that follows.
    EXPECT_EQ(command_->CloseFirstProtocol(), 0);
    EXPECT_EQ(command_->ClosePort(), 0);
    // The port is closed on the last protocol alone.
    EXPECT_EQ(TakeJournalPlain(),
              (std::vector<std::string>{"first Close", "middle Close", "last Close", "last IOCTL 120"}));

    command_->DestroyProtocolChain();
    EXPECT_EQ(TakeJournalPlain(), (std::vector<std::string>{"first Finalize", "middle Finalize", "last Finalize"}));
    EXPECT_EQ(command_->GetChainCount(), 0u);
    // The flag goes down together with the chain, so callbacks are not taken as installed when
    // there is no protocol that has them.
    EXPECT_FALSE(command_->AreCallbacksInstalled());
}

TEST_F(ProtocolChainTest, OpenSendsTheCallbacksAndThePlainSettingsToEveryProtocol) {
    // The settings differ in length, 3 and 4 characters, so the lengths in the journal show which
    // text went to which protocol.
    command_->AddTail(MakeProtocolNode(kFirst, "a=1"));
    command_->AddTail(MakeProtocolNode(kLast, "bb=2"));
    ASSERT_TRUE(command_->BuildProtocolChain());
    // The build sends the callbacks too. Without emptying the journal here, its lines would be
    // counted as the open's.
    TakeJournal();
    // Codes 160 and 161 are in the filter below although none is expected: if the open put them
    // around the settings, they would show up and fail the comparison.
    ASSERT_EQ(command_->OpenProtocolChain(), 0);
    // Callbacks and settings from the last protocol to the first, settings without brackets.
    EXPECT_EQ(Only(TakeJournalPlain(),
                   {"IOCTL 112", "IOCTL 113", "IOCTL 102", "IOCTL 104", "IOCTL 160", "IOCTL 161", "Open"}),
              (std::vector<std::string>{"last IOCTL 112 cb=set", "last IOCTL 113 cb=set", "first IOCTL 112 cb=set",
                                        "first IOCTL 113 cb=set", "last IOCTL 102", "last IOCTL 104 len=4",
                                        "first IOCTL 102", "first IOCTL 104 len=3", "first Open", "last Open"}));
}

TEST_F(ProtocolChainTest, SecondBuildOnlyInstallsTheCallbacks) {
    AddProtocols({kFirst, kLast});
    ASSERT_TRUE(command_->BuildProtocolChain());
    TakeJournal();
    // The chain already exists, so nothing is initialised or linked a second time. The journal has
    // just the callback lines, last protocol first.
    ASSERT_TRUE(command_->BuildProtocolChain());
    EXPECT_EQ(TakeJournalPlain(), (std::vector<std::string>{"last IOCTL 112 cb=set", "last IOCTL 113 cb=set",
                                                            "first IOCTL 112 cb=set", "first IOCTL 113 cb=set"}));
}

TEST_F(ProtocolChainTest, EmptyChainBuildsAndOpensWithOne) {
    EXPECT_TRUE(command_->BuildProtocolChain());
    // An empty chain is not a build failure, but the calls that need a protocol answer 1. The null
    // message passed to SendRead does no harm, as there is no protocol to give it to.
    EXPECT_EQ(command_->OpenProtocolChain(), 1);
    EXPECT_EQ(command_->SendRead(nullptr), 1);
    EXPECT_EQ(command_->ClosePort(), 1);
    EXPECT_TRUE(TakeJournal().empty());
}

TEST_F(ProtocolChainTest, MissingMiddleProtocolIsReportedAndNothingIsKept) {
    command_->AddTail(MakeProtocolNode(kFirst));
    // No module in the folder matches this kind, so the middle protocol cannot be found either by
    // its path or by its signature.
    PluginKind missing{"gone.so", 9999, 2, "Gone"};
    // A stored path naming an existing file is moved into the Protocols folder.
    const std::string stray = folder_.Root() + "/elsewhere.so";
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the build looks for it.
    std::ofstream(stray) << "x";
    auto node = MakeProtocolNode(missing, "", stray);
    // Taken before the node is moved into the command, which owns it from then on. It stays valid
    // because a failed build leaves the child nodes in place.
    CProtocolNode* middle = node.get();
    command_->AddTail(std::move(node));
    command_->AddTail(MakeProtocolNode(kLast));

    EXPECT_FALSE(command_->BuildProtocolChain());
    EXPECT_EQ(command_->GetChainCount(), 0u);
    EXPECT_EQ(middle->GetOverlayState(), CProtocolHeaderNode::kOverlayDllMissing);
    // The folder part of the stored path is replaced and the file name is kept. The message box
    // below names the new path, not the one the node came with.
    EXPECT_EQ(middle->GetInfo().DllName, folder_.Path() + "/elsewhere.so");
    // Asserted rather than expected, because the checks that follow index the first box.
    ASSERT_EQ(ui_.Boxes().size(), 1u);
    EXPECT_EQ(ui_.Boxes()[0].caption, "Unable to locate protocol \"Gone\"");
    EXPECT_NE(ui_.Boxes()[0].text.find("File with error: \"" + folder_.Path() + "/elsewhere.so\""), std::string::npos);
    EXPECT_NE(ui_.Boxes()[0].text.find("current installation Protocols folder or its internal signature"),
              std::string::npos)
        << ui_.Boxes()[0].text;
    // The type is tested by bit, since it can combine the icon with other flags.
    EXPECT_NE(ui_.Boxes()[0].type & MB_ICONERROR, 0u);
    // The others are initialised (last first), then everything built is finalised.
    EXPECT_EQ(
        Only(TakeJournalPlain(), {"Initialize", "Finalize"}),
        (std::vector<std::string>{"last Initialize mode=0x1010101 arg1=" + Fd(),
                                  "first Initialize mode=0x1010101 arg1=" + Fd(), "first Finalize", "last Finalize"}));
}

TEST_F(ProtocolChainTest, InitializeFailureOrThrowIsReportedWithMessage20095) {
    // A plug-in that returns an error and one that throws have to end the same way: one box, no
    // chain, and the built neighbours finalised.
    for (const char* control : {"fail=init:5", "throw=init"}) {
        SCOPED_TRACE(control);
        command_->DeleteAllChildren();
        AddProtocols({kFirst, kMiddle, kLast});
        Module(kMiddle).Control(control);
        TakeJournal();
        // The boxes pile up over both rounds, so each round checks for one more than it found at
        // its start.
        const size_t boxes = ui_.Boxes().size();

        EXPECT_FALSE(command_->BuildProtocolChain());
        EXPECT_EQ(command_->GetChainCount(), 0u);
        ASSERT_EQ(ui_.Boxes().size(), boxes + 1);
        EXPECT_EQ(ui_.Boxes().back().text, "Unable to open protocol \"Test Middle\"");
        NodePosition pos = command_->GetHeadPosition();
        // GetNext returns the node at the position and then moves on. This call skips the first
        // protocol, so the next one returns the middle.
        command_->GetNext(pos);
        EXPECT_EQ(command_->GetNext(pos)->GetOverlayState(), CProtocolHeaderNode::kOverlayDllMissing);
        // The failed one is not finalised; the two built ones are.
        EXPECT_EQ(Only(TakeJournalPlain(), {"Finalize"}),
                  (std::vector<std::string>{"first Finalize", "last Finalize"}));
        // The control belongs to the loaded module and not to the chain, so it would still be in
        // force for whatever uses this plug-in next.
        Module(kMiddle).Control("");
    }
}

TEST_F(ProtocolChainTest, NamesInItsBoxesAreShownNeverObeyed) {
    // The name has a line feed and, as its last three bytes, the UTF-8 form of U+200F, the
    // right-to-left mark. Shown as they are, one would break the line and the other could change
    // the order of the text.
    const std::string hostile = "z\nOK\xE2\x80\x8F";
    // The same name as the boxes must show it: each control character is replaced by a visible
    // escape that starts with a real backslash.
    const std::string shown = "z\\x0AOK\\u200F";
    // The kind stores a bare pointer into hostile, so that string has to outlive it.
    const PluginKind missing{"gone.so", 9999, 2, hostile.c_str()};
    struct Case {
        const char* why;
        // Run inside the loop once the old children are gone, so that each case starts from an
        // empty command. The lambdas refer to the locals above, which live until the test ends.
        std::function<void()> arrange;
        std::string caption;  // empty: the box's own
        std::string text;     // a part of the box's text
    };
    const Case cases[] = {
        {"a protocol not found",
         [&] { command_->AddTail(MakeProtocolNode(missing, "", "/opt/" + hostile + "/gone.so")); },
         "Unable to locate protocol \"" + shown + "\"", "File with error: \"/opt/" + shown + "/gone.so\""},
        {"a protocol that does not initialise",
         [&] {
             auto node = MakeProtocolNode(kMiddle);
             // The name is changed while the node is still held here; the command takes it over in
             // the next step.
             node->GetInfo().Name = hostile;
             command_->AddTail(std::move(node));
             Module(kMiddle).Control("fail=init:5");
         },
         "", "Unable to open protocol \"" + shown + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        command_->DeleteAllChildren();
        c.arrange();
        const size_t boxes = ui_.Boxes().size();
        EXPECT_FALSE(command_->BuildProtocolChain());
        ASSERT_EQ(ui_.Boxes().size(), boxes + 1);
        const MessageBoxRequest box = ui_.Boxes().back();
        if (!c.caption.empty()) {
            EXPECT_EQ(box.caption, c.caption);
        }
        EXPECT_NE(box.text.find(c.text), std::string::npos) << box.text;
        // The raw name must be in neither part of the box, so that a box that shows both the
        // escaped and the raw form fails as well.
        EXPECT_EQ((box.caption + box.text).find(hostile), std::string::npos) << box.caption << "\n" << box.text;
        // Done after both cases, although just the second sets a control; an empty one changes
        // nothing for the first.
        Module(kMiddle).Control("");
    }
}

TEST_F(ProtocolChainTest, FailedLinkUnlinksBackToTheEarliestFailure) {
    struct Case {
        const PluginKind* failing;
        std::vector<std::string> unlinked;
        const char* why;
    } cases[] = {
        {&kFirst, {"middle IOCTL 106"}, "the first fails: the middle, linked already, is unlinked"},
        {&kMiddle, {}, "the middle fails: nothing after it was linked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        command_->DeleteAllChildren();
        AddProtocols({kFirst, kMiddle, kLast});
        Module(*c.failing).Control("fail=link:5");
        TakeJournal();
        EXPECT_FALSE(command_->BuildProtocolChain());
        EXPECT_EQ(command_->GetChainCount(), 0u);
        // Linking goes backwards and the last protocol has no successor, so the middle is linked
        // before the first. With the first failing there is one link to undo; with the middle
        // failing there is none yet.
        EXPECT_EQ(Only(TakeJournalPlain(), {"IOCTL 106"}), c.unlinked);
        Module(*c.failing).Control("");
    }
}

// An open answered 192 or 400 is tried once more on a new instance, unless the run was stopped
// meanwhile (the user's cancel ends the attempts: no new instance is made for it).
TEST_F(ProtocolChainTest, OpenRetriesOnceOn192Or400) {
    struct Case {
        // Read as step, answer and number of times: 400:2 spoils the first attempt and the retry,
        // while 192:1 spoils the first attempt alone.
        const char* control;
        bool stopped;
        int result;
        const char* why;
    } cases[] = {
        {"fail=open:400:2", false, 400, "400 twice: the second answer is final"},
        {"fail=open:192:1", false, 0, "192 once: the retry opens"},
        {"fail=open:400:1", true, 400, "400 after a cancel: the cancel holds"},
        {"fail=open:192:1", true, 192, "192 after a cancel: the cancel holds"},
    };
    // The whole life of a retry: the refused instance is closed and finalised, and a new one is
    // initialised, linked and opened. The second open is in the list whether or not it succeeds.
    const std::vector<std::string> retried{"first Open",      "first Close",
                                           "first Finalize",  "first Initialize mode=0x1010101 arg1=" + Fd(),
                                           "first IOCTL 105", "first Open"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Unlike the failing builds above, a round here leaves a built chain behind. It has to go
        // first, because a build on an existing chain installs the callbacks and nothing more.
        command_->DestroyProtocolChain();
        command_->DeleteAllChildren();
        AddProtocols({kFirst, kLast});
        ASSERT_TRUE(command_->BuildProtocolChain());
        Module(kFirst).Control(c.control);
        // Manual reset keeps the event set however often it is looked at, and the second argument
        // makes it start out set in the rows that were stopped.
        const platform::Event stop(platform::EventReset::Manual, c.stopped);
        TakeJournal();
        EXPECT_EQ(command_->OpenProtocolChain(&stop), c.result);
        const auto lines = TakeJournalPlain();
        // One close, finalise and initialise; the new instance is linked to its successor again.
        EXPECT_EQ(Only(lines, {"first Open", "first Close", "first Finalize", "first Initialize", "first IOCTL 105"}),
                  c.stopped ? std::vector<std::string>{"first Open"} : retried);
        // The first protocol opens the last one itself and does so only when its own open
        // succeeds, so a final 400 or 192 leaves the last untouched.
        EXPECT_EQ(Count(lines, "last Open"), c.result == 0 ? 1u : 0u);
        Module(kFirst).Control("");
    }
}

TEST_F(ProtocolChainTest, HostedProtocolReceivesTheHandOverRecords) {
    // Set before the build. These numbers must come back as the ports and the version in each
    // record below.
    command_->SetDocumentData(50000, 50010, 12);
    AddProtocols({kFirst, kHosted, kLast});
    ASSERT_TRUE(command_->BuildProtocolChain());
    ASSERT_NE(command_->FindHostedLink(), nullptr);
    EXPECT_EQ(command_->FindHostedLink()->node->GetInfo().Name, "Test Hosted");
    TakeJournal();
    ASSERT_EQ(command_->OpenProtocolChain(), 0);
    const std::string protocols = folder_.Path();
    // The hosted protocol is initialised twice: first with the error handle, then with two
    // records. They run from the end of the chain back to the hosted protocol itself, so the last
    // comes as record 0 and the first protocol is not among them.
    EXPECT_EQ(Only(TakeJournalPlain(), {"mode=0x14321", "mode=0x24321", "Record"}),
              (std::vector<std::string>{
                  "hosted Initialize mode=0x14321 arg1=" + Fd(), "hosted Initialize mode=0x24321 count=2",
                  "hosted Record 0 name=Test Last sig=9004,32343,1,0 layer=4 version=5 settings=0 dll=" + protocols +
                      "/test_last.so ports=50000:50010 docver=12",
                  "hosted Record 1 name=Test Hosted sig=9005,32343,1,0 layer=2 version=5 settings=0 dll=" + protocols +
                      "/test_hosted.so ports=50000:50010 docver=12"}));
}

TEST_F(ProtocolChainTest, HostedFirstProtocolClosedInDiscardModeOpensAgainLinkedAndWithCallbacks) {
    Module(kHosted).Control("hosted=1");
    AddProtocols({kHosted, kLast});
    ASSERT_TRUE(command_->BuildProtocolChain());
    ASSERT_EQ(command_->OpenProtocolChain(), 0);
    EXPECT_EQ(command_->CloseFirstProtocol(), 0);
    // Discard mode (the default): the hosted protocol is finalised with its close.
    EXPECT_EQ(Count(TakeJournalPlain(), "hosted Finalize"), 1u);
    // The close has finalised the instance, so this open must make a new one and give it
    // everything the build gave the old one: link and callbacks. Left out, the successor would not
    // be opened, or the plug-in would have nobody to ask.
    ASSERT_EQ(command_->OpenProtocolChain(), 0);
    EXPECT_EQ(
        Only(TakeJournalPlain(),
             {"hosted Initialize mode=0x1010101", "hosted IOCTL 105", "hosted IOCTL 112", "hosted IOCTL 113", "Open"}),
        (std::vector<std::string>{"hosted Initialize mode=0x1010101 arg1=" + Fd(), "hosted IOCTL 105",
                                  "hosted IOCTL 112 cb=set", "hosted IOCTL 113 cb=set", "hosted Open", "last Open"}));
    Module(kHosted).Control("");
}

TEST_F(ProtocolChainTest, DocumentDataKnownAfterTheBuildReachesTheProtocolsAtEveryOpen) {
    // A command made in this session: its chain is built before any run knows the document.
    command_->AddTail(MakeProtocolNode(kLoop, "end=close"));
    ASSERT_TRUE(command_->BuildProtocolChain());
    // The document is still unknown to the command, so the build sends no document data.
    EXPECT_TRUE(Only(TakeJournalPlain(), {"IOCTL 115"}).empty());
    command_->SetDocumentData(50000, 50010, 12);
    // Two runs, because data sent once after being set would pass the first round and be missing
    // in the second. The length 8 is the two ports of 4 bytes; the version is not part of it.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(command_->OpenProtocolChain(), 0);
        EXPECT_EQ(Only(TakeJournalPlain(), {"IOCTL 115"}),
                  (std::vector<std::string>{"loop IOCTL 115 ports=50000:50010 docver=12 len=8"}));
        command_->CloseFirstProtocol();
    }
}

TEST_F(ProtocolChainTest, ChainRecordsClampOversizedTexts) {
    // 3000 characters are more than the 2048 bytes a record has for settings. The 400 of the name
    // below are cut to 255, which leaves room for the terminator in a field of 256.
    command_->AddTail(MakeProtocolNode(kLast, std::string(3000, 's')));
    CProtocolNode* node = dynamic_cast<CProtocolNode*>(command_->GetAt(command_->GetHeadPosition()));
    node->GetInfo().Name = std::string(400, 'n');
    ProtocolChainRecord records[2];
    // The result is the number of records written: one protocol gives 1 although there is room for
    // two.
    ASSERT_EQ(command_->BuildChainRecords(nullptr, nullptr, records, 2), 1);
    EXPECT_EQ(records[0].SettingsLength, 2048u);
    EXPECT_EQ(std::string(records[0].Name), std::string(255, 'n'));
    EXPECT_EQ(std::string(records[0].DllPath), folder_.Path() + "/test_last.so");
    // With no room nothing is written and the count is 0, so the capacity is a hard limit and not
    // a hint.
    EXPECT_EQ(command_->BuildChainRecords(nullptr, nullptr, records, 0), 0);
}

TEST_F(ProtocolChainTest, ErrorLogOffSendsNoHandleBeforeTheRunButTheFirstGetsItAtOpen) {
    // This switch is global and not part of the command, so it is turned on again further down.
    theGlobal.SetErrorLog(0);
    AddProtocols({kFirst, kLast});
    ASSERT_TRUE(command_->BuildProtocolChain());
    TakeJournal();
    // With the log off, each protocol is told -1, last one first, even though the command has a
    // pipe.
    command_->SendErrorHandleToChain();
    EXPECT_EQ(TakeJournalPlain(), (std::vector<std::string>{"last IOCTL 110 fd=-1", "first IOCTL 110 fd=-1"}));
    // The open gives the first protocol the real handle all the same, whatever the switch says.
    // The others get nothing from the program at this point.
    ASSERT_EQ(command_->OpenProtocolChain(), 0);
    EXPECT_EQ(Only(TakeJournalPlain(), {"IOCTL 110"}), (std::vector<std::string>{"first IOCTL 110 fd=" + Fd()}));
    theGlobal.SetErrorLog(1);
    command_->SendErrorHandleToChain();
    EXPECT_EQ(TakeJournalPlain(),
              (std::vector<std::string>{"last IOCTL 110 fd=" + Fd(), "first IOCTL 110 fd=" + Fd()}));
}

TEST_F(ProtocolChainTest, RemoteRequestSequences) {
    AddProtocols({kLoop});
    ASSERT_TRUE(command_->BuildProtocolChain());
    TakeJournal();
    ProtocolMessage msg;
    platform::Event cancel;
    EXPECT_EQ(command_->OpenRemoteTransfer(&msg, PROTMSG_READSELECTFILE, &cancel, "O1000.nc"), 0);
    std::vector<std::string> requests;
    for (const std::string& line : Only(TakeJournalPlain(), {"loop Read ", "loop Write "}))
        requests.push_back(line.substr(0, line.find(" ->")));
    // Two queries whether reading and writing are needed, 205 and 307, come first, then the starts
    // of writing and reading, 300 and 200, and the last read comes after all of them.
    EXPECT_EQ(requests, (std::vector<std::string>{"loop Read 205", "loop Write 307", "loop Write 300", "loop Read 200",
                                                  "loop Read 222"}));

    // Cancelled during the close: 1223 at once, the first protocol is not closed.
    cancel.Set();
    EXPECT_EQ(command_->CloseRemoteTransfer(&cancel), PROTRESULT_CANCELLED);
    EXPECT_TRUE(Only(TakeJournalPlain(), {"Close", "IOCTL 120"}).empty());
    cancel.Reset();
    // The cancelled close left the chain open, so once the event is reset the same call does the
    // real work: the first protocol is closed, then the port.
    command_->CloseRemoteTransfer(&cancel);
    EXPECT_EQ(Only(TakeJournalPlain(), {"Close", "IOCTL 120"}),
              (std::vector<std::string>{"loop Close", "loop IOCTL 120"}));

    // Cancelled by the time the chain is open: 1223, and no request goes out.
    cancel.Set();
    // The event is still set, so the open returns the cancel code without sending a request to the
    // plug-in.
    EXPECT_EQ(command_->OpenRemoteTransfer(&msg, PROTMSG_READDIRECTORY, &cancel, "/"), PROTRESULT_CANCELLED);
    EXPECT_TRUE(Only(TakeJournalPlain(), {"loop Read ", "loop Write "}).empty());
}

TEST_F(ProtocolChainTest, AbortRunCancelsClosesAndClosesThePort) {
    AddProtocols({kFirst, kLast});
    ASSERT_TRUE(command_->BuildProtocolChain());
    ASSERT_EQ(command_->OpenProtocolChain(), 0);
    TakeJournal();
    command_->AbortRun();
    // Cancel, close and port close come first; the forced end of the run follows.
    std::vector<std::string> lines = Only(TakeJournalPlain(), {"Cancel", "first Close", "IOCTL 120"});
    // Checked before the cut: resize would fill a shorter list with empty strings. The cut drops
    // the lines of the forced end, which may repeat some of these calls.
    ASSERT_GE(lines.size(), 4u);
    lines.resize(4);
    EXPECT_EQ(lines, (std::vector<std::string>{"first Cancel", "last Cancel", "first Close", "last IOCTL 120"}));
}

// The port is closed as far as the program goes once the last protocol was told, whatever it
// answered; only a chain without a last protocol has no port to close.
TEST_F(ProtocolChainTest, ClosingThePortSucceedsWhateverTheLastProtocolAnswers) {
    command_->AddTail(MakeProtocolNode(kFirst));
    // The plug-in answers 31 to the port close. ClosePort still returns 0, and the journal shows
    // that the last protocol was really asked.
    command_->AddTail(MakeProtocolNode(kLast, "fail=closeport:31"));
    ASSERT_TRUE(command_->BuildProtocolChain());
    TakeJournal();
    EXPECT_EQ(command_->ClosePort(), 0);
    EXPECT_EQ(Only(TakeJournalPlain(), {"IOCTL 120"}), (std::vector<std::string>{"last IOCTL 120"}));
}

TEST_F(ProtocolChainTest, CallbacksAnswerTheProtocol) {
    command_->StartupDirectory = "/nc";
    // Goes in without dots and comes back through the callback as ".nc;.txt", each extension with
    // a dot in front.
    command_->SetExtensionTexts("nc;txt", "");
    // This setting makes the plug-in query its callbacks and write each answer into the journal.
    command_->AddTail(MakeProtocolNode(kLoop, "cb=1"));
    ASSERT_TRUE(command_->BuildProtocolChain());
    ASSERT_EQ(command_->OpenProtocolChain(), 0);
    const auto lines = TakeJournalPlain();
    // A line gives the callback, the parameter type, the index, the answer and the text handed
    // back. 0 is an answer given and 87 a refusal, as for an index not served or a missing
    // parameter.
    for (const char* expected : {
             "loop Callback machine CProtocolString 8 -> 0 \"Administrator\"",
             "loop Callback machine CProtocolString 9 -> 0 \"Mill\"",
             "loop Callback machine CProtocolString 10 -> 87 \"\"",
             "loop Callback machine CProtocolStringList 0 -> 0 []",
             "loop Callback command CProtocolString 0 -> 0 \"/nc\"",
             "loop Callback command CProtocolString 1 -> 0 \".nc;.txt\"",
             "loop Callback command CProtocolString 2 -> 87 \"\"",
             "loop Callback command CProtocolStringList 3 -> 0 []",
             "loop Callback command null 0 -> 87",
         }) {
        // Exactly one of each, so a query made twice is caught as well as one that is missing.
        EXPECT_EQ(Count(lines, expected), 1u) << expected;
    }
}

TEST_F(ProtocolChainTest, StoringReadsEverySettingBackAndExportShowsTheChain) {
    command_->AddTail(MakeProtocolNode(kLoop, "end=close"));
    ASSERT_TRUE(command_->BuildProtocolChain());
    TakeJournal();
    auto ar = platform::Archive::ForStoring();
    // Storing asks the live plug-in for its settings instead of using the text the node was made
    // with: size first with 102, then the bytes with 103, between 161 and 160.
    command_->Serialize(ar);
    EXPECT_EQ(Only(TakeJournalPlain(), {"IOCTL 161", "IOCTL 102", "IOCTL 103", "IOCTL 160"}),
              (std::vector<std::string>{"loop IOCTL 161", "loop IOCTL 102", "loop IOCTL 103", "loop IOCTL 160"}));

    // The file has no name to collide with and is deleted when it is closed.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    command_->ExportProtocolInfo(file, 0);
    // A stream that was written to has to be repositioned before it is read.
    std::rewind(file);
    char buffer[4096] = {};
    // One byte fewer than the buffer is read and the buffer starts out zeroed, so the text is
    // terminated however much was exported.
    std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    const std::string text = buffer;
    EXPECT_NE(text.find("  <ProtocolChain>\n    <ProtocolData name=\"Test Loopback\">\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    </ProtocolData>\n  </ProtocolChain>\n</ProtocolInfo>\n"), std::string::npos) << text;
}

TEST_F(ProtocolChainTest, ProtocolPagesAreAskedForWithTheCommandIdentity) {
    auto node = MakeProtocolNode(kLoop);
    CProtocolNode* loop = node.get();
    command_->AddTail(std::move(node));
    ASSERT_TRUE(command_->BuildProtocolChain());
    TakeJournal();
    // Cleared first, so that finding it set afterwards proves that AddProtocolPages set it.
    command_->RunWakeEvent().Reset();
    command_->AddProtocolPages(loop, nullptr, nullptr);
    const auto lines = TakeJournalPlain();
    EXPECT_EQ(Count(lines, "loop IOCTL 122 one=1 parent=" + kHeaderGuid + " len=49"), 1u);
    EXPECT_EQ(Count(lines, "loop IOCTL 107 mode=0"), 1u);
    EXPECT_TRUE(command_->RunWakeEvent().IsSet());
    // Mode 3 only for a protocol of object type 74 while the command has no transfer flag set.
    const struct {
        uint32_t objectType;
        uint32_t transferFlags;
        const char* mode;
    } modes[] = {
        {74, 0, "mode=3"}, {74, kTransferSend, "mode=0"}, {74, kTransferTriggered, "mode=0"}, {73, 0, "mode=0"}};
    // Rows one and four differ only in object type, and rows one to three only in the flags, so
    // each condition of mode 3 is tested alone.
    for (const auto& row : modes) {
        loop->GetInfo().Signature[0] = row.objectType;
        command_->TransferFlags().store(row.transferFlags);
        command_->AddProtocolPages(loop, nullptr, nullptr);
        // The whole line has to match and appear once per call, so a further IOCTL 107 with the
        // same mode would fail.
        EXPECT_EQ(Count(TakeJournalPlain(), std::string("loop IOCTL 107 ") + row.mode), 1u)
            << row.objectType << " " << row.transferFlags;
    }
    command_->TransferFlags().store(0);
    // A protocol that is not in this command's chain: the request is dropped, and not one call
    // reaches a plug-in.
    CProtocolNode stranger;
    command_->AddProtocolPages(&stranger, nullptr, nullptr);
    EXPECT_TRUE(TakeJournal().empty());
}

TEST_F(ProtocolChainTest, RemoveAllProtocolsDestroysTheChain) {
    AddProtocols({kFirst, kLast});
    ASSERT_TRUE(command_->BuildProtocolChain());
    TakeJournal();
    EXPECT_TRUE(command_->RemoveAllProtocols());
    EXPECT_EQ(command_->GetChildCount(), 0u);
    EXPECT_EQ(command_->GetChainCount(), 0u);
    // The chain was built but not opened, so there are finalise lines and no closes.
    EXPECT_EQ(TakeJournalPlain(), (std::vector<std::string>{"first Finalize", "last Finalize"}));
}

}  // namespace

// ---- Descriptors of a large shop ----------------------------------------------------------------
// A command holds descriptors only while it runs, so a shop of a thousand machines opens under a
// desktop's limit of 1,024 open files and still runs 200 of its commands at once; and the error
// pipe a run makes is gone when the run ends.

namespace {

// Counts the entries of the Linux folder that lists the process's open descriptors. The iterator
// needs one itself while it reads, which is the same in each count and cancels out in a
// comparison. An error ends the loop and leaves the count reached so far.
size_t OpenDescriptorCount() {
    size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

// The soft limit of open files lowered for the scope (the hard one stays).
class ScopedOpenFileLimit {
public:
    // The wanted limit is capped at the hard one, because a soft limit above it is refused. The
    // process is changed as a whole, so ok() must be checked before relying on it: it is false if
    // either the reading or the setting failed.
    explicit ScopedOpenFileLimit(rlim_t soft) {
        ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(soft, saved_.rlim_max);
        ok_ = ok_ && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~ScopedOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    // Not copyable, because each copy would put the old limit back at its own end, the first one
    // too early.
    ScopedOpenFileLimit(const ScopedOpenFileLimit&) = delete;
    ScopedOpenFileLimit& operator=(const ScopedOpenFileLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

// Adds a document of its own to the chain fixture, with a folder to send from and one that plays
// the device. BuildShop fills the document, and the runs copy files from the first folder to the
// second through the loopback plug-in.
class DescriptorBudgetTest : public engine_test::ChainTest {
protected:
    void SetUp() override {
        ChainTest::SetUp();
        nc_ = temp_.Join("nc");
        device_ = temp_.Join("device");
        std::filesystem::create_directories(nc_);
        std::filesystem::create_directories(device_);
        doc_ = std::make_unique<CCellDoc>();
        doc_->OnNewDocument();
    }
    void TearDown() override {
        // The nodes in the document have plug-in chains, so they go before the base fixture takes
        // down what it set up.
        doc_.reset();
        ChainTest::TearDown();
    }

    // machines x 2 commands (a send and a receive), each with the loopback plug-in as its chain,
    // built as a loaded document builds them.
    void BuildShop(int machines) {
        for (int m = 0; m < machines; ++m) {
            auto machine = std::make_unique<CMachineNode>();
            machine->SetName("M" + std::to_string(m));
            machine->Delay = 0;
            // The pointer stays valid when the machine is moved into the tree below, since just
            // the ownership changes hands.
            CMachineNode* raw = machine.get();
            for (const char* name : {"Send", "Receive"}) {
                auto command = std::make_unique<CProtocolHeaderNode>();
                command->SetName(name);
                command->StartupDirectory = nc_;
                command->SetInitialTransferFlags(std::string(name) == "Send" ? kTransferSend : kTransferReceive);
                // The plug-in is pointed at the device folder, so a file that was sent can be read
                // back there by its name.
                command->AddTail(MakeProtocolNode(kLoop, "dir=" + device_ + ";idle_write=threadcomplete"));
                if (std::string(name) == "Send")
                    sends_.push_back(command.get());
                raw->AddTail(std::move(command));
            }
            doc_->GetRootNode()->AddTail(std::move(machine));
        }
        // Done once for the finished tree and before the first chain is built.
        doc_->AttachNodes(doc_->GetRootNode());
        for (CProtocolHeaderNode* send : sends_) {
            // A failed ASSERT returns from this helper alone and not from the test that called it,
            // which is why the tests check HasFailure right after BuildShop.
            ASSERT_TRUE(send->BuildProtocolChain());
            // The receive was added second, so it is the machine's tail. The send is kept in a
            // list, the receive has to be looked up.
            auto* receive =
                dynamic_cast<CProtocolHeaderNode*>(send->GetParent()->GetAt(send->GetParent()->GetTailPosition()));
            ASSERT_NE(receive, nullptr);
            ASSERT_TRUE(receive->BuildProtocolChain());
        }
    }

    test_support::ScopedTempDir temp_;
    std::string nc_;
    std::string device_;
    std::unique_ptr<CCellDoc> doc_;
    // Borrowed pointers: the machines in the document own the commands, so these end with the
    // document.
    std::vector<CProtocolHeaderNode*> sends_;
};

}  // namespace

TEST_F(DescriptorBudgetTest, AThousandMachinesOpenUnderADesktopLimitAndRunTwoHundredCommandsAtOnce) {
    // Lowered before the shop is built, so that building 2,000 chains has to fit under the limit
    // too, not just the runs.
    ScopedOpenFileLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    const size_t before = OpenDescriptorCount();
    BuildShop(1000);
    ASSERT_FALSE(HasFailure());
    const size_t atRest = OpenDescriptorCount();
    // The margin of 100 is far below one descriptor per command, which would already be 2,000 and
    // over the limit itself.
    EXPECT_LT(atRest, before + 100) << "2,000 commands at rest hold " << atRest - before << " descriptors";

    constexpr int kAtOnce = 200;
    for (int i = 0; i < kAtOnce; ++i) {
        const std::string name = "P" + std::to_string(i) + ".NC";
        // Each file has its own number as content, so a mix-up between runs would show. The
        // temporary stream closes with the statement, before the run reads the file.
        std::ofstream(nc_ + "/" + name, std::ios::binary) << "G0 X" << i << "\n";
        const std::vector<std::string> files{nc_ + "/" + name};
        ASSERT_TRUE(sends_[static_cast<size_t>(i)]->m_Run->StartRunWithFiles(&files)) << name;
    }
    // Waiting starts only after all 200 runs were started. A wait inside the first loop would run
    // them one after another and test nothing about many at once.
    for (int i = 0; i < kAtOnce; ++i)
        ASSERT_EQ(sends_[static_cast<size_t>(i)]->m_Run->WaitForIdle(nullptr, 120000), 0) << i;
    for (int i = 0; i < kAtOnce; ++i) {
        std::ifstream in(device_ + "/P" + std::to_string(i) + ".NC", std::ios::binary);
        // The extra parentheses round the first argument keep this from being parsed as the
        // declaration of a function.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "G0 X" + std::to_string(i) + "\n") << i;
    }
    // Every run's error pipe closed with its run.
    EXPECT_LT(OpenDescriptorCount(), before + 100);
}

// The error pipe is the run's: made at its start, handed to the protocols, withdrawn from them
// and closed at its end.
TEST_F(DescriptorBudgetTest, ARunsErrorPipeLivesFromItsStartToItsEnd) {
    BuildShop(1);
    ASSERT_FALSE(HasFailure());
    CProtocolHeaderNode* send = sends_.front();
    // Checked before the run as well, because the same -1 afterwards would otherwise not show
    // whether a pipe had come and gone.
    EXPECT_EQ(send->GetErrorPipeWriteHandle(), -1) << "a command at rest holds no pipe";
    std::ofstream(nc_ + "/A.NC", std::ios::binary) << "a";
    const std::vector<std::string> files{nc_ + "/A.NC"};
    ASSERT_TRUE(send->m_Run->StartRunWithFiles(&files));
    ASSERT_EQ(send->m_Run->WaitForIdle(nullptr, 30000), 0);
    EXPECT_EQ(send->GetErrorPipeWriteHandle(), -1) << "the pipe closed with the run";
    // The protocol was built without a pipe, handed the run's for the run, and told at its end
    // that it has none.
    std::vector<std::string> handles;
    for (const std::string& line : TakeJournalPlain())
        if (line.find("arg1=") != std::string::npos || line.find("IOCTL 110 ") != std::string::npos)
            handles.push_back(line);
    // At least three lines: the initialisation, the handle given for the run and the one that
    // withdraws it. The assertion also protects front and back on the list.
    ASSERT_GE(handles.size(), 3u);
    EXPECT_NE(handles.front().find(" arg1=-1"), std::string::npos) << handles.front();
    EXPECT_NE(handles.back().find("IOCTL 110 fd=-1"), std::string::npos) << handles.back();
    bool handedOne = false;
    // The number of the descriptor is not known in advance, so one IOCTL 110 line with a value
    // other than -1 is enough.
    for (const std::string& line : handles)
        handedOne =
            handedOne || (line.find("IOCTL 110 fd=") != std::string::npos && line.find("fd=-1") == std::string::npos);
    EXPECT_TRUE(handedOne);
}
