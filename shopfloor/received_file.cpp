#include "shopfloor/received_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/safe_file.h"

CSerialReceivedFile::~CSerialReceivedFile() { Abandon(); }

bool CSerialReceivedFile::Create(const std::string& targetPath) {
    Abandon();
    std::string folderPath;
    std::string name;
    platform::SplitFolderAndName(targetPath, folderPath, name);
    if (name.empty()) {
        errno = EISDIR;
        return false;
    }
    platform::FolderHandle folder;
    if (const int error = folder.Open(folderPath); error != 0) {
        errno = error;
        return false;
    }
    std::string temp;
    const int fd = platform::CreateTemporaryFileIn(folder, "." + name + ".", temp);
    if (fd < 0)
        return false;
    m_Fd = fd;
    m_Target = targetPath;
    m_Folder = std::move(folder);
    m_Name = std::move(name);
    m_Temp = std::move(temp);
    m_TempPath = m_Folder.Path() + "/" + m_Temp;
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
    const int folder = m_Folder.Fd();
    struct stat old {};
    const mode_t fresh = platform::NewFileMode();
    const mode_t mode =
        ::fstatat(folder, m_Name.c_str(), &old, 0) == 0 ? platform::ReplacementMode(old, fresh, 0777) : fresh;
    const bool synced = ::fsync(m_Fd) == 0;
    // The partial file keeps the temporary file's 0600: the mode is set only for the rename.
    const bool renamed =
        synced && ::fchmod(m_Fd, mode) == 0 && ::renameat(folder, m_Temp.c_str(), folder, m_Name.c_str()) == 0;
    if (!renamed) {
        const int error = errno;
        ::fchmod(m_Fd, 0600);
        ::renameat(folder, m_Temp.c_str(), folder, (m_Name + ".partial").c_str());
        errno = error;
    }
    CloseDescriptor();
    m_Temp.clear();
    m_TempPath.clear();
    m_Folder.Close();
    return renamed;
}

void CSerialReceivedFile::Abandon() {
    if (m_Fd < 0)
        return;
    CloseDescriptor();
    const int folder = m_Folder.Fd();
    if (m_Written > 0)
        ::renameat(folder, m_Temp.c_str(), folder, (m_Name + ".partial").c_str());
    else
        ::unlinkat(folder, m_Temp.c_str(), 0);
    m_Temp.clear();
    m_TempPath.clear();
    m_Folder.Close();
}
