// The settings object's zip reader and its two temporary folders: "Temporary Directory for
// Zorvanta UnZip Files/" and its "Copy/" subfolder, in this user's private runtime folder, so no
// other user can plant files or links there, nor take their names first. Deleting their files
// never follows a link.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "platform/file_replacement.h"
#include "platform/leftover_files.h"
#include "platform/result_codes.h"
#include "platform/runtime_dir.h"

namespace {

std::string Format(const char* format, const std::string& text, int code, const std::string& detail = {}) {
    char buffer[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (detail.empty()) {
        std::snprintf(buffer, sizeof buffer, format, text.c_str(), code);
    } else {
        std::snprintf(buffer, sizeof buffer, format, text.c_str(), code, detail.c_str());
    }
#pragma GCC diagnostic pop
    return buffer;
}

// Creates one folder level inside the private base; an existing folder is accepted (183), an
// existing link or file is left for the probe to refuse.
uint32_t CreateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0)
        return platform::kErrorSuccess;
    if (errno == EEXIST) {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return platform::kErrorAccessDenied;
        return platform::kErrorAlreadyExists;
    }
    return platform::ResultCodeFromErrno(errno, platform::ErrnoContext::Path);
}

bool IsRealDirectory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates, closes and deletes a uniquely named file ("NEW" + six characters) in the folder.
// 0 when that works; else the code, with the name that was tried.
uint32_t ProbeWritable(const std::string& folder, std::string& probeName) {
    std::string pattern = folder + "NEWXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    probeName = name.data();
    if (fd < 0)
        return platform::ResultCodeFromErrno(errno, platform::ErrnoContext::File);
    ::close(fd);
    ::unlink(name.data());
    return platform::kErrorSuccess;
}

// Deletes every non-hidden file below the open folder, never following links; folders stay.
void DeleteFilesBelow(int dirFd, uint32_t& lastError) {
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        lastError = platform::ResultCodeFromErrno(errno, platform::ErrnoContext::Path);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;  // hidden entries, "." and ".."
        names.emplace_back(entry->d_name);
    }
    const int fd = ::dirfd(dir);
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                lastError = platform::ResultCodeFromErrno(errno, platform::ErrnoContext::Path);
                continue;
            }
            DeleteFilesBelow(sub, lastError);
        } else if (::unlinkat(fd, name.c_str(), 0) != 0) {  // a link is removed itself
            lastError = platform::ResultCodeFromErrno(errno, platform::ErrnoContext::File);
        }
    }
    ::closedir(dir);
}

bool StartsWithLonger(const char* path, const std::string& folder) {
    if (folder.empty())
        return false;
    const size_t length = std::strlen(path);
    return length > folder.size() && std::strncmp(path, folder.c_str(), folder.size()) == 0;
}

bool HasParentComponent(const char* path) {
    for (const char* part = path; *part != '\0';) {
        const char* end = std::strchr(part, '/');
        const size_t length = end != nullptr ? static_cast<size_t>(end - part) : std::strlen(part);
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return true;
        if (end == nullptr)
            break;
        part = end + 1;
    }
    return false;
}

// Below the folder by name, without "..", and - where the file exists - by its resolved path too,
// so neither a climb nor a link inside the folder can name a file elsewhere.
bool IsBelowFolder(const char* path, const std::string& folder) {
    if (!StartsWithLonger(path, folder) || HasParentComponent(path))
        return false;
    char resolvedPath[PATH_MAX];
    char resolvedFolder[PATH_MAX];
    if (::realpath(path, resolvedPath) == nullptr)
        return true;  // not there (yet): its name decides
    if (::realpath(folder.c_str(), resolvedFolder) == nullptr)
        return false;
    return StartsWithLonger(resolvedPath, std::string(resolvedFolder) + "/");
}

}  // namespace

void CDNCGlobal::SetUnzipControlFactory(UnzipControlFactory factory) {
    std::lock_guard<std::recursive_mutex> guard(m_UnzipLock);
    m_UnzipFactory = std::move(factory);
}

bool CDNCGlobal::InitializeUnzip() {
    {
        std::lock_guard<std::mutex> folders(m_UnzipFoldersLock);
        m_UnzipFolder.clear();
        m_CopyFolder.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_UnzipLock);
        if (m_UnzipFactory) {
            m_UnzipControl = m_UnzipFactory();
            if (!m_UnzipControl)
                return false;
        }
    }
    SetUnzipDefaults();

    std::string base;
    uint32_t result = platform::RuntimeFolder(base);
    std::string folder = base + "/" + kUnzipFolderName + "/";
    if (result == platform::kErrorSuccess)
        result = CreateFolder(folder.substr(0, folder.size() - 1));
    if (result != platform::kErrorSuccess && result != platform::kErrorFileExists &&
        result != platform::kErrorAlreadyExists) {
        MessageBoxByText(Format("VEXA: Unable to create directory \"%s\" for temporary ZIP file storage [%d]",
                                DisplayName(folder), static_cast<int>(result)),
                         MB_OK);
        return false;
    }
    std::string probe;
    result = ProbeWritable(folder, probe);
    if (result != platform::kErrorSuccess) {
        MessageBoxByText(Format("VEXA: Unable to create file \"%s\" for temporary ZIP file storage [Error %d: %s]",
                                DisplayName(probe), static_cast<int>(result), FormatSystemError(result)),
                         MB_OK);
        return false;
    }
    // What a killed extraction or copy left in them (hidden, so deleting the files below spares it)
    // would stay until that very folder took an entry again.
    platform::RemoveLeftoverTemporariesBelow(folder, {kUnzipTemporaryPrefix, platform::kShortReplacementPrefix});
    {
        std::lock_guard<std::mutex> folders(m_UnzipFoldersLock);
        m_UnzipFolder = folder;
    }

    const std::string copy = folder + kUnzipCopyFolderName + "/";
    const std::string copyDir = copy.substr(0, copy.size() - 1);
    if (!IsRealDirectory(copyDir)) {
        result = CreateFolder(copyDir);
        if (result != platform::kErrorSuccess) {
            MessageBoxByText(Format("VEXA: Unable to create copy directory \"%s\" for temporary ZIP file storage "
                                    "[Error %d: %s]",
                                    DisplayName(copy), static_cast<int>(result), FormatSystemError(result)),
                             MB_OK);
            return false;
        }
    }
    result = ProbeWritable(copy, probe);
    if (result != platform::kErrorSuccess) {
        MessageBoxByText(Format("VEXA: Unable to create copy file %s for temporary ZIP file storage [Error %d: %s]",
                                DisplayName(probe), static_cast<int>(result), FormatSystemError(result)),
                         MB_OK);
        return false;
    }
    std::lock_guard<std::mutex> folders(m_UnzipFoldersLock);
    m_CopyFolder = copy;
    return true;
}

void CDNCGlobal::SetUnzipDefaults() {
    std::lock_guard<std::recursive_mutex> guard(m_UnzipLock);
    if (m_UnzipControl)
        m_UnzipControl->SetDefaults();
}

IUnzipControl* CDNCGlobal::LockUnzipControl() {
    m_UnzipLock.lock();
    return m_UnzipControl.get();
}

void CDNCGlobal::UnlockUnzipControl() { m_UnzipLock.unlock(); }

uint32_t CDNCGlobal::DeleteUnzipFiles(bool copyFolder) {
    std::string folder;
    {
        std::lock_guard<std::mutex> folders(m_UnzipFoldersLock);
        folder = copyFolder ? m_CopyFolder : m_UnzipFolder;
    }
    if (folder.empty())
        return platform::kErrorPathNotFound;
    // A trailing separator would make the kernel follow a link at the folder itself.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return platform::kErrorPathNotFound;
    uint32_t lastError = platform::kErrorSuccess;
    DeleteFilesBelow(fd, lastError);
    return lastError;
}

bool CDNCGlobal::IsInUnzipFolder(const char* path) const {
    if (path == nullptr)
        return false;
    std::lock_guard<std::mutex> folders(m_UnzipFoldersLock);
    return IsBelowFolder(path, m_UnzipFolder) || IsBelowFolder(path, m_CopyFolder);
}

std::string CDNCGlobal::GetUnzipFolder() const {
    std::lock_guard<std::mutex> folders(m_UnzipFoldersLock);
    return m_UnzipFolder;
}

std::string CDNCGlobal::GetUnzipCopyFolder() const {
    std::lock_guard<std::mutex> folders(m_UnzipFoldersLock);
    return m_CopyFolder;
}
