/*
 * Checks how program settings are read from and written to the current user's registry key. Each
 * test stores values through the registry store and then calls the public getters, with a settable
 * clock in place of real time. Time-outs and the viewer limit are cached until the cache is reset,
 * and switches are cached for five seconds, while the host mode and the font size are read on each
 * call. A test that changes a cached value must therefore reset the cache or move the clock before
 * it reads again.
 */
#include "foundation/registry_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "platform/registry_store.h"
#include "support/scoped_env.h"

namespace {

using platform::RegistryRoot;
using platform::RegistryValue;

constexpr const char kKey[] = "Software\\Zorvanta\\DNC";

// The time is in milliseconds and lives at file scope because the clock is installed as a plain
// function pointer, which cannot carry state. It starts far above 5000, so the first reading of a
// switch really reads the store.
std::atomic<uint64_t> g_now{1'000'000};
uint64_t FakeClock() { return g_now.load(); }

// The registry member is constructed before SetUp and destroyed after TearDown, so it is in force
// while both of them run.
class RegistrySettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetRegistrySettingsClockForTesting(&FakeClock);
        // Tests move the clock, so it is put back here; a low value left over from one test would
        // stop switches from being read in the next.
        g_now = 1'000'000;
        ResetRegistrySettingsCacheForTesting();
    }
    void TearDown() override {
        // The clock and the cache outlive the fixture, so both are cleared to keep fake times and
        // test values out of later tests.
        SetRegistrySettingsClockForTesting(nullptr);
        ResetRegistrySettingsCacheForTesting();
    }

    static platform::RegistryStore& Store() { return *platform::DefaultRegistryStore(); }
    // Creating a key that already exists must also return 0, as tests call this repeatedly. A
    // failed assertion in here leaves only this helper, so the calling test goes on.
    static void Put(const char* name, const RegistryValue& value) {
        ASSERT_EQ(Store().CreateKey(RegistryRoot::CurrentUser, kKey), 0u);
        ASSERT_EQ(Store().WriteValue(RegistryRoot::CurrentUser, kKey, name, value), 0u);
    }

    test_support::ScopedRegistryDir registry_;
};

// The first assertion proves that the key is absent, so the values below are the built-in
// defaults. Discard mode is the one switch here that is on by default.
TEST_F(RegistrySettingsTest, WithoutTheKeyEverySettingHasItsDefault) {
    ASSERT_FALSE(Store().KeyExists(RegistryRoot::CurrentUser, kKey));
    EXPECT_EQ(GetComPortCloseTimeout(), 2000u);
    EXPECT_EQ(GetDatabaseCloseTimeout(), 15000u);
    EXPECT_EQ(GetServerCloseTimeout(), 5000u);
    EXPECT_EQ(GetSocketCloseTimeout(), 1000u);
    EXPECT_EQ(GetFileViewMaxSizeK(), 32u);
    EXPECT_EQ(GetFontSizeSetting(), 0);
    EXPECT_TRUE(IsProtocolProcessDiscardMode());
    EXPECT_FALSE(IsVerboseLogEnabled());
    EXPECT_FALSE(IsWriteAsV11Enabled());
    EXPECT_FALSE(IsWriteZXPXMLEnabled());
}

struct NumberCase {
    RegistryValue stored;
    uint32_t expected;
    const char* why;
};

TEST_F(RegistrySettingsTest, TimeOutFollowsTheNumberForm) {
    // A result of 0 counts as "not set", whether it was stored or came from a text without digits.
    // For the QWORD, 0x100000BB8 loses its upper half and leaves 0xBB8, which is 3000.
    const NumberCase cases[] = {
        {RegistryValue::Dword(0), 1000, "a stored 0 keeps the default"},
        {RegistryValue::Dword(2500), 2500, "a DWORD replaces the default"},
        {RegistryValue::Qword(0x100000BB8ull), 3000, "a QWORD gives its low 32 bits"},
        {RegistryValue::String("2500"), 2500, "a text is converted"},
        {RegistryValue::String(" 42abc"), 42, "leading blanks and digits, as atol reads them"},
        {RegistryValue::String("abc"), 1000, "a text without digits reads 0 and keeps the default"},
        {RegistryValue::String(""), 1000, "an empty text keeps the default"},
        {RegistryValue::Binary({'7', '5', '0'}), 750, "other types are read as text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Without the reset, the first row's 1000 would be returned for the rows after it.
        ResetRegistrySettingsCacheForTesting();
        Put("Socket Close Timeout", c.stored);
        EXPECT_EQ(GetSocketCloseTimeout(), c.expected);
    }
}

TEST_F(RegistrySettingsTest, EachTimeOutReadsItsOwnValue) {
    struct Case {
        const char* name;
        std::function<uint32_t()> get;
    };
    const Case cases[] = {
        {"COM Port Close Timeout", GetComPortCloseTimeout}, {"Database Close Timeout", GetDatabaseCloseTimeout},
        {"Server Close Timeout", GetServerCloseTimeout},    {"Socket Close Timeout", GetSocketCloseTimeout},
        {"FileViewMaxSize_K", GetFileViewMaxSizeK},
    };
    // Distinct numbers from 101 upwards are all stored before the first getter runs, so a getter
    // that reads another setting's name returns a wrong number. The counter restarts for the
    // second loop to follow the same order.
    uint32_t value = 101;
    for (const auto& c : cases)
        Put(c.name, RegistryValue::Dword(value++));
    value = 101;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.get(), value++);
    }
}

TEST_F(RegistrySettingsTest, TimeOutIsReadOncePerRun) {
    Put("Server Close Timeout", RegistryValue::Dword(7000));
    EXPECT_EQ(GetServerCloseTimeout(), 7000u);
    // The new value reaches the store, but the getter still answers from its cache.
    Put("Server Close Timeout", RegistryValue::Dword(9000));
    EXPECT_EQ(GetServerCloseTimeout(), 7000u) << "a change has no effect until the next start";
    ResetRegistrySettingsCacheForTesting();
    EXPECT_EQ(GetServerCloseTimeout(), 9000u);
}

// An empty optional means that no value is written at all, which differs from storing an empty
// text.
struct SwitchCase {
    std::optional<RegistryValue> stored;
    bool expected;
    const char* why;
};

TEST_F(RegistrySettingsTest, SwitchFollowsTheSwitchForm) {
    const SwitchCase cases[] = {
        {std::nullopt, false, "missing value: default off"},
        {RegistryValue::String("yes"), true, "yes in lower case is on"},
        {RegistryValue::String("On"), true, "ON in any case"},
        {RegistryValue::String("YES"), true, "YES"},
        {RegistryValue::String("1"), false, "any other text keeps the default"},
        {RegistryValue::String("yes "), false, "the whole text is compared"},
        {RegistryValue::String("off"), false, "off"},
        {RegistryValue::Dword(1), false, "a DWORD keeps the default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ResetRegistrySettingsCacheForTesting();
        // Removing the key keeps an earlier row's value from answering for a row that stores
        // nothing. The result is ignored because the key may not exist yet.
        Store().DeleteKey(RegistryRoot::CurrentUser, kKey);
        if (c.stored)
            Put("verboselog", *c.stored);
        EXPECT_EQ(IsVerboseLogEnabled(), c.expected);
    }
}

TEST_F(RegistrySettingsTest, EachSwitchReadsItsOwnValue) {
    Put("writeasv11", RegistryValue::String("ON"));
    EXPECT_TRUE(IsWriteAsV11Enabled());
    // This reading caches "off" for the setting that is written next. That is why the clock has to
    // move by more than 5000 before the last check can see "YES".
    EXPECT_FALSE(IsWriteZXPXMLEnabled());
    EXPECT_FALSE(IsVerboseLogEnabled());
    Put("writeZXPXML", RegistryValue::String("YES"));
    g_now += 5001;
    EXPECT_TRUE(IsWriteZXPXMLEnabled());
}

TEST_F(RegistrySettingsTest, SwitchIsReadAgainOnlyAfterFiveSeconds) {
    Put("verboselog", RegistryValue::String("yes"));
    EXPECT_TRUE(IsVerboseLogEnabled());
    Put("verboselog", RegistryValue::String("no"));
    // The limit is strict: at exactly 5000 ms the cached answer still holds, and one millisecond
    // later the store is read again.
    g_now += 5000;
    EXPECT_TRUE(IsVerboseLogEnabled()) << "not more than 5000 ms since the last reading";
    g_now += 1;
    EXPECT_FALSE(IsVerboseLogEnabled());
}

TEST_F(RegistrySettingsTest, SwitchRightAfterSystemStartAnswersOffWithoutReading) {
    Put("verboselog", RegistryValue::String("yes"));
    // After a reset the switch behaves as if it was last read at time 0. At 3000 the five seconds
    // are not over, so it answers off although "yes" is stored; at 5001 it reads.
    g_now = 3000;
    EXPECT_FALSE(IsVerboseLogEnabled());
    g_now = 5001;
    EXPECT_TRUE(IsVerboseLogEnabled());
}

TEST_F(RegistrySettingsTest, HostModeMeansDiscardUnlessOnlyKeepIsFound) {
    const struct {
        std::optional<RegistryValue> stored;
        bool discard;
        const char* why;
    } cases[] = {
        {std::nullopt, true, "missing: discard"},
        {RegistryValue::String("keep"), false, "keep in lower case"},
        {RegistryValue::String("KEEP,SINGLE"), false, "keep with single"},
        {RegistryValue::String("KEEP DISCARD"), true, "both words: discard"},
        {RegistryValue::String("SINGLE"), true, "neither word: discard"},
        {RegistryValue::Dword(0), true, "not a text: empty, discard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Store().DeleteKey(RegistryRoot::CurrentUser, kKey);
        if (c.stored)
            Put("Kestrun.EXE mode", *c.stored);
        EXPECT_EQ(IsProtocolProcessDiscardMode(), c.discard);
    }
}

TEST_F(RegistrySettingsTest, FontSizeIsAPositiveDecimalText) {
    const struct {
        RegistryValue stored;
        int expected;
    } cases[] = {
        {RegistryValue::String("12"), 12}, {RegistryValue::String("0"), 0}, {RegistryValue::String("-3"), 0},
        {RegistryValue::String("abc"), 0}, {RegistryValue::Dword(12), 0},   {RegistryValue::String("9pt"), 9},
    };
    for (const auto& c : cases) {
        Put("Font Size", c.stored);
        EXPECT_EQ(GetFontSizeSetting(), c.expected);
    }
}

// A hand-edited number is taken only within its sensible range; any other keeps the default (the
// font size reads "not set", so the viewer computes one): a size of 2147483647 broke the viewer's
// font, a close time-out of weeks hangs the exit, a viewer limit of 4 TiB allocates for ever.
TEST_F(RegistrySettingsTest, NumbersOutsideTheirRangeKeepTheirDefault) {
    // The font size is accepted from 4 to 500, and both ends are tested together with 3 and 501.
    // Close time-outs are accepted up to 300000 ms, which is five minutes, so 300001 falls back to
    // the default. For the viewer, 1024 * 1024 K, or 1 GiB, is still accepted. The text
    // 99999999999 does not fit in 32 bits and must not wrap into the valid range.
    const struct {
        const char* name;
        RegistryValue stored;
        // The getters are held as plain function pointers. The lambdas capture nothing and so
        // convert to one, which lets the signed font size share the column.
        uint32_t (*read)();
        uint32_t expected;
    } cases[] = {
        {"Font Size", RegistryValue::String("2147483647"), [] { return static_cast<uint32_t>(GetFontSizeSetting()); },
         0},
        {"Font Size", RegistryValue::String("99999999999"), [] { return static_cast<uint32_t>(GetFontSizeSetting()); },
         0},
        {"Font Size", RegistryValue::String("501"), [] { return static_cast<uint32_t>(GetFontSizeSetting()); }, 0},
        {"Font Size", RegistryValue::String("3"), [] { return static_cast<uint32_t>(GetFontSizeSetting()); }, 0},
        {"Font Size", RegistryValue::String("500"), [] { return static_cast<uint32_t>(GetFontSizeSetting()); }, 500},
        {"Font Size", RegistryValue::String("4"), [] { return static_cast<uint32_t>(GetFontSizeSetting()); }, 4},
        {"Socket Close Timeout", RegistryValue::Dword(2147483647), &GetSocketCloseTimeout, 1000},
        {"Socket Close Timeout", RegistryValue::Dword(0xFFFFFFFF), &GetSocketCloseTimeout, 1000},
        {"Socket Close Timeout", RegistryValue::Dword(300000), &GetSocketCloseTimeout, 300000},
        {"COM Port Close Timeout", RegistryValue::String("2147483647"), &GetComPortCloseTimeout, 2000},
        {"Database Close Timeout", RegistryValue::Dword(300001), &GetDatabaseCloseTimeout, 15000},
        {"Server Close Timeout", RegistryValue::Dword(86400000), &GetServerCloseTimeout, 5000},
        {"FileViewMaxSize_K", RegistryValue::Dword(0xFFFFFFFF), &GetFileViewMaxSizeK, 32},
        {"FileViewMaxSize_K", RegistryValue::Dword(1024 * 1024), &GetFileViewMaxSizeK, 1024 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several rows use the same cached time-out, so each row needs an empty cache to reach its
        // own stored value.
        ResetRegistrySettingsCacheForTesting();
        Put(c.name, c.stored);
        EXPECT_EQ(c.read(), c.expected);
    }
}

// A setting written on a new account, before its key exists, makes the key and is kept.
TEST_F(RegistrySettingsTest, WritersMakeAMissingKey) {
    struct Case {
        const char* name;
        // The writers report success differently: two return 0 and one returns true. The lambdas
        // turn both into true.
        std::function<bool()> write;
        const char* value;
        RegistryValue expected;
    };
    const Case cases[] = {
        {"SetFontSizeSetting", [] { return SetFontSizeSetting(14) == 0; }, "Font Size", RegistryValue::String("14")},
        {"WriteRegistryText",
         [] { return WriteRegistryText(RegistryRoot::CurrentUser, kKey, "Program", "/usr/bin/x"); }, "Program",
         RegistryValue::String("/usr/bin/x")},
        {"WriteRegistryUserText", [] { return WriteRegistryUserText(kKey, "Layout", "ON") == 0; }, "Layout",
         RegistryValue::String("ON")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each writer must find the key missing; otherwise the first one would create it for the
        // others.
        Store().DeleteKey(RegistryRoot::CurrentUser, kKey);
        ASSERT_FALSE(Store().KeyExists(RegistryRoot::CurrentUser, kKey));
        EXPECT_TRUE(c.write());
        RegistryValue value;
        ASSERT_EQ(Store().ReadValue(RegistryRoot::CurrentUser, kKey, c.value, value), 0u);
        // The stored type is compared too: the font size is written as the text "14", because its
        // reader ignores a DWORD.
        EXPECT_EQ(value, c.expected);
    }
    // The size 14 from the first case went with the deleted key, and the last case wrote only
    // "Layout", so the size is unset again.
    EXPECT_EQ(GetFontSizeSetting(), 0) << "the last case's key was made anew";
    EXPECT_EQ(SetFontSizeSetting(16), 0);
    EXPECT_EQ(GetFontSizeSetting(), 16);
}

TEST_F(RegistrySettingsTest, CreateRegistryKeyTellsNewFromExisting) {
    // The result is 1 for a key made now and 2 for one that was there. The last call asks for the
    // parent of the first key, which was never created by itself.
    EXPECT_EQ(CreateRegistryKey("Software\\Zorvanta\\DNC\\Paths"), 1);
    EXPECT_EQ(CreateRegistryKey("Software\\Zorvanta\\DNC\\Paths"), 2);
    EXPECT_EQ(CreateRegistryKey("software\\zorvanta\\dnc"), 2) << "names compare without case; parents were created";
}

TEST_F(RegistrySettingsTest, GenericReadersAndWriters) {
    EXPECT_EQ(WriteRegistryUserText(kKey, "Program", "/usr/bin/x"), 0);
    EXPECT_EQ(ReadRegistryText(kKey, "Program"), "/usr/bin/x");
    // A missing value reads as an empty text, so this reader cannot tell it from a stored empty
    // one.
    EXPECT_EQ(ReadRegistryText(kKey, "Missing"), "");

    std::vector<uint8_t> bytes;
    // The size limit includes the terminator. The path has 10 characters and needs 11 bytes, so 64
    // and 11 are enough while 10 is refused and not cut short.
    EXPECT_TRUE(ReadRegistryValue(RegistryRoot::CurrentUser, kKey, "Program", bytes, 64));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("/usr/bin/x") + '\0') << "with its terminator";
    EXPECT_FALSE(ReadRegistryValue(RegistryRoot::CurrentUser, kKey, "Program", bytes, 10)) << "larger than the buffer";
    EXPECT_TRUE(ReadRegistryValue64(RegistryRoot::CurrentUser, kKey, "Program", bytes, 11));

    Put("Long", RegistryValue::String(std::string(300, 'a')));
    EXPECT_EQ(ReadRegistryText(kKey, "Long"), "") << "a text of more than 256 bytes reads as empty";
    // A missing number reads as 0, while a missing flag returns the default passed by the caller.
    EXPECT_EQ(ReadRegistryNumber(RegistryRoot::CurrentUser, kKey, "Missing"), 0u);
    EXPECT_TRUE(ReadRegistryFlag(kKey, "Missing", true));
}

}  // namespace
