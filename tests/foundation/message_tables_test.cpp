/*
 * Checks the two steps from a numeric code to a message: a code is first mapped to a string id,
 * and the id is then looked up in the program's string table. Fixed rows pin the ends of the
 * mapped code ranges and the fallback, and a sweep confirms that the two steps fit together. Codes
 * outside the tables end at the text "No error" and are not reported as failures.
 */
#include "foundation/message_tables.h"

#include <gtest/gtest.h>

#include <climits>

#include "resources/string_table.h"

namespace {

TEST(CommStatusStringId, RangeBoundaries) {
    struct Case {
        int code;
        uint32_t id;
    };
    // The ids do not follow the codes in one run: 1041 gives 20023, 1042 jumps to 20047, and 1062
    // returns to 20024. Both ends of a run are listed because a single offset cannot serve
    // neighbouring runs.
    constexpr Case kCases[] = {
        {1, 20000},    {6, 20005},    {1024, 20006}, {1041, 20023},  {1042, 20047},  {1061, 20066},
        {1062, 20024}, {1069, 20031}, {1070, 20037}, {1078, 20045},  {1079, 20068},  {1080, 20046},
        {1081, 20032}, {1085, 20036}, {1086, 20069}, {1089, 20072},  {11053, 20163}, {0, 20067},
        {7, 20067},    {1023, 20067}, {1090, 20067}, {11052, 20067}, {-1, 20067},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GetCommStatusStringId(c.code), c.id);
    }
}

TEST(CommStatusText, TextsOfTheTable) {
    struct Case {
        int code;
        const char* text;
    };
    constexpr Case kCases[] = {
        {1, "Not enough memory"},
        {1034, "%1Write thread has completed"},
        {1053, "Writing file : "},
        {1079, "CE Receive parity"},
        {1086, "Device driver purge failed. This port is hung until you reboot."},
        {11053, "Sending file : "},
        {5, "Unable to write to file"},
        {999, "No error"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        std::string text = "junk";
        LoadCommStatusText(c.code, text);
        EXPECT_EQ(text, c.text);
    }
}

// Every id the tables can produce has a text, so no lookup comes back empty.
TEST(MessageTables, EveryProducedIdHasAText) {
    std::string_view text;
    // The sweep starts below the first code and ends beyond 11053, so the gaps that use the
    // fallback id are covered too.
    for (int code = -2; code <= 12000; ++code) {
        const uint32_t id = GetCommStatusStringId(code);
        ASSERT_TRUE(FindProgramString(id, text)) << "code " << code << " id " << id;
        ASSERT_FALSE(text.empty());
    }
    for (int code = 0; code <= 23; ++code)
        ASSERT_TRUE(FindProgramString(GetFileErrorStringId(code), text)) << code;
    for (int code = 4999; code <= 5006; ++code)
        ASSERT_TRUE(FindProgramString(GetReceiveResultStringId(code), text)) << code;
}

TEST(ResultTables, EnumerationAndTexts) {
    EXPECT_EQ(GetReceiveResultCount(), 6u);
    EXPECT_EQ(GetReceiveResultCode(0), 5000u);
    EXPECT_EQ(GetReceiveResultCode(5), 5005u);
    // An index equal to the count is already past the end and gives 0, which is not a code in
    // either table.
    EXPECT_EQ(GetReceiveResultCode(6), 0u);
    EXPECT_EQ(GetFileErrorCount(), 21u);
    EXPECT_EQ(GetFileErrorCode(0), 1u);
    EXPECT_EQ(GetFileErrorCode(20), 21u);
    EXPECT_EQ(GetFileErrorCode(21), 0u);
    EXPECT_EQ(GetReceiveResultStringId(5004), 22004u);
    // The ids skip 22005 here, so adding 17000 to the code would be right for 5004 but wrong for
    // 5005.
    EXPECT_EQ(GetReceiveResultStringId(5005), 22006u);
    EXPECT_EQ(GetFileErrorStringId(21), 21020u);

    struct Case {
        int code;
        bool fileError;
        const char* text;
    };
    // The flag picks the table, so 5 is "Access Denied" as a file error and "No error" otherwise.
    // Subtracting 5000 from INT_MIN + 4999 would pass the lower limit of int by one, which is why
    // that row stands beside INT_MIN.
    constexpr Case kCases[] = {
        {5005, false, "ZPOST Failed. \\FileName"},
        {5000, false, "Receive Confirmed"},
        {5, true, "Access Denied"},
        {1, true, "Invalid Function"},
        {21, true, "Device Not Ready"},
        {22, true, "No error"},
        {0, true, "No error"},
        {5, false, "No error"},
        {5006, false, "No error"},
        {INT_MIN, false, "No error"},  // a stored code far below the table
        {INT_MIN + 4999, false, "No error"},
        {INT_MAX, false, "No error"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(LoadResultText(c.code, c.fileError), c.text);
    }
    MESSAGECODEITEM item;
    EXPECT_EQ(item.kind, 1);
    EXPECT_EQ(item.code, 0);
}

}  // namespace
