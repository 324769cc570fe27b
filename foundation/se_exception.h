#pragma once
// Fault reports.
//
// A processor fault cannot be resumed on this system: InstallSETranslator installs, once per
// process, handlers for the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) running on an
// alternate signal stack. The handler writes one line to the trace file and to stderr with
// async-signal-safe calls only:
//   "Exception ACCESS_VIOLATION (0xc0000005) at address 0x0000000000000010."
// then ends the process by re-raising the signal with its default action.
// C++ exceptions caught at thread and timer boundaries are reported with ReportCaughtException.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// Fault codes (the numbers of the processor exception codes the reports use).
inline constexpr uint32_t kExceptionAccessViolation = 0xC0000005;
inline constexpr uint32_t kExceptionInPageError = 0xC0000006;
inline constexpr uint32_t kExceptionIllegalInstruction = 0xC000001D;
inline constexpr uint32_t kExceptionPrivInstruction = 0xC0000096;
inline constexpr uint32_t kExceptionIntDivideByZero = 0xC0000094;
inline constexpr uint32_t kExceptionIntOverflow = 0xC0000095;
inline constexpr uint32_t kExceptionFltDivideByZero = 0xC000008E;
inline constexpr uint32_t kExceptionFltOverflow = 0xC0000091;
inline constexpr uint32_t kExceptionFltUnderflow = 0xC0000093;
inline constexpr uint32_t kExceptionFltInexactResult = 0xC000008F;
inline constexpr uint32_t kExceptionFltInvalidOperation = 0xC0000090;
inline constexpr uint32_t kExceptionArrayBoundsExceeded = 0xC000008C;
inline constexpr uint32_t kExceptionDatatypeMisalignment = 0x80000002;
inline constexpr uint32_t kExceptionBreakpoint = 0x80000003;
inline constexpr uint32_t kExceptionStackOverflow = 0xC00000FD;
inline constexpr uint32_t kExceptionNoncontinuable = 0xC0000025;

// The name of a fault code ("ACCESS_VIOLATION"); null for a code outside the table.
const char* GetSEExceptionName(uint32_t code);

// What is known about one fault.
struct SEExceptionRecord {
    uint32_t code = 0;
    uint64_t address = 0;  // faulting instruction or data address
};

// A fault as an exception object (also used to describe a fault in reports and message boxes).
class CSEException : public std::exception {
public:
    CSEException(uint32_t code, const SEExceptionRecord& record);
    uint32_t GetSeCode() const { return m_Code; }
    const SEExceptionRecord& GetRecord() const { return m_Record; }

    // "Exception NAME (0x%.8x) at address 0x%.16llx." and true for a code of the table;
    // "Unknown exception." and false otherwise. helpContext := 0 when asked.
    bool FormatDescription(std::string& out, uint32_t* helpContext = nullptr) const;
    // Copies the description when it is shorter than size; else stores an empty text and
    // answers false.
    bool GetErrorMessage(char* buffer, size_t size, uint32_t* helpContext = nullptr) const;
    // Shows the description in a message box of the given type; the button pressed.
    int ReportError(uint32_t boxType = 0, uint32_t helpId = 0) const;

    const char* what() const noexcept override { return m_Description.c_str(); }

private:
    uint32_t m_Code;
    SEExceptionRecord m_Record;
    std::string m_Description;
};

// The fault code of a fatal signal and its si_code.
uint32_t SignalToSEExceptionCode(int signalNumber, int signalCode);

// Writes the report line for a signal into buffer (async-signal-safe; no allocation); returns its
// length without the terminating zero. Lines that do not fit are cut.
size_t FormatFatalSignalReport(char* buffer, size_t size, int signalNumber, int signalCode, uint64_t address);

// Installs the fatal-signal reporters (process-wide, once; later calls only refresh the report
// file and give the calling thread its alternate stack). Returns true when installed.
bool InstallSETranslator();
// Gives the calling thread an alternate signal stack so a stack overflow can still be reported.
void EnsureAlternateSignalStack();
// The file the reports are appended to (normally the trace file); empty: stderr only.
void SetFaultReportFile(const std::string& path);

// A socket of messages (one message a line) whose waiting messages the fatal-signal report reads
// and writes first, each as the prefix and the escaped message, to stderr and the trace file:
// what a plug-in wrote just before it crashed is not lost with the process. The prefix must live
// for good. A socket is removed before it is closed. False when every place is taken.
bool AddFaultReportSource(int fd, const char* prefix);
void RemoveFaultReportSource(int fd);

// Reports an exception caught at a thread or timer boundary to the trace log.
void ReportCaughtException(std::string_view where, const std::exception_ptr& error);

// Runs body and reports (and swallows) any exception it throws; false when one was thrown.
template <class Body>
bool RunReportingExceptions(std::string_view where, Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (...) {
        ReportCaughtException(where, std::current_exception());
        return false;
    }
}
