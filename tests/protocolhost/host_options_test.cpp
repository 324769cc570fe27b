// Kestrun's command line and mode value.
#include "protocolhost/host_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/registry_settings.h"
#include "platform/registry_store.h"
#include "support/scoped_env.h"

namespace {

// Checks how the command line becomes a pipe name, a plug-in path and a default time-out, and how
// the mode text becomes the debug and discard flags. Both parsers are run over tables of input and
// expected result. The last test writes the mode into a registry store of its own and reads it
// back through the host's function, which looks at the store anew on each call.
constexpr const RegistryTextSetting& kModeSetting = registry_settings::kProtocolProcessMode;

// For a refused line pipe and timeout are placeholders, which the loop doesn't compare.
struct CommandLineCase {
    std::vector<const char*> arguments;  // after the program name
    bool valid;
    std::string pipe;
    uint32_t timeout;
};

TEST(KestrunCommandLine, Table) {
    const std::string prefix = "\\\\.\\pipe\\";
    // Time-outs are read as leading digits: "250ms" gives 250, while "abc" gives 0, which is
    // refused. A minus sign wraps within 32 bits, so -1 becomes 0xFFFFFFFF and -4294967295 becomes
    // 1. Larger numbers stop at 0xFFFFFFFF. Option names are case-sensitive, and a repeated --pipe
    // replaces the earlier one.
    const std::vector<CommandLineCase> cases = {
        {{}, false, "", 0},
        {{"--pipe"}, false, "", 0},
        {{"--PIPE", "x"}, false, "", 0},
        {{"--pipe", "x"}, true, prefix + "x", 5000},
        {{"--pipe", ""}, false, "", 0},
        {{"--pipe", "x", "--timeout", "0"}, false, "", 0},
        {{"--pipe", "x", "--timeout", "abc"}, false, "", 0},
        {{"--pipe", "x", "--timeout", "250ms"}, true, prefix + "x", 250},
        {{"--pipe", "x", "--timeout", "  +7"}, true, prefix + "x", 7},
        {{"--pipe", "x", "--timeout", "-1"}, true, prefix + "x", 0xFFFFFFFFu},
        {{"--pipe", "x", "--timeout", "4294967295"}, true, prefix + "x", 0xFFFFFFFFu},
        {{"--pipe", "x", "--timeout", "4294967296"}, true, prefix + "x", 0xFFFFFFFFu},
        {{"--pipe", "x", "--timeout", "99999999999999999999999"}, true, prefix + "x", 0xFFFFFFFFu},
        {{"--pipe", "x", "--timeout", "-4294967295"}, true, prefix + "x", 1},
        {{"--pipe", "x", "--timeout"}, false, "", 0},
        {{"--pipe", "x", "--dll", "a.so"}, false, "", 0},
        {{"--pipe", "a", "--pipe", "b"}, true, prefix + "b", 5000},
        {{"--pipe", prefix.c_str()}, true, prefix, 5000},  // already prefixed: kept as it is
        {{"--DLL", "/p/loop.so", "--pipe", "\\\\.\\pipe\\k1"}, true, prefix + "k1", 5000},
        {{"x", "--pipe", "y"}, false, "", 0},
    };
    for (const auto& c : cases) {
        // Parsing starts after the program name, so each case needs one in front or its first
        // argument would be skipped.
        std::vector<const char*> argv = {"Kestrun"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        HostOptions options;
        bool valid = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options);
        std::string shown;
        for (const char* a : c.arguments)
            shown += std::string(a) + " ";
        EXPECT_EQ(valid, c.valid) << shown;
        // The options are examined only after an accepted line; nothing here relies on what a
        // refused one leaves in them.
        if (valid && c.valid) {
            EXPECT_EQ(options.pipeName, c.pipe) << shown;
            EXPECT_EQ(options.defaultTimeoutMs, c.timeout) << shown;
        }
    }
}

TEST(KestrunCommandLine, DllPathIsKeptUnchanged) {
    const char* argv[] = {"Kestrun", "--pipe", "p", "--DLL", "relative name.so"};
    HostOptions options;
    ASSERT_TRUE(ParseCommandLine(5, argv, options));
    // Unlike the pipe name, the path gets no prefix and isn't made absolute.
    EXPECT_EQ(options.dllPath, "relative name.so");
}

TEST(KestrunCommandLine, PipePrefixTestIsCaseSensitive) {
    EXPECT_EQ(MakePipeName("\\\\.\\pipe\\a"), "\\\\.\\pipe\\a");
    // The upper-case form is not recognised as a prefix, so the whole text is taken as a plain
    // name and prefixed again.
    EXPECT_EQ(MakePipeName("\\\\.\\PIPE\\a"), "\\\\.\\pipe\\\\\\.\\PIPE\\a");
    EXPECT_EQ(MakePipeName("a"), "\\\\.\\pipe\\a");
}

struct ModeCase {
    std::string value;
    bool debug;
    bool discard;
};

TEST(KestrunMode, Table) {
    // Words are found anywhere in the text, in either case, even inside "xxdebugxxkeepxx". Discard
    // is the default and wins over keep when both appear. The long rows test the buffer: 251 + 4 =
    // 255 characters fit with their terminator, 252 + 4 = 256 do not, and then the KEEP at the end
    // has no effect.
    const std::vector<ModeCase> cases = {
        {"", false, true},
        {"keep", false, false},
        {"Keep,Discard", false, true},
        {"discard keep", false, true},
        {"debug", true, true},
        {"SINGLE", false, true},
        {"xxdebugxxkeepxx", true, false},
        {std::string(255, 'a'), false, true},
        {std::string(251, 'a') + "KEEP", false, false},
        {std::string(252, 'a') + "KEEP", false, true},  // does not fit the 256-byte buffer: empty
    };
    for (const auto& c : cases) {
        HostMode mode = ParseHostMode(c.value);
        EXPECT_EQ(mode.debug, c.debug) << c.value;
        EXPECT_EQ(mode.discard, c.discard) << c.value;
    }
}

TEST(KestrunMode, ReadFromTheSharedRegistryStore) {
    // Has to come before the first read, so that the test sees an empty store and not settings
    // left elsewhere.
    test_support::ScopedRegistryDir registry;
    EXPECT_TRUE(ReadHostMode().discard);  // no value at all
    auto key = platform::KeyScope::Create(kModeSetting.root, kModeSetting.keyPath);
    ASSERT_TRUE(key.IsOpen());
    ASSERT_EQ(key.WriteValue(kModeSetting.valueName, platform::RegistryValue::String("Debug Keep")), 0u);
    HostMode mode = ReadHostMode();
    EXPECT_TRUE(mode.debug);
    EXPECT_FALSE(mode.discard);
    // A value of another type counts as empty.
    ASSERT_EQ(key.WriteValue(kModeSetting.valueName, platform::RegistryValue::Dword(1)), 0u);
    // The number has replaced the text under the same name, so both flags return to their
    // defaults.
    mode = ReadHostMode();
    EXPECT_FALSE(mode.debug);
    EXPECT_TRUE(mode.discard);
    // Longer than the buffer: empty.
    ASSERT_EQ(key.WriteValue(kModeSetting.valueName, platform::RegistryValue::String(std::string(300, 'k') + "KEEP")),
              0u);
    // Had the text been used in full, its final KEEP would have made this false.
    EXPECT_TRUE(ReadHostMode().discard);
}

}  // namespace
