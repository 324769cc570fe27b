/*
 * Turns a fatal signal into a line of text on stderr and, if a path is set and tracing is on, in
 * the trace file. InstallSETranslator prepares this in normal context: it stores the report path,
 * gives the calling thread an alternate stack and registers OnFatalSignal. On a fault the handler
 * formats its line in fixed buffers, drains the message sockets registered with
 * AddFaultReportSource, writes the line after them and raises the signal again with its default
 * action. Handler and normal code share only globals: atomics for the socket table and path flag,
 * and gInstallLock, which the handler never takes. CSEException and ReportCaughtException serve
 * ordinary code and may allocate.
 */
#include "foundation/se_exception.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/settings.h"
#include "foundation/trace_log.h"
#include "platform/log_text.h"
#include "platform/safe_file.h"

namespace {

struct CodeName {
    uint32_t code;
    const char* name;
};

// The fatal application exit code is left out, so looking it up gives null and an abort is
// reported as "Unknown exception (0x40000015)".
constexpr CodeName kCodeNames[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};

// The code an abort() gets (a fatal application exit; no name in the table).
constexpr uint32_t kFatalApplicationExit = 0x40000015;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// --- Async-signal-safe text building ------------------------------------------------------------

struct FixedText {
    // Borrowed from the caller. length leaves out the terminating zero.
    char* buffer;
    size_t size;
    size_t length = 0;

    void Add(const char* text) {
        while (*text)
            AddChar(*text++);
    }
    void AddChar(char c) {
        // Keeps the last byte for the zero: a 512-byte buffer takes 511 characters, and further
        // ones are dropped silently.
        if (size && length + 1 < size)
            buffer[length++] = c;
    }
    // Fixed width, highest digit first: with 8 digits the first shift is 28, so 0xC0000005 starts
    // with "c" and leading zeros are kept.
    void AddHex(uint64_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            AddChar("0123456789abcdef"[(value >> shift) & 0xF]);
    }
    void AddDecimal(int value) {
        char digits[16];
        int n = 0;
        // Negating as unsigned keeps the smallest int defined, giving 2147483648, where -value
        // would overflow.
        unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        // Digits come out lowest first and are added backwards below. The body runs at least once,
        // so 0 prints as "0".
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude && n < 15);
        if (value < 0)
            AddChar('-');
        while (n)
            AddChar(digits[--n]);
    }
    void Finish() {
        if (size)
            buffer[length < size ? length : size - 1] = '\0';
    }
};

const char* SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// --- Report destination -----------------------------------------------------------------------

constexpr size_t kReportPathSize = 4096;
char gReportPath[kReportPathSize];  // written only under gInstallLock, before handlers can read it
// False while gReportPath is being rewritten, so a fault that checks it then reports to stderr
// only.
std::atomic<bool> gReportPathSet{false};
std::mutex gInstallLock;
bool gInstalled = false;

// Repeats after partial writes. An error or a zero result drops the rest, so a broken descriptor
// cannot hold up the handler.
void WriteAll(int fd, const char* text, size_t length) {
    while (length) {
        const ssize_t n = write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// --- Message sockets read at a fault -------------------------------------------------------------

constexpr size_t kFaultSourceCount = 64;
constexpr int kFaultSourceMessages = 1000;  // per socket: a plug-in still flooding cannot hold the end
constexpr size_t kFaultMessageSize = 4096;
constexpr const char kFaultMessageCut[] = "... truncated";

// A place is free at fd -1, being filled at -2 and live from 0 up. The members are atomic because
// the handler reads them without a lock.
struct FaultSource {
    std::atomic<int> fd{-1};
    std::atomic<const char*> prefix{nullptr};
};
FaultSource gFaultSources[kFaultSourceCount];

// Only the first fault reads the sockets (into these buffers); a second one at once skips them.
std::atomic<bool> gFaultSourcesTaken{false};
char gFaultMessage[kFaultMessageSize];
// Leaves four output characters for each message byte, plus 256 for the prefix and line end.
char gFaultLine[kFaultMessageSize * 4 + 256];

// Writes every message waiting on the sockets as a line to stderr and, when open, the report file.
void WriteWaitingSourceMessages(int reportFd) {
    if (gFaultSourcesTaken.exchange(true))
        return;
    for (FaultSource& source : gFaultSources) {
        const int fd = source.fd.load();
        const char* prefix = source.prefix.load();
        if (fd < 0 || prefix == nullptr)
            continue;
        for (int count = 0; count < kFaultSourceMessages; ++count) {
            // MSG_DONTWAIT ends the loop once nothing is waiting. MSG_TRUNC returns the real
            // length of a datagram, so a 5000-byte message gives 5000 while only 4096 bytes are
            // kept, and the line gets the cut mark.
            const ssize_t length = recv(fd, gFaultMessage, sizeof gFaultMessage, MSG_DONTWAIT | MSG_TRUNC);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                break;
            const size_t kept =
                static_cast<size_t>(length) < sizeof gFaultMessage ? static_cast<size_t>(length) : sizeof gFaultMessage;
            FixedText line{gFaultLine, sizeof gFaultLine};
            line.Add(prefix);
            // The 15 bytes held back fit the 13-character cut mark, the newline and the spare byte
            // AddChar insists on, so even a full line still ends properly.
            line.length += platform::EscapeLogTextInto(std::string_view(gFaultMessage, kept), gFaultLine + line.length,
                                                       sizeof gFaultLine - line.length - sizeof kFaultMessageCut - 1);
            if (static_cast<size_t>(length) > kept)
                line.Add(kFaultMessageCut);
            line.AddChar('\n');
            WriteAll(STDERR_FILENO, gFaultLine, line.length);
            if (reportFd >= 0)
                WriteAll(reportFd, gFaultLine, line.length);
        }
    }
}

void OnFatalSignal(int signalNumber, siginfo_t* info, void* context) {
    uint64_t address = 0;
#if defined(__x86_64__)
    // The instruction pointer at the fault. On other processors the reported address stays 0.
    if (context)
        address = static_cast<uint64_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
#endif
    char line[512];
    size_t length = FormatFatalSignalReport(line, sizeof line, signalNumber, info ? info->si_code : 0, address);
    // The addition is 34 characters and replaces the newline, so the line grows by 33; the margin
    // of 40 also covers the terminating zero.
    if ((signalNumber == SIGSEGV || signalNumber == SIGBUS) && info && length + 40 < sizeof line) {
        FixedText text{line + length - 1, sizeof line - length + 1};  // overwrite the line end
        text.Add(" Data address 0x");
        text.AddHex(reinterpret_cast<uintptr_t>(info->si_addr), 16);
        text.Add(".\n");
        text.Finish();
        length = length - 1 + text.length;
    }
    // The trace file's rule: no link, no FIFO, the user's own log of ours only. The report line
    // holds numbers and fixed names only; the messages read first are escaped.
    platform::OwnLogFile report;
    if (gReportPathSet.load() && IsTraceEnabled()) {
        report = platform::OpenOwnLogForAppend(gReportPath);
        // A report is never the first line of a new file; the common log heading goes in before
        // it.
        if (report.fd >= 0 && report.empty) {
            WriteAll(report.fd, platform::kLogFileFirstLine.data(), platform::kLogFileFirstLine.size());
            WriteAll(report.fd, "\n", 1);
        }
    }
    WriteWaitingSourceMessages(report.fd);
    WriteAll(STDERR_FILENO, line, length);
    if (report.fd >= 0) {
        WriteAll(report.fd, line, length);
        close(report.fd);
    }
    // End the process the way the signal would have: default action, raised again.
    signal(signalNumber, SIG_DFL);
    // The signal is blocked while its handler runs, so the raised one stays pending and ends the
    // process when this function returns. Without the reset to SIG_DFL it would enter this handler
    // again.
    raise(signalNumber);
}

struct AlternateStack {
    std::unique_ptr<char[]> memory;
    size_t size = 0;
    // Runs before the memory member is released, so the kernel is told to stop using the stack
    // while it still exists.
    ~AlternateStack() {
        if (!memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
};

// sigaltstack applies to one thread, so each thread that wants the stack must call
// EnsureAlternateSignalStack itself.
thread_local AlternateStack tAlternateStack;

}  // namespace

const char* GetSEExceptionName(uint32_t code) {
    for (const auto& entry : kCodeNames)
        if (entry.code == code)
            return entry.name;
    return nullptr;
}

// The text is built once here so that what(), which is noexcept, only returns a pointer.
CSEException::CSEException(uint32_t code, const SEExceptionRecord& record) : m_Code(code), m_Record(record) {
    FormatDescription(m_Description);
}

bool CSEException::FormatDescription(std::string& out, uint32_t* helpContext) const {
    if (helpContext)
        *helpContext = 0;
    const char* name = GetSEExceptionName(m_Code);
    if (!name) {
        out = "Unknown exception.";
        return false;
    }
    // The longest name in the table has 24 characters, which makes a text of 78, well within the
    // buffer.
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "Exception %s (0x%.8x) at address 0x%.16llx.", name, m_Code,
                  static_cast<unsigned long long>(m_Record.address));
    out = buffer;
    return true;
}

// The result tells whether the text fitted, not whether the code is known: "Unknown exception."
// has 18 characters and gives true from size 19 on.
bool CSEException::GetErrorMessage(char* buffer, size_t size, uint32_t* helpContext) const {
    if (helpContext)
        *helpContext = 0;
    std::string text;
    FormatDescription(text);
    if (!buffer || size == 0)
        return false;
    if (text.size() < size) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return true;
    }
    buffer[0] = '\0';
    return false;
}

int CSEException::ReportError(uint32_t boxType, uint32_t helpId) const {
    std::string text;
    FormatDescription(text);
    return theGlobal.MessageBoxByText(text, boxType, helpId);
}

uint32_t SignalToSEExceptionCode(int signalNumber, int signalCode) {
    switch (signalNumber) {
    case SIGSEGV: return kExceptionAccessViolation;
    // Only a misaligned access is told apart; other bus errors count as failed page reads.
    case SIGBUS: return signalCode == BUS_ADRALN ? kExceptionDatatypeMisalignment : kExceptionInPageError;
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? kExceptionPrivInstruction
                                                                    : kExceptionIllegalInstruction;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV: return kExceptionIntDivideByZero;
        case FPE_INTOVF: return kExceptionIntOverflow;
        case FPE_FLTDIV: return kExceptionFltDivideByZero;
        case FPE_FLTOVF: return kExceptionFltOverflow;
        case FPE_FLTUND: return kExceptionFltUnderflow;
        case FPE_FLTRES: return kExceptionFltInexactResult;
        case FPE_FLTSUB: return kExceptionArrayBoundsExceeded;
        // Also takes si_code values that are not arithmetic faults, such as those of a SIGFPE sent
        // by a process.
        default: return kExceptionFltInvalidOperation;
        }
    case SIGTRAP: return kExceptionBreakpoint;
    // SIGABRT ends up here.
    default: return kFatalApplicationExit;
    }
}

// SIGSEGV with si_code 1 at address 0x10 gives "Fatal signal SIGSEGV (11, code 1): Exception
// ACCESS_VIOLATION (0xc0000005) at address 0x0000000000000010." and a newline.
size_t FormatFatalSignalReport(char* buffer, size_t size, int signalNumber, int signalCode, uint64_t address) {
    FixedText text{buffer, size};
    const uint32_t code = SignalToSEExceptionCode(signalNumber, signalCode);
    text.Add("Fatal signal ");
    text.Add(SignalName(signalNumber));
    text.Add(" (");
    text.AddDecimal(signalNumber);
    text.Add(", code ");
    text.AddDecimal(signalCode);
    text.Add("): ");
    if (const char* name = GetSEExceptionName(code)) {
        text.Add("Exception ");
        text.Add(name);
        text.Add(" (0x");
        text.AddHex(code, 8);
        text.Add(") at address 0x");
        text.AddHex(address, 16);
        text.Add(".");
    } else {
        text.Add("Unknown exception (0x");
        text.AddHex(code, 8);
        text.Add(") at address 0x");
        text.AddHex(address, 16);
        text.Add(".");
    }
    text.AddChar('\n');
    text.Finish();
    return text.length;
}

void EnsureAlternateSignalStack() {
    if (tAlternateStack.memory)
        return;
    // At least 64 KiB, as the handler keeps its line and the calls it makes on this stack.
    const size_t size = SIGSTKSZ > 65536 ? static_cast<size_t>(SIGSTKSZ) : 65536;
    auto memory = std::make_unique<char[]>(size);
    stack_t stack{};
    stack.ss_sp = memory.get();
    stack.ss_size = size;
    // On failure the memory is released and tAlternateStack stays empty, so a later call tries
    // again.
    if (sigaltstack(&stack, nullptr) != 0)
        return;
    // Moving the pointer does not move the block, so the address given to the kernel stays valid.
    tAlternateStack.memory = std::move(memory);
    tAlternateStack.size = size;
}

void SetFaultReportFile(const std::string& path) {
    std::lock_guard<std::mutex> hold(gInstallLock);
    gReportPathSet.store(false);
    // An empty path, or one over 4095 characters, leaves the flag false.
    if (path.empty() || path.size() >= kReportPathSize)
        return;
    std::memcpy(gReportPath, path.c_str(), path.size() + 1);
    gReportPathSet.store(true);
}

bool InstallSETranslator() {
    const char* traceFile = VEXA_debug_gettracefilename();
    // Must come before the lock below: SetFaultReportFile takes the same mutex, which is not
    // recursive.
    SetFaultReportFile(traceFile ? traceFile : "");
    EnsureAlternateSignalStack();
    std::lock_guard<std::mutex> hold(gInstallLock);
    if (gInstalled)
        return true;
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kFatalSignals)
        if (sigaction(signalNumber, &action, nullptr) != 0)
            return false;
    gInstalled = true;
    return true;
}

bool AddFaultReportSource(int fd, const char* prefix) {
    if (fd < 0 || prefix == nullptr)
        return false;
    constexpr int kClaimed = -2;  // a place being filled: the handler skips it
    for (FaultSource& source : gFaultSources) {
        // Set anew for each place, because a failed exchange overwrites it with the value found.
        int empty = -1;
        if (!source.fd.compare_exchange_strong(empty, kClaimed))
            continue;
        // The prefix goes in before the descriptor, so a handler that sees a live fd also sees its
        // prefix.
        source.prefix.store(prefix);
        source.fd.store(fd);
        return true;
    }
    return false;
}

void RemoveFaultReportSource(int fd) {
    if (fd < 0)
        return;
    // Frees the first match only; a descriptor added twice needs two removals.
    for (FaultSource& source : gFaultSources) {
        int expected = fd;
        if (source.fd.compare_exchange_strong(expected, -1))
            return;
    }
}

void ReportCaughtException(std::string_view where, const std::exception_ptr& error) {
    std::string line = "Exception caught in ";
    line.append(where);
    line += ": ";
    try {
        if (error)
            std::rethrow_exception(error);
        line += "(none)";
    } catch (const std::exception& e) {
        line += e.what();
    } catch (...) {
        line += "unknown exception";
    }
    WriteTrace(line);
}
