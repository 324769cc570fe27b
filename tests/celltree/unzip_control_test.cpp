#include "celltree/unzip_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_contents.h"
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

TEST_F(UnzipControlTest, ExtractsMatchingEntriesBelowTheDestination) {
    WriteZip(Zip(), {{"sub/O1.nc", "G0 X1\n"}, {"name with blank.nc", "X\n"}, {"other.txt", "t"}});
    EXPECT_EQ(Extract("\"name with blank.nc\""), 0);
    EXPECT_EQ(ReadFile(Dest() + "name with blank.nc"), "X\n");
    EXPECT_FALSE(Exists(Dest() + "other.txt"));
    EXPECT_EQ(Extract(), 0);
    EXPECT_EQ(ReadFile(Dest() + "sub/O1.nc"), "G0 X1\n");
    EXPECT_EQ(Extract("nothing.here"), kUnzipErrorNothingToDo);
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
