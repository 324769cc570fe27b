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

#include "celltree/folders/live_folder_node.h"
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
// More than the engine receive gathers before a write, so its writes go on after a failed one.
constexpr size_t kNewSize = 256 * 1024;
constexpr rlim_t kFileSizeLimit = 4096;

struct WriteOutcome {
    bool ok = false;
    std::string told;      // what the user reads about a failure
    std::string keptName;  // where the data were kept, in the folder
    uint64_t keptSize = 0;
};

enum class WriterKind { kReceive, kCopy, kSave, kSettings };

struct WriteRequest {
    std::string path;
    std::string copySource;
    // Runs once when a receive's write first fails; the receive goes on with the pieces that
    // keep arriving.
    std::function<void()> afterFirstFailure;
};

struct Writer {
    const char* what;
    WriterKind kind;
    const char* keptSuffix;  // receives keep what arrived
    int64_t position;        // receives: 0 a new file, -1 appending, n resuming at offset n
    std::function<void(const std::string& path)> writeOld;
    std::function<WriteOutcome(const WriteRequest& request)> write;
};

std::string NewData() {
    std::string data(kNewSize, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('A' + i % 23);
    return data;
}

std::string KeptText(const std::string& path, uint64_t size) { return path + " (" + std::to_string(size) + " bytes)"; }

std::function<WriteOutcome(const WriteRequest&)> EngineReceive(int64_t position) {
    return [position](const WriteRequest& request) {
        WriteOutcome outcome;
        CReceivedFile file;
        if (const uint32_t error = file.Open(request.path, position); error != 0) {
            outcome.told = "open error " + std::to_string(error) + " " + file.Refusal();
            return outcome;
        }
        const std::string data = NewData();
        bool failed = false;
        // In the pieces a protocol hands over, every one of them.
        for (size_t at = 0; at < data.size(); at += 2048) {
            uint32_t error = 0;
            if (!file.Write(data.data() + at, 2048, error) && !failed) {
                failed = true;
                request.afterFirstFailure();
            }
        }
        if (file.Commit() == 0) {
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
    };
}

WriteOutcome ShopFloorReceive(const WriteRequest& request) {
    WriteOutcome outcome;
    CSerialReceivedFile file;
    if (!file.Create(request.path)) {
        outcome.told = std::string("open error ") + std::strerror(errno);
        return outcome;
    }
    const std::string data = NewData();
    bool failed = false;
    for (size_t at = 0; at < data.size(); at += 512) {
        if (!file.Write(data.data() + at, 512) && !failed) {
            failed = true;
            request.afterFirstFailure();
        }
    }
    if (file.Commit()) {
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

// A copy writer answering a result code.
std::function<WriteOutcome(const WriteRequest&)> Copy(uint32_t (*copy)(const std::string&, const std::string&)) {
    return [copy](const WriteRequest& request) {
        WriteOutcome outcome;
        const uint32_t error = copy(request.copySource, request.path);
        outcome.ok = error == 0;
        if (!outcome.ok)
            outcome.told = "copy error " + std::to_string(error);
        return outcome;
    };
}

uint32_t LiveFolderCopy(const std::string& source, const std::string& target) {
    return static_cast<uint32_t>(CopyLiveFileOver(source, target));
}

WriteOutcome DocumentSave(const WriteRequest& request) {
    WriteOutcome outcome;
    const std::string data = NewData();
    try {
        platform::WriteFileAtomically(request.path, std::vector<uint8_t>(data.begin(), data.end()));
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

WriteOutcome SettingsStore(const WriteRequest& request) {
    WriteOutcome outcome;
    const uint32_t error = WriteSetting(request.path, NewData());
    outcome.ok = error == 0;
    if (!outcome.ok)
        outcome.told = "settings error " + std::to_string(error);
    return outcome;
}

void WriteOldProgram(const std::string& path) { test_support::WriteFile(path, "O1000 (THE OLD PROGRAM)\nM30\n"); }

void WriteOldSettings(const std::string& path) { ASSERT_EQ(WriteSetting(path, "old"), 0u); }

const Writer kWriters[] = {
    {"engine receive", WriterKind::kReceive, ".incomplete", 0, WriteOldProgram, EngineReceive(0)},
    // Appending and resuming copy the old bytes in through the descriptor before the data come.
    {"engine receive, appending", WriterKind::kReceive, ".incomplete", -1, WriteOldProgram, EngineReceive(-1)},
    {"engine receive, resuming at 10", WriterKind::kReceive, ".incomplete", 10, WriteOldProgram, EngineReceive(10)},
    {"shop-floor receive", WriterKind::kReceive, ".partial", 0, WriteOldProgram, ShopFloorReceive},
    {"the send's backup copy", WriterKind::kCopy, nullptr, 0, WriteOldProgram, Copy(CopyFileReplacing)},
    {"the receive's backup", WriterKind::kCopy, nullptr, 0, WriteOldProgram, Copy(CopyToBackup)},
    {"live-folder copy", WriterKind::kCopy, nullptr, 0, WriteOldProgram, Copy(LiveFolderCopy)},
    {"document save", WriterKind::kSave, nullptr, 0, WriteOldProgram, DocumentSave},
    {"settings store", WriterKind::kSettings, nullptr, 0, WriteOldSettings, SettingsStore},
};

enum class Situation {
    kSetIdFiles,           // the old file is the user's own 04755; so is the copy's source (another user's as root)
    kPrivateSource,        // the old file the user's own 0644, the copy's source the user's private 0600 file
    kOwnLinkTo0777File,    // the user's own link at the name, to a 0777 file of the user's
    kOthersLinkAtName,     // another user's link at the name, to a private (0600) file of the user's
    kOthersLinkAtLock,     // another user's link at the settings store's lock file
    kLinkTo0777File,       // another user's link at the name, to a 0777 file of the user's
    kOthersFile,           // another user's 0777 file at the name; the copy's source 0755
    kWriteFailsMidway,     // the file system refuses the write after a few KB
    kWritesAfterAFailure,  // as above, and the next writes would succeed: a receive writes on
    kLongestName,          // a name of NAME_MAX bytes
    kEarlierPartial,       // the write fails midway, and data of an earlier failure lie beside
};

struct SituationRow {
    Situation situation;
    const char* what;
    bool needsRoot;  // only root makes files and links of another user
};

const SituationRow kSituations[] = {
    {Situation::kSetIdFiles, "set-ID files", false},
    {Situation::kPrivateSource, "a private source", false},
    {Situation::kOwnLinkTo0777File, "the user's own link to a 0777 file", false},
    {Situation::kOthersLinkAtName, "another user's link at the name", true},
    {Situation::kOthersLinkAtLock, "another user's link at the lock file", true},
    {Situation::kLinkTo0777File, "another user's link to a 0777 file", true},
    {Situation::kOthersFile, "another user's 0777 file", true},
    {Situation::kWriteFailsMidway, "a write failing midway", false},
    {Situation::kWritesAfterAFailure, "writes after a failed write", false},
    {Situation::kLongestName, "a 255-byte name", false},
    {Situation::kEarlierPartial, "an earlier partial file", false},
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
        Lift();
        ::signal(SIGXFSZ, m_PreviousHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool IsSet() const { return m_Set; }
    void Lift() { ::setrlimit(RLIMIT_FSIZE, &m_Previous); }

private:
    rlimit m_Previous{};
    sighandler_t m_PreviousHandler = SIG_DFL;
    bool m_Set = false;
};

// What the file holds after a write that succeeded: a receive that appends or resumes keeps the
// bytes the name led to before it (up to its offset; a gap reads as zeros).
std::string ExpectedContent(const Writer& writer, const std::string& before, const std::string& data) {
    if (writer.position < 0)
        return before + data;
    if (writer.position > 0) {
        std::string kept = before.substr(0, static_cast<size_t>(writer.position));
        kept.resize(static_cast<size_t>(writer.position), '\0');
        return kept + data;
    }
    return data;
}

// Run as root, the rows with another user's files and links come in too; as an ordinary user the
// mode rules (never a mode through a link, a copy never wider than its source, never set-ID) and
// the failures are guarded all the same.
TEST(FileReplacementTable, NoWriterTakesAModeThroughALinkOrReplacesAFileWithACutOne) {
    const bool root = ::geteuid() == 0;
    struct UmaskScope {
        mode_t previous = ::umask(022);
        ~UmaskScope() { ::umask(previous); }
    } umaskScope;
    const mode_t newFileMode = platform::NewFileMode();
    const std::string data = NewData();
    for (const SituationRow& row : kSituations) {
        if (row.needsRoot && !root)
            continue;
        const Situation situation = row.situation;
        for (const Writer& writer : kWriters) {
            SCOPED_TRACE(std::string(writer.what) + ", " + row.what);
            test_support::ScopedTempDir base("/tmp");
            const std::string folder = base.Join("shop");
            const std::string shared = base.Join("shared");  // the other user's folder
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
            const std::string name = situation == Situation::kLongestName ? std::string(NAME_MAX, 'P') : "O1000.NC";
            const std::string path = folder + "/" + name;
            const std::string source = shared + "/SOURCE.NC";
            test_support::WriteFile(source, data);
            const bool linkAtName = situation == Situation::kOthersLinkAtName ||
                                    situation == Situation::kLinkTo0777File ||
                                    situation == Situation::kOwnLinkTo0777File;
            const bool hasOld = !linkAtName && situation != Situation::kLongestName;
            if (hasOld)
                writer.writeOld(path);
            const std::string oldBytes = hasOld ? test_support::ReadFile(path) : std::string();
            std::set<std::string> expectedLeft = FolderListing(folder);
            const std::string planted = folder + "/created-by-a-link";
            const std::string world = folder + "/linked.NC";
            const std::string earlier = writer.keptSuffix != nullptr ? path + writer.keptSuffix : path + ".partial";
            const bool readsOldBytes = writer.kind == WriterKind::kReceive && writer.position != 0;
            bool refused = false;         // the writer must not write at all
            bool fails = false;           // the write fails: the old file stays
            bool throughOwnLink = false;  // the file the user's own link leads to is written
            switch (situation) {
            case Situation::kSetIdFiles:
                ASSERT_EQ(::chmod(path.c_str(), 04755), 0);
                if (root) {
                    ASSERT_EQ(::chown(source.c_str(), kOtherUser, kOtherUser), 0);
                }
                ASSERT_EQ(::chmod(source.c_str(), 04755), 0);
                break;
            case Situation::kPrivateSource:
                ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
                ASSERT_EQ(::chmod(source.c_str(), 0600), 0);
                break;
            case Situation::kOwnLinkTo0777File:
                writer.writeOld(world);
                ASSERT_EQ(::chmod(world.c_str(), 0777), 0);
                ASSERT_EQ(::symlink(world.c_str(), path.c_str()), 0);
                expectedLeft = FolderListing(folder);
                // A document or a setting is saved in the file the user's own link leads to.
                throughOwnLink = writer.kind == WriterKind::kSave || writer.kind == WriterKind::kSettings;
                break;
            case Situation::kOthersLinkAtName:
            case Situation::kLinkTo0777File: {
                const bool toWorld = situation == Situation::kLinkTo0777File;
                test_support::WriteFile(world, "the user's own file\n");
                ASSERT_EQ(::chmod(world.c_str(), toWorld ? 0777 : 0600), 0);
                ASSERT_EQ(::symlink(world.c_str(), path.c_str()), 0);
                ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0);
                expectedLeft = FolderListing(folder);
                // A document or a setting is never written through another user's link, nor are
                // the old bytes read through it.
                refused = writer.kind == WriterKind::kSave || writer.kind == WriterKind::kSettings || readsOldBytes;
                break;
            }
            case Situation::kOthersLinkAtLock:
                ::unlink((path + ".lock").c_str());
                ASSERT_EQ(::symlink(planted.c_str(), (path + ".lock").c_str()), 0);
                ASSERT_EQ(::lchown((path + ".lock").c_str(), kOtherUser, kOtherUser), 0);
                expectedLeft = FolderListing(folder);
                refused = writer.kind == WriterKind::kSettings;
                break;
            case Situation::kOthersFile:
                ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
                ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
                ASSERT_EQ(::chmod(source.c_str(), 0755), 0);
                break;
            case Situation::kWriteFailsMidway:
            case Situation::kWritesAfterAFailure: fails = true; break;
            case Situation::kLongestName: break;
            case Situation::kEarlierPartial:
                test_support::WriteFile(earlier, "data of an earlier failure\n");
                expectedLeft = FolderListing(folder);
                fails = true;
                break;
            }
            // The old file's permission bits when it is the user's own; of another user's file
            // only what a new file would get; else a new file's (the settings' own 0600). A copy
            // is narrowed by its source's bits. Never a set-ID bit, never a mode through a link.
            const mode_t freshMode = writer.kind == WriterKind::kSettings ? 0600 : newFileMode;
            mode_t expectedMode = freshMode;
            if (hasOld)
                expectedMode = situation == Situation::kOthersFile ? freshMode & LinkInfo(path).st_mode & 0777
                                                                   : LinkInfo(path).st_mode & 0777;
            if (writer.kind == WriterKind::kCopy)
                expectedMode &= LinkInfo(source).st_mode & 0777;
            // Another user's file saved by root goes back to her.
            const uid_t expectedOwner = situation == Situation::kOthersFile && (writer.kind == WriterKind::kSave ||
                                                                                writer.kind == WriterKind::kSettings)
                                            ? kOtherUser
                                            : ::geteuid();
            // What a receive that appends or resumes finds under the name (through the user's own link).
            const std::string before = refused ? std::string() : test_support::ReadFile(path);
            const std::string expected =
                writer.kind == WriterKind::kCopy ? data : ExpectedContent(writer, before, data);
            const std::string earlierBytes = test_support::ReadFile(earlier);
            const std::string worldBytes = test_support::ReadFile(world);

            WriteOutcome outcome;
            {
                std::unique_ptr<ScopedFileSizeLimit> limit;
                if (fails) {
                    limit = std::make_unique<ScopedFileSizeLimit>(kFileSizeLimit);
                    ASSERT_TRUE(limit->IsSet());
                }
                WriteRequest request{path, source, [&] {
                                         if (situation == Situation::kWritesAfterAFailure && limit)
                                             limit->Lift();
                                     }};
                outcome = writer.write(request);
            }

            EXPECT_FALSE(std::filesystem::exists(planted)) << "nothing is created through another user's link";
            if (linkAtName && !throughOwnLink) {
                // The file the link leads to is neither written nor given another mode, nor does
                // its mode reach the new file.
                EXPECT_EQ(test_support::ReadFile(world), worldBytes);
                EXPECT_EQ(LinkInfo(world).st_mode & 07777, situation == Situation::kOthersLinkAtName ? 0600u : 0777u);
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
                    // What could be written is kept under a name that replaces nothing, with its
                    // real size, and nothing written after the first failed write.
                    const std::string expectedKept =
                        name + writer.keptSuffix + (situation == Situation::kEarlierPartial ? "1" : "");
                    EXPECT_EQ(outcome.keptName, expectedKept);
                    const std::string kept = folder + "/" + outcome.keptName;
                    EXPECT_TRUE(S_ISREG(LinkInfo(kept).st_mode));
                    EXPECT_EQ(outcome.keptSize, static_cast<uint64_t>(LinkInfo(kept).st_size));
                    EXPECT_LE(outcome.keptSize, kFileSizeLimit);
                    EXPECT_EQ(test_support::ReadFile(kept), expected.substr(0, outcome.keptSize));
                    EXPECT_EQ(LinkInfo(kept).st_mode & 07777, 0600u);
                    EXPECT_NE(outcome.told.find("(" + std::to_string(outcome.keptSize) + " bytes)"), std::string::npos)
                        << outcome.told;
                    expectedLeft.insert(expectedKept);
                }
                if (situation == Situation::kEarlierPartial) {
                    EXPECT_EQ(test_support::ReadFile(earlier), earlierBytes) << "an earlier partial file stays";
                }
            } else if (throughOwnLink) {
                EXPECT_TRUE(outcome.ok) << outcome.told;
                EXPECT_TRUE(S_ISLNK(LinkInfo(path).st_mode)) << "the user's own link stays";
                EXPECT_EQ(LinkInfo(world).st_mode & 07777, 0777u) << "the user's own file keeps its mode";
                EXPECT_NE(test_support::ReadFile(world).find(data), std::string::npos);
            } else {
                EXPECT_TRUE(outcome.ok) << outcome.told;
                const struct stat info = LinkInfo(path);
                EXPECT_TRUE(S_ISREG(info.st_mode));
                EXPECT_EQ(info.st_uid, expectedOwner);
                EXPECT_EQ(info.st_mode & 07777, expectedMode) << "never set-ID, never a mode through a link";
                if (writer.kind != WriterKind::kSettings) {
                    EXPECT_EQ(test_support::ReadFile(path), expected);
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
