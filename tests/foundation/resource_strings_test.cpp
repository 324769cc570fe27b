/*
 * Checks how texts are looked up by number, filled with arguments and cached, and how another
 * module can take the place of the program's own texts. The first tests work on the built-in table
 * and on placeholder filling alone. The cache tests put a counting module behind a cache of their
 * own, so the number of loads shows what was kept. The last group switches the process-wide and
 * the per-thread module, which outlive a test unless they are cleared, so its fixture clears both.
 */
#include "foundation/resource_strings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "foundation/language_catalogue.h"
#include "resources/string_table.h"

namespace {

// A module with fixed texts that counts its loads.
class CountingModule : public ResourceModule {
public:
    explicit CountingModule(std::map<uint32_t, std::string> texts) : texts_(std::move(texts)) {}
    // Counts before it searches, so a miss is a load too; the missing-id test depends on that.
    std::optional<std::string> FindString(uint32_t id) const override {
        ++loads;
        const auto it = texts_.find(id);
        if (it == texts_.end())
            return std::nullopt;
        return it->second;
    }
    // Mutable because FindString is const, and atomic because the threaded test enters FindString
    // from several threads at once.
    mutable std::atomic<int> loads{0};

private:
    std::map<uint32_t, std::string> texts_;
};

TEST(ProgramStringTable, SortedUniqueAndHoldsTheCitedTexts) {
    const auto table = ProgramStringTable();
    ASSERT_FALSE(table.empty());
    // A strict less-than between neighbours proves order and uniqueness in one pass, since two
    // equal ids would stand side by side and fail.
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].id, table[i].id);
    struct Case {
        uint32_t id;
        const char* text;
    };
    constexpr Case kCases[] = {
        {243, "The selected file contains information from a newer version of this program and cannot be used."},
        {926, "ZXP either corrupted or from unkwnown version"},
        {20074, "Unable to locate file %1."},
        {20090, "There is no application associated with this file type"},
        {20091, "An unknown windows error occurred"},
        {20058, "Writing file : "},  // the trailing blank belongs to the text
        {22006, "ZPOST Failed. \\FileName"},
        {400,
         "File %1 has been automatically converted to a newer version format. \nYou must save this file before "
         "continuing."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id);
        std::string_view text;
        ASSERT_TRUE(FindProgramString(c.id, text));
        EXPECT_EQ(text, c.text);
    }
    std::string_view missing;
    EXPECT_FALSE(FindProgramString(524, missing));  // only a language library may supply it
}

TEST(FillPlaceholders, PlaceholderRules) {
    struct Case {
        const char* text;
        std::vector<const char*> args;
        const char* out;
        const char* why;
    };
    // A placeholder is a percent and one digit from 1 to 9, so "%10" is read as "%1" and a plain
    // 0. Text already consumed is not read again: in "%%1" the pair gives one percent and the 1
    // stays plain, although an argument is there.
    const Case kCases[] = {
        {"Unable to locate file %1.", {"a.nc"}, "Unable to locate file a.nc.", "one argument"},
        {"%1 to %2", {"x"}, "x to ", "a missing argument gives nothing"},
        {"%1 to %2", {"x", nullptr}, "x to ", "a null argument gives nothing"},
        {"%1-%1", {"a"}, "a-a", "a repeated placeholder is filled twice"},
        {"%0", {"a"}, "%0", "percent zero stays"},
        {"100%%", {}, "100%", "a doubled percent gives one"},
        {"%%1", {"a"}, "%1", "doubled percent then 1: no substitution"},
        {"end%", {}, "end%", "a percent at the end stays"},
        {"%x", {}, "%x", "any other character after percent stays"},
        {"%10", {"a"}, "a0", "%10 is placeholder 1 followed by 0"},
        {"%9", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "9", "ninth argument"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // The form with pointer and count is needed here because a row may hold a null argument.
        EXPECT_EQ(FillPlaceholders(c.text, c.args.data(), c.args.size()), c.out);
    }
    // Arguments are chosen by their number, not by the order in which the placeholders appear.
    EXPECT_EQ(FillPlaceholders("%2/%1", {"a", "b"}), "b/a");
}

// A text of many placeholders filled with long arguments stops at the limit with "…", never in
// the middle of a character; a text that fits is whole.
TEST(FillPlaceholders, AFilledTextStopsGrowingAtItsLimit) {
    std::string manyPlaceholders;  // a catalogue's text under its file limit
    // This gives 4,000,000 bytes of text; with a 21-character argument for each placeholder the
    // full result would be 42,000,000 bytes.
    for (int i = 0; i < 2000000; ++i)
        manyPlaceholders += "%1";
    // Twice the limit in bytes, so a cut is certain. Behind the "x" of its row the characters
    // start at offsets 1, 3, 5 and so on, which puts an even limit between the two bytes of one
    // character.
    const std::string twoByteArgument = [] {
        std::string text;
        for (size_t i = 0; i < kMaxFilledTextLength; ++i)
            text += "\xC3\xA9";  // é
        return text;
    }();
    struct Case {
        const char* why;
        std::string text;
        std::string arg;
        std::string kept;  // what the result starts with
        bool cut;
    };
    const Case kCases[] = {
        {"two million placeholders", manyPlaceholders, "Workshop document.zxp", "Workshop document.zxpWorkshop", true},
        {"a long text without placeholders", std::string(kMaxFilledTextLength + 1, 't'), "", "ttt", true},
        {"a cut inside a two-byte character", "x%1", twoByteArgument, "x\xC3\xA9", true},
        {"exactly the limit", "%1", std::string(kMaxFilledTextLength, 'a'), "aaa", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        const std::string out = FillPlaceholders(c.text, {c.arg});
        EXPECT_EQ(out.compare(0, c.kept.size(), c.kept), 0);
        const std::string ellipsis = "\xE2\x80\xA6";
        // The size is tested first because out.size() - 3 would wrap around for a shorter result
        // and make compare throw.
        const bool ended = out.size() >= ellipsis.size() && out.compare(out.size() - 3, 3, ellipsis) == 0;
        EXPECT_EQ(ended, c.cut);
        // The ellipsis comes on top of the limit: a cut result may be three bytes longer, a whole
        // one may not.
        EXPECT_LE(out.size(), kMaxFilledTextLength + (c.cut ? ellipsis.size() : 0));
        // A UTF-8 character has at most four bytes, so backing off to its start gives up at most
        // three.
        EXPECT_GT(out.size(), kMaxFilledTextLength - 4) << "cut no earlier than the last whole character";
        if (c.arg == twoByteArgument) {
            // These four bytes are the second byte of é and the ellipsis; a first byte left alone
            // before the ellipsis would fail here.
            EXPECT_EQ(out.compare(out.size() - 4, 4, "\xA9" + ellipsis), 0) << "ends on a whole character";
        }
    }
}

TEST(ResourceStringCache, FormatsTheProgramsTexts) {
    // The old content shows that formatting replaces the output and does not append to it.
    std::string out = "junk";
    CResourceStringCache::GetInstance().FormatString1(out, 20074, "/data/part.nc");
    EXPECT_EQ(out, "Unable to locate file /data/part.nc.");
    CResourceStringCache::GetInstance().FormatString2(out, 349, "A", "B");
    EXPECT_EQ(out, "A to B");
    EXPECT_EQ(CResourceStringCache::GetInstance().GetString(1), "");
}

TEST(ResourceStringCache, MissingIdIsEmptyAndLoadedOnce) {
    CountingModule module({{7, "seven %1"}});
    CResourceStringCache cache(module);
    EXPECT_EQ(cache.GetString(99), "");
    EXPECT_EQ(cache.GetString(99), "");
    // The cache remembers a miss as well as a hit, so two reads of an absent id reach the module
    // once.
    EXPECT_EQ(module.loads.load(), 1);
    std::string out;
    cache.FormatString(out, 7, {"x"});
    cache.FormatString(out, 7, {"y"});
    EXPECT_EQ(out, "seven y");
    // The text is cached with its placeholder unfilled, so both formats of id 7 share one load and
    // still give different results. One load for 99 and one for 7 make two.
    EXPECT_EQ(module.loads.load(), 2);
}

TEST(ResourceStringCache, LongTextsAreCutLikeTheLoaderBuffer) {
    CountingModule module({{1, std::string(3000, 'x')}});
    CResourceStringCache cache(module);
    EXPECT_EQ(cache.GetString(1).size(), CResourceStringCache::kMaxTextLength);
}

TEST(ResourceStringCache, ManyThreadsSeeOneText) {
    CountingModule module({{5, "five"}});
    CResourceStringCache cache(module);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 100; ++k)
                if (cache.GetString(5) != "five")
                    ++wrong;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(module.loads.load(), 1);
    // Threads that miss at the same moment may each load the text, so up to one load per thread is
    // allowed; the other reads of the 800 must come from the cache.
    EXPECT_LE(module.loads.load(), 8);
}

class ResourceModuleTest : public ::testing::Test {
protected:
    // The slots keep plain pointers to modules that are locals of a test body. Clearing them also
    // after a failed assertion keeps a later test from using a module that is gone.
    void TearDown() override {
        SetThreadResourceModule(nullptr);
        SetProcessResourceModule(nullptr);
    }
};

TEST_F(ResourceModuleTest, LanguageCatalogueSuppliesTextsButNotTheCache) {
    // Each line is an id, a tab and a text. The first id replaces a text the program has, the
    // second adds one it lacks.
    const auto library = CLanguageCatalogue::Parse("20074\tDatei %1 nicht gefunden.\n524\tZusatzmen\xC3\xBC\n");
    ASSERT_EQ(library->GetEntryCount(), 2u);
    SetProcessResourceModule(library.get());
    EXPECT_EQ(LoadResourceString(20074), "Datei %1 nicht gefunden.");
    EXPECT_EQ(LoadResourceString(524), "Zusatzmenü");
    EXPECT_EQ(LoadResourceString(243).substr(0, 12), "The selected");  // falls back to the program
    EXPECT_EQ(FormatResourceString(20074, {"a.nc"}), "Datei a.nc nicht gefunden.");
    // The shared cache stays bound to the program's module, so the same id gives the program's
    // text here and the catalogue's text through LoadResourceString.
    EXPECT_EQ(CResourceStringCache::GetInstance().GetString(20074), "Unable to locate file %1.");
    {
        // A scope without an argument makes the program's module current, so 524, known only to
        // the catalogue, turns empty until the block ends.
        CLanguageResourceScope scope;
        EXPECT_EQ(GetCurrentResourceModule(), &ProgramResourceModule());
        EXPECT_EQ(LoadResourceString(20074), "Unable to locate file %1.");
        EXPECT_EQ(FormatResourceString(20074, {"a.nc"}), "Unable to locate file a.nc.");
        EXPECT_EQ(LoadResourceString(524), "");
    }
    EXPECT_EQ(GetCurrentResourceModule(), library.get());
    // Cleared while the library still exists; it is destroyed at the end of this body, before
    // TearDown runs.
    SetProcessResourceModule(nullptr);
}

TEST_F(ResourceModuleTest, ScopeOnProgramModuleChangesNothing) {
    ASSERT_EQ(GetCurrentResourceModule(), &ProgramResourceModule());
    {
        CLanguageResourceScope scope;
        EXPECT_EQ(GetThreadResourceModule(), nullptr);  // nothing replaced
    }
    EXPECT_EQ(GetThreadResourceModule(), nullptr);
}

TEST_F(ResourceModuleTest, NestedScopesRestoreInReverseOrder) {
    CountingModule language({{1, "one"}});
    CountingModule other({{1, "uno"}});
    SetProcessResourceModule(&language);
    {
        CLanguageResourceScope outer;
        EXPECT_EQ(GetCurrentResourceModule(), &ProgramResourceModule());
        {
            // The inner scope must put back the module the outer one chose, not fall through to
            // the process-wide one; the check after this block tells the two apart.
            CLanguageResourceScope inner(&other);
            EXPECT_EQ(GetCurrentResourceModule(), &other);
        }
        EXPECT_EQ(GetCurrentResourceModule(), &ProgramResourceModule());
    }
    EXPECT_EQ(GetCurrentResourceModule(), &language);
}

TEST_F(ResourceModuleTest, ScopeChangesOnlyTheCallingThread) {
    CountingModule language({{1, "one"}});
    SetProcessResourceModule(&language);
    CLanguageResourceScope scope;
    const ResourceModule* seen = nullptr;
    // A new thread has no module of its own and so sees the process-wide one. The join comes
    // before seen is read, which makes the plain pointer enough.
    std::thread([&] { seen = GetCurrentResourceModule(); }).join();
    EXPECT_EQ(seen, &language);
}

TEST_F(ResourceModuleTest, ModuleStateGuardRepairsACallThatChangedIt) {
    CountingModule stray({});
    {
        // The guard takes the thread's module as it is now, none, and puts that back when the
        // block ends.
        CModuleStateGuard guard;
        SetThreadResourceModule(&stray);  // what a misbehaving call might leave behind
    }
    EXPECT_EQ(GetThreadResourceModule(), nullptr);
    EXPECT_EQ(GetCurrentResourceModule(), &ProgramResourceModule());
}

}  // namespace
