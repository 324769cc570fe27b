#pragma once
// A file being received: the bytes go to a hidden temporary file beside the target, which takes
// the target's name only when the transfer is complete. An incomplete transfer leaves the old
// file untouched; what did arrive is kept as "<target>.partial" so nothing is lost. The temporary
// and partial files are the user's alone; the target's folder is opened once and every later step
// goes through it, so a folder on the way turned into a link meanwhile redirects nothing.

#include <cstddef>
#include <string>

#include "platform/safe_file.h"

class CSerialReceivedFile {
public:
    CSerialReceivedFile() = default;
    ~CSerialReceivedFile();
    CSerialReceivedFile(const CSerialReceivedFile&) = delete;
    CSerialReceivedFile& operator=(const CSerialReceivedFile&) = delete;

    // Creates the temporary file (0600); false (errno set) when the folder cannot take it or
    // another user's link leads to it (EACCES).
    bool Create(const std::string& targetPath);
    bool IsOpen() const { return m_Fd >= 0; }
    const std::string& TemporaryPath() const { return m_TempPath; }
    const std::string& TargetPath() const { return m_Target; }
    bool Write(const void* data, size_t count);
    size_t BytesWritten() const { return m_Written; }
    // Flushes and renames the temporary file over the target; it takes the replaced file's mode
    // when that is the user's own, else a new file's.
    bool Commit();
    // Ends an incomplete transfer: the data (if any) moves to "<target>.partial".
    void Abandon();

    static std::string PartialPath(const std::string& targetPath) { return targetPath + ".partial"; }

private:
    void CloseDescriptor();

    int m_Fd = -1;
    std::string m_Target;
    platform::FolderHandle m_Folder;  // the target's folder
    std::string m_Name;               // the target's name in it
    std::string m_Temp;               // the temporary file's name in it
    std::string m_TempPath;
    size_t m_Written = 0;
};
