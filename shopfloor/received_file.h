#pragma once
// A file being received: the bytes go to a hidden temporary file beside the target, which takes
// the target's name only when the transfer is complete and every byte was written. An incomplete
// transfer or a failed write leaves the old file untouched; what did arrive is kept as
// "<target>.partial" (".partial1"... when that exists) so nothing is lost and nothing is replaced.
// The file rules (folder held open, modes, names) are platform::FileReplacement's.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_replacement.h"

class CSerialReceivedFile {
public:
    CSerialReceivedFile() = default;
    ~CSerialReceivedFile();
    CSerialReceivedFile(const CSerialReceivedFile&) = delete;
    CSerialReceivedFile& operator=(const CSerialReceivedFile&) = delete;

    // Creates the temporary file (0600); false (errno set) when the folder cannot take it or
    // another user's link leads to it (EACCES).
    bool Create(const std::string& targetPath);
    bool IsOpen() const { return m_File.IsOpen(); }
    const std::string& TemporaryPath() const { return m_TempPath; }
    const std::string& TargetPath() const { return m_Target; }
    // False once a write failed (a short one too): the transfer cannot end well, nothing more is
    // written, and the file is never committed.
    bool Write(const void* data, size_t count);
    size_t BytesWritten() const { return static_cast<size_t>(m_File.BytesWritten()); }
    // The errno of the first write that failed, or 0.
    int WriteError() const { return m_File.WriteError(); }
    // Flushes and renames the temporary file over the target. False when a write failed or the
    // replacing did: the data are then kept as Abandon keeps them.
    bool Commit();
    // Ends an incomplete transfer: the data (if any) are kept under a name that replaces nothing.
    void Abandon();
    // Where the last Commit or Abandon kept the data, and how many bytes that file holds; empty
    // when nothing was kept.
    const std::string& KeptPath() const { return m_Kept.path; }
    uint64_t KeptSize() const { return m_Kept.size; }
    // "<kept path> (<n> bytes)", or "" when nothing was kept.
    std::string KeptText() const;

    static constexpr const char* kPartialSuffix = ".partial";
    // What the name of a receive's temporary file begins with, beside its target.
    static constexpr const char* kTemporaryPrefix = ".dnc-recv-";
    // Where a first kept file of targetPath goes.
    static std::string PartialPath(const std::string& targetPath) { return targetPath + kPartialSuffix; }

private:
    platform::FileReplacement m_File;
    std::string m_Target;
    std::string m_TempPath;
    platform::FileReplacement::Kept m_Kept;  // its path as the target was named
};
