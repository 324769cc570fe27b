// Protocol instance wrappers against the test plug-in: what each operation sends, in which order.
#include "engine/plugin/protocol_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/plugin/protocol_library.h"
#include "foundation/registry_settings.h"
#include "foundation/text_utils.h"
#include "plugin_fixture.h"
#include "support/fake_user_interface.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"

using engine_test::LinesWith;
using engine_test::PluginModule;
using engine_test::ProtocolsFolder;

namespace {

// Stands in for the owner of a protocol chain. A test fills the public fields before Initialize or
// Open, and the instance under test asks for them through the interface. With the defaults there
// is no hosted instance, an error handle of -1 and no chain members. The pointers are borrowed, so
// the test keeps the instances alive while the owner can still be asked for them.
class FakeOwner : public IProtocolChainOwner {
public:
    int GetErrorPipeWriteHandle() const override { return errorHandle; }
    // InitializeSendsIdentityThenBracketedSettings expects this exact text after parent= in the
    // journal, so the two have to change together.
    std::string GetIdentityText() const override { return "PRH{12345678-ABCD-EF01-2345-6789ABCDEF01}"; }
    CProtocolInstance* FindHostedInstance() override { return hosted; }
    // Answering 0 means there are no chain records to hand over.
    // OpenHandsTheErrorPipeToTheHostedProtocolFirst relies on that when it expects no 0x24321
    // line.
    int BuildChainRecords(CProtocolInstance*, CProtocolInstance*, ProtocolChainRecord*, int) override { return 0; }
    // Returns how many instances were copied, not how many exist: with two in lastFirst and a
    // capacity of 1, out gets the first one and the answer is 1.
    int GetChainInstances(CProtocolInstance** out, int capacity) override {
        int n = 0;
        for (auto* instance : lastFirst)
            if (n < capacity)
                out[n++] = instance;
        return n;
    }
    int errorHandle = -1;
    CProtocolInstance* hosted = nullptr;
    // Holds the chain from its last protocol back to its first, so a hosted protocol that follows
    // the loopback is listed before it.
    std::vector<CProtocolInstance*> lastFirst;
};

std::string Settings(const std::string& text) { return text; }

// Gives each test its own library and folder instead of the process-wide library. The plug-in
// files are opened twice, by library_ and by the PluginModule objects, and the tests rely on both
// reaching the same loaded plug-in: what loop_->Control sets steers the calls an instance makes,
// and loop_->Journal shows them.
class ProtocolInstanceTest : public ::testing::Test {
protected:
    // The files must be in the folder before the library loads from it. The controls are reset and
    // the journals emptied last, so a test starts with a plug-in that behaves normally and without
    // lines left from loading. If the load fails, the fatal assertion keeps the test body from
    // running.
    void SetUp() override {
        folder_.Add("test_loop.so");
        folder_.Add("test_hosted.so");
        ASSERT_TRUE(library_.LoadProtocolsFrom(folder_.Path()));
        loop_ = std::make_unique<PluginModule>(folder_.Slash() + "test_loop.so");
        hostedModule_ = std::make_unique<PluginModule>(folder_.Slash() + "test_hosted.so");
        loop_->Control("");
        loop_->ClearJournal();
        hostedModule_->ClearJournal();
    }
    CProtocolFunctionPointers* Dll(uint32_t sig0) {
        CProtocolInfo wanted;
        wanted.Signature[0] = sig0;
        wanted.Signature[1] = 0x7E57;
        wanted.Signature[2] = 1;
        // The layer has to agree with the signature, as in the plug-in table of the helpers
        // header: 5 for the loopback (9001) and 2 for the hosted plug-in (9005).
        wanted.LayerFlags = sig0 == 9001 ? 5 : 2;
        return library_.FindProtocol(wanted);
    }
    // The instance goes on working with the node it is bound to: FetchSettings writes into it and
    // ApplySettings sends what it holds at that moment. Declare the node before the instance so
    // that it is destroyed after it. A failed assertion in here leaves this helper but not the
    // calling test, which would continue with an unbound instance.
    void BindLoop(CProtocolInstance& instance, CProtocolInfo& node, const std::string& settings = "") {
        node.SetSettings(settings.data(), static_cast<uint32_t>(settings.size()));
        node.DllName = folder_.Slash() + "test_loop.so";
        ASSERT_NE(Dll(9001), nullptr);
        instance.Bind(&node, Dll(9001));
    }
    std::vector<std::string> Journal() const { return loop_->Journal(); }

    test_support::ScopedRegistryDir registry_;
    FakeUserInterface ui_;
    // Is built from ui_, so it has to stay declared after it.
    ScopedUserInterface scopedUi_{ui_};
    ProtocolsFolder folder_;
    CProtocolLibrary library_;
    // Members are destroyed in reverse order, so both plug-in modules go before library_, and
    // library_ before the folder that holds the files.
    std::unique_ptr<PluginModule> loop_;
    std::unique_ptr<PluginModule> hostedModule_;
    FakeOwner owner_;
};

// An instance that was bound but never initialised has no handle, so both calls answer 0 without
// entering the plug-in.
TEST_F(ProtocolInstanceTest, CloseOfAnUninitialisedInstanceCallsNothing) {
    CProtocolInfo node;
    CProtocolInstance instance;
    BindLoop(instance, node);
    EXPECT_EQ(instance.Close(), 0);
    EXPECT_EQ(instance.Finalize(), 0);
    EXPECT_TRUE(Journal().empty());
}

TEST_F(ProtocolInstanceTest, InitializeSendsIdentityThenBracketedSettings) {
    CProtocolInfo node;
    CProtocolInstance instance;
    BindLoop(instance, node, Settings("end=close"));
    const int32_t ports[2] = {50000, 50010};
    // Has to come before Initialize, because the ports are sent during it, as IOCTL 115.
    instance.SetDocumentData(ports, 2);
    owner_.errorHandle = 42;
    ASSERT_EQ(instance.Initialize(&owner_), 0);
    ASSERT_NE(instance.GetHandle(), nullptr);
    EXPECT_FALSE(instance.IsOutOfProcess());
    EXPECT_EQ(instance.GetEntryTable().Owner, &owner_);
    // IOCTL 161 and 160 are the brackets, and the settings and ports travel between them. IOCTL
    // 102 comes before 104 because the room for settings is asked before they are sent. The
    // lengths follow from the input: "end=close" is 9 bytes, and two 4-byte ports make 8.
    const std::vector<std::string> expected = {
        "loop#1 Initialize mode=0x1010101 arg1=42",
        "loop#1 IOCTL 122 one=1 parent=PRH{12345678-ABCD-EF01-2345-6789ABCDEF01} len=49",
        "loop#1 IOCTL 161",
        "loop#1 IOCTL 102",
        "loop#1 IOCTL 104 len=9",
        "loop#1 IOCTL 115 ports=50000:50010 docver=2 len=8",
        "loop#1 IOCTL 160",
    };
    auto lines = Journal();
    // Instance numbers count per module load; compare without them.
    ASSERT_EQ(lines.size(), expected.size());
    // Cuts both lines at the first blank, so "loop#3 IOCTL 161" and "loop#1 IOCTL 161" both
    // compare as " IOCTL 161".
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(lines[i].find(' ')), expected[i].substr(expected[i].find(' '))) << i;
    EXPECT_EQ(instance.Finalize(), 0);
    EXPECT_EQ(instance.GetHandle(), nullptr);
}

// The 3000 bytes are more than the plug-in takes, so ApplySettings answers 87 and no IOCTL 104 is
// sent. The closing IOCTL 160 must still follow, or the plug-in would be left inside an open
// bracket.
TEST_F(ProtocolInstanceTest, OversizedStoredSettingsAreRefusedInsideTheBrackets) {
    CProtocolInfo node;
    CProtocolInstance instance;
    BindLoop(instance, node, std::string(3000, 'x'));
    instance.Initialize(&owner_);
    // Initialize applies the settings too; its lines are dropped so that the three counted below
    // come from the explicit ApplySettings.
    loop_->ClearJournal();
    EXPECT_EQ(instance.ApplySettings(SETTINGS_BRACKETED), 87);
    auto lines = Journal();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("IOCTL 161"), std::string::npos);
    EXPECT_NE(lines[1].find("IOCTL 102"), std::string::npos);
    EXPECT_NE(lines[2].find("IOCTL 160"), std::string::npos);
    instance.Finalize();
}

// A protocol that reports room for no settings is not sent the node's.
TEST_F(ProtocolInstanceTest, SettingsAreNotSentToAProtocolThatHasNoRoomForThem) {
    CProtocolInfo node;
    CProtocolInstance instance;
    BindLoop(instance, node, Settings("delay_ms=0"));
    instance.Initialize(&owner_);
    loop_->Control("zerosize=1");
    loop_->ClearJournal();
    // Having no room at all is not an error: the answer is 0, unlike the 87 for settings that are
    // too long for the room reported.
    EXPECT_EQ(instance.ApplySettings(SETTINGS_PLAIN), 0);
    const auto lines = Journal();
    const auto has = [&](const char* text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("IOCTL 102")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(has("IOCTL 104")) << ::testing::PrintToString(lines);
    loop_->Control("");
    instance.Finalize();
}

// Walks through four outcomes on one instance: bytes are read back, a protocol without settings
// empties the node and still answers 0, a size that is too big answers 87, and a failing read
// passes on the plug-in's own code, 31. In the last two the node stays as it was.
TEST_F(ProtocolInstanceTest, FetchSettingsReadsTheProtocolsBytesOrClearsThem) {
    CProtocolInfo node;
    CProtocolInstance instance;
    BindLoop(instance, node, Settings("delay_ms=0"));
    instance.Initialize(&owner_);
    EXPECT_EQ(instance.FetchSettings(SETTINGS_BRACKETED), 0);
    EXPECT_EQ(std::string(node.Settings.begin(), node.Settings.end()), "delay_ms=0");

    loop_->Control("nosettings=1");
    EXPECT_EQ(instance.FetchSettings(SETTINGS_BRACKETED), 0);
    EXPECT_EQ(node.SettingsLength, 0u);
    EXPECT_TRUE(node.Settings.empty());

    loop_->Control("bigsize=1");
    // The step before emptied the node, so it gets three known bytes here; otherwise the checks
    // that a failed fetch leaves it alone would prove nothing.
    node.SetSettings("abc", 3);
    EXPECT_EQ(instance.FetchSettings(SETTINGS_PLAIN), 87);
    EXPECT_EQ(node.SettingsLength, 3u);

    // A failed read keeps what the node had.
    loop_->Control("fail=getbytebuf:31");
    EXPECT_EQ(instance.FetchSettings(SETTINGS_BRACKETED), 31);
    EXPECT_EQ(std::string(node.Settings.begin(), node.Settings.end()), "abc");
    loop_->Control("");
    instance.Finalize();
}

TEST_F(ProtocolInstanceTest, ExceptionsFromThePluginBecome995) {
    CProtocolInfo node;
    CProtocolInstance instance;
    // The plug-in takes its switches from the settings text, separated by semicolons, and receives
    // them during Initialize.
    BindLoop(instance, node, Settings("throw=read;throw=write;throw=cancel;throw=finalize"));
    instance.Initialize(&owner_);
    ProtocolMessage msg;
    InitMessage(&msg, PROTMSG_READ);
    EXPECT_EQ(instance.Read(&msg), 995);
    InitMessage(&msg, PROTMSG_WRITE);
    EXPECT_EQ(instance.Write(&msg), 995);
    EXPECT_EQ(instance.Cancel(), 995);
    // A finalize that throws keeps the handle.
    EXPECT_EQ(instance.Finalize(), 995);
    EXPECT_NE(instance.GetHandle(), nullptr);
    loop_->Control("");
    // The throw switches arrived with the node's settings, so harmless ones are sent in their
    // place. Since the handle was kept, the second Finalize can then succeed.
    node.SetSettings("x=1", 3);
    instance.ApplySettings(SETTINGS_PLAIN);
    EXPECT_EQ(instance.Finalize(), 0);
}

// A cancel from another thread meets a finalize in both orders: the plug-in never sees a call
// on a handle it is freeing, and a call inside the plug-in defers the finalize until it returns.
TEST_F(ProtocolInstanceTest, ACancelNeverReachesAHandleBeingFinalised) {
    CProtocolInfo node;
    auto instance = std::make_shared<CProtocolInstance>();
    BindLoop(*instance, node, Settings("hang=finalize"));
    ASSERT_EQ(instance->Initialize(&owner_), 0);
    loop_->ClearJournal();

    std::thread finalizing([&] { instance->Finalize(); });
    // Held inside the plug-in's finalize (no event reaches us from there).
    ASSERT_TRUE(test_support::PollUntil([&] { return loop_->HungCalls() == 1; }, std::chrono::seconds(30)));
    // Answers 0 without waiting for the finalize and without entering the plug-in.
    EXPECT_EQ(instance->Cancel(), 0);
    // Must come before the join, which would otherwise wait for a thread still held in the
    // plug-in.
    loop_->ReleaseHung();
    finalizing.join();
    EXPECT_EQ(LinesWith(Journal(), " Cancel"), std::vector<std::string>{});
    EXPECT_EQ(instance->GetHandle(), nullptr);
}

TEST_F(ProtocolInstanceTest, AFinalizeWaitsForACancelInsideThePlugin) {
    CProtocolInfo node;
    auto instance = std::make_shared<CProtocolInstance>();
    BindLoop(*instance, node, Settings("hang=cancel"));
    ASSERT_EQ(instance->Initialize(&owner_), 0);
    loop_->ClearJournal();

    std::thread cancelling([&] { instance->Cancel(); });
    ASSERT_TRUE(test_support::PollUntil([&] { return loop_->HungCalls() == 1; }, std::chrono::seconds(30)));
    // Does not block on the cancel: it answers 0 at once and leaves the work pending, so a 0 does
    // not prove that the plug-in has finalised.
    EXPECT_EQ(instance->Finalize(), 0);
    EXPECT_TRUE(instance->IsFinalizeDeferred());
    EXPECT_EQ(LinesWith(Journal(), " Finalize"), std::vector<std::string>{});
    loop_->ReleaseHung();
    cancelling.join();
    // Nothing else is called after the release, so the pending finalize has to be carried out
    // before Cancel returns on its thread, and exactly once.
    EXPECT_FALSE(instance->IsFinalizeDeferred());
    EXPECT_EQ(LinesWith(Journal(), " Finalize").size(), 1u);
}

// Five writes come back as four reads: file start with the name, the data, file done, then close.
// The opening PROTMSG_WRITESTART has no counterpart among the replies.
TEST_F(ProtocolInstanceTest, LoopbackGivesBackWhatWasWritten) {
    CProtocolInfo node;
    CProtocolInstance instance;
    BindLoop(instance, node);
    instance.Initialize(&owner_);
    ASSERT_EQ(instance.Open(), 0);
    ProtocolMessage msg;
    // Writes and reads share one message, so it is initialised again before each use; a read
    // overwrites Code with the kind of reply.
    auto write = [&](int code, const std::string& data) {
        InitMessage(&msg, code);
        std::memcpy(msg.Data, data.data(), data.size());
        msg.DataLength = static_cast<uint32_t>(data.size());
        return instance.Write(&msg);
    };
    EXPECT_EQ(write(PROTMSG_WRITESTART, ""), 0);
    EXPECT_EQ(write(PROTMSG_WRITEFILESTART, "O1234.NC"), 0);
    EXPECT_EQ(write(PROTMSG_WRITE, "G0 X1\n"), 0);
    EXPECT_EQ(write(PROTMSG_WRITEFILEDONE, ""), 0);
    EXPECT_EQ(write(PROTMSG_WRITEDONE, ""), 0);

    std::vector<std::pair<int, std::string>> replies;
    // Allows one read more than the four replies expected, so a surplus reply shows up in the
    // comparison, while a close that never comes cannot keep the loop running.
    for (int i = 0; i < 5; ++i) {
        InitMessage(&msg, PROTMSG_READ);
        ASSERT_EQ(instance.Read(&msg), 0);
        replies.emplace_back(msg.Code, std::string(reinterpret_cast<char*>(msg.Data), msg.DataLength));
        if (msg.Code == PROTMSG_CLOSE)
            break;
    }
    const std::vector<std::pair<int, std::string>> expected = {{PROTMSG_READFILESTART, "O1234.NC"},
                                                               {PROTMSG_READ, "G0 X1\n"},
                                                               {PROTMSG_READFILEDONE, ""},
                                                               {PROTMSG_CLOSE, ""}};
    EXPECT_EQ(replies, expected);
    EXPECT_EQ(instance.Close(), 0);
    EXPECT_EQ(instance.Finalize(), 0);
}

// After Close no write reaches the plug-in: the side that asks hears a cancel.
TEST_F(ProtocolInstanceTest, AWriteAfterCloseNeverReachesThePlugin) {
    CProtocolInfo node;
    CProtocolInstance instance;
    BindLoop(instance, node);
    instance.Initialize(&owner_);
    ASSERT_EQ(instance.Open(), 0);
    ASSERT_EQ(instance.Close(), 0);
    loop_->ClearJournal();
    ProtocolMessage msg;
    InitMessage(&msg, PROTMSG_WRITESTART);
    EXPECT_EQ(instance.Write(&msg), 0);
    // The return value is still 0, so a caller learns of the refusal from the code, which changes
    // from PROTMSG_WRITESTART to PROTMSG_CANCEL.
    EXPECT_EQ(msg.Code, PROTMSG_CANCEL);
    EXPECT_EQ(Journal(), std::vector<std::string>{});
    EXPECT_EQ(instance.Finalize(), 0);
}

TEST_F(ProtocolInstanceTest, ExportWritesTheProtocolBlock) {
    CProtocolInfo node;
    // The ampersand shows that the name is escaped in the attribute; the file name is expected as
    // stored.
    node.Name = "Loop & Co";
    CProtocolInstance instance;
    BindLoop(instance, node);
    instance.Initialize(&owner_);
    loop_->Control("writedata=120");
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    instance.ExportProtocolData(out, 1);
    // The stream sets text and size reliably only once it is flushed or closed, so this comes
    // before they are read. The buffer then belongs to the test, which frees it.
    std::fclose(out);
    // With 1 as the second argument of the export, the outer tags are indented by two blanks and
    // their content by four.
    std::string expected = "  <ProtocolData name=\"" + EscapeText(node.Name) + "\">\n    Filename= \"" + node.DllName +
                           "\"\n    <!-- Settings Section Not Implemented -->\n  </ProtocolData>\n";
    EXPECT_EQ(std::string(text, size), expected);
    std::free(text);
    instance.Finalize();
}

TEST_F(ProtocolInstanceTest, MissingDllRecordShowsNullPointer) {
    CProtocolInstance instance;
    ProtocolMessage msg;
    InitMessage(&msg, PROTMSG_READ);
    EXPECT_EQ(instance.Initialize(&owner_), 87);  // no box: no DLL record at all
    EXPECT_EQ(instance.Read(&msg), 87);
    EXPECT_EQ(instance.Open(), 87);
    // Three calls but two boxes: Read and Open each show one, while Initialize reports 87
    // silently.
    EXPECT_EQ(ui_.Texts(), (std::vector<std::string>{"Null 0", "Null 0"}));
    for (const MessageBoxRequest& box : ui_.Boxes())
        EXPECT_EQ(box.caption, "Null Pointer");
}

class HostedInstanceTest : public ProtocolInstanceTest {
protected:
    // Unlike BindLoop, leaves the node's settings untouched.
    void BindHosted(CProtocolInstance& instance, CProtocolInfo& node) {
        node.DllName = folder_.Slash() + "test_hosted.so";
        ASSERT_NE(Dll(9005), nullptr);
        instance.Bind(&node, Dll(9005));
    }
};

TEST_F(HostedInstanceTest, CloseFinalizesInDiscardModeOnly) {
    struct Case {
        const char* mode;  // nullptr: value missing
        bool finalized;
    };
    // The case without a value has to stay first: the registry folder lasts for the whole test, so
    // a mode written by an earlier round would still be there. The lower-case "keep" shows that
    // case does not matter.
    for (const Case& c : {Case{nullptr, true}, Case{"DISCARD", true}, Case{"KEEP", false}, Case{"keep", false}}) {
        SCOPED_TRACE(c.mode ? c.mode : "(missing)");
        CreateRegistryKey(registry_settings::kProtocolProcessMode.keyPath);
        if (c.mode)
            WriteRegistryText(registry_settings::kProtocolProcessMode.root,
                              registry_settings::kProtocolProcessMode.keyPath,
                              registry_settings::kProtocolProcessMode.valueName, c.mode);
        CProtocolInfo node;
        CProtocolInstance instance;
        BindHosted(instance, node);
        ASSERT_EQ(instance.Initialize(&owner_), 0);
        EXPECT_TRUE(instance.IsOutOfProcess());
        EXPECT_EQ(instance.Close(), 0);
        // A null handle after Close is the sign that Close also finalised the instance; in KEEP
        // mode the handle survives until the Finalize below.
        EXPECT_EQ(instance.GetHandle() == nullptr, c.finalized);
        instance.Finalize();
    }
}

TEST_F(HostedInstanceTest, OpenWithAHostedProtocolWithoutHandleAnswers192) {
    CProtocolInfo hostedNode, firstNode;
    CProtocolInstance hosted, first;
    BindHosted(hosted, hostedNode);  // never initialised: no handle
    BindLoop(first, firstNode);
    owner_.hosted = &hosted;
    ASSERT_EQ(first.Initialize(&owner_), 0);
    // The missing handle of the hosted instance stops the Open before the first protocol's plug-in
    // sees it.
    EXPECT_EQ(first.Open(), 192);
    EXPECT_TRUE(LinesWith(Journal(), " Open").empty());
    first.Finalize();
}

TEST_F(HostedInstanceTest, OpenHandsTheErrorPipeToTheHostedProtocolFirst) {
    CProtocolInfo hostedNode, firstNode;
    CProtocolInstance hosted, first;
    BindHosted(hosted, hostedNode);
    BindLoop(first, firstNode);
    owner_.errorHandle = 7;
    owner_.hosted = &hosted;
    owner_.lastFirst = {&hosted, &first};
    ASSERT_EQ(hosted.Initialize(&owner_), 0);
    ASSERT_EQ(first.Initialize(&owner_), 0);
    // Both Initialize calls have left lines by now; clearing them makes the first line of each
    // journal the first effect of Open.
    hostedModule_->ClearJournal();
    loop_->ClearJournal();
    EXPECT_EQ(first.Open(), 0);
    auto hostedLines = hostedModule_->Journal();
    ASSERT_FALSE(hostedLines.empty());
    // The 7 set as the owner's error handle arrives here as arg1 and at the first protocol as
    // fd=7.
    EXPECT_NE(hostedLines[0].find("Initialize mode=0x14321 arg1=7"), std::string::npos);
    // No records to hand over: no chain hand-over call.
    EXPECT_TRUE(LinesWith(hostedLines, "0x24321").empty());
    auto lines = Journal();
    // Other calls may lie between, so just the ends are fixed: the error handle first, then the
    // identity directly before Open as the last two.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines.front().find("IOCTL 110 fd=7"), std::string::npos);
    EXPECT_NE(lines[lines.size() - 2].find("IOCTL 122"), std::string::npos);
    EXPECT_NE(lines.back().find("Open"), std::string::npos);
    first.Finalize();
    hosted.Finalize();
}

}  // namespace
