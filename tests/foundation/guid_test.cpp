/*
 * Pins down the text and byte forms of GUIDs and the distinctness of the scrambler's texts. One
 * sample of sixteen different bytes feeds the formatting, parsing, archive and assignment tests,
 * so a byte out of place shows in the result. The scrambler test also runs with a system generator
 * that fails.
 */
#include "foundation/guid.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/scrambler.h"
#include "platform/archive.h"

namespace {

const uint8_t kSampleBytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

TEST(Guid, TextForms) {
    const GUID g = GuidFromBytes(kSampleBytes);
    char text[40];
    // The two forms differ in the last eight bytes: FormatGuidText swaps them in pairs, so 88 99
    // prints as 9988, while GetString keeps their order. Both print the first three fields as
    // little-endian numbers, 00 11 22 33 giving 33221100.
    EXPECT_EQ(FormatGuidText(text, &g), 38);
    EXPECT_STREQ(text, "{33221100-5544-7766-9988-BBAAFFEEDDCC}");
    EXPECT_EQ(CGuid(g).GetString(), "{33221100-5544-7766-8899-AABBCCDDEEFF}");
    std::string s;
    EXPECT_TRUE(GuidToString(&g, &s));
    EXPECT_EQ(s, "{33221100-5544-7766-8899-AABBCCDDEEFF}");
    EXPECT_EQ(CGuid().GetString(), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, ParseRegistryForm) {
    GUID g;
    ASSERT_TRUE(ParseGuidText(&g, "{33221100-5544-7766-8899-aabbccddeeff}"));
    EXPECT_EQ(g, GuidFromBytes(kSampleBytes));
    // The fifth text lacks a dash but has an extra digit, so it is still 38 characters long and
    // its length alone cannot reject it.
    const char* bad[] = {"",
                         "33221100-5544-7766-8899-AABBCCDDEEFF",
                         "{33221100-5544-7766-8899-AABBCCDDEEF}",
                         "{33221100-5544-7766-8899-AABBCCDDEEFG}",
                         "{33221100-5544-7766-8899AABBCCDDEEFF0}",
                         "{33221100-5544-7766-8899-AABBCCDDEEFF}x"};
    for (const char* text : bad) {
        GUID untouched = GuidFromBytes(kSampleBytes);
        EXPECT_FALSE(ParseGuidText(&untouched, text)) << text;
        EXPECT_EQ(untouched, GuidFromBytes(kSampleBytes));
    }
}

TEST(Guid, ArchiveFormIsSixteenBytes) {
    CGuid g(GuidFromBytes(kSampleBytes));
    auto out = platform::Archive::ForStoring();
    g.Serialize(out);
    EXPECT_EQ(out.GetBuffer(), std::vector<uint8_t>(kSampleBytes, kSampleBytes + 16));
    platform::ArchiveClassRegistry none;
    auto in = platform::Archive::ForLoading(out.GetBuffer(), none);
    CGuid loaded;
    loaded.Serialize(in);
    EXPECT_EQ(loaded, g);
    EXPECT_TRUE(in.IsAtEnd());
}

TEST(Guid, AssignmentAndInPlaceAccess) {
    CGuid g(GuidFromBytes(kSampleBytes));
    CGuid& self = g;
    g = self;
    EXPECT_EQ(*g.GetGuid(), GuidFromBytes(kSampleBytes));
    g = GUID_NULL;
    EXPECT_EQ(*g.GetGuid(), GUID_NULL);
    g.GetGuid()->Data1 = 7;
    EXPECT_EQ(g.GetGuid()->Data1, 7u);
}

TEST(Guid, SystemGuidsAreVersion4) {
    GUID g;
    ASSERT_TRUE(CreateSystemGuid(g));
    // The top four bits of Data3 hold the version; the top two of Data4[0] are 10 for the standard
    // variant.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
}

class GuidTexts : public ::testing::TestWithParam<bool> {};

TEST_P(GuidTexts, IdentityTextsAreDistinctWithOrWithoutTheSystemGenerator) {
    const bool systemFails = GetParam();
    const SystemGuidGenerator previous =
        systemFails ? SetSystemGuidGenerator([](GUID&) { return false; }) : SetSystemGuidGenerator(nullptr);
    CGuidScrambler scrambler;
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        char text[40];
        // Even rounds recreate, so the first call comes before any CreateGuidText on this
        // scrambler.
        EXPECT_EQ(i % 2 ? scrambler.CreateGuidText(text) : scrambler.RecreateGuidText(text), 38);
        const std::string t(text);
        ASSERT_EQ(t.size(), 38u);
        EXPECT_EQ(t.front(), '{');
        EXPECT_EQ(t.back(), '}');
        // Searching from past the opening brace, the first other character must be the closing one
        // at 37, so lowercase digits fail too.
        EXPECT_EQ(t.find_first_not_of("0123456789ABCDEF-", 1), 37u) << t;
        EXPECT_EQ(t[9], '-');
        EXPECT_EQ(t[24], '-');
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 500u);
    SetSystemGuidGenerator(previous);
}

INSTANTIATE_TEST_SUITE_P(Generators, GuidTexts, ::testing::Bool());

}  // namespace
