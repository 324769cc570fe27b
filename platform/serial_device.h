// A serial line the way the shop floor drives it: a device control block with the line settings,
// the five read/write time-outs, purge, escape functions (XON, break, DTR, RTS), modem lines and
// line errors, and reads and writes that a purge aborts and a wait limit suspends.
//
// The real device is a tty driven through termios2 (any bit rate), poll() with deadlines and the
// serial ioctls; tests substitute their own ISerialDevice where a pseudo-terminal lacks a feature
// (modem lines, line errors).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/deadline.h"

namespace platform {

// Values of SerialDcb::parity.
inline constexpr uint8_t NOPARITY = 0;
inline constexpr uint8_t ODDPARITY = 1;
inline constexpr uint8_t EVENPARITY = 2;
inline constexpr uint8_t MARKPARITY = 3;
inline constexpr uint8_t SPACEPARITY = 4;
// Values of SerialDcb::stopBits.
inline constexpr uint8_t ONESTOPBIT = 0;
inline constexpr uint8_t ONE5STOPBITS = 1;
inline constexpr uint8_t TWOSTOPBITS = 2;
// Values of SerialDcb::dtrControl.
inline constexpr uint8_t DTR_CONTROL_DISABLE = 0;
inline constexpr uint8_t DTR_CONTROL_ENABLE = 1;
inline constexpr uint8_t DTR_CONTROL_HANDSHAKE = 2;
// Values of SerialDcb::rtsControl.
inline constexpr uint8_t RTS_CONTROL_DISABLE = 0;
inline constexpr uint8_t RTS_CONTROL_ENABLE = 1;
inline constexpr uint8_t RTS_CONTROL_HANDSHAKE = 2;

// The device control block: every line setting of a port.
struct SerialDcb {
    uint32_t baudRate = 9600;
    bool fBinary = true;
    bool fParity = false;
    bool fOutxCtsFlow = false;
    bool fOutxDsrFlow = false;
    uint8_t dtrControl = DTR_CONTROL_ENABLE;
    bool fDsrSensitivity = false;
    bool fTXContinueOnXoff = false;
    bool fOutX = false;
    bool fInX = false;
    bool fErrorChar = false;
    bool fNull = false;  // NUL bytes are dropped from what is read
    uint8_t rtsControl = RTS_CONTROL_ENABLE;
    bool fAbortOnError = false;
    uint16_t xonLim = 2048;
    uint16_t xoffLim = 512;
    uint8_t byteSize = 8;
    uint8_t parity = NOPARITY;
    uint8_t stopBits = ONESTOPBIT;
    char xonChar = 0x11;
    char xoffChar = 0x13;
    char errorChar = 0;
    char eofChar = 0;
    char evtChar = 0;

    bool operator==(const SerialDcb&) const = default;
};

// The five time-outs of reads and writes, in milliseconds. Reads end when the buffer is full, when
// ReadTotal (multiplier x bytes asked + constant, unless both are 0) has passed, or when
// ReadInterval has passed between two bytes after the first; ReadInterval = kInfinite with both
// read totals 0 answers at once with what is there. Writes end when everything is written or when
// WriteTotal (multiplier x bytes + constant, unless both are 0) has passed, with what was written.
struct SerialTimeouts {
    uint32_t readIntervalTimeout = 0;
    uint32_t readTotalTimeoutMultiplier = 0;
    uint32_t readTotalTimeoutConstant = 0;
    uint32_t writeTotalTimeoutMultiplier = 0;
    uint32_t writeTotalTimeoutConstant = 0;

    bool operator==(const SerialTimeouts&) const = default;
};

// Queue sizes a driver reports; 0 where it reports none (a tty never does).
struct SerialProperties {
    uint32_t maxTxQueue = 0;
    uint32_t maxRxQueue = 0;
    uint32_t currentTxQueue = 0;
    uint32_t currentRxQueue = 0;
};

// Line error bits of SerialDevice::ClearError.
inline constexpr uint32_t CE_RXOVER = 0x0001;
inline constexpr uint32_t CE_OVERRUN = 0x0002;
inline constexpr uint32_t CE_RXPARITY = 0x0004;
inline constexpr uint32_t CE_FRAME = 0x0008;
inline constexpr uint32_t CE_BREAK = 0x0010;
inline constexpr uint32_t CE_TXFULL = 0x0100;
inline constexpr uint32_t CE_PTO = 0x0200;
inline constexpr uint32_t CE_IOE = 0x0400;
inline constexpr uint32_t CE_DNS = 0x0800;
inline constexpr uint32_t CE_OOP = 0x1000;
inline constexpr uint32_t CE_MODE = 0x8000;

struct SerialStatus {
    uint32_t errors = 0;    // CE_* bits since the last call
    uint32_t inQueue = 0;   // bytes received, not yet read
    uint32_t outQueue = 0;  // bytes written, not yet sent
};

// Purge flags.
inline constexpr uint32_t PURGE_TXABORT = 0x0001;
inline constexpr uint32_t PURGE_RXABORT = 0x0002;
inline constexpr uint32_t PURGE_TXCLEAR = 0x0004;
inline constexpr uint32_t PURGE_RXCLEAR = 0x0008;

// Escape functions.
enum class SerialEscape {
    SetXoff = 1,
    SetXon = 2,
    SetRts = 3,
    ClrRts = 4,
    SetDtr = 5,
    ClrDtr = 6,
    SetBreak = 8,
    ClrBreak = 9
};

// Modem status bits.
inline constexpr uint32_t MS_CTS_ON = 0x0010;
inline constexpr uint32_t MS_DSR_ON = 0x0020;
inline constexpr uint32_t MS_RING_ON = 0x0040;
inline constexpr uint32_t MS_RLSD_ON = 0x0080;

enum class SerialIo {
    Completed,  // the operation ended (possibly short, by a time-out); see the byte count
    Pending,    // the caller's wait limit passed first: call again with the same operation to go on
    Aborted,    // a purge with the matching ABORT flag, or Close(), ended it
    Failed,     // the device failed (errno in the operation); a vanished device ends here. The bytes
                // a read took before stay in it (see done)
};

// One read or write in progress. Keep it across calls while the answer is Pending.
struct SerialOperation {
    uint8_t* buffer = nullptr;      // reads: where bytes go
    const uint8_t* data = nullptr;  // writes: what goes out
    size_t size = 0;                // bytes asked for
    size_t capacity = 0;            // reads: room at buffer, at least size
    size_t done = 0;                // bytes moved so far
    bool started = false;
    Deadline total;              // the operation's own time-out
    uint64_t lastByteMs = 0;     // reads: tick of the last byte (interval time-out)
    int error = 0;               // errno of a Failed operation
    bool abortWithSend = false;  // ended by PURGE_TXABORT (writes, and reads the send side makes)

    // A read completes once it holds count bytes (or by its time-outs). With room beyond count,
    // bytes the device already holds come along in the same read, so a fast line is read in large
    // blocks while a slow one still completes at count.
    void StartRead(void* into, size_t count, size_t room = 0) {
        *this = {};
        buffer = static_cast<uint8_t*>(into);
        size = count;
        capacity = room > count ? room : count;
    }
    void StartWrite(const void* from, size_t count) {
        *this = {};
        data = static_cast<const uint8_t*>(from);
        size = count;
        abortWithSend = true;
    }
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // False with errno set when the device refuses; the device keeps its earlier settings then.
    virtual bool GetState(SerialDcb& dcb) = 0;
    virtual bool SetState(const SerialDcb& dcb) = 0;
    virtual bool GetTimeouts(SerialTimeouts& timeouts) = 0;
    virtual bool SetTimeouts(const SerialTimeouts& timeouts) = 0;
    virtual bool GetProperties(SerialProperties& properties) = 0;
    // Queue sizes are a request only; a tty keeps its own.
    virtual bool SetupQueues(uint32_t inQueue, uint32_t outQueue) = 0;

    // Goes on with a read until it completes, fails, is aborted or the wait limit passes.
    virtual SerialIo Read(SerialOperation& operation, const Deadline& waitLimit) = 0;
    // Likewise for a write.
    virtual SerialIo Write(SerialOperation& operation, const Deadline& waitLimit) = 0;
    // Waits until everything written has left, the deadline passes or an abort comes.
    virtual bool Drain(const Deadline& deadline) = 0;

    // Discards queued data (CLEAR) and ends operations in progress or the next one issued (ABORT).
    virtual bool Purge(uint32_t flags) = 0;
    virtual bool Escape(SerialEscape function) = 0;
    virtual bool GetModemStatus(uint32_t& status) = 0;
    virtual bool ClearError(SerialStatus& status) = 0;
    // The line errors since the last look (CE_* bits), without the queue counts: the check made
    // after every read and write. False when the device cannot be asked.
    virtual bool TakeLineErrors(uint32_t& errors) {
        SerialStatus status;
        const bool ok = ClearError(status);
        errors = status.errors;
        return ok;
    }

    // Closes the device; operations in progress end as Aborted.
    virtual void Close() = 0;
    virtual const std::string& Path() const = 0;
};

// The device path a port name stands for: "COMn" (or "\\.\COMn") maps through HKCU
// "Software\Zorvanta\DNC\Ports", value "COMn", to a device path, by default /dev/ttyS<n-1>. Any
// other text is taken as the device path itself.
std::string MapSerialDevicePath(const std::string& portPath);

// Opens a tty for exclusive use (TIOCEXCL; a port another process holds is refused with EBUSY).
// Null with errno set on failure.
std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& devicePath);

// A readable text for a failed open ("device busy: another program holds it", ...).
std::string DescribeSerialOpenError(int error);

}  // namespace platform
