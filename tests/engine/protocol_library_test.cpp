// The protocol library against real plug-in files: what is loaded, what is refused and why.
#include "engine/plugin/protocol_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "plugin_fixture.h"
#include "support/fake_user_interface.h"
#include "support/scoped_env.h"

using engine_test::LinesWith;
using engine_test::PluginModule;
using engine_test::ProtocolsFolder;

namespace {

// Tracing on into a private file for the life of the object.
class ScopedTrace {
public:
    // Only two members are named here, but all are built in declaration order, so temp_ already
    // exists when state_ and config_ take their paths from it. The body then runs with the
    // redirected environment. The file name is asked for last, after the reset and the switch.
    ScopedTrace() : state_("XDG_STATE_HOME", temp_.Join("state")), config_("XDG_CONFIG_HOME", temp_.Join("config")) {
        ResetTraceStateForTesting();
        VEXA_debug_settracemode(1);
        file_ = VEXA_debug_gettracefilename();
    }
    // The body runs before the members are destroyed, so tracing is off and its state reset while
    // the temporary folder and the redirected variables still exist.
    ~ScopedTrace() {
        VEXA_debug_settracemode(0);
        ResetTraceStateForTesting();
    }
    // Reads the whole file afresh on each call, so it also shows lines written since the previous
    // one. A file that cannot be opened gives an empty string, so a check that some text is absent
    // means something only beside a check that other text is present.
    std::string Text() const {
        std::ifstream in(file_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // Must stay the first member: state_ and config_ build their paths from it, and being
    // destroyed last it outlives both.
    test_support::ScopedTempDir temp_;
    test_support::ScopedRegistryDir registry_;
    test_support::ScopedEnv state_;
    test_support::ScopedEnv config_;
    std::string file_;
};

// Members are destroyed in reverse order: library_ goes first, while the plug-in folder and the
// fake user interface it reports to are still there. Each test gets a new library that has loaded
// nothing.
class ProtocolLibraryTest : public ::testing::Test {
protected:
    FakeUserInterface ui_;
    ScopedUserInterface scopedUi_{ui_};
    ProtocolsFolder folder_;
    CProtocolLibrary library_;
};

// Seven files go in and one protocol comes out. The others cover both ways of being left out:
// skipped by name without a word, or refused with a trace line that names the reason.
TEST_F(ProtocolLibraryTest, LoadsPluginsAndRefusesWhatIsNotOne) {
    folder_.Add("test_loop.so");
    folder_.Add("test_first.so", "fwlib_x.so");  // skipped silently
    folder_.Add("test_last.so", "FWLIBY.so");    // skipped silently, whatever the case
    folder_.Add("test_nocancel.so");
    folder_.Add("not_a_plugin.so");
    folder_.Add("test_badversion.so");
    folder_.Add("test_dup.so", "z_dup.so");  // loaded after test_loop.so: refused
    // Tracing has to be on before the load, since the refusals checked below are read from what
    // the load writes.
    ScopedTrace trace;

    // One usable plug-in is enough for success; the refused files beside it do not turn the result
    // to false.
    EXPECT_TRUE(library_.LoadProtocolsFrom(folder_.Path()));

    ASSERT_EQ(library_.GetCount(), 1u);
    const CProtocolFunctionPointers* loop = library_.GetAt(0);
    EXPECT_EQ(loop->Info.Name, "Test Loopback");
    EXPECT_EQ(loop->Info.DllName, folder_.Slash() + "test_loop.so");
    EXPECT_EQ(loop->Info.Version, 5u);
    EXPECT_EQ(loop->Info.Build, 100u);
    EXPECT_EQ(loop->Info.Signature[0], 9001u);
    EXPECT_EQ(loop->Info.Signature[1], 0x7E57u);
    EXPECT_EQ(loop->Info.LayerFlags, 5u);
    EXPECT_EQ(loop->Info.SettingsLength, 0u);

    std::string log = trace.Text();
    // The missing entry is named, so two incomplete files are told apart: this one gets as far as
    // ProtocolCancel, while not_a_plugin.so already fails at ProtocolInitialize.
    EXPECT_NE(log.find("Cannot find entry \"ProtocolCancel\" in protocol " + folder_.Slash() + "test_nocancel.so"),
              std::string::npos);
    EXPECT_NE(log.find("Cannot find entry \"ProtocolInitialize\" in protocol " + folder_.Slash() + "not_a_plugin.so"),
              std::string::npos);
    EXPECT_NE(log.find("Failed to retrieve PROTMSG_IOCTL_VERSION from Protocol"), std::string::npos);
    // The failed version request leaves two lines: the one above gives the reason, this one names
    // the file.
    EXPECT_NE(log.find("Failed to initialize Protocol  " + folder_.Slash() + "test_badversion.so"), std::string::npos);
    EXPECT_NE(log.find("Warning: Protocol " + folder_.Slash() + "z_dup.so is duplicated"), std::string::npos);
    // The search heeds case and the two files are spelled differently, so each spelling is looked
    // for separately.
    EXPECT_EQ(log.find("fwlib"), std::string::npos);
    EXPECT_EQ(log.find("FWLIB"), std::string::npos);

    // One identical-signature box, naming the refused file first and the kept one second.
    auto texts = ui_.Texts();
    // An assertion that stops the test, because the lines after it index the first text.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("z_dup.so"), std::string::npos);
    EXPECT_LT(texts[0].find("z_dup.so"), texts[0].find("test_loop.so"));
}

// A second load of the same folder returns false and adds nothing, so the result tells whether
// this call loaded protocols, not whether the library holds some.
TEST_F(ProtocolLibraryTest, LoadsOnlyOnce) {
    folder_.Add("test_loop.so");
    EXPECT_TRUE(library_.LoadProtocolsFrom(folder_.Path()));
    EXPECT_FALSE(library_.LoadProtocolsFrom(folder_.Path()));
    EXPECT_EQ(library_.GetCount(), 1u);
}

// With nothing loaded, even the null call that starts an enumeration returns false, so a caller
// can test it before looping.
TEST_F(ProtocolLibraryTest, EmptyFolderShowsTheNotFoundMessage) {
    EXPECT_FALSE(library_.LoadProtocolsFrom(folder_.Path()));
    EXPECT_EQ(library_.GetCount(), 0u);
    EXPECT_EQ(ui_.Texts().size(), 1u);
    EXPECT_FALSE(library_.GetNextIncludedName(nullptr));
    EXPECT_FALSE(library_.GetNextOptionalName(nullptr));
}

// A plug-in file or folder named with a line break and a right-to-left mark is named visibly in
// the library's boxes: the name forges no line of the box's text.
TEST_F(ProtocolLibraryTest, NamesInItsBoxesAreShownNeverObeyed) {
    // The three escaped bytes are the UTF-8 form of U+200F, the right-to-left mark.
    const std::string hostile = "z\nOK\xE2\x80\x8F";
    folder_.Add("test_loop.so");
    folder_.Add("test_dup.so", hostile + ".so");
    EXPECT_TRUE(library_.LoadProtocolsFrom(folder_.Path()));
    ASSERT_EQ(ui_.Texts().size(), 1u);
    EXPECT_NE(ui_.Texts()[0].find("z\\x0AOK\\u200F.so"), std::string::npos) << ui_.Texts()[0];
    EXPECT_EQ(ui_.Texts()[0].find('\n'), std::string::npos) << ui_.Texts()[0];

    const std::string folder = folder_.Root() + "/" + hostile;
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // A new library is needed, since library_ has already loaded once and would refuse a second
    // call whatever the folder held.
    CProtocolLibrary none;
    EXPECT_FALSE(none.LoadProtocolsFrom(folder));
    ASSERT_EQ(ui_.Texts().size(), 2u);
    // The box shows the folder with a closing slash, although the path was passed without one, so
    // the expected text is built with it.
    EXPECT_NE(ui_.Texts()[1].find(DisplayName(folder + "/")), std::string::npos) << ui_.Texts()[1];
    EXPECT_EQ(ui_.Texts()[1].find('\n'), std::string::npos) << ui_.Texts()[1];
}

TEST_F(ProtocolLibraryTest, FindsByIdentityAndMinimumVersion) {
    folder_.Add("test_loop.so");
    folder_.Add("test_first.so");
    ASSERT_TRUE(library_.LoadProtocolsFrom(folder_.Path()));
    struct Case {
        uint32_t sig0, layer, version;
        const char* found;  // nullptr: none
        const char* why;
    };
    // Worked through for the plug-in of version 5 with layer flags 5: wanting 3 or 5 finds it,
    // wanting 6 does not, and layer flags 4 fail although 4 is a bit of 5, because the flags are
    // compared for equality.
    const Case cases[] = {
        {9001, 5, 3, "Test Loopback", "an older wanted version is served by a newer plug-in"},
        {9001, 5, 5, "Test Loopback", "the same version"},
        {9001, 5, 6, nullptr, "a newer wanted version is not served"},
        {9001, 4, 3, nullptr, "the layer flags must be equal"},
        {9002, 1, 0, "Test First", "another identity"},
        {9003, 1, 0, nullptr, "unknown signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Signature words 1 and 2 are the same in every case, so only the first word, the layer
        // flags and the version decide the outcome.
        CProtocolInfo wanted;
        wanted.Signature[0] = c.sig0;
        wanted.Signature[1] = 0x7E57;
        wanted.Signature[2] = 1;
        wanted.LayerFlags = c.layer;
        wanted.Version = c.version;
        CProtocolFunctionPointers* found = library_.FindProtocol(wanted);
        if (c.found) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->Info.Name, c.found);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
}

TEST_F(ProtocolLibraryTest, EnumeratesIncludedAndOptionalNames) {
    folder_.Add("test_loop.so");
    folder_.Add("test_optional.so");
    folder_.Add("test_first.so");
    ASSERT_TRUE(library_.LoadProtocolsFrom(folder_.Path()));
    std::vector<std::string> included, optional;
    std::string name;
    // A null argument starts the enumeration over and tells whether there is anything to list; the
    // calls with a string then deliver one name each until false.
    ASSERT_TRUE(library_.GetNextIncludedName(nullptr));
    while (library_.GetNextIncludedName(&name))
        included.push_back(name);
    ASSERT_TRUE(library_.GetNextOptionalName(nullptr));
    while (library_.GetNextOptionalName(&name))
        optional.push_back(name);
    // The optional plug-in appears only in the other list, and the order is not that in which the
    // files were added: test_loop.so went in first.
    EXPECT_EQ(included, (std::vector<std::string>{"Test First", "Test Loopback"}));
    EXPECT_EQ(optional, (std::vector<std::string>{"Test Optional"}));
}

TEST(PluginTraceState, EachPluginKeepsItsOwnWhateverElseExportsTheSwitch) {
    test_support::ScopedTempDir temp;
    test_support::ScopedRegistryDir registry;
    test_support::ScopedEnv state("XDG_STATE_HOME", temp.Join("state"));
    // Another module's trace switch comes first among the global symbols, as it does for a program
    // linked to export its own.
    void* global = dlopen(engine_test::PluginPath("test_first.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(global, nullptr);
    PluginModule first(engine_test::PluginPath("test_first.so"));
    PluginModule loop(engine_test::PluginPath("test_loop.so"));
    // The plug-in switches tracing through its own exported switch: that must reach its own state.
    loop.Control("trace=1");
    // If the call had landed in the globally visible module, loop would still report 0 and first
    // would report 1. The third check covers the test program's own state.
    EXPECT_EQ(loop.TraceEnabled(), 1);
    EXPECT_EQ(first.TraceEnabled(), 0);
    EXPECT_FALSE(IsTraceEnabled());
    loop.Control("trace=0");
    EXPECT_EQ(loop.TraceEnabled(), 0);
    dlclose(global);
}

TEST_F(ProtocolLibraryTest, PassesTraceModeOnlyToPluginsWithBothExports) {
    folder_.Add("test_loop.so");
    folder_.Add("test_halftrace.so");
    ScopedTrace trace;
    ASSERT_TRUE(library_.LoadProtocolsFrom(folder_.Path()));
    // Both plug-ins are loaded: lacking one of the two trace exports costs test_halftrace.so the
    // trace mode, not its place in the library.
    ASSERT_EQ(library_.GetCount(), 2u);
    // Opened by the same path the library used, so the module shows the state that the load left
    // behind.
    PluginModule full(folder_.Slash() + "test_loop.so");
    PluginModule half(folder_.Slash() + "test_halftrace.so");
    EXPECT_EQ(full.TraceEnabled(), 1);
    EXPECT_EQ(half.TraceEnabled(), 0);
    // The identity requests came with a null handle, version first.
    auto lines = full.Journal();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "loop#0 IOCTL 100");
    EXPECT_EQ(lines[1], "loop#0 IOCTL 101");
}

// In-process modules: a plug-in whose identity is garbage or that throws.
int g_identityMode = 0;
// Mode 2 throws on whichever request comes first. In other modes the version request gets numbers
// and any other request gets the oversized identifier.
int FakeIoctl(ProtocolHandle, ProtocolMessage* msg) {
    if (g_identityMode == 2)
        throw std::runtime_error("broken plug-in");
    if (msg->Code == PROTMSG_IOCTL_VERSION) {
        // Writes seven words at byte offsets 0 to 24 with the values 77 to 83, each different, so
        // a field read from the wrong offset shows a wrong number.
        for (int i = 0; i < 7; ++i)
            ProtocolMessageSetInt32(msg, 4 * i, 77 + i);
        return 0;
    }
    // An identifier without any terminator, claiming more bytes than the record holds.
    memset(msg->Data, 'N', sizeof msg->Data);
    msg->DataLength = 100000;
    return 0;
}
int FakeInit(ProtocolInitBlock*) { return 0; }
int FakeHandleCall(ProtocolHandle) { return 0; }
int FakeMessageCall(ProtocolHandle, ProtocolMessage*) { return 0; }

// Holds the eight entry points, with stubs shared where the signature is the same. The trace
// exports are left out, and the module is still accepted.
InProcessModuleLoader::SymbolTable FakeSymbols() {
    return {{"ProtocolInitialize", reinterpret_cast<void*>(&FakeInit)},
            {"ProtocolOpen", reinterpret_cast<void*>(&FakeHandleCall)},
            {"ProtocolRead", reinterpret_cast<void*>(&FakeMessageCall)},
            {"ProtocolWrite", reinterpret_cast<void*>(&FakeMessageCall)},
            {"ProtocolIOCTL", reinterpret_cast<void*>(&FakeIoctl)},
            {"ProtocolClose", reinterpret_cast<void*>(&FakeHandleCall)},
            {"ProtocolCancel", reinterpret_cast<void*>(&FakeHandleCall)},
            {"ProtocolFinalize", reinterpret_cast<void*>(&FakeHandleCall)}};
}

TEST_F(ProtocolLibraryTest, GarbageIdentityIsCutToTheMessageBuffer) {
    // The file gives the folder scan something to find. Its own contents would be refused for lack
    // of ProtocolInitialize, so a successful load proves that the symbols came from the registered
    // table.
    folder_.Add("not_a_plugin.so", "inproc.so");
    auto loader = std::make_shared<InProcessModuleLoader>();
    loader->Register(folder_.Slash() + "inproc.so", FakeSymbols());
    library_.SetModuleLoader(loader);
    g_identityMode = 1;
    ASSERT_TRUE(library_.LoadProtocolsFrom(folder_.Path()));
    ASSERT_EQ(library_.GetCount(), 1u);
    EXPECT_EQ(library_.GetAt(0)->Info.Name, std::string(PROTOCOL_MESSAGE_DATA_SIZE, 'N'));
    // The fourth signature word is the sixth of the seven words, at offset 20, hence 77 + 5 = 82.
    EXPECT_EQ(library_.GetAt(0)->Info.Signature[3], 82u);
}

TEST_F(ProtocolLibraryTest, ThrowingIdentityQueryLeavesThePluginOut) {
    folder_.Add("not_a_plugin.so", "inproc.so");
    auto loader = std::make_shared<InProcessModuleLoader>();
    loader->Register(folder_.Slash() + "inproc.so", FakeSymbols());
    library_.SetModuleLoader(loader);
    g_identityMode = 2;
    ScopedTrace trace;
    // The exception does not leave the load: it counts as a failed identity request, and as this
    // was the only file, the load reports false.
    EXPECT_FALSE(library_.LoadProtocolsFrom(folder_.Path()));
    EXPECT_EQ(library_.GetCount(), 0u);
    EXPECT_NE(trace.Text().find("Failed to initialize Protocol  " + folder_.Slash() + "inproc.so"), std::string::npos);
}

}  // namespace
