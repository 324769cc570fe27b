// Every writer that puts a new version of a file in place of an old one, against what a second
// user on a shared folder, a full disk or a long name does: the old file byte for byte, the new
// file's mode, what is left in the folder and what the user is told.
#include "platform/file_replacement.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/files/command_file_services.h"
#include "engine/run/received_file.h"
#include "platform/archive.h"
#include "platform/registry_store.h"
#include "platform/safe_file.h"
#include "shopfloor/received_file.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

constexpr uid_t kOtherUser = 65534;
constexpr size_t kNewSize = 64 * 1024;
constexpr rlim_t kFileSizeLimit = 4096;

struct WriteOutcome {
    bool ok = false;
    std::string told;      // what the user reads about a failure
    std::string keptName;  // where the data were kept, in the folder
    uint64_t keptSize = 0;
};

enum class WriterKind { kReceive, kCopy, kSave, kSettings };

struct Writer {
    const char* what;
    WriterKind kind;
    const char* keptSuffix;  // receives keep what arrived
    std::function<void(const std::string& path)> writeOld;
    std::function<WriteOutcome(const std::string& path, const std::string& copySource)> write;
};

std::string NewData() {
    std::string data(kNewSize, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('A' + i % 23);
    return data;
}

std::string KeptText(const std::string& path, uint64_t size) { return path + " (" + std::to_string(size) + " bytes)"; }

WriteOutcome EngineReceive(const std::string& path, const std::string&) {
    WriteOutcome outcome;
    CReceivedFile file;
    if (const uint32_t error = file.Open(path, 0); error != 0) {
        outcome.told = "open error " + std::to_string(error) + " " + file.Refusal();
        return outcome;
    }
    const std::string data = NewData();
    uint32_t error = 0;
    // In the pieces a protocol hands over.
    for (size_t at = 0; at < data.size() && error == 0; at += 2048)
        file.Write(data.data() + at, 2048, error);
    if (error == 0 && file.Commit() == 0) {
        outcome.ok = true;
        return outcome;
    }
    std::string kept;
    uint64_t size = 0;
    if (file.KeepAsIncomplete(kept, size) == 0) {
        outcome.keptName = kept.substr(kept.find_last_of('/') + 1);
        outcome.keptSize = size;
        outcome.told = KeptText(kept, size);
    }
    return outcome;
}

WriteOutcome ShopFloorReceive(const std::string& path, const std::string&) {
    WriteOutcome outcome;
    CSerialReceivedFile file;
    if (!file.Create(path)) {
        outcome.told = std::string("open error ") + std::strerror(errno);
        return outcome;
    }
    const std::string data = NewData();
    bool written = true;
    for (size_t at = 0; at < data.size() && written; at += 512)
        written = file.Write(data.data() + at, 512);
    if (written && file.Commit()) {
        outcome.ok = true;
        return outcome;
    }
    file.Abandon();
    if (!file.KeptPath().empty()) {
        outcome.keptName = file.KeptPath().substr(file.KeptPath().find_last_of('/') + 1);
        outcome.keptSize = file.KeptSize();
        outcome.told = file.KeptText();
    }
    return outcome;
}

WriteOutcome BackupCopy(const std::string& path, const std::string& source) {
    WriteOutcome outcome;
    const uint32_t error = CopyFileReplacing(source, path);
    outcome.ok = error == 0;
    if (!outcome.ok)
        outcome.told = "copy error " + std::to_string(error);
    return outcome;
}

WriteOutcome DocumentSave(const std::string& path, const std::string&) {
    WriteOutcome outcome;
    const std::string data = NewData();
    try {
        platform::WriteFileAtomically(path, std::vector<uint8_t>(data.begin(), data.end()));
        outcome.ok = true;
    } catch (const std::exception& e) {
        outcome.told = e.what();
    }
    return outcome;
}

uint32_t WriteSetting(const std::string& path, const std::string& value) {
    auto store = platform::MakeFileRegistryStore({path, path + "-machine", std::chrono::milliseconds(2000)});
    if (const uint32_t error = store->CreateKey(platform::RegistryRoot::CurrentUser, "Software\\Test"); error != 0)
        return error;
    return store->WriteValue(platform::RegistryRoot::CurrentUser, "Software\\Test", "Value",
                             platform::RegistryValue::String(value));
}

WriteOutcome SettingsStore(const std::string& path, const std::string&) {
    WriteOutcome outcome;
    const uint32_t error = WriteSetting(path, NewData());
    outcome.ok = error == 0;
    if (!outcome.ok)
        outcome.told = "settings error " + std::to_string(error);
    return outcome;
}

void WriteOldProgram(const std::string& path) { test_support::WriteFile(path, "O1000 (THE OLD PROGRAM)\nM30\n"); }

void WriteOldSettings(const std::string& path) { ASSERT_EQ(WriteSetting(path, "old"), 0u); }

const Writer kWriters[] = {
    {"engine receive", WriterKind::kReceive, ".incomplete", WriteOldProgram, EngineReceive},
    {"shop-floor receive", WriterKind::kReceive, ".partial", WriteOldProgram, ShopFloorReceive},
    {"backup copy", WriterKind::kCopy, nullptr, WriteOldProgram, BackupCopy},
    {"document save", WriterKind::kSave, nullptr, WriteOldProgram, DocumentSave},
    {"settings store", WriterKind::kSettings, nullptr, WriteOldSettings, SettingsStore},
};

enum class Situation {
    kSetIdFiles,        // the old file is the user's own 04755; the copy's source another user's 04755
    kOthersLinkAtName,  // another user's link at the name, to a private (0600) file of the user's
    kOthersLinkAtLock,  // another user's link at the settings store's lock file
    kLinkTo0777File,    // another user's link at the name, to a 0777 file of the user's
    kWriteFailsMidway,  // the file system refuses the write after a few KB
    kLongestName,       // a name of NAME_MAX bytes
    kEarlierPartial,    // the write fails midway, and data of an earlier failure lie beside
};

std::set<std::string> FolderListing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

struct stat LinkInfo(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// A file size limit for this process, SIGXFSZ ignored, both restored when it goes.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &m_Previous);
        m_PreviousHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_Previous;
        lowered.rlim_cur = limit;
        m_Set = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_Previous);
        ::signal(SIGXFSZ, m_PreviousHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool IsSet() const { return m_Set; }

private:
    rlimit m_Previous{};
    sighandler_t m_PreviousHandler = SIG_DFL;
    bool m_Set = false;
};

TEST(FileReplacementTable, NoWriterTakesAModeThroughALinkOrReplacesAFileWithACutOne) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make files and links of another user";
    struct UmaskScope {
        mode_t previous = ::umask(022);
        ~UmaskScope() { ::umask(previous); }
    } umaskScope;
    const mode_t newFileMode = platform::NewFileMode();
    const Situation situations[] = {Situation::kSetIdFiles,       Situation::kOthersLinkAtName,
                                    Situation::kOthersLinkAtLock, Situation::kLinkTo0777File,
                                    Situation::kWriteFailsMidway, Situation::kLongestName,
                                    Situation::kEarlierPartial};
    const char* const situationNames[] = {
        "set-ID files",           "another user's link at the name", "another user's link at the lock file",
        "a link to a 0777 file",  "a write failing midway",          "a 255-byte name",
        "an earlier partial file"};
    const std::string data = NewData();
    for (const Situation situation : situations) {
        for (const Writer& writer : kWriters) {
            SCOPED_TRACE(std::string(writer.what) + ", " + situationNames[static_cast<int>(situation)]);
            test_support::ScopedTempDir base("/tmp");
            const std::string folder = base.Join("shop");
            const std::string shared = base.Join("shared");  // the other user's folder
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
            const std::string name = situation == Situation::kLongestName ? std::string(NAME_MAX, 'P') : "O1000.NC";
            const std::string path = folder + "/" + name;
            const std::string source = shared + "/SOURCE.NC";
            test_support::WriteFile(source, data);
            const bool hasOld = situation != Situation::kOthersLinkAtName && situation != Situation::kLinkTo0777File &&
                                situation != Situation::kLongestName;
            if (hasOld)
                writer.writeOld(path);
            const std::string oldBytes = hasOld ? test_support::ReadFile(path) : std::string();
            std::set<std::string> expectedLeft = FolderListing(folder);
            const std::string planted = folder + "/created-by-a-link";
            const std::string world = folder + "/linked.NC";
            const std::string earlier = writer.keptSuffix != nullptr ? path + writer.keptSuffix : path + ".partial";
            bool refused = false;  // the writer must not write at all
            bool fails = false;    // the write fails: the old file stays
            mode_t expectedMode = 0;
            switch (situation) {
            case Situation::kSetIdFiles:
                ASSERT_EQ(::chmod(path.c_str(), 04755), 0);
                ASSERT_EQ(::chown(source.c_str(), kOtherUser, kOtherUser), 0);
                ASSERT_EQ(::chmod(source.c_str(), 04755), 0);
                expectedMode = 0755;
                break;
            case Situation::kOthersLinkAtName:
            case Situation::kLinkTo0777File: {
                const bool toWorld = situation == Situation::kLinkTo0777File;
                test_support::WriteFile(world, "the user's own file\n");
                ASSERT_EQ(::chmod(world.c_str(), toWorld ? 0777 : 0600), 0);
                ASSERT_EQ(::symlink(world.c_str(), path.c_str()), 0);
                ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0);
                expectedLeft = FolderListing(folder);
                // A document or a setting is never written through another user's link.
                refused = writer.kind == WriterKind::kSave || writer.kind == WriterKind::kSettings;
                break;
            }
            case Situation::kOthersLinkAtLock:
                ::unlink((path + ".lock").c_str());
                ASSERT_EQ(::symlink(planted.c_str(), (path + ".lock").c_str()), 0);
                ASSERT_EQ(::lchown((path + ".lock").c_str(), kOtherUser, kOtherUser), 0);
                expectedLeft = FolderListing(folder);
                refused = writer.kind == WriterKind::kSettings;
                break;
            case Situation::kWriteFailsMidway: fails = true; break;
            case Situation::kLongestName: break;
            case Situation::kEarlierPartial:
                test_support::WriteFile(earlier, "data of an earlier failure\n");
                expectedLeft = FolderListing(folder);
                fails = true;
                break;
            }
            // The old file's permission bits when it is the user's own, else a new file's (the
            // settings' own 0600); the copy is narrowed by its source's 0755 or 0644.
            if (hasOld)
                expectedMode = LinkInfo(path).st_mode & 0777;
            else
                expectedMode = writer.kind == WriterKind::kSettings ? 0600 : newFileMode;
            const std::string earlierBytes = test_support::ReadFile(earlier);
            const std::string worldBytes = test_support::ReadFile(world);

            WriteOutcome outcome;
            {
                std::unique_ptr<ScopedFileSizeLimit> limit;
                if (fails) {
                    limit = std::make_unique<ScopedFileSizeLimit>(kFileSizeLimit);
                    ASSERT_TRUE(limit->IsSet());
                }
                outcome = writer.write(path, source);
            }

            EXPECT_FALSE(std::filesystem::exists(planted)) << "nothing is created through another user's link";
            if (situation == Situation::kLinkTo0777File || situation == Situation::kOthersLinkAtName) {
                // The file the link leads to is neither written nor given another mode, nor does
                // its mode reach the new file.
                EXPECT_EQ(test_support::ReadFile(world), worldBytes);
                EXPECT_EQ(LinkInfo(world).st_mode & 07777, situation == Situation::kLinkTo0777File ? 0777u : 0600u);
            }
            if (refused || fails) {
                EXPECT_FALSE(outcome.ok);
                EXPECT_FALSE(outcome.told.empty()) << "the user is told";
                if (hasOld) {
                    EXPECT_EQ(test_support::ReadFile(path), oldBytes) << "the old file stays byte for byte";
                } else {
                    EXPECT_TRUE(S_ISLNK(LinkInfo(path).st_mode)) << "the link stays as it was";
                }
                if (fails && writer.kind == WriterKind::kReceive) {
                    // What arrived is kept under a name that replaces nothing, with its real size.
                    const std::string expectedKept =
                        name + writer.keptSuffix + (situation == Situation::kEarlierPartial ? "1" : "");
                    EXPECT_EQ(outcome.keptName, expectedKept);
                    const std::string kept = folder + "/" + outcome.keptName;
                    EXPECT_TRUE(S_ISREG(LinkInfo(kept).st_mode));
                    EXPECT_EQ(outcome.keptSize, static_cast<uint64_t>(LinkInfo(kept).st_size));
                    EXPECT_LE(outcome.keptSize, kFileSizeLimit);
                    EXPECT_EQ(test_support::ReadFile(kept), data.substr(0, outcome.keptSize));
                    EXPECT_EQ(LinkInfo(kept).st_mode & 07777, 0600u);
                    EXPECT_NE(outcome.told.find("(" + std::to_string(outcome.keptSize) + " bytes)"), std::string::npos)
                        << outcome.told;
                    expectedLeft.insert(expectedKept);
                }
                if (situation == Situation::kEarlierPartial) {
                    EXPECT_EQ(test_support::ReadFile(earlier), earlierBytes) << "an earlier partial file stays";
                }
            } else {
                EXPECT_TRUE(outcome.ok) << outcome.told;
                const struct stat info = LinkInfo(path);
                EXPECT_TRUE(S_ISREG(info.st_mode));
                EXPECT_EQ(info.st_uid, ::geteuid());
                EXPECT_EQ(info.st_mode & 07777, expectedMode) << "never set-ID, never a mode through a link";
                if (writer.kind != WriterKind::kSettings) {
                    EXPECT_EQ(test_support::ReadFile(path), data);
                } else {
                    EXPECT_NE(test_support::ReadFile(path).find(data), std::string::npos);
                }
                expectedLeft.insert(name);
            }
            // What is left: no temporary file; beside the settings their lock file, and another
            // user's link there stays a link.
            std::set<std::string> left = FolderListing(folder);
            if (writer.kind == WriterKind::kSettings) {
                const std::string lock =
                    name.size() + 5 > NAME_MAX ? name.substr(0, NAME_MAX - 5) + ".lock" : name + ".lock";
                if (situation == Situation::kOthersLinkAtLock) {
                    EXPECT_TRUE(S_ISLNK(LinkInfo(folder + "/" + lock).st_mode));
                }
                left.erase(lock);
                expectedLeft.erase(lock);
            }
            EXPECT_EQ(left, expectedLeft);
        }
    }
}

}  // namespace
