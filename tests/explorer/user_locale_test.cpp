// The user's locale reaches what the program shows and nothing it stores or exchanges: under a
// day-first, comma-decimal locale (and one with a dotless i) shown dates, times and decimals take
// the user's form, while documents, settings, pipe replies and logs come out byte for byte as
// under C.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "celltree/cell_doc.h"
#include "celltree/celltree_test_helpers.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "engine/engine_node_classes.h"
#include "engine/engine_services.h"
#include "explorer/cell_list_model.h"
#include "explorer/tab_label_text.h"
#include "explorer/text_viewer_rendering.h"
#include "foundation/settings.h"
#include "foundation/trace_log.h"
#include "jobs/job_doc.h"
#include "platform/registry_store.h"
#include "shell/cell_doc_responders.h"
#include "shell/stray_hosts.h"
#include "shopfloor/machine.h"
#include "shopfloor/shop_doc.h"
#include "support/file_contents.h"
#include "support/scoped_env.h"
#include "support/scoped_process_state.h"
#include "support/temp_dir.h"
#include "support/user_locales.h"

namespace {

// 5 March 2026, 14:30:15 local time: day and month tell apart.
std::time_t FifthOfMarch() {
    std::tm fields{};
    fields.tm_year = 126;
    fields.tm_mon = 2;
    fields.tm_mday = 5;
    fields.tm_hour = 14;
    fields.tm_min = 30;
    fields.tm_sec = 15;
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

TEST(UserLocale, ShownDatesTimesAndDecimalsFollowTheUsersLocaleStoredNumbersDoNot) {
    struct Case {
        const char* locale;  // null: the C locale a program has before it takes the user's
        const char* date;
        const char* time;
        const char* decimals;
    };
    const Case cases[] = {
        {nullptr, "03/05/26", "14:30:15", "Formatting done. Displaying 97.7 KB..."},
        {"en_GB.UTF-8", "05/03/26", "14:30:15", "Formatting done. Displaying 97.7 KB..."},
        {"de_DE.UTF-8", "05.03.2026", "14:30:15", "Formatting done. Displaying 97,7 KB..."},
        {"tr_TR.UTF-8", "05-03-2026", "14:30:15", "Formatting done. Displaying 97,7 KB..."},
        // Its texts would not be UTF-8, as the windows are: C's forms stay.
        {"de_DE.ISO-8859-1", "03/05/26", "14:30:15", "Formatting done. Displaying 97.7 KB..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale != nullptr ? c.locale : "C");
        std::optional<test_support::UserLocale> locale;
        if (c.locale != nullptr) {
            locale.emplace(c.locale);
            ASSERT_TRUE(locale->Ok()) << locale->Error();
        }
        const std::time_t when = FifthOfMarch();
        EXPECT_EQ(FormatListDate(when), c.date);
        EXPECT_EQ(FormatListTime(when), c.time);
        EXPECT_EQ(FormatLocalFileTime(std::chrono::system_clock::from_time_t(when), "%x"), c.date);
        EXPECT_EQ(FormatProgressText(100000, 100000), c.decimals);
        // What the program parses and writes with the C library keeps C's numbers and case rules.
        EXPECT_STREQ(std::localeconv()->decimal_point, ".");
        EXPECT_EQ(std::strtod("2.5", nullptr), 2.5);
        EXPECT_TRUE(IsSingleHostMode("single"));
    }
}

// The number after `field` in text is digits, a point, one digit and "GB".
bool IsDecimalWithPoint(const std::string& text, const std::string& field) {
    size_t at = text.find(field);
    if (at == std::string::npos)
        return false;
    at += field.size();
    const size_t point = text.find_first_not_of("0123456789", at);
    return point != at && point != std::string::npos && text.compare(point, 1, ".") == 0 && point + 1 < text.size() &&
           std::isdigit(static_cast<unsigned char>(text[point + 1])) && text.compare(point + 2, 2, "GB") == 0;
}

// A document made once from the sample with a schedule file added (new nodes get ids and times
// of their own, so each locale's run starts from the same stored file).
std::string MakeBaseDocument(const test_support::ScopedTempDir& folder) {
    theGlobal.Reset();
    theGlobal.InitPaths(folder.Join("Vexa"));
    CCellDoc cell;
    EXPECT_TRUE(cell.OnOpenDocument(VEXA_SAMPLE_DOCUMENT)) << cell.GetLastLoadError();
    auto* schedule = celltree_test::AddChild<CScheduleNode>(*cell.GetRootNode(), "Night shift");
    auto* file = celltree_test::AddChild<CScheduleFileNode>(*schedule, "part.nc");
    const int64_t queued = FifthOfMarch();
    file->SetQueueTime(&queued);
    file->SetCopies(3);
    const std::string path = folder.Join("base.zxp");
    EXPECT_TRUE(cell.OnSaveDocument(path));
    return path;
}

// Everything one session stores or exchanges, written from the same content.
std::map<std::string, std::string> WriteStoredFormats(const test_support::ScopedTempDir& folder,
                                                      const std::string& base) {
    std::map<std::string, std::string> written;
    theGlobal.Reset();
    theGlobal.InitPaths(folder.Join("Vexa"));

    // Read (its numbers parsed) and stored again.
    CCellDoc cell;
    EXPECT_TRUE(cell.OnOpenDocument(base)) << cell.GetLastLoadError();
    EXPECT_TRUE(cell.OnSaveDocument(folder.Join("cell.zxp")));
    written["cell document"] = test_support::ReadFile(folder.Join("cell.zxp"));

    for (const char* request : {"<DNCRequest><getDNCResources/></DNCRequest>",
                                "<DNCRequest><getLoadCommands><dncResourceId>Lathe 1</dncResourceId>"
                                "</getLoadCommands></DNCRequest>"})
        written[std::string("request pipe reply to ") + request] = AnswerRequestFromDocuments(request, {&cell});

    CJobDoc jobs;
    EXPECT_TRUE(jobs.OnNewDocument());
    const std::vector<uint8_t> jobBytes = jobs.Store();
    written["job document"] = std::string(jobBytes.begin(), jobBytes.end());

    CShopDoc shop;
    EXPECT_TRUE(shop.OnNewDocument());
    auto machine = std::make_unique<CMachine>("Mill 2");
    machine->RemoteCommandTimeout = 1500;
    shop.AddMachine(std::move(machine));
    EXPECT_TRUE(shop.OnSaveDocument(folder.Join("shop.zsf")));
    written["shop floor document"] = test_support::ReadFile(folder.Join("shop.zsf"));
    shop.OnCloseDocument();

    {
        test_support::ScopedRegistryDir registry(folder.Join("registry"));
        const platform::KeyScope key =
            platform::KeyScope::Create(platform::RegistryRoot::CurrentUser, "Software\\Zorvanta\\DNC\\12.0\\Locale");
        EXPECT_EQ(key.WriteValue("Text", platform::RegistryValue::String("1.5 on 2026-03-05")), 0u);
        EXPECT_EQ(key.WriteValue("Number", platform::RegistryValue::Dword(1234567)), 0u);
        written["settings file"] = test_support::ReadFile(registry.CurrentUserFile());
    }
    return written;
}

TEST(UserLocale, EveryStoredOrExchangedFormatIsTheSameUnderADayFirstCommaDecimalLocaleAsUnderC) {
    test_support::ScopedProcessState processState;
    RegisterEngineNodeClasses();
    ScopedEngineServices engine;
    test_support::ScopedTempDir underC, underUser;
    test_support::ScopedEnv zone("TZ", "UTC");
    tzset();

    test_support::ScopedTempDir made;
    const std::string base = MakeBaseDocument(made);
    const std::map<std::string, std::string> c = WriteStoredFormats(underC, base);
    std::map<std::string, std::string> user;
    std::string computer;
    {
        test_support::UserLocale locale("de_DE.UTF-8");
        ASSERT_TRUE(locale.Ok()) << locale.Error();
        ASSERT_EQ(FormatListDate(FifthOfMarch()), "05.03.2026");  // the locale is in force
        user = WriteStoredFormats(underUser, base);
        computer = FormatUserComputerInfo();
    }
    ASSERT_EQ(user.size(), c.size());
    for (const auto& [what, bytes] : c) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(bytes.empty());
        std::string actual = user.at(what);
        // The settings name their own folder: the two runs' folders differ in name only.
        for (size_t at = 0; (at = actual.find(underUser.Path(), at)) != std::string::npos;)
            actual.replace(at, underUser.Path().size(), underC.Path());
        const auto differ = std::mismatch(bytes.begin(), bytes.end(), actual.begin(), actual.end());
        EXPECT_TRUE(actual == bytes) << "first difference at byte " << (differ.first - bytes.begin()) << " of "
                                     << bytes.size() << " (" << actual.size() << " under the user's locale)";
    }
    // The trace log's computer line (its values change from call to call, so its form is checked).
    for (const char* field : {"RAM:", "paged:"})
        EXPECT_TRUE(IsDecimalWithPoint(computer, field)) << field << " in " << computer;
    theGlobal.Reset();
}

}  // namespace
