// Result codes with the numbers of the Windows system error codes the rest of the system
// stores, compares and shows. The one errno map and the one text table live here too.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorInvalidFunction = 1;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorInvalidData = 13;
inline constexpr uint32_t kErrorOutOfMemory = 14;
inline constexpr uint32_t kErrorCurrentDirectory = 16;
inline constexpr uint32_t kErrorNotSameDevice = 17;
inline constexpr uint32_t kErrorNoMoreFiles = 18;
inline constexpr uint32_t kErrorWriteProtect = 19;
inline constexpr uint32_t kErrorNotReady = 21;
inline constexpr uint32_t kErrorWriteFault = 29;
inline constexpr uint32_t kErrorReadFault = 30;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorLockViolation = 33;
inline constexpr uint32_t kErrorHandleEof = 38;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorBrokenPipe = 109;
inline constexpr uint32_t kErrorOpenFailed = 110;
inline constexpr uint32_t kErrorBufferOverflow = 111;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorCallNotImplemented = 120;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorInvalidName = 123;
inline constexpr uint32_t kErrorModNotFound = 126;
inline constexpr uint32_t kErrorProcNotFound = 127;
inline constexpr uint32_t kErrorDirNotEmpty = 145;
inline constexpr uint32_t kErrorBadPathname = 161;
inline constexpr uint32_t kErrorBusy = 170;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorBadExeFormat = 193;
inline constexpr uint32_t kErrorFilenameExcedRange = 206;
inline constexpr uint32_t kErrorFileTooLarge = 223;
inline constexpr uint32_t kErrorBadPipe = 230;
inline constexpr uint32_t kErrorPipeBusy = 231;
inline constexpr uint32_t kErrorNoData = 232;
inline constexpr uint32_t kErrorPipeNotConnected = 233;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorWaitTimeout = 258;
inline constexpr uint32_t kErrorNoMoreItems = 259;
inline constexpr uint32_t kStillActive = 259;  // exit code of a thread or process that has not ended
inline constexpr uint32_t kErrorDirectory = 267;
inline constexpr uint32_t kErrorPipeConnected = 535;
inline constexpr uint32_t kErrorPipeListening = 536;
inline constexpr uint32_t kErrorUnhandledException = 574;
inline constexpr uint32_t kErrorOperationAborted = 995;
inline constexpr uint32_t kErrorIoIncomplete = 996;
inline constexpr uint32_t kErrorIoPending = 997;
inline constexpr uint32_t kErrorNoAccess = 998;
inline constexpr uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr uint32_t kErrorServiceNotActive = 1062;
inline constexpr uint32_t kErrorProcessAborted = 1067;
inline constexpr uint32_t kErrorShutdownInProgress = 1115;
inline constexpr uint32_t kErrorIoDevice = 1117;
inline constexpr uint32_t kErrorCantResolveFilename = 1921;
inline constexpr uint32_t kErrorNotFound = 1168;
inline constexpr uint32_t kErrorCancelled = 1223;
inline constexpr uint32_t kErrorConnectionRefused = 1225;
inline constexpr uint32_t kErrorNotAuthenticated = 1244;
inline constexpr uint32_t kErrorNoSuchUser = 1317;
inline constexpr uint32_t kErrorLogonFailure = 1326;
inline constexpr uint32_t kErrorAccountRestriction = 1327;
inline constexpr uint32_t kErrorPasswordExpired = 1330;
inline constexpr uint32_t kErrorAccountDisabled = 1331;
inline constexpr uint32_t kErrorNoSuchDomain = 1355;
inline constexpr uint32_t kErrorFileCorrupt = 1392;
inline constexpr uint32_t kErrorTimeout = 1460;
inline constexpr uint32_t kErrorAccountLockedOut = 1909;
inline constexpr uint32_t kErrorRequestRefused = 4306;

// The code for an errno value. `pathKind` refines ENOENT and EEXIST the way the Windows file
// functions report them: a missing parent folder is 3, a missing file 2; an existing file 80,
// anything else existing 183.
enum class ErrnoContext { File, Path, Other };
uint32_t ResultCodeFromErrno(int errnoValue, ErrnoContext context = ErrnoContext::File);

// The English text of a code from the one table (one sentence ending in "."), or nullptr for a
// code the table does not hold.
const char* ResultCodeText(uint32_t code);

// Text for any code: the table's text, else "Unknown error <code>".
std::string DescribeResultCode(uint32_t code);

}  // namespace platform
