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
    m_Fd = fd;
    m_Target = targetPath;
    m_Temp = pattern;
    m_Written = 0;
    return true;
}

bool CSerialReceivedFile::Write(const void* data, size_t count) {
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(m_Fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= static_cast<size_t>(n);
        m_Written += static_cast<size_t>(n);
    }
    return true;
}

void CSerialReceivedFile::CloseDescriptor() {
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
}

bool CSerialReceivedFile::Commit() {
    if (m_Fd < 0)
        return false;
    const bool synced = ::fsync(m_Fd) == 0;
    CloseDescriptor();
    const bool renamed = synced && ::rename(m_Temp.c_str(), m_Target.c_str()) == 0;
    if (!renamed) {
        const int error = errno;
        ::rename(m_Temp.c_str(), PartialPath(m_Target).c_str());
        errno = error;
    }
    m_Temp.clear();
    return renamed;
}

void CSerialReceivedFile::Abandon() {
    if (m_Fd < 0)
        return;
    CloseDescriptor();
    if (m_Written > 0)
        ::rename(m_Temp.c_str(), PartialPath(m_Target).c_str());
    else
        ::unlink(m_Temp.c_str());
    m_Temp.clear();
}
