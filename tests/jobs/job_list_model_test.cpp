// The job list's rows and its order by a clicked column: the time of day orders times across
// the hours around midnight, sizes of 2 GiB and more show as they are.

#include "jobs/job_list_model.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "jobs/job_tree_helpers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using job_list::CompareItems;

// Checks how the job list compares two entries by a column and what its rows show, using real
// files whose size and modification time are set beforehand. Entries and folders hang under one
// root, and the comparison reads the state of their files from the disk. Column 0 holds the name
// or path, 1 the date, 2 the time of day and 3 the size. Times are shown in local time, so the
// fixture holds the time zone at UTC while a test runs.
class JobListModelTest : public ::testing::Test {
protected:
    // The variable is already set when the members are constructed; this call makes the C library
    // read it.
    void SetUp() override { tzset(); }
    void TearDown() override {
        // The old value has to be back in the environment before the library reads it again,
        // otherwise the test's zone would stay in force for later tests.
        timeZone.reset();
        tzset();
    }

    // A file modified at the given UTC moment.
    std::string File(const std::string& name, std::time_t modified, size_t bytes = 1) {
        const std::string path = folder.Join(name);
        // The stream is a temporary and closes at the end of this statement. The time is set
        // afterwards, because a later write would replace it with the present moment.
        std::ofstream(path) << std::string(bytes, 'x');
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }
    CChildNode* Entry(const std::string& path) { return jobs_test::AddJobFile(root, path); }
    CParentNode* Folder(const std::string& name) { return jobs_test::AddJobNode<CParentNode>(root, name); }

    // Two rows compared by a column: sign is -1 when a sorts first, 1 when b does, 0 for neither.
    struct Order {
        const CNode* a;
        const CNode* b;
        int column;
        int sign;
    };
    static void ExpectOrders(std::initializer_list<Order> orders) {
        const auto name = [](const CNode* node) { return node != nullptr ? node->GetPath() : std::string("(none)"); };
        for (const Order& o : orders) {
            const int result = CompareItems(o.a, o.b, o.column);
            // A comparison result counts only by its sign, so it is reduced first: 5 gives 1 - 0 =
            // 1 and -3 gives 0 - 1 = -1.
            EXPECT_EQ((result > 0) - (result < 0), o.sign)
                << name(o.a) << " vs " << name(o.b) << ", column " << o.column;
        }
    }

    std::unique_ptr<test_support::ScopedEnv> timeZone = std::make_unique<test_support::ScopedEnv>("TZ", "UTC0");
    test_support::ScopedTempDir folder;
    CParentNode root;
};

constexpr std::time_t kDay = 86400;
// This is 19681 whole days of 86400 seconds, so whatever is added to it reads directly as the time
// of day.
constexpr std::time_t kMonday = 1700438400;  // 2023-11-20 00:00:00 UTC

TEST_F(JobListModelTest, TheTimeOfDayKeyOrdersEveryTime) {
    // 00:16 and 01:00 differ; 00:59 comes before 03:00.
    EXPECT_LT(job_list::GetTimeOfDayKey(kMonday + 16 * 60), job_list::GetTimeOfDayKey(kMonday + 3600));
    EXPECT_LT(job_list::GetTimeOfDayKey(kMonday + 59 * 60), job_list::GetTimeOfDayKey(kMonday + 3 * 3600));
    // The two moments are one second apart, so a key made of hours and minutes alone would make
    // them equal.
    EXPECT_LT(job_list::GetTimeOfDayKey(kMonday + 23 * 3600 + 59 * 60 + 58),
              job_list::GetTimeOfDayKey(kMonday + 23 * 3600 + 59 * 60 + 59));
    EXPECT_EQ(job_list::GetTimeOfDayKey(kMonday + kDay), 0) << "midnight starts the day";
    EXPECT_EQ(job_list::GetTimeOfDayKey(kMonday + 1), 1);
}

TEST_F(JobListModelTest, SortingByTimeOrdersByTimeOfDayAcrossMidnight) {
    CChildNode* lateYesterday = Entry(File("late.nc", kMonday - 3600));         // Sunday 23:00
    CChildNode* earlyToday = Entry(File("early.nc", kMonday + 3600));           // Monday 01:00
    CChildNode* quarterPast = Entry(File("quarter.nc", kMonday + kDay + 960));  // Tuesday 00:16
    CChildNode* beforeOne = Entry(File("before.nc", kMonday + 59 * 60));        // Monday 00:59
    CChildNode* three = Entry(File("three.nc", kMonday - kDay + 3 * 3600));     // Saturday 03:00
    ExpectOrders({
        {earlyToday, lateYesterday, 2, -1},  // 01:00 before 23:00, although a day later
        {earlyToday, lateYesterday, 1, 1},   // by date the other way round
        {quarterPast, earlyToday, 2, -1},    // 00:16 before 01:00 (never equal)
        {beforeOne, three, 2, -1},           // 00:59 before 03:00
        {three, beforeOne, 2, 1},
        {beforeOne, beforeOne, 2, 0},
    });
}

TEST_F(JobListModelTest, MissingFilesComeFirstThenExistingFilesThenFolders) {
    CChildNode* missing = Entry(folder.Join("gone.nc"));
    CChildNode* existing = Entry(File("here.nc", kMonday));
    CParentNode* sub = Folder("Sub");
    // The kind of entry is settled before the column is looked at, which is why different columns
    // give the same ranking. A null entry compares as equal to anything it is given here.
    ExpectOrders({
        {missing, existing, 1, -1},
        {existing, sub, 1, -1},
        {missing, sub, 1, -1},
        {sub, missing, 0, 1},
        {existing, missing, 3, 1},
        {nullptr, sub, 1, 0},
    });
}

TEST_F(JobListModelTest, FoldersByNameAndMissingFilesByPathIgnoringCase) {
    CParentNode* alpha = Folder("alpha");
    CParentNode* beta = Folder("BETA");
    CChildNode* first = Entry(folder.Join("A-gone.nc"));
    CChildNode* second = Entry(folder.Join("b-gone.nc"));
    // By plain character codes B (66) would come before a (97) and BETA would be first.
    EXPECT_LT(CompareItems(alpha, beta, 0), 0);
    EXPECT_GT(CompareItems(beta, alpha, 2), 0);
    // A missing file has no date, time or size to compare, so the path decides in all four
    // columns.
    for (int column = 0; column < 4; ++column)
        EXPECT_LT(CompareItems(first, second, column), 0) << column;
}

TEST_F(JobListModelTest, RowsShowFoldersByNameAndFilesByPathWithTheirStatus) {
    CParentNode* sub = Folder("Sub");
    const std::string here = File("here.nc", kMonday + 13 * 3600 + 5 * 60 + 7, 1234);
    CChildNode* existing = Entry(here);
    Entry(folder.Join("gone.nc"));
    const std::vector<job_list::Row> rows = job_list::FolderRows(existing);  // a file lists its folder
    // The rows keep the order of the folder's list, in which Sub was added first and the missing
    // file last.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].node, sub);
    EXPECT_EQ(rows[0].image, job_list::kImageFolder);
    EXPECT_EQ(rows[0].columns[0], "Sub");
    EXPECT_EQ(rows[1].image, job_list::kImageFile);
    EXPECT_EQ(rows[1].columns[0], here);
    EXPECT_EQ(rows[1].columns[1], "11/20/23");
    EXPECT_EQ(rows[1].columns[2], "13:05:07");
    EXPECT_EQ(rows[1].columns[3], "1234");
    EXPECT_EQ(rows[2].image, job_list::kImageMissingFile);
    EXPECT_TRUE(rows[2].columns[1].empty() && rows[2].columns[3].empty());
    EXPECT_TRUE(job_list::FolderRows(nullptr).empty());
}

TEST_F(JobListModelTest, ASizeOfTwoGibibytesAndMoreShowsAsItIs) {
    // A sparse file: no disk space is taken.
    const std::string path = folder.Join("big.nc");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 3 GiB is 3221225472, above the largest signed 32-bit number 2147483647, and would show there
    // as -1073741824. The long long literal keeps the shift itself from overflowing.
    ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
    ::close(fd);
    Entry(path);
    const std::vector<job_list::Row> rows = job_list::FolderRows(&root);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].columns[3], "3221225472");
}

TEST_F(JobListModelTest, SizesOfTwoGibibytesAndMoreSortAfterSmallerOnes) {
    // 4 GiB + 1 is 1 in 32 bits, signed or not. A sparse file: no disk space is taken.
    CChildNode* small = Entry(File("small.nc", kMonday, 2048));
    const std::string path = folder.Join("big.nc");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, (4LL << 30) + 1), 0);
    ::close(fd);
    CChildNode* big = Entry(path);
    // Cut to 32 bits the big file would count as 1 byte against 2048 and sort first.
    ExpectOrders({{small, big, 3, -1}, {big, small, 3, 1}, {big, big, 3, 0}});
}

TEST_F(JobListModelTest, ANewColumnTakesTheRememberedWidthElseAQuarter) {
    // A width of -1 means none is remembered, and the quarter is rounded down: 401 / 4 and 402 / 4
    // both give 100. A remembered 0 is a real width and is kept.
    EXPECT_EQ(job_list::InitialColumnWidth(-1, 401), 100);
    EXPECT_EQ(job_list::InitialColumnWidth(-1, 402), 100);
    EXPECT_EQ(job_list::InitialColumnWidth(0, 400), 0);
    EXPECT_EQ(job_list::InitialColumnWidth(150, 400), 150);
}

}  // namespace
