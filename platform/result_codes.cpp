/*
 * Turns errno values into Windows-style result codes, and result codes into English sentences. The
 * two halves meet only in the code numbers: a switch picks a code for an errno value, and a table
 * sorted by code supplies the text. The table's order is checked while compiling, because the
 * lookup halves its search range and would miss rows in an unsorted table. Every code the switch
 * can return has a row, so an errno failure passed through both halves gets a real sentence.
 * Nothing here changes shared state, so calls need no order or lock.
 */
#include "platform/result_codes.h"

#include <cerrno>
#include <cstdio>

namespace platform {

// Works only from the number passed in and never reads errno itself, so the caller must pass errno
// before another call overwrites it. Several errno values share one code, so the original value
// cannot be recovered from the result.
uint32_t ResultCodeFromErrno(int errnoValue, ErrnoContext context) {
    switch (errnoValue) {
    case 0: return kErrorSuccess;
    // Only Path gives 3 here; File and Other both give 2. With EEXIST below the split differs:
    // File stands alone with 80, while Path and Other share 183.
    case ENOENT: return context == ErrnoContext::Path ? kErrorPathNotFound : kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case EROFS: return kErrorWriteProtect;
    case EEXIST: return context == ErrnoContext::File ? kErrorFileExists : kErrorAlreadyExists;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    // Shares code 5 with EACCES and EPERM, so a caller cannot tell a folder opened as a file from
    // missing rights.
    case EISDIR: return kErrorAccessDenied;
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    // On Linux EAGAIN is the same number, so it lands here too; adding a case for it would be a
    // duplicate label and not compile.
    case EWOULDBLOCK: return kErrorLockViolation;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case EFBIG: return kErrorFileTooLarge;  // a file size limit, not a full disk
    case EINVAL: return kErrorInvalidParameter;
    case EBADF: return kErrorInvalidHandle;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case ENOMEM: return kErrorNotEnoughMemory;
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case ELOOP: return kErrorCantResolveFilename;
    case EXDEV: return kErrorNotSameDevice;
    case EIO: return kErrorIoDevice;
    case EPIPE:
    case ECONNRESET: return kErrorBrokenPipe;
    case ENOTCONN: return kErrorPipeNotConnected;
    case ECONNREFUSED: return kErrorConnectionRefused;
    case ETIMEDOUT: return kErrorTimeout;
    case EINTR:
    case ECANCELED: return kErrorOperationAborted;
    case ENOSYS:
    case EOPNOTSUPP: return kErrorNotSupported;
    case ENOEXEC: return kErrorBadExeFormat;
    case ESRCH: return kErrorNotFound;
    case EMSGSIZE: return kErrorMoreData;
    case ENODATA: return kErrorNoData;
    // An errno value without a case still yields a nonzero code (31), so an unforeseen failure is
    // never taken for success.
    default: return kErrorGenFailure;
    }
}

namespace {

// One table row. The texts are string literals, so pointers to them stay valid for the whole run.
struct CodeText {
    uint32_t code;
    const char* text;
};

// Sorted by code.
constexpr CodeText kCodeTexts[] = {
    {kErrorSuccess, "The operation completed successfully."},
    {kErrorInvalidFunction, "Incorrect function."},
    {kErrorFileNotFound, "The file was not found."},
    {kErrorPathNotFound, "The path was not found."},
    {kErrorTooManyOpenFiles, "Too many files are open."},
    {kErrorAccessDenied, "Access is denied."},
    {kErrorInvalidHandle, "The handle is invalid."},
    {kErrorNotEnoughMemory, "Not enough memory is available to complete the operation."},
    {kErrorInvalidData, "The data is invalid."},
    {kErrorOutOfMemory, "Not enough storage is available to complete the operation."},
    {kErrorCurrentDirectory, "The folder cannot be removed."},
    {kErrorNotSameDevice, "The file cannot be moved to a different file system."},
    {kErrorNoMoreFiles, "There are no more files."},
    {kErrorWriteProtect, "The medium is write protected."},
    {kErrorNotReady, "The device is not ready."},
    {kErrorWriteFault, "The device cannot be written to."},
    {kErrorReadFault, "The device cannot be read from."},
    {kErrorGenFailure, "A device attached to the system is not functioning."},
    {kErrorSharingViolation, "The file is being used by another process."},
    {kErrorLockViolation, "A part of the file is locked by another process."},
    {kErrorHandleEof, "The end of the file has been reached."},
    {kErrorNotSupported, "The request is not supported."},
    {kErrorFileExists, "The file exists."},
    {kErrorInvalidParameter, "The parameter is incorrect."},
    {kErrorBrokenPipe, "The pipe has been ended."},
    {kErrorOpenFailed, "The file or device could not be opened."},
    {kErrorBufferOverflow, "The file name is too long."},
    {kErrorDiskFull, "There is not enough space on the disk."},
    {kErrorCallNotImplemented, "This function is not supported on this system."},
    {kErrorInsufficientBuffer, "The data area passed is too small."},
    {kErrorInvalidName, "The file name, folder name or volume label syntax is incorrect."},
    {kErrorModNotFound, "The module could not be found."},
    {kErrorProcNotFound, "The procedure could not be found."},
    {kErrorDirNotEmpty, "The folder is not empty."},
    {kErrorBadPathname, "The path is invalid."},
    {kErrorBusy, "The resource is in use."},
    {kErrorAlreadyExists, "The object already exists."},
    {kErrorBadExeFormat, "The file is not a valid program."},
    {kErrorFilenameExcedRange, "The file name or path is too long."},
    {kErrorFileTooLarge,
     "The file is too large: it would exceed the file size limit (\"ulimit -f\") or what the file system holds."},
    {kErrorBadPipe, "The pipe state is invalid."},
    {kErrorPipeBusy, "All pipe instances are busy."},
    {kErrorNoData, "The pipe is being closed."},
    {kErrorPipeNotConnected, "No process is on the other end of the pipe."},
    {kErrorMoreData, "More data is available."},
    {kErrorWaitTimeout, "The wait operation timed out."},
    {kErrorNoMoreItems, "No more data is available."},
    {kErrorDirectory, "The folder name is invalid."},
    {kErrorPipeConnected, "There is a process on the other end of the pipe."},
    {kErrorPipeListening, "Waiting for a process to open the other end of the pipe."},
    {kErrorUnhandledException, "An unhandled exception occurred."},
    {kErrorOperationAborted, "The operation was aborted."},
    {kErrorIoIncomplete, "The input/output event is not in a signaled state."},
    {kErrorIoPending, "The input/output operation is in progress."},
    {kErrorNoAccess, "Invalid access to a memory location."},
    {kErrorServiceDoesNotExist, "The service does not exist."},
    {kErrorServiceNotActive, "The service has not been started."},
    {kErrorProcessAborted, "The process ended unexpectedly."},
    {kErrorShutdownInProgress, "A system shutdown is in progress."},
    {kErrorIoDevice, "The request could not be performed because of a device input/output error."},
    {kErrorNotFound, "Element not found."},
    {kErrorCancelled, "The operation was cancelled by the user."},
    {kErrorConnectionRefused, "The remote system refused the connection."},
    {kErrorNotAuthenticated, "The operation requires an authenticated user."},
    {kErrorNoSuchUser, "The user does not exist."},
    {kErrorLogonFailure, "The user name or password is incorrect."},
    {kErrorAccountRestriction, "An account restriction prevents this user from signing in."},
    {kErrorPasswordExpired, "The password of this user has expired."},
    {kErrorAccountDisabled, "This user account is disabled."},
    {kErrorNoSuchDomain, "The domain does not exist or could not be contacted."},
    {kErrorFileCorrupt, "The file or folder is corrupted and unreadable."},
    {kErrorTimeout, "The operation returned because the time-out period expired."},
    {kErrorAccountLockedOut, "This user account is locked."},
    {kErrorCantResolveFilename, "The name of the file cannot be resolved."},
    {kErrorRequestRefused, "The operator or administrator has refused the request."},
};

// Compares each row with the one before it, so it starts at row 1. Equal codes fail as well as
// falling ones: 259 can have one row only, although two constants in the header carry that number.
constexpr bool IsSortedByCode() {
    for (size_t i = 1; i < sizeof(kCodeTexts) / sizeof(kCodeTexts[0]); ++i) {
        if (kCodeTexts[i - 1].code >= kCodeTexts[i].code)
            return false;
    }
    return true;
}
// A row added out of order stops the build here. The order is that of the numbers, not of the
// header's declarations: 1921 stands there before 1168 but belongs after 1909 in the table.
static_assert(IsSortedByCode(), "the code text table is searched by halving");

}  // namespace

// Finds the first row whose code is not below the wanted one, then checks whether it matches. The
// caller must not free the result and must expect null.
const char* ResultCodeText(uint32_t code) {
    // Rows before low have smaller codes, and rows from high on have codes equal or greater. The
    // search ends when the two meet.
    size_t low = 0;
    size_t high = sizeof(kCodeTexts) / sizeof(kCodeTexts[0]);
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (kCodeTexts[middle].code < code) {
            low = middle + 1;
        } else {
            // Keeps middle as a candidate, since it may be the match itself. The range still
            // shrinks, because middle is always below high.
            high = middle;
        }
    }
    // The bounds test must come first: for 5000, above the last code 4306, low ends one past the
    // table. For 7 it stops at the row of 8, and the comparison rejects it.
    if (low < sizeof(kCodeTexts) / sizeof(kCodeTexts[0]) && kCodeTexts[low].code == code) {
        return kCodeTexts[low].text;
    }
    return nullptr;
}

// Never returns an empty string, so the result can be shown without a check; 5 gives "Access is
// denied."
std::string DescribeResultCode(uint32_t code) {
    if (const char* text = ResultCodeText(code)) {
        return text;
    }
    // Keeps the number visible and ends in a full stop like the table's sentences: 7 becomes
    // "Unknown error 7."
    return "Unknown error " + std::to_string(code) + ".";
}

}  // namespace platform
