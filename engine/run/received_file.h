#pragma once
// A file being received: the data go to a temporary file in the destination's folder, which
// replaces the destination only when the file is complete (Commit). A receive that fails or is
// cancelled (Discard) leaves the destination as it was. A file whose end never came keeps its
// data beside the destination under a name that says so (KeepAsIncomplete). Appending and
// resuming at an offset start the temporary file from a copy of the destination's bytes. The
// temporary and kept files are the user's alone; the destination's folder is opened once, and
// every later step (copy, replace, keep, drop) goes through it, so a folder on the way turned into
// a link meanwhile redirects nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_replacement.h"
#include "platform/safe_file.h"

class CReceivedFile {
public:
    CReceivedFile() = default;
    ~CReceivedFile();  // discards what is not committed
    CReceivedFile(const CReceivedFile&) = delete;
    CReceivedFile& operator=(const CReceivedFile&) = delete;

    // position 0: a new, empty file; -1: write after the destination's bytes; n > 0: write from
    // offset n over a copy of the destination. 0, or a Windows-numbered result code. The
    // destination's bytes are read only from a regular file reached through links of the user's
    // own; another user's link is refused (Refusal names it).
    uint32_t Open(const std::string& destination, int64_t position);
    // Why the last Open refused the destination's bytes; empty when nothing was refused.
    const std::string& Refusal() const { return m_Refusal; }
    bool IsOpen() const { return m_File.IsOpen(); }
    const std::string& Destination() const { return m_Destination; }
    const std::string& TemporaryPath() const { return m_TempPath; }

    // Writes all bytes to the file at once (nothing waits in the program's memory); false with
    // error set (Windows-numbered) when the write failed.
    bool Write(const void* data, uint32_t length, uint32_t& error);
    // Flushes and puts the file in place of the destination. beforeReplace runs just before the
    // destination is replaced (the backup of the previous file); an errno it returns leaves the
    // destination as it is. The file takes the mode of the
    // file it replaces when that is the user's own, else a new file's. 0 or a result code; when a piece
    // could not be written earlier, or only the replacing failed, the data stay (HasData) for
    // KeepAsIncomplete or Discard.
    uint32_t Commit(const std::function<int()>& beforeReplace = {});
    // Puts the data, readable by the user only, beside the destination as "<name>.incomplete"
    // (".incomplete1"... when that exists; the name part is shortened to fit); the destination
    // stays untouched. keptPath := where they are, keptSize := how many bytes that file really
    // holds. 0 or a result code (the data are then dropped).
    uint32_t KeepAsIncomplete(std::string& keptPath, uint64_t& keptSize);
    uint32_t KeepAsIncomplete(std::string& keptPath);
    // Drops the temporary file; the destination stays untouched.
    void Discard();
    // True once a write failed: the file has a gap, and nothing more is written.
    bool HasWriteError() const { return m_File.WriteError() != 0; }
    // True while received data wait to be committed, kept or dropped.
    bool HasData() const { return m_File.HasData(); }

    static constexpr const char* kIncompleteSuffix = ".incomplete";
    // What the name of a receive's temporary file begins with, beside its destination.
    static constexpr const char* kTemporaryPrefix = ".dnc-recv-";

private:
    platform::FileReplacement m_File;
    std::string m_Destination;
    std::string m_TempPath;
    std::string m_Refusal;
};

// Copies source over target (a backup) by platform::ReplaceWithCopy's rules: the copy is a file of
// its own, never a second name of source (a later write in place would change both), and takes
// target's name only when complete, so a failed copy leaves an earlier file there as it was.
// source is read only through links of the user's own. 0 or a result code.
uint32_t CopyToBackup(const std::string& source, const std::string& target);
