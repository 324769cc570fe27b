#pragma once
// Opening transfer files with the sharing rules of the workstation's file transfers.
//
// The file system has no share modes, so "busy" is an advisory lock convention: every open of a
// transfer file by this program (the access checks, the file search, the send side reading a
// file, the write test's probe) goes through OpenTransferFile, which takes an
// open-file-description lock (fcntl F_OFD_SETLK) over the whole file:
//   - readers (TransferFileMode::ReadShared) take a shared read lock: many readers at once;
//   - a new file (CreateNew, the write test's probe) takes an exclusive write lock.
// A received file is never written in place: it replaces the old one through
// platform::FileReplacement, so no writer mode opens an existing file here.
// A lock that cannot be taken at once fails the open with kErrorSharingViolation (32), which the
// busy-file retry waits on. The lock goes with the descriptor: closing it releases the lock.
// Programs that do not follow the convention are not seen as busy.
// Only regular files are opened, and the open never blocks: a pipe, a socket or a device under a
// transfer name fails with 5 (access denied).
#include <cstdint>
#include <string>

#include "platform/result_codes.h"

enum class TransferFileMode {
    ReadShared,  // existing file, read only, shared with other readers
    CreateNew,   // a new file only (fails with 80 when the name exists), write only, exclusive
};

// Opens path; fd := the descriptor (close-on-exec) or -1. Returns 0 or a Windows-numbered code:
// 2/3 missing file/folder, 5 access denied, 32 locked by another open, 80 exists (CreateNew)...
uint32_t OpenTransferFile(const std::string& path, TransferFileMode mode, int& fd);

// What OpenTransferFileBeneath answers for a name that leads out of its folder.
inline constexpr uint32_t kTransferOutsideFolder = platform::kErrorNotSameDevice;

// OpenTransferFile for a name that must stay in folder (a full path): the folder is opened, and
// the name below it with openat2(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS), so neither a link nor
// ".." on the way (nor one swapped in after a check) leads anywhere else. A path not below the
// folder, or resolving out of it, gives kTransferOutsideFolder. Where openat2 is missing, the
// opened file's own path is checked instead.
uint32_t OpenTransferFileBeneath(const std::string& folder, const std::string& path, TransferFileMode mode, int& fd);

// Closes a descriptor from OpenTransferFile (ignores -1).
void CloseTransferFile(int fd);

// RAII owner of a transfer file descriptor.
class TransferFile {
public:
    TransferFile() = default;
    explicit TransferFile(int fd) : m_Fd(fd) {}
    ~TransferFile() { CloseTransferFile(m_Fd); }
    TransferFile(const TransferFile&) = delete;
    TransferFile& operator=(const TransferFile&) = delete;
    TransferFile(TransferFile&& other) noexcept : m_Fd(other.Release()) {}
    TransferFile& operator=(TransferFile&& other) noexcept {
        if (this != &other) {
            CloseTransferFile(m_Fd);
            m_Fd = other.Release();
        }
        return *this;
    }

    uint32_t Open(const std::string& path, TransferFileMode mode);
    int Get() const { return m_Fd; }
    bool IsOpen() const { return m_Fd >= 0; }
    int Release() {
        const int fd = m_Fd;
        m_Fd = -1;
        return fd;
    }

private:
    int m_Fd = -1;
};
