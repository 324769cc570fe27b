/*
 * Writes incoming bytes through a platform::FileReplacement and reports failures of Create and
 * Commit through errno. Create starts the temporary file, Write fills it and Commit puts it in
 * place; the other endings, destruction included, go through Abandon, which decides whether data
 * are kept.
 */
#include "shopfloor/received_file.h"

#include <cerrno>

#include "platform/safe_file.h"

CSerialReceivedFile::~CSerialReceivedFile() { Abandon(); }

bool CSerialReceivedFile::Create(const std::string& targetPath) {
    // An unfinished earlier transfer is ended first; only then is its kept path forgotten.
    Abandon();
    m_Kept = {};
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
    platform::ReplacementOptions options;
    options.temporaryPrefix = kTemporaryPrefix;
    options.keepSuffixAtEnd = kPartialSuffix;
    if (const int error = m_File.Begin(folder, name, options); error != 0) {
        errno = error;
        return false;
    }
    m_Target = targetPath;
    m_TempPath = m_File.TemporaryPath();
    return true;
}

bool CSerialReceivedFile::Write(const void* data, size_t count) { return m_File.Write(data, count); }

bool CSerialReceivedFile::Commit() {
    if (!m_File.IsOpen()) {
        errno = EBADF;
        return false;
    }
    m_Kept = {};
    const int error = m_File.Commit();
    if (error == 0) {
        m_TempPath.clear();
        return true;
    }
    Abandon();
    // Set after Abandon, whose file calls may change errno.
    errno = error;
    return false;
}

void CSerialReceivedFile::Abandon() {
    if (!m_File.HasData())
        return;
    m_TempPath.clear();
    // Nothing arrived, so no empty partial file is left behind.
    if (m_File.BytesWritten() == 0) {
        m_File.Discard();
        return;
    }
    if (m_File.Keep(kPartialSuffix, m_Kept) == 0) {
        // Target "in/a.nc" with kept name "a.nc.partial" gives "in/a.nc.partial".
        const size_t slash = m_Target.find_last_of('/');
        m_Kept.path = (slash == std::string::npos ? std::string() : m_Target.substr(0, slash + 1)) + m_Kept.name;
    }
}

std::string CSerialReceivedFile::KeptText() const {
    return m_Kept.path.empty() ? std::string() : platform::KeptFileText(m_Kept);
}
