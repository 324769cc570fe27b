/*
 * Checks text helpers by calling them with literal inputs and comparing the exact bytes that come
 * back. Larger groups run from tables whose last column goes to SCOPED_TRACE, so a failure names
 * the row. The escaping tests fall into three families: C-style escapes for output, a
 * backslash-decimal form that can be read back, and display forms that make control characters
 * visible. Only the backslash-decimal form is checked as a round trip, by feeding its output to
 * UnescapeControlString.
 */
#include "foundation/text_utils.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A text that is a prefix of the other sorts first, so "ab" comes before "ABC". LessNoCase goes
// further than EqualsNoCase: "B" (0x42) sorts before "b" (0x62), so an ordered container using it
// keeps both spellings as separate keys.
TEST(CompareNoCase, OrdersWithoutCase) {
    EXPECT_EQ(CompareNoCase("abc", "ABC"), 0);
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(CompareNoCase("b", "A"), 0);
    EXPECT_LT(CompareNoCase("ab", "ABC"), 0);
    EXPECT_TRUE(EqualsNoCase("Protocols", "PROTOCOLS"));
    EXPECT_TRUE(LessNoCase()("B", "b"));  // ties broken by bytes: a total order
    EXPECT_FALSE(LessNoCase()("b", "B"));
}

TEST(FormatPrintf, FillsConversionsInOrder) {
    EXPECT_EQ(FormatPrintf("USER Forced Termination of ALL Protocols in %s", {"Mill"}),
              "USER Forced Termination of ALL Protocols in Mill");
    // Values arrive as text whatever the conversion letter is, so %d and %u insert the string as
    // given, without parsing a number.
    EXPECT_EQ(FormatPrintf("%s sent %d bytes of %u", {"a", "12", "40"}), "a sent 12 bytes of 40");
    EXPECT_EQ(FormatPrintf("100%% of %s", {"b"}), "100% of b");
    EXPECT_EQ(FormatPrintf("%s and %s", {"only"}), "only and ");  // a missing value: the conversion empty
    EXPECT_EQ(FormatPrintf("%s", {"%s%d"}), "%s%d");              // a value is never read as a format
    EXPECT_EQ(FormatPrintf("%x stays, so does a last %", {}), "%x stays, so does a last %");
}

TEST(EscapeText, CStyleEscapes) {
    struct Case {
        std::string in;
        std::string out;
        const char* why;
    };
    // Bytes 0 to 3 become a backslash and one digit, while 4 already takes the two-digit hex form.
    // The row with the zero byte passes its length, because a string built from the bare literal
    // would end at the first zero and be empty.
    const Case kCases[] = {
        {"a\tb\"c&", "a\\tb\\\"c\\x26", "tab, quote and ampersand"},
        {std::string("\0\1\2\3", 4), "\\0\\1\\2\\3", "bytes 0 to 3"},
        {"\a\b\n\v\f\r", "\\a\\b\\n\\v\\f\\r", "named controls"},
        {"'\\", "\\'\\\\", "single quote and backslash"},
        {"\x04\x1f", "\\x04\\x1f", "other controls in hex"},
        {"\xE9\x7f", "\xE9\x7f", "high bytes and DEL unchanged"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(EscapeText(c.in), c.out);
    }
}

TEST(EscapeExportText, LeavesNothingXmlReadsAsMarkup) {
    // By default a double quote becomes a backslash and a quote, which still leaves a raw quote in
    // the output. The second argument switches to \x22, so that the text cannot close a quoted
    // attribute early.
    EXPECT_EQ(EscapeExportText("<M a=\"1\">&\n"), "\\x3cM a=\\\"1\\\"\\x3e\\x26\\n");
    EXPECT_EQ(EscapeExportText("<M a=\"1\">", true), "\\x3cM a=\\x221\\x22\\x3e") << "an attribute";
    EXPECT_EQ(EscapeExportText("plain \xE9"), "plain \xE9");
}

TEST(MakeIndent, TwoBlanksPerLevel) {
    EXPECT_EQ(MakeIndent(3), "      ");
    EXPECT_EQ(MakeIndent(0), "");
    EXPECT_EQ(MakeIndent(-2), "");
}

TEST(EscapeControlString, BackslashDecimal) {
    struct Case {
        std::string in;
        bool escapeBlank;
        std::string out;
        const char* why;
    };
    // The decimal form has three digits, padded with zeros, so a digit that follows in the text
    // stays separate: '.' is 46, and ".1" becomes \046 and then 1. Byte 0xFF must give 255, which
    // needs an unsigned reading of the char.
    const Case kCases[] = {
        {"ABC.1", false, "ABC\\0461", "the dot is escaped"},
        {"a b", true, "a\\032b", "blank escaped on request"},
        {"a b", false, "a b", "blank kept otherwise"},
        {"\xFF", false, "\\255", "never sign-extended"},
        {"\\", false, "\\\\", "backslash doubled"},
        {"%(){}[]^_`~|/:;<=>?@!#$&'*+,-\"", false, "%(){}[]^_`~|/:;<=>?@!#$&'*+,-\"", "plain punctuation"},
        {std::string("\0\x05", 2), false, "\\000\\005", "zero bytes kept"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        std::string out;
        EscapeControlString(c.in, out, c.escapeBlank);
        EXPECT_EQ(out, c.out);
    }
}

// The set holds punctuation and the blank but neither the dot nor the backslash. Letters and
// digits are missing from it too, although EscapeControlString leaves letters as they are, so
// false here does not by itself mean that a byte gets a decimal escape.
TEST(IsPlainEscapeChar, ExactSet) {
    std::string plain;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b)
        if (IsPlainEscapeChar(static_cast<unsigned char>(b), false))
            plain += static_cast<char>(b);
    EXPECT_EQ(plain, " !\"#$%&'()*+,-/:;<=>?@[]^_`{|}~");
    EXPECT_FALSE(IsPlainEscapeChar(' ', true));
    EXPECT_TRUE(IsPlainEscapeChar('!', true));
}

TEST(UnescapeControlString, ReadsUpToThreeDigits) {
    struct Case {
        std::string in;
        std::string out;
        const char* why;
    };
    // Reading stops after three digits or at the first character that is no digit. For \999 the
    // value is reduced to one byte: 999 - 3 * 256 = 231.
    const Case kCases[] = {
        {"\\0461", ".1", "the fourth digit stays a character"},
        {"\\7x", std::string("\x07x"), "one digit"},
        {"\\\\\\\\", "\\\\", "two escaped backslashes"},
        {"\\\\", "\\", "one escaped backslash"},
        {"ab\\", "ab", "a trailing backslash is dropped"},
        {"\\999", std::string(1, static_cast<char>(231)), "value modulo 256"},
        {"\\q", "q", "any other character"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // The old content shows that the result replaces what the string held and is not appended
        // to it.
        std::string out = "junk";
        UnescapeControlString(c.in, out);
        EXPECT_EQ(out, c.out);
    }
}

// Invariant: every escaped output reads back into the same bytes.
TEST(EscapeControlBytes, RoundTripsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // The fixed seed gives the same inputs on each run, so a failure can be repeated. Lengths run
    // from 0 to 39, which allows empty inputs as well.
    std::mt19937 random(7);
    std::vector<std::string> inputs{all};
    for (int i = 0; i < 50; ++i) {
        std::string s;
        for (int n = static_cast<int>(random() % 40); n > 0; --n)
            s += static_cast<char>(random() & 0xFF);
        inputs.push_back(s);
    }
    for (const auto& in : inputs) {
        for (bool escapeBlank : {false, true}) {
            std::string escaped, back;
            // Pointer and length are passed separately, so zero bytes inside the input do not end
            // it. The reader needs no matching blank flag, since a blank and \032 both come back
            // as a blank.
            EscapeControlBytes(in.data(), in.size(), escaped, escapeBlank);
            UnescapeControlString(escaped, back);
            EXPECT_EQ(back, in);
        }
    }
}

TEST(SmallTextHelpers, BehaveAsDescribed) {
    // One string takes the results of the calls below, so each of them must also overwrite what
    // the call before it left there.
    std::string out;
    EscapeUrlSpaces("/a b/c d", out);
    EXPECT_EQ(out, "/a%20b/c%20d");
    RemoveChars("a-b_c-d", "-_", out);
    EXPECT_EQ(out, "abcd");
    RemoveChars("abc", "", out);
    EXPECT_EQ(out, "abc");
    RemoveChars("", "x", out);
    EXPECT_EQ(out, "");
    const char bytes[] = {'a', 'b', '\0', 'c'};
    // Copying ends at the first zero byte or at the given length, whichever comes first. The call
    // with length 2 therefore needs no terminator in the buffer.
    CopyBufferToString(bytes, 4, out);
    EXPECT_EQ(out, "ab");
    CopyBufferToString(bytes, 2, out);
    EXPECT_EQ(out, "ab");
    // Leading blanks are skipped and parsing ends at the first character that is no digit. Text
    // without a number gives 0, which a caller cannot tell from a real "0".
    EXPECT_EQ(StringToInt("  -42x"), -42);
    EXPECT_EQ(StringToInt("x"), 0);
}

TEST(CopyStringList, CopiesUnlessTheSameList) {
    std::vector<std::string> a{"x", "y"};
    // Source and target are the same object here, so clearing the target before copying would lose
    // the elements.
    CopyStringList(a, a);
    EXPECT_EQ(a, (std::vector<std::string>{"x", "y"}));
    std::vector<std::string> b{"old"};
    CopyStringList(b, a);
    EXPECT_EQ(b, a);
    CopyStringList(b, {});
    EXPECT_TRUE(b.empty());
}

TEST(WritableBuffer, LengthFromFirstZero) {
    std::string text = "abcdef";
    char* buffer = GetWritableBuffer(text);
    // Writing the zero does not change the string's own length. ReleaseWritableBuffer sets it
    // afterwards, cutting the six characters to three.
    buffer[3] = '\0';
    ReleaseWritableBuffer(text);
    EXPECT_EQ(text, "abc");
}

}  // namespace

// A name is drawn as it is stored, except what would move, hide or reorder the text around it.
TEST(DisplayName, ShowsControlAndBidiCharactersInsteadOfObeyingThem) {
    struct Case {
        std::string name;
        std::string shown;
        const char* why;
    };
    const Case cases[] = {
        {"Lathe 1", "Lathe 1", "a plain name is unchanged"},
        {"Fräse \xE2\x80\x93 Ø 20", "Fräse \xE2\x80\x93 Ø 20", "letters and punctuation outside ASCII are unchanged"},
        {"C:\\nc\\O1.nc", "C:\\nc\\O1.nc", "a backslash is unchanged"},
        {"Lathe\r\nX", "Lathe\\x0D\\x0AX", "a line break shows as escapes: one line"},
        {std::string("a\0b", 3), "a\\x00b", "a zero byte"},
        {"tab\there\x7F", "tab\\x09here\\x7F", "tab and DEL"},
        {"us\x1F"
         "end",
         "us\\x1Fend", "unit separator, the last C0 control"},
        {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07", "terminal escapes"},
        {" ~\xC2\xA0", " ~\xC2\xA0", "a blank, a tilde and a no-break space are no controls"},
        {"c1 end\xC2\x9F", "c1 end\\x9F", "the last C1 control"},
        {"c1\xC2\x85", "c1\\x85", "a C1 control (next line)"},
        {"cn\xE2\x80\xAE"
         "cn.exe",
         "cn\\u202Ecn.exe", "right-to-left override"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202A\\u202B\\u202C\\u202D", "embeddings and pop"},
        {"\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069", "isolates"},
        {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200E\\u200F\\u061C", "direction marks"},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029", "line and paragraph separators"},
        {"bad\xFF\xC3", "bad\\xFF\\xC3", "bytes that are not UTF-8 show as bytes"},
        {"\xE0\x80\x8D", "\\xE0\\x80\\x8D", "an overlong form of a control is not decoded into one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(DisplayName(c.name), c.shown);
        // This holds because a backslash is left alone. The price is that the shown text cannot be
        // turned back: a name that really contains the characters \x0D looks the same as one with
        // a carriage return.
        EXPECT_EQ(DisplayName(DisplayName(c.name)), c.shown) << "showing twice changes nothing";
    }
}

// A text the program put together keeps its own line breaks and tabs; nothing else is obeyed.
TEST(DisplayText, KeepsLineBreaksAndTabsAndShowsEveryOtherControl) {
    struct Case {
        std::string text;
        std::string shown;
        const char* why;
    };
    // In contrast to DisplayName, a CR LF pair collapses to a single LF and is not shown as two
    // escapes. A CR counts as part of a line break only when an LF follows it.
    const Case cases[] = {
        {"Delete Mill?\n\nSure?", "Delete Mill?\n\nSure?", "line breaks of the text stay"},
        {"a\r\nb\tc", "a\nb\tc", "CR LF is a line break, a tab stays"},
        {"a\rb", "a\\x0Db", "a lone CR is shown"},
        {"\x1B[2J\x1F\x7F\xC2\x85", "\\x1B[2J\\x1F\\x7F\\x85", "ESC, US, DEL and NEL are shown"},
        {"cn\xE2\x80\xAE"
         "cn.exe\xE2\x80\xA8",
         "cn\\u202Ecn.exe\\u2028", "bidi and line separators are shown"},
        {"bad\xFF", "bad\\xFF", "a byte that is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(DisplayText(c.text), c.shown);
    }
}
