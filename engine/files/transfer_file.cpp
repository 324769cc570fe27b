#include "engine/files/transfer_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/result_codes.h"

namespace {

std::string NativePath(std::string path) {
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

}  // namespace

uint32_t OpenTransferFile(const std::string& path, TransferFileMode mode, int& fd) {
    fd = -1;
    // Never blocks: a pipe or a device among the names would hold the open until a peer appears.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    short lockType = F_WRLCK;
    switch (mode) {
    case TransferFileMode::ReadShared:
        flags |= O_RDONLY;
        lockType = F_RDLCK;
        break;
    case TransferFileMode::WriteExclusive: flags |= O_WRONLY | O_CREAT; break;
    case TransferFileMode::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    }
    const int opened = ::open(NativePath(path).c_str(), flags, 0666);
    if (opened < 0) {
        // A pipe without a reader refuses a non-blocking writer: it is no file to transfer.
        if (errno == ENXIO)
            return platform::kErrorAccessDenied;
        return platform::ResultCodeFromErrno(errno, platform::ErrnoContext::File);
    }
    struct stat info {};
    if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(opened);
        return platform::kErrorAccessDenied;  // only regular files are transferred
    }
    // Regular files never block; later reads and writes of the descriptor stay plain.
    ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);

    struct flock lock {};
    lock.l_type = lockType;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long it grows
    if (::fcntl(opened, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        ::close(opened);
        // A file this call just created must not stay behind as an empty leftover.
        if (mode == TransferFileMode::CreateNew)
            ::unlink(NativePath(path).c_str());
        if (error == EAGAIN || error == EACCES)
            return platform::kErrorSharingViolation;
        return platform::ResultCodeFromErrno(error, platform::ErrnoContext::File);
    }
    fd = opened;
    return platform::kErrorSuccess;
}

void CloseTransferFile(int fd) {
    if (fd >= 0)
        ::close(fd);
}

uint32_t TransferFile::Open(const std::string& path, TransferFileMode mode) {
    CloseTransferFile(fd_);
    return OpenTransferFile(path, mode, fd_);
}
