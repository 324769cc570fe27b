// Archive files: loading a whole file, plain and atomic writes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/archive.h"
#include "platform/file_replacement.h"
#include "platform/leftover_files.h"
#include "platform/safe_file.h"

namespace platform {

namespace {

// Larger files are not archives of ours; refusing them keeps a stray path from exhausting memory.
constexpr size_t kMaxArchiveFileSize = size_t{1} << 30;

[[noreturn]] void ThrowFileError(const std::string& what, const std::string& path, int error) {
    throw ArchiveException(ArchiveException::Cause::kFileError,
                           what + " \"" + path + "\": " + std::generic_category().message(error), error);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_Fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    int Get() const { return m_Fd; }
    // Closes now so that a failing close (a delayed write error) can be reported.
    int Close() {
        const int rc = ::close(m_Fd);
        m_Fd = -1;
        return rc;
    }

private:
    int m_Fd;
};

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    // Only regular files, opened without waiting: a FIFO or device could block or never end.
    FileDescriptor fd(OpenNamedFileForReading(path.c_str()));
    if (fd.Get() < 0)
        ThrowFileError(errno == EISDIR || errno == EINVAL ? "cannot read" : "cannot open", path, errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        ThrowFileError("cannot read", path, errno);
    if (static_cast<uint64_t>(st.st_size) > kMaxArchiveFileSize)
        ThrowFileError("cannot read", path, EFBIG);

    // One read, retried when a signal interrupts it; 0 at the end of the file.
    const auto readSome = [&](uint8_t* into, size_t size) -> size_t {
        for (;;) {
            const ssize_t n = ::read(fd.Get(), into, size);
            if (n >= 0)
                return static_cast<size_t>(n);
            if (errno != EINTR)
                ThrowFileError("cannot read", path, errno);
        }
    };
    std::vector<uint8_t> data(static_cast<size_t>(st.st_size));
    size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            // The end is seen by a read into a small buffer of its own, so a file that did not
            // grow since fstat (the usual case) costs no copy of what was read.
            uint8_t probe[4096];
            const size_t n = readSome(probe, sizeof probe);
            if (n == 0)
                break;
            if (data.size() >= kMaxArchiveFileSize)
                ThrowFileError("cannot read", path, EFBIG);
            // Grown since fstat: the vector grows as vectors do, the next reads fill it.
            data.insert(data.end(), probe, probe + n);
            got = data.size();
            data.resize(std::max(data.size(), std::min(2 * data.size(), kMaxArchiveFileSize)));
            continue;
        }
        const size_t n = readSome(data.data() + got, data.size() - got);
        if (n == 0)
            break;
        got += n;
    }
    data.resize(got);
    return data;
}

void Archive::WriteToFile(const std::string& path) const { WriteFileAtomically(path, m_Buffer); }

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> data, bool holdsSecret, uint32_t maxMode) {
    // Through a symbolic link of the user's own (a shared copy) the target is replaced, and the link
    // stays; another user's link, here or in a folder on the way, is not followed. Every step
    // below goes through the target's folder as it was reached now.
    WriteTarget resolved;
    if (const int error = ResolveWriteTarget(path, resolved); error != 0)
        ThrowFileError("cannot save", path, error);
    if (!resolved.refusedLink.empty())
        throw ArchiveException(ArchiveException::Cause::kFileError,
                               "cannot save \"" + path + "\": " + RefusedLinkText(resolved.refusedLink), EACCES);
    const FolderHandle& folder = resolved.folder;
    ReplacementOptions options;
    options.temporaryPrefix = TemporaryFilePrefix(resolved.name, true);
    options.keepOwner = true;
    options.maxMode = static_cast<mode_t>(maxMode) & (holdsSecret ? S_IRWXU : 0777);
    // Every message names the document: the temporary file is ours, not the user's.
    FileReplacement file;
    if (const int error = file.Begin(folder, resolved.name, options); error != 0) {
        if (error == EACCES || error == EPERM || error == EROFS)
            ThrowFileError("cannot save (its folder \"" + folder.Path() + "\" is not writable)", path, error);
        ThrowFileError("cannot save", path, error);
    }
    if (!file.Write(data.data(), data.size()))
        ThrowFileError("cannot write", path, file.WriteError());
    if (const int error = file.Commit(); error != 0)
        ThrowFileError(file.WriteError() != 0 ? "cannot write" : "cannot replace", path, error);
}

}  // namespace platform
