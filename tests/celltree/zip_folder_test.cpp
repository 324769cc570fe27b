// Zip folders and zip files over the settings object's zip reader: listings, extraction into the
// unzip folder, the password loop, error messages, unsafe entries and the records.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>

#include "celltree/folders/unzip_control.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/node_class_registry.h"
#include "celltree_test_helpers.h"
#include "foundation/file_utils.h"
#include "support/fake_user_interface.h"
#include "support/file_contents.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "zip_test_archive.h"

using namespace celltree_test;

namespace {

using celltree_test::ScriptedPasswords;
using test_support::ReadFile;

class ZipFolderTest : public ::testing::Test {
protected:
    ZipFolderTest() {
        InstallZipReaderFactory();
        EXPECT_TRUE(theGlobal.InitializeUnzip());
    }
    std::string Zip() const { return temp.Join("parts.zip"); }
    std::string Unzip() const { return theGlobal.GetUnzipFolder(); }
    std::vector<std::string> TextsSince(size_t first) const {
        const std::vector<std::string> texts = ui.Texts();
        return std::vector<std::string>(texts.begin() + static_cast<long>(std::min(first, texts.size())), texts.end());
    }

    test_support::ScopedProcessState processState;
    test_support::ScopedTempDir temp;
    test_support::ScopedEnv tmpdir{"TMPDIR", temp.Path()};
    test_support::ScopedXdgFolders xdg;  // the unzip folder lives in the runtime folder
    FakeUserInterface ui;
    ScopedUserInterface uiScope{ui};
    ScriptedPasswords passwords;
    ScopedUnzipPasswordPrompt passwordScope{passwords};
};

TEST_F(ZipFolderTest, ListsFoldersAndFilesWithDatesTimesAndSizes) {
    WriteZip(Zip(), {{"mill/", ""}, {"lathe/", ""}, {"mill/O1.NC", "12345"}, {"O2.NC", "1"}, {"notes.txt", "abc"}});
    CZipFolderNode folder(Zip(), "", "");
    folder.SetZipPath(Zip());
    std::vector<std::string> folders, files, dates, times, sizes;
    int count = 0;
    ASSERT_EQ(folder.ListContents(3, &folders, &files, &dates, &times, &sizes, &count), 0);
    EXPECT_EQ(folders, (std::vector<std::string>{"mill", "lathe"}));
    EXPECT_EQ(files, (std::vector<std::string>{"mill/O1.NC", "O2.NC", "notes.txt"}));
    EXPECT_EQ(sizes, (std::vector<std::string>{"5", "1", "3"}));
    ASSERT_EQ(times.size(), 3u);
    ASSERT_EQ(dates.size(), 3u);
    EXPECT_EQ(count, 5);
    // Each entry's time as a live folder shows a file's: the locale's short date and time.
    zip_t* archive = zip_open(Zip().c_str(), ZIP_RDONLY, nullptr);
    ASSERT_NE(archive, nullptr);
    for (size_t i = 0; i < files.size(); ++i) {
        zip_stat_t stat;
        ASSERT_EQ(zip_stat(archive, files[i].c_str(), 0, &stat), 0);
        std::tm local{};
        localtime_r(&stat.mtime, &local);
        char date[64], time[64];
        EXPECT_EQ(dates[i], std::string(date, std::strftime(date, sizeof date, "%x", &local))) << files[i];
        EXPECT_EQ(times[i], std::string(time, std::strftime(time, sizeof time, "%X", &local))) << files[i];
    }
    zip_discard(archive);

    ASSERT_EQ(folder.ListContents(1, &folders, nullptr, nullptr, nullptr, nullptr, &count), 0);
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_EQ(count, 2);

    CZipFolderNode filtered(Zip(), "nc", "");
    filtered.SetZipPath(Zip());
    std::vector<std::string> names;
    ASSERT_EQ(filtered.GetFileNames(&names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"mill/O1.NC", "O2.NC"}));

    CZipFolderNode missing;
    missing.SetZipPath(temp.Join("none.zip"));
    EXPECT_EQ(missing.ListContents(2, nullptr, &files, nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(missing.ListContents(2, &folders, nullptr, nullptr, nullptr, nullptr, nullptr), 87);
    EXPECT_TRUE(ui.Texts().empty());
}

// A folder inside the archive lists what lies beneath it, never a folder whose name merely starts
// with its own: mill/old offers none of mill/older's programs.
TEST_F(ZipFolderTest, AFolderInsideTheArchiveListsOnlyWhatLiesBeneathIt) {
    WriteZip(Zip(), {{"mill/old/", ""},
                     {"mill/older/", ""},
                     {"mill/old/O1.NC", "1"},
                     {"mill/old/deep/O2.NC", "2"},
                     {"mill/older/O3.NC", "3"},
                     {"mill/oldO4.NC", "4"}});
    CZipFolderNode old("mill/old", "", "");
    old.SetZipPath(Zip());
    old.SetEntryFolder("mill/old");
    std::vector<std::string> folders, files;
    ASSERT_EQ(old.ListContents(3, &folders, &files, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(folders, std::vector<std::string>{"mill/old/deep"});
    EXPECT_EQ(files, (std::vector<std::string>{"mill/old/O1.NC", "mill/old/deep/O2.NC"}));
    std::vector<std::string> names;
    ASSERT_EQ(old.GetFileNames(&names), 0);
    EXPECT_EQ(names, files);
}

TEST_F(ZipFolderTest, ADamagedArchiveIsReportedNotListed) {
    std::ofstream(Zip(), std::ios::binary) << "PK\x03\x04 this is not a zip archive";
    CZipFolderNode folder;
    folder.SetZipPath(Zip());
    std::vector<std::string> files;
    EXPECT_EQ(folder.ListContents(2, nullptr, &files, nullptr, nullptr, nullptr, nullptr), 110);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Unzip error: structure error in zip file!\n" + Zip()});
}

// The listing has the extraction's count limit (lowered here, so the archive stays small): one
// name too many refuses the whole archive, with a message that names it, and hands the views
// nothing.
TEST_F(ZipFolderTest, AnArchiveOverTheEntryLimitIsRefusedWithItsName) {
    constexpr uint64_t kLimit = 20;
    {
        auto* reader = dynamic_cast<Cduzactxctrl*>(theGlobal.LockUnzipControl());
        ASSERT_NE(reader, nullptr);
        reader->SetListingLimits(kLimit, kDefaultUnzipListingNameBytesLimit);
        theGlobal.UnlockUnzipControl();
    }
    for (const uint64_t entries : {kLimit, kLimit + 1}) {
        SCOPED_TRACE(entries);
        std::vector<ZipEntry> many;
        for (uint64_t i = 0; i < entries; ++i)
            many.push_back({"O" + std::to_string(i) + ".NC", ""});
        WriteZip(Zip(), many);
        CZipFolderNode folder;
        folder.SetZipPath(Zip());
        std::vector<std::string> folders, files;
        int count = 0;
        const size_t boxes = ui.Texts().size();
        const int result = folder.ListContents(3, &folders, &files, nullptr, nullptr, nullptr, &count);
        if (entries == kLimit) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(files.size(), entries);
            EXPECT_EQ(ui.Texts().size(), boxes);
            continue;
        }
        EXPECT_EQ(result, 110);
        EXPECT_TRUE(files.empty());
        EXPECT_TRUE(folders.empty());
        EXPECT_EQ(TextsSince(boxes), std::vector<std::string>{
                                         "Unzip error: archive refused, it holds too many entries to list!\n" + Zip()});
    }
}

// A thousand programs beneath a path of 4,000 levels: the listing is refused at once and says why,
// naming the archive; the folders window shows none of it.
TEST_F(ZipFolderTest, AnArchiveNestedTooDeepIsRefusedWithItsName) {
    std::string deep;
    for (int level = 0; level < 4000; ++level)
        deep += "d/";
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 1000; ++i)
        entries.push_back({deep + "O" + std::to_string(i) + ".NC", "", false, nullptr, true});
    WriteZip(Zip(), entries);
    CZipFolderNode folder;
    folder.SetZipPath(Zip());
    std::vector<std::string> folders, files;
    const size_t boxes = ui.Texts().size();
    EXPECT_EQ(folder.ListContents(3, &folders, &files, nullptr, nullptr, nullptr, nullptr), 110);
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(folders.empty());
    EXPECT_EQ(TextsSince(boxes),
              std::vector<std::string>{"Unzip error: archive refused, its folders nest too deep!\n" + Zip()});
}

// An archive of 10,000 programs in 100 folders is listed whole, off the window thread: the
// listing is bounded by what it costs, not by the extraction's count of 10,000.
TEST_F(ZipFolderTest, AnArchiveOfMoreThanTenThousandEntriesIsListedWhole) {
    std::vector<ZipEntry> many;
    for (int folder = 0; folder < 100; ++folder) {
        const std::string name = "Cell" + std::to_string(folder) + "/";
        many.push_back({name, ""});
        for (int program = 0; program < 100; ++program)
            many.push_back({name + "O" + std::to_string(program) + ".NC", "G0\n", false, nullptr, true});
    }
    ASSERT_EQ(many.size(), 10100u);
    WriteZip(Zip(), many);
    ZipListingRequest request;
    request.flags = 3;
    request.zipPath = Zip();
    const ZipListing listing = ReadZipListing(request);
    EXPECT_EQ(listing.result, 0);
    EXPECT_EQ(listing.readerCode, 0);
    EXPECT_EQ(listing.lists.folders.size(), 100u);
    EXPECT_EQ(listing.lists.files.size(), 10000u);
    EXPECT_TRUE(ui.Texts().empty());
}

// Past either bound of a listing (names, bytes of names) the archive is refused whole, also within
// one deep name that implies a folder at every level.
TEST_F(ZipFolderTest, AListingPastItsNameOrByteBoundIsRefused) {
    std::string deep;
    for (int level = 0; level < 200; ++level)
        deep += "level" + std::to_string(level) + "/";
    WriteZip(Zip(), {{"a.nc", ""}, {"b.nc", ""}, {deep + "O1.NC", ""}});
    const uint64_t deepNames = [&] {
        uint64_t bytes = 0;
        for (size_t slash = deep.find('/'); slash != std::string::npos; slash = deep.find('/', slash + 1))
            bytes += slash;
        return bytes + deep.size() + 5;  // the folders deep implies, then deep + "O1.NC"
    }();
    const struct {
        const char* what;
        uint64_t entries;
        uint64_t nameBytes;
        bool listed;
    } bounds[] = {
        {"at both bounds", 203, 8 + deepNames, true},
        {"one name too many", 202, UINT64_MAX, false},
        {"one byte too many", UINT64_MAX, 8 + deepNames - 1, false},
        {"stopped inside the deep name", UINT64_MAX, 8 + 1000, false},
    };
    for (const auto& b : bounds) {
        SCOPED_TRACE(b.what);
        {
            auto* reader = dynamic_cast<Cduzactxctrl*>(theGlobal.LockUnzipControl());
            ASSERT_NE(reader, nullptr);
            reader->SetListingLimits(b.entries, b.nameBytes);
            theGlobal.UnlockUnzipControl();
        }
        ZipListingRequest request;
        request.flags = 3;
        request.zipPath = Zip();
        const ZipListing listing = ReadZipListing(request);
        EXPECT_EQ(listing.result, b.listed ? 0 : 110);
        EXPECT_EQ(listing.readerCode, b.listed ? 0 : kUnzipErrorTooManyEntries);
    }
}

// Reading for another thread lists what ListContents lists, with the folder's filter, and shows
// nothing: the window thread reports a failure when the listing reaches it.
TEST_F(ZipFolderTest, ReadingElsewhereListsAsListContentsAndLeavesTheMessagesToTheWindowThread) {
    WriteZip(Zip(), {{"mill/", ""}, {"mill/O1.NC", "12345"}, {"O2.NC", "1"}, {"notes.txt", "abc"}});
    CZipFolderNode folder(Zip(), "nc", "");
    folder.SetZipPath(Zip());
    DynamicFolderLists expected;
    int count = 0;
    ASSERT_EQ(folder.ListContents(3, &expected.folders, &expected.files, &expected.dates, &expected.times,
                                  &expected.sizes, &count),
              0);
    const ZipListing listing = ReadZipListing(folder.MakeListingRequest(3));
    EXPECT_EQ(listing.result, 0);
    EXPECT_EQ(listing.count, count);
    EXPECT_EQ(listing.lists.folders, expected.folders);
    EXPECT_EQ(listing.lists.files, (std::vector<std::string>{"mill/O1.NC", "O2.NC"}));
    EXPECT_EQ(listing.lists.sizes, expected.sizes);
    EXPECT_EQ(listing.lists.dates, expected.dates);
    EXPECT_EQ(ReadZipListing(folder.MakeListingRequest(1)).lists.files, std::vector<std::string>{});

    struct Case {
        std::string content;  // empty: no archive
        int result;
        int readerCode;
        std::string message;
    };
    const Case cases[] = {
        {"", 2, 0, ""},
        {"PK\x03\x04 this is not a zip archive", 110, kUnzipErrorStructure,
         "Unzip error: structure error in zip file!\n" + Zip()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::remove(Zip().c_str());
        if (!c.content.empty())
            std::ofstream(Zip(), std::ios::binary) << c.content;
        const size_t shown = ui.Texts().size();
        const ZipListingRequest request = folder.MakeListingRequest(2);
        const ZipListing failed = ReadZipListing(request);
        EXPECT_EQ(failed.result, c.result);
        EXPECT_EQ(failed.readerCode, c.readerCode);
        EXPECT_TRUE(failed.lists.files.empty());
        EXPECT_EQ(ui.Texts().size(), shown) << "nothing shown while reading";
        EXPECT_FALSE(TakeZipListingFailure(request, failed));
        EXPECT_EQ(TextsSince(shown), c.message.empty() ? std::vector<std::string>{} : std::vector{c.message});
    }
}

// The window thread's side of a listing that needs a password, and of one over the entry limit.
TEST_F(ZipFolderTest, AListingFailureIsTakenAsListContentsTakesIt) {
    ZipListingRequest request;
    request.zipPath = Zip();
    ZipListing needs;
    needs.result = 110;
    needs.readerCode = kUnzipErrorEncrypted;
    passwords.answers = {"first"};
    EXPECT_EQ(TakeZipListingFailure(request, needs), std::optional<std::string>("first"));
    EXPECT_TRUE(ui.Texts().empty());

    // Read again with an entered one, still refused: said so, then asked again.
    request.firstCode = kUnzipErrorEncrypted;
    needs.readerCode = kUnzipErrorBadPassword;
    passwords.answers = {"second"};
    EXPECT_EQ(TakeZipListingFailure(request, needs), std::optional<std::string>("second"));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Wrong password!"});

    ZipListing tooMany;
    tooMany.result = 110;
    tooMany.readerCode = kUnzipErrorTooManyEntries;
    const size_t shown = ui.Texts().size();
    EXPECT_FALSE(TakeZipListingFailure(ZipListingRequest{2, Zip(), "", {}, 0, {}}, tooMany));
    EXPECT_EQ(TextsSince(shown),
              std::vector<std::string>{"Unzip error: archive refused, it holds too many entries to list!\n" + Zip()});
}

// An entry of an archive over the listing's limit still comes out and is reported: the limit is
// on listing the archive's names, and the extraction wrote only the one file.
TEST_F(ZipFolderTest, AnEntryOfAnArchiveOverTheListingLimitIsExtractedAndReported) {
    constexpr uint64_t kLimit = 20;
    {
        auto* reader = dynamic_cast<Cduzactxctrl*>(theGlobal.LockUnzipControl());
        ASSERT_NE(reader, nullptr);
        reader->SetListingLimits(kLimit, kDefaultUnzipListingNameBytesLimit);
        theGlobal.UnlockUnzipControl();
    }
    std::vector<ZipEntry> many;
    for (uint64_t i = 0; i <= kLimit; ++i)
        many.push_back({"O" + std::to_string(i) + ".NC", "G0 X" + std::to_string(i) + "\n"});
    WriteZip(Zip(), many);
    CZipFileNode file;
    file.SetZipPath(Zip());
    file.SetPath("O7.NC");
    CellFileList paths;
    file.GetSendPaths(&paths);
    ASSERT_EQ(paths, CellFileList{Unzip() + "O7.NC"});
    EXPECT_EQ(ReadFile(paths[0]), "G0 X7\n");
    EXPECT_TRUE(ui.Texts().empty());
    auto* reader = dynamic_cast<Cduzactxctrl*>(theGlobal.LockUnzipControl());
    EXPECT_EQ(reader->GetListingEntryLimit(), kLimit) << "the listing keeps its limit";
    theGlobal.UnlockUnzipControl();
}

TEST_F(ZipFolderTest, ZipFilesExtractIntoTheUnzipFolder) {
    WriteZip(Zip(), {{"mill/O 1.NC", "G0 X1\n"}, {"O2.NC", "G0 X2\n"}});
    CZipFolderNode folder;
    folder.SetZipPath(Zip());
    CZipFileNode file(&folder);
    file.SetPath("mill/O 1.NC");
    EXPECT_EQ(file.GetZipPath(), Zip());
    std::ofstream(Unzip() + "O2.NC") << "stale";
    CellFileList paths{"stale"};
    file.GetSendPaths(&paths);
    ASSERT_EQ(paths, CellFileList{Unzip() + "mill/O 1.NC"});
    EXPECT_EQ(ReadFile(paths[0]), "G0 X1\n");
    struct stat info {};
    ASSERT_EQ(stat(paths[0].c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IWUSR);
    EXPECT_EQ(ReadFile(Unzip() + "O2.NC"), "stale") << "only the named entry comes out";

    std::vector<std::string> all;
    EXPECT_EQ(ExtractZipEntries(3, Zip().c_str(), nullptr, nullptr, &all), 3);
    EXPECT_EQ(ReadFile(Unzip() + "O2.NC"), "G0 X2\n");
    EXPECT_EQ(ExtractZipEntries(2, temp.Join("none.zip").c_str(), nullptr, nullptr, &all), 0);
}

TEST_F(ZipFolderTest, ANamedEntryComesOutAloneNotItsNamesakesInOtherFolders) {
    WriteZip(
        Zip(),
        {{"P1.NC", "top\n"}, {"sub/P1.NC", "sub\n"}, {"other/deeper/P1.NC", "deeper\n"}, {"sub/Q1.NC", "sub only\n"}});
    CZipFolderNode folder;
    folder.SetZipPath(Zip());
    CZipFileNode file(&folder);
    file.SetPath("P1.NC");
    CellFileList paths;
    file.GetSendPaths(&paths);
    EXPECT_EQ(paths, CellFileList{Unzip() + "P1.NC"});
    EXPECT_EQ(ReadFile(Unzip() + "P1.NC"), "top\n");
    struct stat info {};
    EXPECT_NE(lstat((Unzip() + "sub/P1.NC").c_str(), &info), 0);
    EXPECT_NE(lstat((Unzip() + "other").c_str(), &info), 0);
    // A name missing where the node points is missing: its namesake of another folder is another program.
    CZipFileNode missing(&folder);
    missing.SetPath("Q1.NC");
    paths.clear();
    missing.GetSendPaths(&paths);
    EXPECT_TRUE(paths.empty());
    EXPECT_NE(lstat((Unzip() + "sub").c_str(), &info), 0);
}

// Names that differ in case only are entries of their own: a name names the entry of exactly that
// name, and one that matches none exactly names the first that matches regardless of case, alone.
TEST_F(ZipFolderTest, ANamedEntryIsTheOneOfThatExactNameNotItsNamesakesInOtherCase) {
    WriteZip(Zip(), {{"Prog.NC", "first\n"}, {"prog.nc", "second\n"}, {"PROG.nc", "third\n"}});
    CZipFolderNode folder;
    folder.SetZipPath(Zip());
    const struct {
        const char* asked;
        const char* extracted;
        const char* content;
    } cases[] = {
        {"prog.nc", "prog.nc", "second\n"},
        {"PROG.nc", "PROG.nc", "third\n"},
        {"Prog.NC", "Prog.NC", "first\n"},
        {"PROG.NC", "Prog.NC", "first\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        CZipFileNode file(&folder);
        file.SetPath(c.asked);
        CellFileList paths;
        file.GetSendPaths(&paths);
        ASSERT_EQ(paths, CellFileList{Unzip() + c.extracted});
        EXPECT_EQ(ReadFile(paths[0]), c.content);
        std::vector<std::string> listed;
        EXPECT_EQ(ExtractZipEntries(kListFiles, Zip().c_str(), c.asked, nullptr, &listed), 1);
    }
}

// An entry's own name is literal: "*" and "?" in it are characters of that name, never a mask
// that hands the machine its neighbours too.
TEST_F(ZipFolderTest, AnEntryNamedLikeAMaskIsThatEntryAlone) {
    WriteZip(Zip(), {{"P*.NC", "star\n"}, {"PROG.NC", "prog\n"}, {"P?.NC", "query\n"}, {"PA.NC", "pa\n"}});
    CZipFolderNode folder;
    folder.SetZipPath(Zip());
    const struct {
        const char* asked;
        const char* content;
    } cases[] = {{"P*.NC", "star\n"}, {"P?.NC", "query\n"}, {"p*.nc", "star\n"}, {"PA.NC", "pa\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        CZipFileNode file(&folder);
        file.SetPath(c.asked);
        CellFileList paths;
        file.GetSendPaths(&paths);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(ReadFile(paths[0]), c.content);
        std::vector<std::string> listed;
        EXPECT_EQ(ExtractZipEntries(kListFiles, Zip().c_str(), c.asked, nullptr, &listed), 1);
    }
    // Only the entries asked for came out.
    EXPECT_FALSE(FileExists(Unzip() + "PROG.NC"));
}

TEST_F(ZipFolderTest, UnsafeEntriesAreRefusedWithAMessageWhileTheRestExtracts) {
    // The full path names a file of this test's own folder, never one of the machine's.
    const std::string unsafe[] = {"../x1", temp.Join("x2"), "a/../../x3", "..\\x4", "link"};
    std::vector<ZipEntry> entries = {{"good/O1.NC", "ok"}};
    for (const std::string& name : unsafe)
        entries.push_back({name, "bad", name == "link"});
    WriteZip(Zip(), entries);
    std::vector<std::string> out;
    EXPECT_EQ(ExtractZipEntries(2, Zip().c_str(), nullptr, nullptr, &out), 1);
    EXPECT_EQ(out, std::vector<std::string>{Unzip() + "good/O1.NC"});
    EXPECT_EQ(ReadFile(Unzip() + "good/O1.NC"), "ok");
    for (const char* path : {"x1", "x2", "x3", "x4"})
        EXPECT_FALSE(FileExists(temp.Join(path))) << path;
    struct stat info {};
    EXPECT_NE(lstat((Unzip() + "link").c_str(), &info), 0);
    ASSERT_EQ(ui.Texts().size(), 1u);
    EXPECT_EQ(
        ui.Texts()[0].rfind("Unzip error: entry refused, its name leads outside the unzip folder or is a link!", 0),
        0u);
    EXPECT_NE(ui.Texts()[0].find("../x1"), std::string::npos);

    // A single unsafe entry asked for by name deletes nothing outside the folder either.
    std::ofstream(temp.Join("victim")) << "keep";
    CZipFileNode evil;
    evil.SetZipPath(Zip());
    evil.SetPath("../../victim");
    CellFileList paths;
    evil.GetSendPaths(&paths);
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(ReadFile(temp.Join("victim")), "keep");
}

// Asking for one entry by name first deletes its earlier copy in the unzip folder. Each name here
// climbs exactly to a file of the test's runtime folder, with either separator and with ".." first or
// further in: none of them may delete it, whether the archive holds such an entry or not.
TEST_F(ZipFolderTest, AnEntryNamedWithParentComponentsDeletesNothingOutsideTheUnzipFolder) {
    WriteZip(Zip(), {{"good/O1.NC", "ok"}});
    // The unzip folder lies in the runtime folder: the victim sits at its top.
    const std::string base = xdg.RuntimeRoot();
    const std::string victim = base + "/victim";
    const std::string unzip = Unzip();
    ASSERT_EQ(unzip.rfind(base + "/", 0), 0u) << "the unzip folder lies in the test's runtime folder";
    const auto depth = std::count(unzip.begin() + static_cast<long>(base.size()), unzip.end() - 1, '/');
    ASSERT_GE(depth, 1);
    auto climb = [&](const std::string& first, const std::string& up, long levels) {
        std::string name = first;
        for (long i = 0; i < levels; ++i)
            name += up;
        return name + "victim";
    };
    const std::string names[] = {
        climb("", "../", depth),           climb("", "..\\", depth),         climb("sub/", "../", depth + 1),
        climb("sub\\", "..\\", depth + 1), climb("sub/", "..\\", depth + 1), climb("./", "../", depth),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::ofstream(victim) << "keep";
        CZipFileNode node;
        node.SetZipPath(Zip());
        node.SetPath(name);
        CellFileList paths;
        node.GetSendPaths(&paths);
        EXPECT_TRUE(paths.empty());
        EXPECT_EQ(ReadFile(victim), "keep");
    }
}

TEST_F(ZipFolderTest, AnEntryOverTheSizeLimitIsRefused) {
    WriteZip(Zip(), {{"big.nc", std::string(4096, 'x')}, {"small.nc", "s"}});
    {
        CUnzipControlLock lock(theGlobal);
        dynamic_cast<Cduzactxctrl*>(lock.Control())->SetEntrySizeLimit(1024);
    }
    std::vector<std::string> out;
    EXPECT_EQ(ExtractZipEntries(2, Zip().c_str(), nullptr, nullptr, &out), 1);
    EXPECT_EQ(out, std::vector<std::string>{Unzip() + "small.nc"});
    ASSERT_EQ(ui.Texts().size(), 1u);
    EXPECT_EQ(ui.Texts()[0].rfind("Unzip error: entry refused, it expands beyond the size limit!", 0), 0u);
}

// Many small entries are refused for their number, and the message says so and names the archive
// (the count limit is lowered here, so the archive stays small).
TEST_F(ZipFolderTest, AnArchiveOverTheFileCountLimitIsRefusedForItsCount) {
    WriteZip(Zip(), {{"O1.NC", "1"}, {"O2.NC", "2"}, {"O3.NC", "3"}, {"O4.NC", "4"}});
    {
        CUnzipControlLock lock(theGlobal);
        dynamic_cast<Cduzactxctrl*>(lock.Control())->SetEntryCountLimit(3);
    }
    std::vector<std::string> out;
    EXPECT_EQ(ExtractZipEntries(2, Zip().c_str(), nullptr, nullptr, &out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_NE(::access((Unzip() + "O1.NC").c_str(), F_OK), 0);
    EXPECT_EQ(ui.Texts(),
              std::vector<std::string>{"Unzip error: archive refused, it holds too many files to unzip!\n" + Zip()});
}

TEST_F(ZipFolderTest, PasswordLoopAsksAgainAfterEachWrongPasswordAndKeepsTheRightOne) {
    std::vector<std::string> archives = {std::string(VEXA_TEST_FIXTURES) + "/zip/traditional_secret.zip"};
    if (zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
        WriteZip(Zip(), {{"prog/O1000.NC", "O1000\nG0 X0\nM30\n", false, "secret"}});
        archives.push_back(Zip());
    }
    for (const std::string& archive : archives) {
        SCOPED_TRACE(archive);
        std::remove((Unzip() + "prog/O1000.NC").c_str());
        size_t seen = ui.Texts().size();
        passwords.answers = {"wrong", "also wrong", "secret"};
        CZipFileNode file;
        file.SetZipPath(archive);
        file.SetPath("prog/O1000.NC");
        CellFileList paths;
        file.GetSendPaths(&paths);
        ASSERT_EQ(paths, CellFileList{Unzip() + "prog/O1000.NC"});
        EXPECT_EQ(ReadFile(paths[0]), "O1000\nG0 X0\nM30\n");
        EXPECT_EQ(TextsSince(seen), (std::vector<std::string>{"Wrong password!", "Wrong password!"}));
        EXPECT_EQ(file.GetPassword(), "secret");

        // The node keeps the password: the next extraction asks nothing.
        const int asked = passwords.asked;
        file.GetSendPaths(&paths);
        EXPECT_EQ(paths.size(), 1u);
        EXPECT_EQ(passwords.asked, asked);

        // No password given: the message of the code that started the loop.
        seen = ui.Texts().size();
        CZipFileNode other;
        other.SetZipPath(archive);
        other.SetPath("prog/O1000.NC");
        other.GetSendPaths(&paths);
        EXPECT_TRUE(paths.empty());
        EXPECT_EQ(TextsSince(seen), std::vector<std::string>{"Unzip error: file skipped, encrypted!\n" + archive});
    }
}

TEST_F(ZipFolderTest, ErrorCodesAndTheirMessages) {
    CUnzipControlLock lock(theGlobal);
    auto* control = dynamic_cast<Cduzactxctrl*>(lock.Control());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(HandleUnzipError(control, 0, nullptr), 0);
    EXPECT_TRUE(ui.Texts().empty());
    EXPECT_EQ(HandleUnzipError(control, 7, nullptr), 87);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Unzip error: unknow!"});
    EXPECT_EQ(HandleUnzipError(nullptr, 3, nullptr), 87);
    const std::pair<int, const char*> table[] = {
        {2, "Unzip error: unexpected end of zip file!"},
        {5, "Unzip error: out of memory!"},
        {39, "Unzip error: crc error!"},
        {50, "Unzip error: disk full!"},
        {49, "Unzip error: user skipped this operation!"},
        {12, "Unzip error: same volume for src and dest not allowed for multi-volume!"},
        {kUnzipErrorTooDeep, "Unzip error: archive refused, its folders nest too deep!"},
    };
    for (const auto& [code, text] : table)
        EXPECT_EQ(UnzipErrorText(code), text) << code;
}

TEST_F(ZipFolderTest, RecordsKeepTheZipPathAndNeverThePassword) {
    CZipFolderNode folder("/nc/parts.zip", "", "");
    folder.SetZipPath("/nc/parts.zip");
    Pin(folder, "parts.zip", 6);
    Bytes empty;
    empty.U16(0);
    Bytes b;
    b.U32(1).Str("/nc/parts.zip");
    b.U32(3).Str(folder.GetId()).Str("/nc/parts.zip").Str("").Str("").U32(3);
    b.U32(1).U32(1);
    BaseRecord(b, folder, empty.data);
    b.U16(0);
    auto ar = platform::Archive::ForStoring();
    folder.Serialize(ar);
    EXPECT_EQ(ar.GetBuffer(), b.data);

    // Version 0 has the same layout and marks the document converted.
    b.data[0] = 0;
    auto in = platform::Archive::ForLoading(b.data, CellNodeClassRegistry());
    CZipFolderNode loaded;
    loaded.Serialize(in);
    EXPECT_EQ(loaded.GetZipPath(), "/nc/parts.zip");
    EXPECT_EQ(loaded.GetMode(), kDynamicFolderZip);
    EXPECT_TRUE(theGlobal.IsFileConverted());

    CZipFileNode file;
    Pin(file, "O1.NC", 2);
    file.SetZipPath("/nc/parts.zip");
    file.SetPath("mill/O1.NC");
    Bytes f;
    f.U32(1).Str("/nc/parts.zip").U32(1).U32(1).Str("mill/O1.NC");
    BaseRecord(f, file, empty.data);
    auto fileAr = platform::Archive::ForStoring();
    file.Serialize(fileAr);
    EXPECT_EQ(fileAr.GetBuffer(), f.data);
}

}  // namespace
