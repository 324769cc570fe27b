#include "celltree/folders/unzip_control.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/leftover_files.h"
#include "platform/local_time_zone.h"
#include "support/fifo_rescue.h"
#include "support/file_contents.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "zip_test_archive.h"

namespace {

using test_support::ReadFile;

using celltree_test::WriteZip;
using celltree_test::ZipEntry;

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Names of the entries a list action reports, folders marked with a trailing '/'.
std::vector<std::string> Listed(Cduzactxctrl& control) {
    std::vector<std::string> names;
    for (long i = 0; i < control.GetItemCount(); ++i) {
        control.SetActionCode(kUnzipActionNext);
        names.push_back(control.GetItemName() + ((control.GetItemAttributes() & kUnzipAttributeFolder) ? "/" : ""));
    }
    return names;
}

// ---- Archives put together byte by byte ------------------------------------------------------

uint32_t Crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Put16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}
uint32_t Get32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// A stored entry's local header and data.
std::string StoredLocal(const std::string& name, const std::string& data) {
    std::string out;
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, 0);
    Put16(out, 0);  // stored
    Put32(out, 0);  // time and date
    Put32(out, Crc32(data));
    Put32(out, static_cast<uint32_t>(data.size()));
    Put32(out, static_cast<uint32_t>(data.size()));
    Put16(out, static_cast<uint32_t>(name.size()));
    Put16(out, 0);
    return out + name + data;
}

std::string StoredCentral(const std::string& name, const std::string& data, uint32_t offset) {
    std::string out;
    Put32(out, 0x02014b50);
    Put16(out, 20);
    Put16(out, 20);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 0);
    Put32(out, Crc32(data));
    Put32(out, static_cast<uint32_t>(data.size()));
    Put32(out, static_cast<uint32_t>(data.size()));
    Put16(out, static_cast<uint32_t>(name.size()));
    Put32(out, 0);  // extra and comment lengths
    Put32(out, 0);  // disk, internal attributes
    Put32(out, 0);  // external attributes
    Put32(out, offset);
    return out + name;
}

std::string EndRecord(uint32_t entries, uint32_t centralSize, uint32_t centralOffset) {
    std::string out;
    Put32(out, 0x06054b50);
    Put32(out, 0);
    Put16(out, entries);
    Put16(out, entries);
    Put32(out, centralSize);
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class UnzipControlTest : public ::testing::Test {
protected:
    UnzipControlTest() {
        mkdir(Dest().c_str(), 0700);
        control.SetDefaults();
        control.SetRecurse(true);
    }
    std::string Dest() const { return dir.Join("out/"); }
    std::string Zip() const { return dir.Join("a.zip"); }
    short Extract(const std::string& pattern = "*.*") {
        control.SetZipFile(Zip());
        control.SetFileSpec(pattern);
        control.SetDestination(Dest());
        control.SetProp03(-1);
        control.SetActionCode(kUnzipActionExtract);
        return control.GetErrorCode();
    }

    test_support::ScopedTempDir dir;
    Cduzactxctrl control;
};

}  // namespace

TEST_F(UnzipControlTest, ListsFoldersAndFilesWithTheirDetails) {
    WriteZip(Zip(), {{"sub/", ""}, {"sub/O1.nc", "G0 X1\n"}, {"deep/er/O2.nc", "G1\n"}, {"top.nc", "M30\n"}});
    control.SetZipFile(Zip());
    control.SetFileSpec("*.*");
    control.SetActionCode(kUnzipActionList);
    ASSERT_EQ(control.GetErrorCode(), 0);
    EXPECT_EQ(Listed(control),
              (std::vector<std::string>{"sub/", "sub/O1.nc", "deep/", "deep/er/", "deep/er/O2.nc", "top.nc"}));

    control.SetFileSpec("*.");  // folders only
    control.SetActionCode(kUnzipActionList);
    EXPECT_EQ(Listed(control), (std::vector<std::string>{"sub/", "deep/", "deep/er/"}));

    control.SetFileSpec("top.nc");
    control.SetActionCode(kUnzipActionList);
    ASSERT_EQ(control.GetItemCount(), 1);
    control.SetActionCode(kUnzipActionNext);
    EXPECT_EQ(control.GetItemSize(), 4);
    EXPECT_EQ(control.GetItemDateTime().size(), 16u);  // the last six characters are the time
}

// An entry's date is the local time the archive stores, read in the zone the program runs in (a
// zone of the test's own, so the conversion shows on a machine in UTC too); the listing leaves
// the process environment as it was.
TEST_F(UnzipControlTest, EntryDatesAreReadInTheLocalZoneWithoutTouchingTheEnvironment) {
    WriteZip(Zip(), {{"O1.nc", "G0 X1\n"}});
    {
        int error = 0;
        zip_t* archive = zip_open(Zip().c_str(), 0, &error);
        ASSERT_NE(archive, nullptr);
        const uint16_t dosTime = (12 << 11) | (34 << 5);                // 12:34:00
        const uint16_t dosDate = ((2024 - 1980) << 9) | (7 << 5) | 15;  // 2024-07-15
        ASSERT_EQ(zip_file_set_dostime(archive, 0, dosTime, dosDate, 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    std::optional<test_support::ScopedEnv> zone(std::in_place, "TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    ::tzset();
    control.SetZipFile(Zip());
    control.SetFileSpec("O1.nc");
    control.SetActionCode(kUnzipActionList);
    ASSERT_EQ(control.GetItemCount(), 1);
    control.SetActionCode(kUnzipActionNext);
    std::tm fields{};
    fields.tm_year = 2024 - 1900;
    fields.tm_mon = 6;
    fields.tm_mday = 15;
    fields.tm_hour = 12;
    fields.tm_min = 34;
    EXPECT_EQ(control.GetItemTime(), static_cast<int64_t>(timegm(&fields)) - 7200) << "summer time, UTC+2";
    EXPECT_EQ(control.GetItemDateTime(), "2024-07-15 12:34");
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), "CET-1CEST,M3.5.0,M10.5.0/3");
    zone.reset();
    ::tzset();
}

TEST_F(UnzipControlTest, ExtractsMatchingEntriesBelowTheDestination) {
    WriteZip(Zip(), {{"sub/O1.nc", "G0 X1\n"}, {"name with blank.nc", "X\n"}, {"other.txt", "t"}});
    EXPECT_EQ(Extract("\"name with blank.nc\""), 0);
    EXPECT_EQ(ReadFile(Dest() + "name with blank.nc"), "X\n");
    EXPECT_FALSE(Exists(Dest() + "other.txt"));
    EXPECT_EQ(Extract(), 0);
    EXPECT_EQ(ReadFile(Dest() + "sub/O1.nc"), "G0 X1\n");
    EXPECT_EQ(Extract("nothing.here"), kUnzipErrorNothingToDo);
    // A name is never the start of a longer one, in any case.
    for (const char* start : {"O1", "o1", "sub/O1"}) {
        SCOPED_TRACE(start);
        EXPECT_EQ(Extract(start), kUnzipErrorNothingToDo);
    }
}

// A name (searched in every folder) extracts one entry: the one of exactly that name before one
// that differs in case only, whichever comes first in the archive.
TEST_F(UnzipControlTest, ANameExtractsItsExactEntryBeforeOneOfAnotherCase) {
    const struct {
        const char* asked;
        const char* extracted;
    } cases[] = {
        {"a/PROG.NC", "a/PROG.NC"}, {"b/prog.nc", "b/prog.nc"}, {"prog.nc", "b/prog.nc"},
        {"PROG.NC", "a/PROG.NC"},   {"Prog.Nc", "a/PROG.NC"},
    };
    WriteZip(Zip(), {{"a/PROG.NC", "from a\n"}, {"b/prog.nc", "from b\n"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        std::filesystem::remove_all(Dest());
        mkdir(Dest().c_str(), 0700);
        ASSERT_EQ(Extract(c.asked), 0);
        const bool fromA = std::string(c.extracted) == "a/PROG.NC";
        EXPECT_EQ(Exists(Dest() + "a/PROG.NC"), fromA);
        EXPECT_EQ(Exists(Dest() + "b/prog.nc"), !fromA);
    }
}

TEST_F(UnzipControlTest, EntriesThatWouldLeaveTheFolderAreRefusedAndTheRestExtracts) {
    const std::string outside = dir.Join("x");
    WriteZip(Zip(), {{"../x", "escape"},
                     {outside, "absolute"},
                     {"a/../../x", "climb"},
                     {"..\\x", "backslash climb"},
                     {"link", "/etc", true},
                     {"good.nc", "G0\n"}});
    EXPECT_EQ(Extract(), kUnzipErrorUnsafeName);
    EXPECT_EQ(control.RefusedEntries().size(), 5u);
    EXPECT_FALSE(Exists(outside));
    EXPECT_FALSE(Exists(Dest() + "link"));
    EXPECT_EQ(ReadFile(Dest() + "good.nc"), "G0\n");
}

TEST_F(UnzipControlTest, ALinkPlantedInTheDestinationIsNeverWrittenThrough) {
    const std::string elsewhere = dir.Join("elsewhere");
    mkdir(elsewhere.c_str(), 0700);
    ASSERT_EQ(symlink(elsewhere.c_str(), (Dest() + "sub").c_str()), 0);
    WriteZip(Zip(), {{"sub/O1.nc", "G0\n"}});
    EXPECT_EQ(Extract(), kUnzipErrorUnsafeName);
    EXPECT_FALSE(Exists(elsewhere + "/O1.nc"));
}

TEST_F(UnzipControlTest, OversizedEntryIsRefusedBeforeAnythingIsWritten) {
    WriteZip(Zip(), {{"bomb.nc", std::string(2 * 1024 * 1024, '0')}, {"small.nc", "ok"}});
    control.SetEntrySizeLimit(1024 * 1024);
    EXPECT_EQ(Extract(), kUnzipErrorTooLarge);
    EXPECT_FALSE(Exists(Dest() + "bomb.nc"));
    EXPECT_EQ(ReadFile(Dest() + "small.nc"), "ok");
}

TEST_F(UnzipControlTest, DotSlashNamesAreNoUnsafeNames) {
    WriteZip(Zip(), {{"./a.nc", "A\n"}, {"./sub/b.nc", "B\n"}, {"sub//c.nc", "C\n"}});
    EXPECT_EQ(Extract(), 0) << (control.RefusedEntries().empty() ? "" : control.RefusedEntries()[0]);
    EXPECT_EQ(ReadFile(Dest() + "a.nc"), "A\n");
    EXPECT_EQ(ReadFile(Dest() + "sub/b.nc"), "B\n");
    EXPECT_EQ(ReadFile(Dest() + "sub/c.nc"), "C\n");
}

TEST_F(UnzipControlTest, EntriesBeneathARefusedLinkAreRefusedToo) {
    struct Case {
        std::vector<ZipEntry> entries;
        const char* link;  // the link entry's name
    };
    const Case cases[] = {
        {{{"lnk", "/etc", true}, {"lnk/evil.nc", "X"}, {"./lnk/deeper/evil.nc", "Y"}, {"good.nc", "G"}}, "lnk"},
        {{{"lnk/evil.nc", "X"}, {"good.nc", "G"}, {"lnk", "/etc", true}}, "lnk"},           // the link comes last
        {{{"dir/lnk", "/etc", true}, {"dir/lnk/x.nc", "X"}, {"good.nc", "G"}}, "dir/lnk"},  // below the top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        test_support::RemoveTree(Dest() + "lnk");
        test_support::RemoveTree(Dest() + "dir");
        WriteZip(Zip(), c.entries);
        EXPECT_EQ(Extract(), kUnzipErrorUnsafeName);
        EXPECT_FALSE(Exists(Dest() + c.link)) << "no real folder named after the link";
        EXPECT_EQ(ReadFile(Dest() + "good.nc"), "G");
    }
}

// An extraction killed in the middle leaves its temporary file; the next extraction into that
// folder removes it, and never one of a writer still at work.
TEST_F(UnzipControlTest, TemporariesOfAKilledExtractionGoWithTheNextOne) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    ASSERT_EQ(mkdir((Dest() + "sub").c_str(), 0700), 0);
    std::vector<std::string> dead;
    std::vector<std::string> live;
    for (const std::string& folder : {Dest(), Dest() + "sub/"}) {
        for (int n = 0; n < 2; ++n) {
            dead.push_back(platform::TemporaryFileStem(folder + ".unzip-", child) + std::to_string(n));
            live.push_back(platform::TemporaryFileStem(folder + ".unzip-") + "99999" + std::to_string(n));
        }
    }
    for (const auto& lists : {&dead, &live}) {
        for (const std::string& path : *lists)
            std::ofstream(path) << "partial";
    }
    WriteZip(Zip(), {{"a.nc", "A"}, {"b.nc", "B"}, {"sub/c.nc", "C"}});
    EXPECT_EQ(Extract(), kUnzipOk);
    EXPECT_EQ(ReadFile(Dest() + "sub/c.nc"), "C");
    for (const std::string& path : dead)
        EXPECT_FALSE(Exists(path)) << path;
    for (const std::string& path : live)
        EXPECT_TRUE(Exists(path)) << path;
}

TEST_F(UnzipControlTest, EntriesSharingOrOverlappingTheirDataAreRefused) {
    // Many central entries sharing one deflated stream: the archive expands to many times the
    // stream, and each entry alone is within its limit.
    WriteZip(Zip(), {{"bomb00.nc", std::string(4 * 1024 * 1024, '0')}});
    const std::string one = ReadFile(Zip());
    const size_t end = one.size() - 22;
    const uint32_t centralOffset = Get32(one, end + 16);
    const std::string stream = one.substr(0, centralOffset);
    const std::string central = one.substr(centralOffset, end - centralOffset);
    std::string shared = stream;
    const int copies = 24;
    for (int i = 0; i < copies; ++i) {
        std::string entry = central;
        const size_t name = entry.find("bomb00.nc");
        entry[name + 4] = static_cast<char>('0' + i / 10);
        entry[name + 5] = static_cast<char>('0' + i % 10);
        shared += entry;
    }
    shared += EndRecord(copies, static_cast<uint32_t>(central.size() * copies), centralOffset);

    // One stored entry whose data is a whole second entry, header and all.
    const std::string inner = StoredLocal("b.nc", "G0 X1\n");
    const std::string outer = StoredLocal("a.nc", inner);
    const std::string nestedCentral =
        StoredCentral("a.nc", inner, 0) +
        StoredCentral("b.nc", "G0 X1\n", static_cast<uint32_t>(outer.size() - inner.size()));
    const std::string nested =
        outer + nestedCentral +
        EndRecord(2, static_cast<uint32_t>(nestedCentral.size()), static_cast<uint32_t>(outer.size()));

    for (const auto& [what, bytes] : {std::pair{"shared stream", shared}, std::pair{"nested entry", nested}}) {
        WriteBytes(Zip(), bytes);
        EXPECT_EQ(Extract(), kUnzipErrorStructure) << what;
        EXPECT_TRUE(test_support::RemoveTree(Dest())) << what;
        ASSERT_EQ(mkdir(Dest().c_str(), 0700), 0);
    }
    // The same entries lying apart come out.
    const std::string apart = StoredLocal("a.nc", "A") + StoredLocal("b.nc", "B");
    const std::string apartCentral = StoredCentral("a.nc", "A", 0) + StoredCentral("b.nc", "B", 35);
    WriteBytes(Zip(),
               apart + apartCentral +
                   EndRecord(2, static_cast<uint32_t>(apartCentral.size()), static_cast<uint32_t>(apart.size())));
    EXPECT_EQ(Extract(), 0);
    EXPECT_EQ(ReadFile(Dest() + "b.nc"), "B");
}

// Listing counts every name it would yield, the folders that paths imply among them; the
// extraction's count limit is not the listing's.
TEST_F(UnzipControlTest, ListingHasTheEntryCountLimit) {
    WriteZip(Zip(), {{"a.nc", "A"}, {"deep/er/b.nc", "B"}});  // a.nc, deep, deep/er, deep/er/b.nc
    control.SetEntryCountLimit(1);
    for (const uint64_t limit : {uint64_t{3}, uint64_t{4}}) {
        SCOPED_TRACE(limit);
        control.SetZipFile(Zip());
        control.SetListingLimits(limit, kDefaultUnzipListingNameBytesLimit);
        control.SetActionCode(kUnzipActionList);
        EXPECT_EQ(control.GetErrorCode(), limit == 3 ? kUnzipErrorTooManyEntries : kUnzipOk);
        EXPECT_EQ(control.GetItemCount(), limit == 3 ? 0 : 4);
    }
}

TEST_F(UnzipControlTest, EachExtractionHasABudget) {
    const std::string part(600 * 1024, 'x');
    const std::vector<ZipEntry> three = {{"a.nc", part}, {"b.nc", part}, {"c.nc", part}};
    const struct {
        const char* what;
        std::function<void(Cduzactxctrl&)> limit;
        short expected;
    } cases[] = {
        {"total bytes",
         [](Cduzactxctrl& c) {
             c.SetTotalSizeLimit(3 * 600 * 1024 - 1);
             c.SetEntryCountLimit(3);
         },
         kUnzipErrorTooLarge},
        {"entry count",
         [](Cduzactxctrl& c) {
             c.SetTotalSizeLimit(3 * 600 * 1024);
             c.SetEntryCountLimit(2);
         },
         kUnzipErrorTooManyFiles},
        {"exactly within",
         [](Cduzactxctrl& c) {
             c.SetTotalSizeLimit(3 * 600 * 1024);
             c.SetEntryCountLimit(3);
         },
         0},
    };
    WriteZip(Zip(), three);
    for (const auto& c : cases) {
        control.SetDefaults();
        control.SetRecurse(true);
        c.limit(control);
        EXPECT_EQ(Extract(), c.expected) << c.what;
        EXPECT_EQ(Exists(Dest() + "a.nc"), c.expected == 0) << c.what << ": all or nothing";
        test_support::RemoveTree(Dest() + "a.nc");
    }

    // An entry that expands far beyond what it takes in the archive.
    WriteZip(Zip(), {{"zeros.nc", std::string(2 * 1024 * 1024, '0')}, {"small.nc", "ok"}});
    control.SetDefaults();
    control.SetRecurse(true);
    control.SetTotalSizeLimit(kDefaultUnzipTotalLimit);
    control.SetRatioLimit(50);
    EXPECT_EQ(Extract(), kUnzipErrorTooLarge);
    EXPECT_FALSE(Exists(Dest() + "zeros.nc"));
    EXPECT_EQ(ReadFile(Dest() + "small.nc"), "ok");
}

TEST_F(UnzipControlTest, DamagedArchivesAreRefusedWithoutAFile) {
    EXPECT_EQ(Extract(), kUnzipErrorFileNotFound);  // no archive at all

    WriteZip(Zip(), {{"a.nc", std::string(4096, 'a')}});
    std::string bytes = ReadFile(Zip());
    {
        std::ofstream cut(Zip(), std::ios::binary | std::ios::trunc);
        cut << bytes.substr(0, bytes.size() / 2);  // central directory gone
    }
    EXPECT_NE(Extract(), 0);
    {
        std::ofstream junk(Zip(), std::ios::binary | std::ios::trunc);
        junk << "not a zip file at all";
    }
    EXPECT_EQ(Extract(), kUnzipErrorStructure);
    EXPECT_FALSE(Exists(Dest() + "a.nc"));

    // A FIFO in the archive's place is refused at once, for a listing and an extraction alike.
    ASSERT_EQ(::unlink(Zip().c_str()), 0);
    ASSERT_EQ(::mkfifo(Zip().c_str(), 0600), 0);
    for (const short action : {kUnzipActionList, kUnzipActionExtract}) {
        SCOPED_TRACE(action);
        short error = 0;
        EXPECT_TRUE(test_support::ReturnsWithoutAFifoWriter(Zip(), [&] {
            control.SetZipFile(Zip());
            control.SetActionCode(action);
            error = control.GetErrorCode();
        }));
        EXPECT_EQ(error, kUnzipErrorStructure);
    }
}

TEST_F(UnzipControlTest, EntryHoldingMoreThanItClaimsIsRefused) {
    // A stored entry whose stated size (both headers) is patched down from 11 to 5 bytes.
    int error = 0;
    zip_t* archive = zip_open(Zip().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const std::string data = "hello world";
    const zip_int64_t index = zip_file_add(archive, "a.nc", zip_source_buffer(archive, data.data(), data.size(), 0), 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    ASSERT_EQ(zip_close(archive), 0);
    std::string bytes = ReadFile(Zip());
    const std::string size11("\x0b\x00\x00\x00\x0b\x00\x00\x00", 8);  // compressed, uncompressed
    for (size_t at = bytes.find(size11); at != std::string::npos; at = bytes.find(size11, at + 1))
        bytes[at + 4] = 5;
    {
        std::ofstream out(Zip(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    EXPECT_NE(Extract(), 0);
    EXPECT_FALSE(Exists(Dest() + "a.nc"));
}

TEST_F(UnzipControlTest, PasswordsForTraditionalAndAesEntries) {
    struct Case {
        const char* name;
        std::string zip;
    };
    std::vector<Case> cases = {{"traditional", std::string(VEXA_TEST_FIXTURES) + "/zip/traditional_secret.zip"}};
    if (zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
        WriteZip(Zip(), {{"prog/O1000.NC", "O1000\nG0 X0\nM30\n", false, "secret"}});
        cases.push_back({"aes", Zip()});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control.SetZipFile(c.zip);
        control.SetFileSpec("*.*");
        control.SetDestination(Dest());
        control.SetPassword("");
        control.SetActionCode(kUnzipActionExtract);
        EXPECT_EQ(control.GetErrorCode(), kUnzipErrorEncrypted);

        control.SetPassword("wrong");
        control.SetActionCode(kUnzipActionExtract);
        EXPECT_EQ(control.GetErrorCode(), kUnzipErrorBadPassword);
        EXPECT_FALSE(Exists(Dest() + "prog/O1000.NC"));

        control.SetPassword("secret");
        control.SetActionCode(kUnzipActionExtract);
        EXPECT_EQ(control.GetErrorCode(), 0);
        EXPECT_EQ(ReadFile(Dest() + "prog/O1000.NC"), "O1000\nG0 X0\nM30\n");
        unlink((Dest() + "prog/O1000.NC").c_str());
    }
}

namespace {

// A file size limit for this process with SIGXFSZ ignored, both restored when it goes.
class UnzipFileSizeLimit {
public:
    explicit UnzipFileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &m_Previous);
        m_PreviousHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lowered = m_Previous;
        lowered.rlim_cur = limit;
        m_Set = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~UnzipFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_Previous);
        ::signal(SIGXFSZ, m_PreviousHandler);
    }
    UnzipFileSizeLimit(const UnzipFileSizeLimit&) = delete;
    UnzipFileSizeLimit& operator=(const UnzipFileSizeLimit&) = delete;
    bool Set() const { return m_Set; }

private:
    struct rlimit m_Previous {};
    void (*m_PreviousHandler)(int) = SIG_DFL;
    bool m_Set = false;
};

std::vector<std::string> FolderListing(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// An extracted file replaces the one at its name the way every other writer does: the user's own
// file keeps its mode, a new one takes the user's new-file mode, a link at the name is replaced and
// not written through, and a write that fails leaves the old file as it was and nothing beside it.
// What comes out is the user's to edit: it has the user's write bit as it takes the name.
TEST_F(UnzipControlTest, AnExtractedFileReplacesTheOldOneByTheOneRuleOfReplacement) {
    struct UmaskScope {
        mode_t previous = ::umask(022);
        ~UmaskScope() { ::umask(previous); }
    } umaskScope;
    enum class Before { kNothing, kOwnFile0640, kOwnFile0444, kLinkToA0777File, kWriteFailsMidway };
    struct Case {
        const char* what;
        Before before;
        mode_t mode;  // of the extracted file
    };
    std::string big;  // no run of it compresses, so no ratio limit refuses it
    for (uint32_t x = 12345; big.size() < 64 * 1024;) {
        x = x * 1103515245u + 12345u;
        big.push_back(static_cast<char>(x >> 24));
    }
    for (const Case& c : {Case{"no file yet", Before::kNothing, 0644}, Case{"own file", Before::kOwnFile0640, 0640},
                          Case{"own read-only file", Before::kOwnFile0444, 0644},
                          Case{"link to 0777 file", Before::kLinkToA0777File, 0644},
                          Case{"write failing midway", Before::kWriteFailsMidway, 0640}}) {
        SCOPED_TRACE(c.what);
        test_support::ScopedTempDir here;
        const std::string dest = here.Join("dest");
        const std::string target = here.Join("target");
        ASSERT_EQ(::mkdir(dest.c_str(), 0700), 0);
        const std::string name = dest + "/O1000.NC";
        const std::string old = "old program\n";
        if (c.before == Before::kOwnFile0640 || c.before == Before::kWriteFailsMidway) {
            WriteBytes(name, old);
            ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
        }
        if (c.before == Before::kOwnFile0444) {
            WriteBytes(name, old);
            ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
        }
        if (c.before == Before::kLinkToA0777File) {
            WriteBytes(target, old);
            ASSERT_EQ(::chmod(target.c_str(), 0777), 0);
            ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
        }
        const std::string zip = here.Join("a.zip");
        WriteZip(zip, {{"O1000.NC", big}});
        control.SetZipFile(zip);
        control.SetFileSpec("*.*");
        control.SetDestination(dest);
        std::unique_ptr<UnzipFileSizeLimit> limit;
        if (c.before == Before::kWriteFailsMidway) {
            limit = std::make_unique<UnzipFileSizeLimit>(4096);
            ASSERT_TRUE(limit->Set());
        }
        control.SetActionCode(kUnzipActionExtract);
        limit.reset();
        struct stat info {};
        ASSERT_EQ(::lstat(name.c_str(), &info), 0);
        ASSERT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(FolderListing(dest), std::vector<std::string>{"O1000.NC"});
        if (c.before == Before::kWriteFailsMidway) {
            EXPECT_NE(control.GetErrorCode(), kUnzipOk);
            EXPECT_EQ(ReadFile(name), old);
        } else {
            EXPECT_EQ(control.GetErrorCode(), kUnzipOk);
            EXPECT_EQ(ReadFile(name), big);
        }
        if (c.before == Before::kLinkToA0777File) {
            EXPECT_EQ(ReadFile(target), old);
            ASSERT_EQ(::stat(target.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0777u);
        }
    }
}

// A folder entry whose folder is there without the user's write bit: the user's own folder held
// open gets it, another user's stays as it is (run as root, a change of mode would succeed), and a
// new file under a umask that leaves it out gets it too.
TEST_F(UnzipControlTest, WhatIsExtractedIsTheUsersToWriteIn) {
    struct UmaskScope {
        mode_t previous = ::umask(0277);
        ~UmaskScope() { ::umask(previous); }
    } umaskScope;
    const struct {
        const char* folder;
        bool foreign;  // another user's: made only when running as root
        mode_t mode;   // after the extraction
    } cases[] = {{"own", false, 0700}, {"others", true, 0500}};
    std::vector<celltree_test::ZipEntry> entries = {{"new.nc", "N"}};
    for (const auto& c : cases) {
        if (c.foreign && ::geteuid() != 0)
            continue;
        const std::string folder = Dest() + c.folder;
        ASSERT_EQ(::mkdir(folder.c_str(), 0500), 0);
        if (c.foreign) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        entries.push_back({std::string(c.folder) + "/", ""});
    }
    WriteZip(Zip(), entries);
    EXPECT_EQ(Extract(), kUnzipOk);
    struct stat info {};
    for (const auto& c : cases) {
        if (c.foreign && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(c.folder);
        ASSERT_EQ(::lstat((Dest() + c.folder).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
    ASSERT_EQ(::lstat((Dest() + "new.nc").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

namespace {

// A zone of fixed offset, which no C library conversion uses.
class UnzipFixedZone final : public platform::TimeZone {
public:
    explicit UnzipFixedZone(long seconds) : seconds_(seconds) {}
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

}  // namespace

// libzip converts the archive's local dates with mktime; the program's own reaches them in the
// reader's zone for the whole reading. The C library's zone is UTC here, so a date converted by
// the C library's mktime, or outside the reading's scope, comes out five and a half hours off.
TEST_F(UnzipControlTest, EntryDatesAreReadInTheReadersZoneByTheProgramsMakeTime) {
    WriteZip(Zip(), {{"O1.nc", "G0 X1\n"}});
    {
        int error = 0;
        zip_t* archive = zip_open(Zip().c_str(), 0, &error);
        ASSERT_NE(archive, nullptr);
        const uint16_t dosTime = (1 << 11) | (30 << 5);                 // 01:30:00
        const uint16_t dosDate = ((2021 - 1980) << 9) | (3 << 5) | 28;  // 2021-03-28
        ASSERT_EQ(zip_file_set_dostime(archive, 0, dosTime, dosDate, 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    std::optional<test_support::ScopedEnv> utc(std::in_place, "TZ", "UTC0");
    ::tzset();
    const UnzipFixedZone india(19800);
    control.SetTimeZone(india);
    control.SetZipFile(Zip());
    control.SetFileSpec("*.*");
    control.SetActionCode(kUnzipActionList);
    ASSERT_EQ(control.GetItemCount(), 1);
    control.SetActionCode(kUnzipActionNext);
    std::tm fields{};
    fields.tm_year = 2021 - 1900;
    fields.tm_mon = 2;
    fields.tm_mday = 28;
    fields.tm_hour = 1;
    fields.tm_min = 30;
    EXPECT_EQ(control.GetItemTime(), static_cast<int64_t>(timegm(&fields)) - 19800);
    EXPECT_EQ(control.GetItemDateTime(), "2021-03-28 01:30");
    utc.reset();
    ::tzset();
}

// A name of more levels than the limit refuses the archive, listed or extracted, before the
// folders it implies are made; one at the limit lists and comes out.
TEST_F(UnzipControlTest, NamesNestedDeeperThanTheLimitRefuseTheArchive) {
    const auto nested = [](size_t levels) {
        std::string name;
        for (size_t level = 1; level < levels; ++level)
            name += "d/";
        return name + "O1.nc";
    };
    const struct {
        size_t levels;
        short code;
    } cases[] = {{kUnzipDepthLimit, kUnzipOk}, {kUnzipDepthLimit + 1, kUnzipErrorTooDeep}, {4000, kUnzipErrorTooDeep}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        ASSERT_TRUE(test_support::RemoveTree(Dest()));
        ASSERT_EQ(mkdir(Dest().c_str(), 0700), 0);
        WriteZip(Zip(), {{"top.nc", "T"}, {nested(c.levels), "X", false, nullptr, true}});
        control.SetZipFile(Zip());
        control.SetFileSpec("*.*");
        control.SetActionCode(kUnzipActionList);
        EXPECT_EQ(control.GetErrorCode(), c.code);
        // top.nc, the file and a folder for each level above it
        EXPECT_EQ(control.GetItemCount(), c.code == kUnzipOk ? static_cast<long>(c.levels) + 1 : 0);
        EXPECT_EQ(Extract(), c.code);
        EXPECT_EQ(Exists(Dest() + "top.nc"), c.code == kUnzipOk);
        EXPECT_EQ(Exists(Dest() + "d"), c.code == kUnzipOk);
    }
}

// A link and an entry beneath it list as one item of the link's name, in either order, with or
// without a folder entry of that name; the folder listing has no folder of that name.
TEST_F(UnzipControlTest, ALinkAndTheEntriesBeneathItListOneItemOfItsName) {
    const std::vector<std::vector<ZipEntry>> archives = {
        {{"lnk", "/etc", true}, {"lnk/passwd", "X"}},
        {{"lnk/passwd", "X"}, {"lnk", "/etc", true}},
        {{"lnk/", ""}, {"lnk/passwd", "X"}, {"lnk", "/etc", true}},
        {{"lnk", "/etc", true}, {"lnk/", ""}, {"lnk/passwd", "X"}},
    };
    for (const auto& entries : archives) {
        SCOPED_TRACE(entries.front().name);
        WriteZip(Zip(), entries);
        control.SetZipFile(Zip());
        control.SetFileSpec("*.*");
        control.SetActionCode(kUnzipActionList);
        ASSERT_EQ(control.GetErrorCode(), kUnzipOk);
        std::vector<std::string> names = Listed(control);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"lnk", "lnk/passwd"}));
        control.SetFileSpec("*.");
        control.SetActionCode(kUnzipActionList);
        EXPECT_EQ(control.GetItemCount(), 0);
        EXPECT_EQ(Extract(), kUnzipErrorUnsafeName);
        EXPECT_FALSE(Exists(Dest() + "lnk"));
    }
}
