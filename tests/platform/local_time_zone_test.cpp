#include "platform/local_time_zone.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.h"

namespace {

using test_support::ScopedEnv;

// Central European rules written out, so no zone file of the machine is read: one hour east of
// UTC in winter, two in summer, changing on the last Sundays of March (02:00) and October (03:00).
constexpr const char* kTestZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// The C library's zone is the test's own while it lives (and the caller's again afterwards).
class ScopedTestZone {
public:
    explicit ScopedTestZone(const char* zone = kTestZone) : env_(std::in_place, "TZ", zone) { ::tzset(); }
    ~ScopedTestZone() {
        env_.reset();
        ::tzset();
    }

private:
    std::optional<ScopedEnv> env_;
};

std::tm Fields(int year, int month, int day, int hour, int minute, int isdst = -1) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_isdst = isdst;
    return fields;
}

// A zone of fixed offset, east of UTC.
class FixedZone final : public platform::TimeZone {
public:
    explicit FixedZone(long seconds) : seconds_(seconds) {}
    bool ToLocal(std::time_t utc, std::tm& local) const override {
        const std::time_t shifted = utc + seconds_;
        if (gmtime_r(&shifted, &local) == nullptr)
            return false;
        local.tm_gmtoff = seconds_;
        local.tm_isdst = 0;
        return true;
    }

private:
    long seconds_;
};

TEST(LocalTimeZone, LocalTimesBecomeInstantsInTheZoneTheLibraryRead) {
    const ScopedTestZone zone;
    const struct {
        const char* why;
        std::tm local;
        std::tm asUtc;  // the same fields read as UTC (normalised)
        long offset;    // seconds east of UTC that apply
    } cases[] = {
        {"winter", Fields(2024, 1, 15, 12, 0), Fields(2024, 1, 15, 12, 0), 3600},
        {"summer", Fields(2024, 7, 15, 12, 0), Fields(2024, 7, 15, 12, 0), 7200},
        {"the twice-occurring hour read as summer time", Fields(2024, 10, 27, 2, 30, 1), Fields(2024, 10, 27, 2, 30),
         7200},
        {"the twice-occurring hour read as winter time", Fields(2024, 10, 27, 2, 30, 0), Fields(2024, 10, 27, 2, 30),
         3600},
        {"a thirteenth month is next January", Fields(2024, 13, 10, 8, 0), Fields(2025, 1, 10, 8, 0), 3600},
        {"day 0 is the last of the month before", Fields(2024, 3, 0, 8, 0), Fields(2024, 2, 29, 8, 0), 3600},
        {"minutes past the hour carry", Fields(2024, 7, 15, 11, 90), Fields(2024, 7, 15, 12, 30), 7200},
        {"a DOS date's first year", Fields(1980, 1, 1, 0, 0), Fields(1980, 1, 1, 0, 0), 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::tm fields = c.asUtc;
        const std::time_t expected = timegm(&fields) - c.offset;
        std::tm local = c.local;
        EXPECT_EQ(platform::MakeTime(local, platform::ProcessTimeZone()), expected);
        EXPECT_EQ(local.tm_gmtoff, c.offset);
        EXPECT_EQ(local.tm_mday, fields.tm_mday);
        EXPECT_EQ(local.tm_hour, fields.tm_hour);
        EXPECT_EQ(local.tm_min, fields.tm_min);
    }
}

// mktime on a thread with a zone of its own converts with that zone; other threads, and the
// thread once the scope ends, have the C library's. The environment is not touched.
TEST(LocalTimeZone, AThreadsMakeTimeZoneReachesMktimeOnThatThreadOnly) {
    const ScopedTestZone zone;
    const char* before = std::getenv("TZ");
    const FixedZone india(19800);
    std::tm utcFields = Fields(2024, 7, 15, 12, 0);
    const std::time_t asUtc = timegm(&utcFields);
    {
        const platform::ScopedThreadMakeTimeZone scope(india);
        std::tm local = Fields(2024, 7, 15, 12, 0);
        EXPECT_EQ(std::mktime(&local), asUtc - 19800);
        std::time_t other = 0;
        std::thread([&other] {
            std::tm local = Fields(2024, 7, 15, 12, 0);
            other = std::mktime(&local);
        }).join();
        EXPECT_EQ(other, asUtc - 7200);
    }
    std::tm local = Fields(2024, 7, 15, 12, 0);
    EXPECT_EQ(std::mktime(&local), asUtc - 7200);
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_EQ(std::string(std::getenv("TZ")), std::string(before));
}

// What a test program's mktime would be without the program's own: the C library's.
platform::MakeTimeFunction CLibraryMakeTimeForTest() {
    return reinterpret_cast<platform::MakeTimeFunction>(::dlsym(RTLD_NEXT, "mktime"));
}

struct ZoneChange {
    std::time_t at;  // the first instant with the new offset (to within the scan's step)
    long before;
    long after;
};

// The changes of offset the C library's zone has in year.
std::vector<ZoneChange> ZoneChangesIn(int year) {
    std::tm start = Fields(year, 1, 1, 0, 0);
    std::tm end = Fields(year + 1, 1, 1, 0, 0);
    std::vector<ZoneChange> changes;
    long previous = 0;
    for (std::time_t t = timegm(&start), last = timegm(&end); t < last; t += 900) {
        std::tm local{};
        if (localtime_r(&t, &local) == nullptr)
            break;
        if (t != timegm(&start) && local.tm_gmtoff != previous)
            changes.push_back({t, previous, local.tm_gmtoff});
        previous = local.tm_gmtoff;
    }
    return changes;
}

// Every quarter of an hour of local time around the changes of offset of a year, with the
// daylight-saving state unknown, winter and summer: the program's conversion answers as the C
// library's does, in zones east and west of UTC, by the zone files and by a POSIX rule, in zones
// half an hour off the hour, with a change of half an hour, in zones whose change skips midnight,
// where the winter's time is the one flagged daylight saving, and across changes that are no
// change of summer time. The two are called alike in turn, so the offset each keeps from its last
// conversion (which decides where the fields alone do not) is the same.
TEST(LocalTimeZone, ConvertsEveryLocalTimeAroundTheChangesAsTheCLibraryDoes) {
    const platform::MakeTimeFunction cLibrary = CLibraryMakeTimeForTest();
    ASSERT_NE(cLibrary, nullptr);
    const struct {
        const char* zone;
        bool file;  // a zone file, else a POSIX rule
        int year;
        int forward;  // changes that skip local times
        int back;     // changes that repeat them
    } cases[] = {
        {"Europe/London", true, 2021, 1, 1},     // east of UTC in summer only
        {"Europe/Berlin", true, 2021, 1, 1},     // east
        {"Europe/Berlin", true, 2045, 1, 1},     // past the file's table: its POSIX rule
        {"America/New_York", true, 2021, 1, 1},  // west
        {"CET-1CEST,M3.5.0,M10.5.0/3", false, 2021, 1, 1},
        {"EST5EDT,M3.2.0,M11.1.0", false, 2021, 1, 1},
        {"Asia/Tehran", true, 2021, 1, 1},          // half an hour off, the change skips midnight
        {"America/Havana", true, 2021, 1, 1},       // west, the change skips midnight
        {"Australia/Adelaide", true, 2021, 1, 1},   // half an hour off, southern summer
        {"Australia/Lord_Howe", true, 2021, 1, 1},  // a change of half an hour
        {"Europe/Dublin", true, 2021, 1, 1},        // the winter's time is flagged daylight saving
        {"Africa/Casablanca", true, 2021, 1, 1},    // an hour back for a month, flagged daylight saving
        {"Europe/Moscow", true, 2011, 1, 0},        // forward for good, no daylight saving either side
        {"Europe/Moscow", true, 2014, 0, 1},        // back for good
        {"America/Caracas", true, 2016, 1, 0},      // half an hour forward for good, west
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.year));
        if (c.file) {
            ASSERT_EQ(::access((std::string("/usr/share/zoneinfo/") + c.zone).c_str(), R_OK), 0)
                << "the zone file is missing (package tzdata)";
        }
        const ScopedTestZone zone(c.zone);
        const std::vector<ZoneChange> changes = ZoneChangesIn(c.year);
        int forward = 0;
        int back = 0;
        for (const ZoneChange& change : changes)
            ++(change.after > change.before ? forward : back);
        ASSERT_EQ(forward, c.forward);
        ASSERT_EQ(back, c.back);
        for (const ZoneChange& change : changes) {
            // From three hours before the change to three after, as local fields.
            const std::time_t first = change.at + std::min(change.before, change.after) - 3 * 3600;
            const std::time_t last = change.at + std::max(change.before, change.after) + 3 * 3600;
            for (std::time_t fieldsAsUtc = first; fieldsAsUtc <= last; fieldsAsUtc += 900) {
                std::tm fields{};
                gmtime_r(&fieldsAsUtc, &fields);
                // The daylight-saving state asked for chooses only where the fields are skipped
                // (between the last reading before the change and the first after it) or occur
                // twice: libzip asks with it unknown.
                const std::time_t sinceChange = fieldsAsUtc - change.at;
                const bool skipped = sinceChange >= change.before && sinceChange < change.after;
                const bool twice = sinceChange >= change.after && sinceChange < change.before;
                for (const int isdst : {-1, 0, 1}) {
                    if (isdst >= 0 && !skipped && !twice)
                        continue;
                    fields.tm_isdst = isdst;
                    std::tm expected = fields;
                    std::tm actual = fields;
                    const std::time_t wanted = cLibrary(&expected);
                    const std::time_t got = platform::MakeTime(actual, platform::ProcessTimeZone());
                    char text[40];
                    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &fields);
                    SCOPED_TRACE(std::string(text) + " isdst " + std::to_string(isdst));
                    EXPECT_EQ(got, wanted);
                    if (wanted == static_cast<std::time_t>(-1))
                        continue;  // the fields are left as they were given
                    EXPECT_EQ(actual.tm_mday, expected.tm_mday);
                    EXPECT_EQ(actual.tm_hour, expected.tm_hour);
                    EXPECT_EQ(actual.tm_min, expected.tm_min);
                    EXPECT_EQ(actual.tm_isdst, expected.tm_isdst);
                    EXPECT_EQ(actual.tm_gmtoff, expected.tm_gmtoff);
                }
            }
        }
    }
}

// The program's mktime: the thread's zone while a scope lives, the C library's otherwise, and the
// zone the library read when the library's own cannot be found (never a refusal).
TEST(LocalTimeZone, TheProgramsMakeTimeFallsBackToTheZoneReadWhenTheLibrarysIsMissing) {
    const ScopedTestZone zone;
    std::tm utcFields = Fields(2024, 7, 15, 12, 0);
    const std::time_t asUtc = timegm(&utcFields);
    std::tm local = Fields(2024, 7, 15, 12, 0);
    EXPECT_EQ(platform::ProgramMakeTime(&local, nullptr), asUtc - 7200);
    EXPECT_EQ(local.tm_gmtoff, 7200);
    local = Fields(2024, 7, 15, 12, 0);
    EXPECT_EQ(platform::ProgramMakeTime(&local, CLibraryMakeTimeForTest()), asUtc - 7200);
    const FixedZone india(19800);
    const platform::ScopedThreadMakeTimeZone scope(india);
    local = Fields(2024, 7, 15, 12, 0);
    EXPECT_EQ(platform::ProgramMakeTime(&local, nullptr), asUtc - 19800);
}

// The end of an inner scope gives the outer one back, and the end of the outer one the C
// library's mktime.
TEST(LocalTimeZone, NestedScopesGiveTheOuterZoneBack) {
    const ScopedTestZone zone;
    std::tm utcFields = Fields(2024, 7, 15, 12, 0);
    const std::time_t asUtc = timegm(&utcFields);
    const auto converted = [] {
        std::tm local = Fields(2024, 7, 15, 12, 0);
        return std::mktime(&local);
    };
    const FixedZone india(19800);
    const FixedZone newfoundland(-12600);
    {
        const platform::ScopedThreadMakeTimeZone outer(india);
        EXPECT_EQ(converted(), asUtc - 19800);
        {
            const platform::ScopedThreadMakeTimeZone inner(newfoundland);
            EXPECT_EQ(converted(), asUtc + 12600);
        }
        EXPECT_EQ(converted(), asUtc - 19800) << "the outer scope's zone again";
    }
    EXPECT_EQ(converted(), asUtc - 7200) << "the C library's mktime again";
}

}  // namespace
