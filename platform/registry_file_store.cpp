// The registry file backend: one text file per root, shared by every process of the user.
//
// Readers take no file lock: writers replace the file by renaming a finished temporary file over
// it, so a reader always sees one whole version. A reader re-reads the file when its identity
// (device, inode, size, change times) differs from the version it parsed last.
// Writers serialise on an flock of "<file>.lock" (waiting a bounded time) and bring their copy up
// to date under that lock before changing it, so concurrent writers in several processes lose
// nothing. A file that cannot be read is never written: that would replace it with what little
// was read. A symbolic link is written through to its target, keeping the target's mode and owner.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_replacement.h"
#include "platform/leftover_files.h"
#include "platform/registry_file_format.h"
#include "platform/registry_tree_store.h"
#include "platform/result_codes.h"
#include "platform/runtime_dir.h"
#include "platform/safe_file.h"
#include "platform/trace_hook.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& other) const {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

FileStamp StampOf(const struct stat& info) {
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    stamp.changed = info.st_ctim;
    return stamp;
}

std::string FolderOf(const std::string& path) {
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos)
        return ".";
    if (cut == 0)
        return "/";
    return path.substr(0, cut);
}

// "(error <code>: <the system's words>)": the number alone does not tell a full disk from a file
// grown to the user's size limit.
std::string ErrorInWords(uint32_t code, int error) {
    return "(error " + std::to_string(code) + ": " + std::generic_category().message(error) + ")";
}

bool WritableByMe(const std::string& path) { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

// The modification time a new version gets: now, to the nanosecond, but always later than the
// version it replaces. The file system's own times are coarse (a few ms), and a new version may
// reuse the freed inode of an old one with the same size, so readers rely on this to notice it.
timespec NextModificationTime(const timespec* previous) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (previous != nullptr &&
        (now.tv_sec < previous->tv_sec || (now.tv_sec == previous->tv_sec && now.tv_nsec <= previous->tv_nsec))) {
        now = *previous;
        if (++now.tv_nsec >= 1000000000) {
            now.tv_nsec = 0;
            ++now.tv_sec;
        }
    }
    return now;
}

class RegistryFile {
public:
    RegistryFile(std::string path, RegistryRoot root, std::chrono::milliseconds lockWait)
        : m_Path(std::move(path)), m_LockPath(m_Path + ".lock"), m_Root(root), m_LockWait(lockWait) {}

    bool IsWritable() const {
        struct stat info {};
        if (stat(m_Path.c_str(), &info) == 0)
            return WritableByMe(m_Path);
        const std::string folder = FolderOf(m_Path);
        if (stat(folder.c_str(), &info) == 0)
            return S_ISDIR(info.st_mode) && WritableByMe(folder);
        // A missing per-user folder is created on the first write; the machine-wide one never is.
        return m_Root == RegistryRoot::CurrentUser;
    }

    // Damage found while reading is reported after the store's lock is released, so a trace hook
    // that reads the registry itself cannot deadlock.
    uint32_t Read(const std::function<uint32_t(const RegistryTree&)>& reader) {
        std::vector<std::string> reports;
        uint32_t result;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            Refresh(reports);
            result = reader(m_State.tree);
        }
        ReportAll(reports);
        return result;
    }

    uint32_t Modify(const std::function<uint32_t(RegistryTree&, bool&)>& modifier) {
        std::vector<std::string> reports;
        std::string refusedForSize;
        uint32_t result;
        {
            // Writers of this process take turns; readers never wait for them.
            std::lock_guard<std::mutex> writers(m_WriteMutex);
            result = ModifyLocked(modifier, reports, refusedForSize);
        }
        ReportAll(reports);
        if (!refusedForSize.empty()) {
            ReportTrace(refusedForSize);
            if (!m_OverflowShown.exchange(true))
                ReportRegistryProblem(refusedForSize);
        }
        return result;
    }

    std::string RefusedLargeFile() {
        std::vector<std::string> reports;
        bool tooLarge;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            Refresh(reports);
            tooLarge = m_State.tooLarge;
        }
        ReportAll(reports);
        return tooLarge ? m_Path : std::string();
    }

private:
    struct State {
        RegistryTree tree;
        // Shared, so a writer works from the lines read without a copy of them.
        std::shared_ptr<const RegistryTextLayout> layout = std::make_shared<const RegistryTextLayout>();
        FileStamp stamp;
        bool loaded = false;
        uint32_t readError = kErrorSuccess;  // why the file could not be read; writes are refused then
        bool tooLarge = false;               // refused for its size
    };

    void ReportAll(const std::vector<std::string>& reports) {
        for (const std::string& report : reports)
            ReportTrace(report);
        if (!reports.empty() && !m_ProblemShown.exchange(true))
            ReportRegistryProblem(reports.front());
    }

    // Waits for the writers' file lock up to the time-out, polling: a blocking flock could not be
    // given up when the holder hangs.
    uint32_t LockFile(int fd, std::vector<std::string>& reports) {
        const auto deadline = std::chrono::steady_clock::now() + m_LockWait;
        auto pause = std::chrono::microseconds(200);
        for (bool first = true;; first = false) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0)
                return kErrorSuccess;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return ResultCodeFromErrno(errno);
            // Said at once (no store lock is held here), so a hang shows in the trace while it lasts.
            if (first)
                ReportTrace("Registry file " + m_Path + " is being written by another process; waiting");
            if (std::chrono::steady_clock::now() >= deadline) {
                reports.push_back("Registry file " + m_Path + " stayed locked by another process for " +
                                  std::to_string(m_LockWait.count()) + " ms; the change was not written");
                return kErrorLockViolation;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(20000));
        }
    }

    uint32_t ModifyLocked(const std::function<uint32_t(RegistryTree&, bool&)>& modifier,
                          std::vector<std::string>& reports, std::string& refusedForSize) {
        if (!IsWritable())
            return kErrorAccessDenied;
        if (m_Root == RegistryRoot::CurrentUser) {
            if (const uint32_t made = CreateFolders(FolderOf(m_Path), 0700); made != kErrorSuccess)
                return made;
        }
        // Every step below goes through the target's folder as it is reached now.
        WriteTarget resolved;
        if (const int error = ResolveWriteTarget(m_Path, resolved); error != 0) {
            const uint32_t code = ResultCodeFromErrno(error, ErrnoContext::Path);
            reports.push_back("Registry file " + m_Path + " leads nowhere " + ErrorInWords(code, error) +
                              "; the change was not written");
            return code;
        }
        if (!resolved.refusedLink.empty()) {
            reports.push_back("Registry file " + m_Path + ": " + RefusedLinkText(resolved.refusedLink) +
                              "; the change was not written");
            return kErrorAccessDenied;
        }
        const int folder = resolved.folder.Fd();
        const std::string& target = resolved.name;

        // The lock file lies beside the file as named, opened in that folder without following a
        // link at its name or blocking on a FIFO there: another user's link in a shared settings
        // folder would otherwise create a file of her choosing.
        FolderHandle lockFolder;
        std::string lockFolderPath;
        std::string lockName;
        SplitFolderAndName(m_LockPath, lockFolderPath, lockName);
        if (lockName.size() > NAME_MAX)  // a settings file's name as long as names go
            lockName = lockName.substr(0, NAME_MAX - 5) + ".lock";
        if (const int error = lockFolder.Open(lockFolderPath); error != 0) {
            if (!lockFolder.RefusedLink().empty())
                reports.push_back("Registry file " + m_Path + ": " + RefusedLinkText(lockFolder.RefusedLink()) +
                                  "; the change was not written");
            return ResultCodeFromErrno(error, ErrnoContext::Path);
        }
        platform::UniqueFd lockFile(openat(lockFolder.Fd(), lockName.c_str(),
                                           O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
        if (lockFile.Get() < 0) {
            const int error = errno;
            if (error == ELOOP)
                reports.push_back("Registry file " + m_Path + ": its lock file " + m_LockPath +
                                  " is a symbolic link; the change was not written");
            return ResultCodeFromErrno(error, ErrnoContext::Path);
        }
        struct stat lockInfo {};
        if (fstat(lockFile.Get(), &lockInfo) != 0 || !S_ISREG(lockInfo.st_mode)) {
            reports.push_back("Registry file " + m_Path + ": its lock file " + m_LockPath +
                              " is not a regular file; the change was not written");
            return kErrorAccessDenied;
        }
        if (const uint32_t locked = LockFile(lockFile.Get(), reports); locked != kErrorSuccess)
            return locked;
        // Closing the lock file (FdCloser) releases the lock, after the rename.
        if (!m_LeftoversRemoved) {
            m_LeftoversRemoved = true;
            RemoveLeftoverTemporariesIn(folder, TemporaryFilePrefix(target, false));
        }

        RegistryTree changedTree;
        std::shared_ptr<const RegistryTextLayout> previousLayout;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            Refresh(reports);
            if (m_State.readError != kErrorSuccess) {
                reports.push_back("Registry file " + m_Path + " could not be read (error " +
                                  std::to_string(m_State.readError) + "); the change was not written");
                return m_State.readError;
            }
            changedTree = m_State.tree;
            previousLayout = m_State.layout;
        }
        bool changed = false;
        const uint32_t result = modifier(changedTree, changed);
        if (result != kErrorSuccess || !changed)
            return result;

        RegistryTextLayout layout = UpdateRegistryLayout(*previousLayout, changedTree, m_Root);
        const std::string text = layout.Text();
        // What the reader would refuse is never written: every setting would be lost at the next start.
        if (text.size() > kRegistryMaxFileSize) {
            const std::string why = "Registry file " + m_Path + " would grow larger than " +
                                    std::to_string(kRegistryMaxFileSize >> 20) +
                                    " MiB; the change was not written and the file is kept as it was";
            refusedForSize = why;
            return kErrorFileTooLarge;
        }
        const mode_t fresh = m_Root == RegistryRoot::CurrentUser ? 0600 : 0644;
        struct stat existing {};
        const bool hadFile = fstatat(folder, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        const timespec stampTime = NextModificationTime(hadFile ? &existing.st_mtim : nullptr);

        ReplacementOptions options;
        options.temporaryPrefix = TemporaryFilePrefix(target, false);
        options.newFileMode = fresh;
        options.keepOwner = true;
        options.sweepLeftovers = false;  // done once above
        FileReplacement file;
        if (const int error = file.Begin(resolved.folder, target, options); error != 0)
            return ResultCodeFromErrno(error, ErrnoContext::Path);
        file.Write(text.data(), text.size());
        const timespec times[2] = {stampTime, stampTime};
        if (file.WriteError() == 0 && futimens(file.Fd(), times) != 0)
            file.SetWriteError(errno);
        if (const int error = file.Commit(); error != 0) {
            const uint32_t code = ResultCodeFromErrno(error);
            reports.push_back("Registry file " + m_Path + " could not be written " + ErrorInWords(code, error) +
                              "; the change was not written");
            return code;  // the old file stays; the temporary file goes with `file`
        }

        // rename keeps the inode, size and times of the file we wrote, but changes its ctime.
        struct stat renamed {};
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_State.tree = std::move(changedTree);
        m_State.layout = std::make_shared<const RegistryTextLayout>(std::move(layout));
        m_State.stamp = stat(m_Path.c_str(), &renamed) == 0 ? StampOf(renamed) : FileStamp{};
        m_State.loaded = true;
        m_State.readError = kErrorSuccess;
        return kErrorSuccess;
    }

    // Brings the state up to the file's current version, collecting what it finds damaged in
    // reports. A file that cannot be read leaves the values reading as missing and refuses writes.
    // Caller holds mutex_.
    void Refresh(std::vector<std::string>& reports) {
        struct stat info {};
        if (stat(m_Path.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                if (m_State.stamp.exists || !m_State.loaded || m_State.readError != kErrorSuccess)
                    m_State = State{};
                m_State.loaded = true;
                return;
            }
            ReadFailed(errno, reports);
            return;
        }
        if (m_State.loaded && m_State.readError == kErrorSuccess && StampOf(info) == m_State.stamp)
            return;
        if (m_State.tooLarge && StampOf(info) == m_State.stamp)
            return;  // still the version refused: not opened again at every read

        // Read where a write would land: through links of the user's own, never through another
        // user's, and never waiting on a FIFO at the name.
        WriteTarget source;
        if (const int error = ResolveWriteTarget(m_Path, source); error != 0) {
            ReadFailed(error, reports);
            return;
        }
        if (!source.refusedLink.empty()) {
            ReadFailed(EACCES, reports, RefusedLinkText(source.refusedLink));
            return;
        }
        platform::UniqueFd fd(OpenNamedFileForReadingIn(source.folder.Fd(), source.name.c_str(), O_NOFOLLOW));
        if (fd.Get() < 0 || fstat(fd.Get(), &info) != 0) {
            ReadFailed(errno, reports);
            return;
        }
        if (static_cast<uint64_t>(info.st_size) > kRegistryMaxFileSize) {
            RefuseLargeFile(reports, info);
            return;
        }
        std::string text;
        text.reserve(static_cast<size_t>(info.st_size));
        if (const int error = ReadOpenFileUpTo(fd.Get(), kRegistryMaxFileSize, text); error == EFBIG) {
            RefuseLargeFile(reports, info);  // grew past the limit while it was read
            return;
        } else if (error != 0) {
            ReadFailed(error, reports);
            return;
        }
        ParsedRegistryText parsed =
            ParseRegistryFile(text, m_Root, [this, &reports](size_t line, const std::string& reason) {
                reports.push_back("Registry file " + m_Path + " line " + std::to_string(line) + ": " + reason +
                                  "; the line reads as missing and is kept as it is");
            });
        m_State.tree = std::move(parsed.tree);
        m_State.layout = std::make_shared<const RegistryTextLayout>(std::move(parsed.layout));
        m_State.stamp = StampOf(info);
        m_State.loaded = true;
        m_State.readError = kErrorSuccess;
        m_State.tooLarge = false;
    }

    void RefuseLargeFile(std::vector<std::string>& reports, const struct stat& info) {
        ReadFailed(EFBIG, reports, "larger than " + std::to_string(kRegistryMaxFileSize >> 20) + " MiB");
        m_State.tooLarge = true;
        m_State.stamp = StampOf(info);
    }

    void ReadFailed(int error, std::vector<std::string>& reports, const std::string& why = {}) {
        const uint32_t code = ResultCodeFromErrno(error);
        if (m_State.readError != code) {
            reports.push_back("Registry file " + m_Path +
                              (why.empty() ? " cannot be read (error " + std::to_string(code) + ")" : ": " + why) +
                              "; its values read as missing and it is not written");
        }
        m_State = State{};
        m_State.readError = code;  // loaded stays false: try again next time
    }

    const std::string m_Path;
    const std::string m_LockPath;
    const RegistryRoot m_Root;
    const std::chrono::milliseconds m_LockWait;
    std::mutex m_WriteMutex;  // held by a writer for its whole change, never by readers
    std::mutex m_Mutex;       // guards state_, held only briefly
    State m_State;
    bool m_LeftoversRemoved = false;  // guarded by writeMutex_
    std::atomic<bool> m_ProblemShown{false};
    std::atomic<bool> m_OverflowShown{false};  // a change refused for the size, shown once
};

class FileRegistryStore final : public TreeRegistryStore {
public:
    explicit FileRegistryStore(const RegistryFilePaths& paths)
        : m_CurrentUser(paths.currentUserFile, RegistryRoot::CurrentUser, paths.lockWait),
          m_LocalMachine(paths.localMachineFile, RegistryRoot::LocalMachine, paths.lockWait) {}

    bool IsWritable(RegistryRoot root) override { return File(root).IsWritable(); }
    std::string RefusedLargeFile(RegistryRoot root) override { return File(root).RefusedLargeFile(); }

protected:
    uint32_t Read(RegistryRoot root, const Reader& reader) override { return File(root).Read(reader); }
    uint32_t Modify(RegistryRoot root, const Modifier& modifier) override { return File(root).Modify(modifier); }

private:
    RegistryFile& File(RegistryRoot root) { return root == RegistryRoot::CurrentUser ? m_CurrentUser : m_LocalMachine; }

    RegistryFile m_CurrentUser;
    RegistryFile m_LocalMachine;
};

}  // namespace

std::shared_ptr<RegistryStore> MakeFileRegistryStore(const RegistryFilePaths& paths) {
    return std::make_shared<FileRegistryStore>(paths);
}

}  // namespace platform
