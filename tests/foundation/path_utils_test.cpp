/*
 * Pins the text rules for paths, file names, masks and sorted name lists. The path functions work
 * on the characters alone: they accept both slash and backslash, give drive letters no meaning,
 * and add a slash when a separator is missing. Many of them change a string passed by reference,
 * so the tests check the text left behind as well as the return value. The later tests cover digit
 * parsing, extension lists, wildcard matching and case-insensitive insertion, the last also with
 * random lists.
 */
#include "foundation/path_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "foundation/text_utils.h"

namespace {

TEST(PathSeparators, BothSeparatorsAreRecognised) {
    EXPECT_TRUE(IsPathSeparator('/'));
    EXPECT_TRUE(IsPathSeparator('\\'));
    EXPECT_FALSE(IsPathSeparator(':'));
    struct Case {
        const char* text;
        int last;
        int sepIndex;
    };
    // Both functions return the zero-based index of the last separator of either kind, or -1
    // without one. In "a\b/c" the slash at 3 wins over the backslash at 1.
    constexpr Case kCases[] = {
        {"", -1, -1},     {"name", -1, -1}, {"/a/b", 2, 2},
        {"a\\b/c", 3, 3}, {"a/b\\c", 3, 3}, {"dir:file", -1, -1},  // ':' is an ordinary character
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FindLastPathSeparator(c.text), c.last);
        EXPECT_EQ(GetSeparatorIndex(c.text), c.sepIndex);
    }
}

TEST(AddTrailingBackslash, AddsOneSeparator) {
    struct Case {
        const char* in;
        bool rootIfEmpty;
        const char* out;
        const char* why;
    };
    // Despite the name, the character added is a slash. An empty text needs the flag to become
    // "/", because adding a separator there would turn "no folder" into the root.
    constexpr Case kCases[] = {
        {"/dir", false, "/dir/", "a separator is added"},
        {"/dir/", false, "/dir/", "already ends with one"},
        {"\\dir\\", false, "\\dir\\", "a backslash also counts as the end separator"},
        {"", false, "", "an empty text stays empty"},
        {"", true, "/", "root-if-empty makes the root"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        std::string text = c.in;
        AddTrailingBackslash(text, c.rootIfEmpty);
        EXPECT_EQ(text, c.out);
    }
}

TEST(AddLeadingBackslash, PutsSeparatorInFront) {
    // The result tells whether a separator was added. Unlike the trailing form, this one has no
    // flag and turns an empty text into "/".
    std::string a = "dir", b = "/dir", c = "\\dir", d;
    EXPECT_TRUE(AddLeadingBackslash(a));
    EXPECT_EQ(a, "/dir");
    EXPECT_FALSE(AddLeadingBackslash(b));
    EXPECT_EQ(b, "/dir");
    EXPECT_FALSE(AddLeadingBackslash(c));
    EXPECT_TRUE(AddLeadingBackslash(d));
    EXPECT_EQ(d, "/");
}

TEST(AppendToPath, SkipsOneLeadingSeparatorOfTheName) {
    struct Case {
        const char* text;
        const char* name;
        bool root;
        const char* out;
        const char* why;
    };
    // With a non-empty text, the separator is completed first and then one leading separator of
    // the name is dropped, so "/dir" and "\file.nc" meet at a single slash. With an empty text and
    // no root flag nothing is dropped, so a rooted name stays rooted.
    constexpr Case kCases[] = {
        {"/dir", "\\file.nc", false, "/dir/file.nc", "leading separator of the name skipped"},
        {"/dir", "/file.nc", false, "/dir/file.nc", "a slash too"},
        {"/dir/", "//file.nc", false, "/dir//file.nc", "only one separator is skipped"},
        {"", "\\file.nc", false, "\\file.nc", "empty text: name appended unchanged"},
        {"", "file.nc", true, "/file.nc", "root-if-empty gives a rooted name"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        std::string text = c.text;
        // The joined path is both returned and left in the first argument, so a caller must not
        // expect its folder text to survive the call.
        EXPECT_EQ(AppendToPath(text, c.name, c.root), c.out);
        EXPECT_EQ(text, c.out);
    }
}

TEST(TrimSeparators, TrimBlanksThenSeparators) {
    // Blanks go first, because the two at the end would otherwise hide the separators: the text
    // becomes "/dir//" and then "/dir". The leading separator stays.
    std::string a = "  /dir//  ";
    EXPECT_TRUE(TrimTrailingSeparators(a));
    EXPECT_EQ(a, "/dir");
    std::string b = " dir ";
    // The result reports removed separators only; here blanks were removed and it is still false.
    EXPECT_FALSE(TrimTrailingSeparators(b));
    EXPECT_EQ(b, "dir");
    std::string c = " \\/sub/x ";
    EXPECT_FALSE(TrimLeadingSeparators(c));  // always false, even when it trimmed
    EXPECT_EQ(c, "sub/x");
}

TEST(JoinPath, JoinsWithOneSlash) {
    struct Case {
        const char* a;
        const char* b;
        const char* join;
        const char* why;
    };
    // The end of the left side and the start of the right side are trimmed before one slash is put
    // between them. The leading slash of " /dir/ " survives, while "ftp/a\" stays relative.
    constexpr Case kCases[] = {
        {" /dir/ ", "/sub/x.nc", "/dir/sub/x.nc", "blanks and extra separators trimmed"},
        {"\\dir\\", "\\sub\\x.nc", "/dir/sub/x.nc", "backslashes become slashes"},
        {"ftp/a\\", "\\b", "ftp/a/b", "url form"},
        {"", "f", "/f", "an empty left side gives a rooted name"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // Both functions are held to the same expected text, so a change to one of them alone
        // shows up here.
        EXPECT_EQ(JoinPath(c.a, c.b), c.join);
        EXPECT_EQ(JoinUrlPath(c.a, c.b), c.join);
    }
}

TEST(GetFolderFromPath, FolderBeforeTheLastSeparator) {
    struct Case {
        const char* path;
        bool withSep;
        const char* folder;
    };
    // Without the separator, "/a.nc" gives an empty folder, the same answer as a bare name. A
    // caller that must tell the root from "no folder" has to ask for the separator, which gives
    // "/".
    constexpr Case kCases[] = {
        {"/dir/a.nc", false, "/dir"},
        {"/dir/a.nc", true, "/dir/"},
        {"a.nc", true, ""},
        {"", true, ""},
        {"/a.nc", false, ""},
        {"/a.nc", true, "/"},
        {"//srv/share/a.nc", false, "//srv/share"},
        {"dir\\sub/a.nc", false, "dir\\sub"},
        {"C:file", true, ""},  // no drive letters
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        // The old content must be replaced even when the path has no folder.
        std::string folder = "junk";
        GetFolderFromPath(c.path, folder, c.withSep);
        EXPECT_EQ(folder, c.folder);
    }
}

TEST(FileNameParts, NameAndExtensionRules) {
    struct Case {
        const char* path;
        const char* name;
        const char* pathFileName;
    };
    // The two functions differ only in the link suffix: one removes ".lnk" and what follows it,
    // the other returns everything after the last separator. Other extensions stay in both
    // results.
    constexpr Case kCases[] = {
        {"/links/Editor.lnk", "Editor", "Editor.lnk"},
        {"/dir/a.LNK", "a.LNK", "a.LNK"},      // case-sensitive ".lnk"
        {"/dir/a.lnk.bak", "a", "a.lnk.bak"},  // cut at the first ".lnk" anywhere
        {"plain", "plain", "plain"},
        {"dir\\x.nc", "x.nc", "x.nc"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        std::string name;
        GetFileNameFromPath(c.path, name);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(GetPathFileName(c.path), c.pathFileName);
    }
}

TEST(GetFileExtension, LastDotOfTheWholeText) {
    std::string ext = "unchanged";
    // Without a dot the output is left alone, so a caller that reuses a string must look at the
    // result first.
    EXPECT_FALSE(GetFileExtension("/dir/file", ext, true));
    EXPECT_EQ(ext, "unchanged");
    // The search does not stop at the last separator, so a dot in a folder name counts: the text
    // after the dot in "/my.dir/file" is "dir/file".
    EXPECT_TRUE(GetFileExtension("/my.dir/file", ext, false));
    EXPECT_EQ(ext, "dir/file");
    EXPECT_TRUE(GetFileExtension("a.b.NC", ext, true));
    EXPECT_EQ(ext, ".NC");
    // A dot at the very end still counts as found, so true can come with an empty extension.
    EXPECT_TRUE(GetFileExtension("a.", ext, false));
    EXPECT_EQ(ext, "");
}

// A full path is recognised by its first character being a separator, which is why "C:\x" is not
// one. A network path needs something after its two slashes.
TEST(PathKinds, FullPathsAndPredicates) {
    EXPECT_TRUE(IsFullPath("/home/x"));
    EXPECT_TRUE(IsFullPath("\\home\\x"));
    EXPECT_FALSE(IsFullPath("home/x"));
    EXPECT_FALSE(IsFullPath("C:\\x"));
    EXPECT_FALSE(IsFullPath(""));
    EXPECT_TRUE(IsUNCPath("//srv"));
    EXPECT_FALSE(IsUNCPath("//"));
    EXPECT_FALSE(IsUNCPath("/srv"));
    EXPECT_TRUE(IsDotEntry("."));
    EXPECT_TRUE(IsDotEntry(".."));
    EXPECT_FALSE(IsDotEntry("..."));
    EXPECT_TRUE(IsTextFileName("READ.TXT"));
    EXPECT_TRUE(IsTextFileName("notes.Text"));
    EXPECT_FALSE(IsTextFileName("a.txt.nc"));
    EXPECT_FALSE(IsTextFileName("txt"));
    // The position is that of the letter after the dot: in "ab.lnk" the dot is at 2 and the result
    // is 3. A failed search overwrites the position with -1.
    int pos = 0;
    EXPECT_TRUE(FindLnkExtension("ab.lnk", &pos));
    EXPECT_EQ(pos, 3);
    EXPECT_FALSE(FindLnkExtension("ab.LNK", &pos));
    EXPECT_EQ(pos, -1);
}

TEST(SplitFirstPathComponent, SplitsAtTheFirstSeparator) {
    struct Case {
        const char* path;
        const char* first;
        const char* rest;
    };
    // The separator stays with the first part, so the two parts put together give the path back.
    // Without a separator the whole text is the rest, not the first part.
    constexpr Case kCases[] = {
        {"/a/b", "/", "a/b"},
        {"a\\b\\c", "a\\", "b\\c"},
        {"name", "", "name"},
        {"", "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        std::string first, rest;
        SplitFirstPathComponent(c.path, first, rest);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(CommandLineFolder, FolderOfTheLastSeparatorWithoutQuotes) {
    EXPECT_EQ(CommandLineFolderOf("\"/opt/dnc/Vexa\""), "/opt/dnc");
    // The command line is treated as one long path once the quotes are gone. The last separator
    // therefore lies in the argument, and the program name stays in the result.
    EXPECT_EQ(CommandLineFolderOf("/opt/dnc/Vexa \"/data/jobs/a.zxp\""), "/opt/dnc/Vexa /data/jobs");
    EXPECT_EQ(CommandLineFolderOf("Vexa"), "");
    std::string folder = "junk";
    GetCommandLineFolder(folder);
    EXPECT_FALSE(folder.empty());  // the test binary runs from a path
    EXPECT_EQ(folder.find('"'), std::string::npos);
}

TEST(Wildcards, DetectAndRemove) {
    EXPECT_TRUE(HasWildcards("*.nc"));
    EXPECT_TRUE(HasWildcards("a?"));
    EXPECT_FALSE(HasWildcards("a.nc"));
    std::string t = "*a?b*";
    RemoveWildcards(t);
    EXPECT_EQ(t, "ab");
    // Leading blanks are removed but the two before "h" stay. The hyphen, the slash and the
    // exclamation mark are dropped, while backslash, underscore and dot are kept.
    std::string u = "  ab-c/d\\e_f.g  h!";
    RemoveUnsafeNameChars(u);
    EXPECT_EQ(u, "abcd\\e_f.g  h");
}

TEST(ParseDigits, OnlyPlainDecimalDigits) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    };
    // The whole text must consist of digits, so signs and blanks are refused. The last two rows
    // are the largest 64-bit value and the next number, which must fail and not wrap to 0.
    constexpr Case kCases[] = {
        {"007", true, 7},
        {"0", true, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1a", false, 0},
        {" 1", false, 0},
        {"18446744073709551615", true, 18446744073709551615ull},
        {"18446744073709551616", false, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        uint64_t value = 99;
        EXPECT_EQ(ParseDigits(c.text, &value), c.ok);
        // The output is compared only after success; its content after a failure is left open.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    // The output pointer can be omitted to test a text without using its value.
    EXPECT_TRUE(ParseDigits("12"));
}

TEST(ParseExtensionList, SplitsAndAddsDots) {
    // The old entry shows that the list is replaced and not extended. Empty parts between
    // semicolons are skipped, a dot is added only where it is missing, and case and inner blanks
    // are kept.
    std::vector<std::string> list{"old"};
    ParseExtensionList("nc;.TXT;;H", list);
    EXPECT_EQ(list, (std::vector<std::string>{".nc", ".TXT", ".H"}));
    ParseExtensionList(";a b;", list);
    EXPECT_EQ(list, (std::vector<std::string>{".a b"}));
    ParseExtensionList("", list);
    EXPECT_TRUE(list.empty());
}

TEST(MatchWildcard, TheProgramsSimpleMatch) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
        const char* why;
    };
    // Characters are compared from the left, and the first star in the left text ends the
    // comparison with a match. For "ab*x" and "abQQQ", a and b agree, the star is reached, and the
    // x is not looked at. Swapping the arguments can change the answer, as a star inside the right
    // text is not covered here.
    constexpr Case kCases[] = {
        {"", "", true, "both empty"},
        {"", "a", false, "one empty"},
        {"a", "", false, "one empty"},
        {"*", "anything", true, "leading star on the left"},
        {"x", "*.nc", true, "leading star on the right matches everything"},
        {"*.nc", "part.txt", true, "a mask beginning with a star matches every name"},
        {"A?C", "abc", true, "? matches one character, case ignored"},
        {"abc", "abcd", false, "b has characters left"},
        {"abcd", "abc", false, "a has characters left"},
        {"ab*", "xb", false, "first characters differ"},
        {"ABC*", "abcdef", true, "prefix mask"},
        {"abc*", "abc", true, "a's next character is the star"},
        {"ab*x", "abQQQ", true, "nothing after the star is examined"},
        {"a?", "a", false, "? needs a character"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(MatchWildcard(c.a, c.b), c.match) << c.a << " vs " << c.b;
    }
}

// No masks means no filter, so even an empty name passes. Otherwise one matching mask is enough:
// "abc.nc" fails "x*" but passes "AB*", since case is ignored.
TEST(MatchesMaskList, EmptyListAcceptsAll) {
    EXPECT_TRUE(MatchesMaskList("", {}));
    EXPECT_TRUE(MatchesMaskList("x.nc", {}));
    EXPECT_FALSE(MatchesMaskList("", {"A*"}));
    EXPECT_TRUE(MatchesMaskList("abc.nc", {"x*", "AB*"}));
    EXPECT_FALSE(MatchesMaskList("abc.nc", {"x*", "b*"}));
}

TEST(InsertSortedNoCase, FollowsTheExamples) {
    std::vector<std::string> list{"A", "C"};
    InsertSortedNoCase("b", list, true);
    EXPECT_EQ(list, (std::vector<std::string>{"A", "b", "C"}));
    std::vector<std::string> equal{"A", "C"};
    // An entry that compares equal goes in front of the existing one, so equal names end up in
    // reverse order of insertion.
    InsertSortedNoCase("a", equal, true);
    EXPECT_EQ(equal, (std::vector<std::string>{"a", "A", "C"}));
    std::vector<std::string> empty;
    InsertSortedNoCase("x", empty, true);
    EXPECT_EQ(empty, (std::vector<std::string>{"x"}));
    std::vector<std::string> down{"C", "A"};
    InsertSortedNoCase("b", down, false);
    EXPECT_EQ(down, (std::vector<std::string>{"C", "b", "A"}));
}

// Invariant: inserting one by one keeps the list sorted, in both directions.
TEST(InsertSortedNoCase, KeepsRandomListsSorted) {
    // The fixed seed gives the same lists in each run, so a failure can be repeated.
    std::mt19937 random(12345);
    const char* words[] = {"alpha", "Beta", "gamma", "DELTA", "eps", "Zeta", "eta", "Theta", "iota", "KAPPA", "b", "a"};
    for (int round = 0; round < 200; ++round) {
        for (bool ascending : {true, false}) {
            std::vector<std::string> list;
            // The length runs from 0 to 11, so empty lists occur. Words are drawn with
            // replacement, so duplicates can occur too.
            const int n = static_cast<int>(random() % 12);
            for (int i = 0; i < n; ++i)
                InsertSortedNoCase(words[random() % std::size(words)], list, ascending);
            // Duplicates must be kept, so the size equals the number of insertions.
            ASSERT_EQ(list.size(), static_cast<size_t>(n));
            for (size_t i = 1; i < list.size(); ++i) {
                const int cmp = CompareNoCase(list[i - 1], list[i]);
                // Equal neighbours are allowed in both directions, and the comparison ignores case
                // just as the insertion does.
                EXPECT_TRUE(ascending ? cmp <= 0 : cmp >= 0) << list[i - 1] << " / " << list[i];
            }
        }
    }
}

}  // namespace
