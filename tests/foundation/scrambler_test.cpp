/*
 * Checks the scrambler that turns a text into a printable stored form and back. Texts beginning
 * with byte 3 are the current form and those beginning with byte 1 the legacy form, for which a
 * small encoder here makes the input; other texts pass through, apart from an older layout with a
 * legacy text in its third field. The key comes from a registry setting, so the tests run on a
 * scratch registry, and those that change the key make a new scrambler after writing it.
 */
#include "foundation/scrambler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "foundation/registry_settings.h"
#include "support/scoped_env.h"

namespace {

// Legacy (type 1) encoder for tests: four key characters, then groups of four characters whose
// low 6 bits, XORed with the key and a rolling value, give the text three bytes at a time.
std::string EncodeLegacy(const std::string& plain, const char key[4]) {
    // The "~" marks where the text ends, so the zero bytes that fill the last group of three can
    // be told from content.
    std::string bytes = plain + "~";
    while (bytes.size() % 3 != 0)
        bytes.push_back('\0');
    std::string out(key, 4);
    uint8_t roll = 0x15;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The casts to uint8_t keep a byte above 0x7F from being sign-extended over its
        // neighbours' bits where char is signed.
        const uint32_t bits = static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                              (static_cast<uint8_t>(bytes[i + 2]) << 16);
        for (int k = 0; k < 4; ++k) {
            const uint8_t v = (bits >> (6 * k)) & 63;
            // Setting 0x40 keeps each output character between 0x40 and 0x7F, so it cannot be
            // mistaken for the control bytes used as markers.
            out.push_back(static_cast<char>(0x40 | ((v ^ static_cast<uint8_t>(key[k]) ^ roll) & 63)));
            // The value runs on across groups and is not restarted: 21 is followed by 112 & 63 =
            // 48, then by 247 & 63 = 55. A reader has to step through the same sequence.
            roll = static_cast<uint8_t>((roll * 5 + 7) & 63);
        }
    }
    return out;
}

class Scrambler : public ::testing::Test {
protected:
    // Declared before the scrambler so that the scratch registry is in place when the scrambler is
    // constructed and is removed after it.
    test_support::ScopedRegistryDir registry_;  // the key setting is read from a scratch registry
    CGuidScrambler scrambler_;
};

TEST_F(Scrambler, RoundTripsAndLengths) {
    struct Case {
        std::string plain;
        size_t storedLength;
    };
    // A non-empty text takes 7 characters and 4 for each group of three bytes, counting one marker
    // byte. "ab" gives 3 bytes and 7 + 4 = 11, "abc" gives 4 bytes, two groups and 15. 185 bytes
    // make 62 groups and 255 characters; one byte more would need 259, and that is refused below.
    const Case cases[] = {
        {"", 1},
        {"x", 11},
        {"ab", 11},
        {"abc", 15},
        {"p\xC3\xA4ssw\x01rd with blanks", 7 + 4 * 8},
        {std::string(185, 'z'), 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        const std::string stored = scrambler_.ScrambleText(c.plain);
        EXPECT_EQ(stored.size(), c.storedLength);
        EXPECT_EQ(stored[0], '\x03');
        // Starts behind the marker byte; the rest has to be printable and free of blanks.
        for (size_t i = 1; i < stored.size(); ++i)
            EXPECT_TRUE(stored[i] >= 0x21 && stored[i] <= 0x7E) << i;
        EXPECT_EQ(scrambler_.UnscrambleText(stored), c.plain);
        CGuidScrambler other;  // another object derives the same key
        EXPECT_EQ(other.UnscrambleText(stored), c.plain);
    }
    EXPECT_THROW(scrambler_.ScrambleText(std::string(186, 'z')), std::length_error);
}

TEST_F(Scrambler, FreshSaltEveryTime) {
    const std::string a = scrambler_.ScrambleText("secret");
    const std::string b = scrambler_.ScrambleText("secret");
    EXPECT_NE(a, b);
    EXPECT_EQ(scrambler_.UnscrambleText(a), "secret");
    EXPECT_EQ(scrambler_.UnscrambleText(b), "secret");
}

TEST_F(Scrambler, DamagedTextsReadAsEmpty) {
    // 11 characters and the marker fill whole groups, so the last character carries the marker's
    // high bits (with other lengths it carries only filler).
    const std::string stored = scrambler_.ScrambleText("a password!");
    int emptied = 0;
    for (char replacement : {'A', 'B', 'q', '7', '+'}) {
        std::string damaged = stored;
        // Writing the character that is already there would leave the text undamaged.
        if (damaged.back() == replacement)
            continue;
        damaged.back() = replacement;
        const std::string result = scrambler_.UnscrambleText(damaged);
        EXPECT_NE(result, "a password!");
        emptied += result.empty();
    }
    // The original text must not come back in any try, but only three of the four or five tries
    // have to end in an empty result.
    EXPECT_GE(emptied, 3);
    EXPECT_EQ(scrambler_.UnscrambleText(stored.substr(0, 6)), "");
    EXPECT_EQ(scrambler_.UnscrambleText(stored.substr(0, stored.size() - 4)), "");  // a group short
    std::string badChar = stored;
    badChar[8] = '!';  // not in the alphabet
    EXPECT_EQ(scrambler_.UnscrambleText(badChar), "");
    std::string badLength = stored;
    badLength[5] = static_cast<char>(badLength[5] + 8);  // first length byte no longer checks out
    EXPECT_EQ(scrambler_.UnscrambleText(badLength), "");
}

TEST_F(Scrambler, LegacyAndOlderLayouts) {
    EXPECT_EQ(scrambler_.UnscrambleText("\x01" + EncodeLegacy("old pass", "K3y!")), "old pass");
    EXPECT_EQ(scrambler_.UnscrambleText("\x01" + EncodeLegacy("ab", "WXYZ")), "ab");
    // "abcde" with its end mark makes two groups behind the key. The first 8 characters hold the
    // key and "abc" only, and without an end mark the whole text is rejected.
    EXPECT_EQ(scrambler_.UnscrambleText("\x01" + EncodeLegacy("abcde", "WXYZ").substr(0, 8)), "");
    // Plain texts stay as they are; the older layout's third field is a legacy text.
    EXPECT_EQ(scrambler_.UnscrambleText("Plain text"), "Plain text");
    // Byte 1 at the start marks a legacy text, but inside a text it separates fields. The first
    // two fields are kept and only the third is decoded.
    EXPECT_EQ(scrambler_.UnscrambleText("user\x01host\x01" + EncodeLegacy("pw", "abcd")), "user\x01host\x01pw");
    EXPECT_EQ(scrambler_.UnscrambleText("user\x01host"), "user\x01host");
}

TEST_F(Scrambler, NestedScrambledTextsAreUnwrapped) {
    const std::string inner = scrambler_.ScrambleText("deep");
    const std::string outer = scrambler_.ScrambleText(inner);
    // Reading goes on until the result is no longer a scrambled text, so a text that is itself
    // scrambled does not come back as it was given.
    EXPECT_EQ(scrambler_.UnscrambleText(outer), "deep");
}

TEST_F(Scrambler, KeyComesFromTheSetting) {
    const std::string withDefault = scrambler_.ScrambleText("secret");
    ASSERT_EQ(CreateRegistryKey(registry_settings::kDncKey), 1);
    ASSERT_EQ(
        WriteRegistryUserText(registry_settings::kDncKey, "ScramblerKey", "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"), 0);
    // Made after the setting was written, so it takes the new key.
    CGuidScrambler siteKeyed;
    EXPECT_NE(siteKeyed.UnscrambleText(withDefault), "secret");
    const std::string withSiteKey = siteKeyed.ScrambleText("secret");
    EXPECT_EQ(CGuidScrambler().UnscrambleText(withSiteKey), "secret");
}

TEST_F(Scrambler, KeyTextWithoutAGuidIsKeyedByTheWholeText) {
    ASSERT_EQ(CreateRegistryKey(registry_settings::kDncKey), 1);
    // Each helper writes the key first and then makes a fresh scrambler, so no key from an earlier
    // step is used.
    auto scrambleUnder = [](const std::string& key, const std::string& plain) {
        EXPECT_EQ(WriteRegistryUserText(registry_settings::kDncKey, "ScramblerKey", key), 0);
        return CGuidScrambler().ScrambleText(plain);
    };
    auto unscrambleUnder = [](const std::string& key, const std::string& stored) {
        EXPECT_EQ(WriteRegistryUserText(registry_settings::kDncKey, "ScramblerKey", key), 0);
        return CGuidScrambler().UnscrambleText(stored);
    };
    const std::string stored = scrambleUnder("our site secret passphrase", "secret");
    EXPECT_EQ(unscrambleUnder("our site secret passphrase", stored), "secret");
    // One of these differs from the right key in its last letter only, which shows that the whole
    // text counts and not just its beginning.
    for (const char* other :
         {"a completely different secret", "x", "our site secret passphrasf", "{00000000-0000-0000-0000-000000000000}"})
        EXPECT_NE(unscrambleUnder(other, stored), "secret") << other;
}

}  // namespace
