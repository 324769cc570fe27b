#include "platform/local_time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "support/scoped_env.h"

namespace {

using test_support::ScopedEnv;

// Central European rules written out, so no zone file of the machine is read: one hour east of
// UTC in winter, two in summer, changing on the last Sundays of March (02:00) and October (03:00).
constexpr const char* kTestZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// The C library's zone is the test's own while it lives (and the caller's again afterwards).
class ScopedTestZone {
public:
    ScopedTestZone() { ::tzset(); }
    ~ScopedTestZone() {
        env_.reset();
        ::tzset();
    }

private:
    std::optional<ScopedEnv> env_{std::in_place, "TZ", kTestZone};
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

}  // namespace
