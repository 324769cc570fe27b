#include "shopfloor/received_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

CSerialReceivedFile::~CSerialReceivedFile() { Abandon(); }

bool CSerialReceivedFile::Create(const std::string& targetPath) {
    Abandon();
    const size_t slash = targetPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : targetPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    if (name.empty()) {
        errno = EISDIR;
        return false;
    }
    std::string pattern = (slash == std::string::npos ? std::string() : folder) + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    fd_ = fd;
    target_ = targetPath;
    temp_ = pattern;
    written_ = 0;
    return true;
}

bool CSerialReceivedFile::Write(const void* data, size_t count) {
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd_, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= static_cast<size_t>(n);
        written_ += static_cast<size_t>(n);
    }
    return true;
}

void CSerialReceivedFile::CloseDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool CSerialReceivedFile::Commit() {
    if (fd_ < 0)
        return false;
    const bool synced = ::fsync(fd_) == 0;
    CloseDescriptor();
    const bool renamed = synced && ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!renamed) {
        const int error = errno;
        ::rename(temp_.c_str(), PartialPath(target_).c_str());
        errno = error;
    }
    temp_.clear();
    return renamed;
}

void CSerialReceivedFile::Abandon() {
    if (fd_ < 0)
        return;
    CloseDescriptor();
    if (written_ > 0)
        ::rename(temp_.c_str(), PartialPath(target_).c_str());
    else
        ::unlink(temp_.c_str());
    temp_.clear();
}
