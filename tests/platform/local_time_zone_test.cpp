#include "platform/local_time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace {

using test_support::ScopedEnv;

// Local broken-down times of a few instants (winter, summer, a leap day), and mktime back.
std::vector<std::string> LocalTimes() {
    std::vector<std::string> texts;
    for (const std::time_t when : {std::time_t{978307200}, std::time_t{1719835200}, std::time_t{1709208000}}) {
        ::tzset();
        std::tm local{};
        localtime_r(&when, &local);
        char text[64];
        std::strftime(text, sizeof text, "%F %T %Z", &local);
        std::tm again = local;
        texts.push_back(std::string(text) + " " + std::to_string(std::mktime(&again) - when));
    }
    return texts;
}

TEST(LocalTimeZone, AnUnsetZoneIsNamedAsTheFileTheLibraryReadsAndTimesStayTheSame) {
    ScopedEnv unset("TZ", std::nullopt);
    const std::vector<std::string> before = LocalTimes();
    EXPECT_TRUE(platform::NameLocalTimeZone());
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
    EXPECT_EQ(LocalTimes(), before);
}

TEST(LocalTimeZone, AZoneTheUserSetIsKept) {
    ScopedEnv set("TZ", "Europe/Berlin");
    EXPECT_FALSE(platform::NameLocalTimeZone());
    EXPECT_STREQ(std::getenv("TZ"), "Europe/Berlin");
}

}  // namespace
