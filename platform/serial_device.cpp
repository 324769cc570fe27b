// The tty behind SerialDevice: termios2 for the line settings (so any bit rate goes through
// BOTHER), non-blocking reads and writes that wait in poll() on the device and on an abort eventfd
// per direction, and the serial ioctls for modem lines, breaks, queues and error counters.
// <termios.h> is not included: its struct termios differs from the kernel's termios2.
#include "platform/serial_device.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/registry_store.h"

namespace platform {
namespace {

// Turns COM-style port names into device paths, opens the tty under an exclusive lock and hands
// back an object that runs it. Settings that termios cannot hold live in a shadow copy, which
// reads and writes consult for NUL dropping and DSR flow. A read or write keeps its progress and
// total deadline in the caller's operation, so a call that answered Pending resumes where it
// stopped. Both loop the same way: check for an abort, try the device, then wait in poll() until
// data, room, an abort or the nearest deadline. An abort is a flag paired with an eventfd, raised
// by purging or closing from another thread.
constexpr const char* kPortsKey = "Software\\Zorvanta\\DNC\\Ports";

// A driver answers with these two codes when it does not implement a request, as opposed to a line
// that has failed. SetModemLine and Drain count them as success, so a pty stays usable.
bool IsIgnorableModemError(int error) { return error == ENOTTY || error == EINVAL; }

// Bytes asked x multiplier + constant, in 64 bits so large settings cannot wrap to a short wait.
Deadline TotalDeadline(uint32_t multiplier, uint32_t constant, size_t size) {
    // Both values at 0 mean no time-out at all, not a wait of zero.
    if (multiplier == 0 && constant == 0)
        return Deadline::Never();
    // With multiplier 2, constant 50 and 100 bytes asked, the operation gets 2 x 100 + 50 = 250
    // ms.
    const uint64_t ms = static_cast<uint64_t>(multiplier) * size + constant;
    return Deadline::After(std::chrono::milliseconds(ms));
}

// Combines the separate limits of a wait, so that poll() wakes for whichever falls due first and
// the caller's loop then finds out which one it was.
Deadline Earlier(const Deadline& a, const Deadline& b) { return a.When() <= b.When() ? a : b; }

// Owns the tty descriptor and both abort eventfds until destruction. One thread may wait in Read
// or Write while another purges or closes: aborts and closing go through atomics, and the settings
// shared between calls are guarded by m_StateLock.
class TtyDevice final : public SerialDevice {
public:
    TtyDevice(int fd, std::string path) : m_Fd(fd), m_Path(std::move(path)) {
        m_RxAbortFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_TxAbortFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Passing the shadow itself as the output fills it with the settings the tty has now.
        // Fields termios has no place for keep their SerialDcb defaults, and so does the whole
        // shadow if the request fails.
        GetState(m_Shadow);
    }
    ~TtyDevice() override {
        // Runs before the descriptors are closed, because it still writes to the eventfds.
        Close();
        ::close(m_Fd);  // the last holder lets the line go; Close() only ends its use
        if (m_RxAbortFd >= 0)
            ::close(m_RxAbortFd);
        if (m_TxAbortFd >= 0)
            ::close(m_TxAbortFd);
    }

    // Starts from the shadow and overwrites what the tty can report, so changes made to the line
    // by other means show up while fields such as fNull or xonLim come back as last set.
    bool GetState(SerialDcb& dcb) override {
        struct termios2 tio {};
        if (!Ioctl(TCGETS2, &tio))
            return false;
        // Held to the end because dcb may be m_Shadow itself, as in the constructor.
        std::lock_guard lock(m_StateLock);
        dcb = m_Shadow;
        dcb.baudRate = tio.c_ospeed;
        switch (tio.c_cflag & CSIZE) {
        case CS5: dcb.byteSize = 5; break;
        case CS6: dcb.byteSize = 6; break;
        case CS7: dcb.byteSize = 7; break;
        default: dcb.byteSize = 8; break;
        }
        if (!(tio.c_cflag & PARENB)) {
            dcb.parity = NOPARITY;
        } else if (tio.c_cflag & CMSPAR) {
            // CMSPAR makes the parity bit constant: with PARODD it is a 1 (mark), without it a 0
            // (space).
            dcb.parity = (tio.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
        } else {
            dcb.parity = (tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
        }
        dcb.fParity = (tio.c_iflag & INPCK) != 0;
        // Needs byteSize decoded first: the one CSTOPB bit stands for 1.5 stop bits with 5 data
        // bits and for 2 with 6 to 8.
        dcb.stopBits = (tio.c_cflag & CSTOPB) ? (dcb.byteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS) : ONESTOPBIT;
        dcb.fOutX = (tio.c_iflag & IXON) != 0;
        dcb.fInX = (tio.c_iflag & IXOFF) != 0;
        dcb.xonChar = static_cast<char>(tio.c_cc[VSTART]);
        dcb.xoffChar = static_cast<char>(tio.c_cc[VSTOP]);
        const bool ctsFlow = (tio.c_cflag & CRTSCTS) != 0;
        dcb.fOutxCtsFlow = ctsFlow;
        // The tty decides whether RTS is in handshake mode. A shadow that still says handshake
        // while CRTSCTS is off falls back to plain enable, which the modem line below then
        // refines.
        if (ctsFlow)
            dcb.rtsControl = RTS_CONTROL_HANDSHAKE;
        else if (dcb.rtsControl == RTS_CONTROL_HANDSHAKE)
            dcb.rtsControl = RTS_CONTROL_ENABLE;
        int lines = 0;
        // Asked directly and allowed to fail: a pty has no modem lines, and the shadow's DTR and
        // RTS values then stand.
        if (::ioctl(m_Fd, TIOCMGET, &lines) == 0) {
            // The tty settings have no DTR handshake mode, so that choice survives only in the
            // shadow and must not be replaced by the momentary level of the line.
            if (dcb.dtrControl != DTR_CONTROL_HANDSHAKE)
                dcb.dtrControl = (lines & TIOCM_DTR) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
            if (!ctsFlow)
                dcb.rtsControl = (lines & TIOCM_RTS) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
        }
        return true;
    }

    // Checks the block, rewrites the current termios2 settings, applies them in one request, then
    // sets RTS and DTR. The shadow changes only after the tty took the settings, so a refused call
    // leaves both as they were.
    bool SetState(const SerialDcb& dcb) override {
        // The byteSize range also protects the kSizes index below. 1.5 stop bits pass only with 5
        // data bits, the one size for which CSTOPB means that.
        if (dcb.byteSize < 5 || dcb.byteSize > 8 || dcb.parity > SPACEPARITY || dcb.stopBits > TWOSTOPBITS ||
            (dcb.stopBits == ONE5STOPBITS && dcb.byteSize != 5) || dcb.baudRate == 0) {
            errno = EINVAL;
            return false;
        }
        struct termios2 tio {};
        if (!Ioctl(TCGETS2, &tio))
            return false;
        // Raw bytes both ways: nothing echoed, cooked, translated or turned into signals.
        tio.c_iflag &=
            ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL | INPCK);
        tio.c_oflag &= ~OPOST;
        tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        // Each field is cleared before its new bits are or-ed in, otherwise old and new values
        // would mix. CBAUD is cleared twice, for the output rate and, shifted by IBSHIFT, for the
        // input rate.
        tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
        // BOTHER makes the kernel take the rates from c_ospeed and c_ispeed instead of a fixed
        // speed code. CLOCAL ignores the carrier line, and CREAD turns the receiver on.
        tio.c_cflag |= CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
        tio.c_ispeed = tio.c_ospeed = dcb.baudRate;
        static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
        // Byte sizes 5 to 8 map to indexes 0 to 3, so 8 picks CS8.
        tio.c_cflag |= kSizes[dcb.byteSize - 5];
        switch (dcb.parity) {
        case ODDPARITY: tio.c_cflag |= PARENB | PARODD; break;
        case EVENPARITY: tio.c_cflag |= PARENB; break;
        case MARKPARITY: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case SPACEPARITY: tio.c_cflag |= PARENB | CMSPAR; break;
        default: break;
        }
        if (dcb.parity != NOPARITY)
            tio.c_iflag |= INPCK;
        if (dcb.stopBits != ONESTOPBIT)
            tio.c_cflag |= CSTOPB;
        if (dcb.fOutX)
            tio.c_iflag |= IXON;
        if (dcb.fInX)
            tio.c_iflag |= IXOFF;
        tio.c_cc[VSTART] = static_cast<cc_t>(dcb.xonChar);
        tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.xoffChar);
        // CRTSCTS covers both directions in one bit, so asking for either CTS output flow or RTS
        // handshake turns on both.
        if (dcb.fOutxCtsFlow || dcb.rtsControl == RTS_CONTROL_HANDSHAKE)
            tio.c_cflag |= CRTSCTS;
        // With VMIN at 1 an empty line answers a non-blocking read with EAGAIN. With 0 it would
        // return 0 bytes, which Read takes for a vanished device.
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        // TCSETS2 applies at once, without waiting for queued output or discarding input.
        if (!Ioctl(TCSETS2, &tio))
            return false;
        // Under handshake the driver moves RTS itself, so it is left alone then.
        if (dcb.rtsControl != RTS_CONTROL_HANDSHAKE)
            SetModemLine(TIOCM_RTS, dcb.rtsControl == RTS_CONTROL_ENABLE);
        // DTR handshake is treated like enable here: the line is simply raised.
        SetModemLine(TIOCM_DTR, dcb.dtrControl != DTR_CONTROL_DISABLE);
        std::lock_guard lock(m_StateLock);
        m_Shadow = dcb;
        return true;
    }

    bool GetTimeouts(SerialTimeouts& timeouts) override {
        std::lock_guard lock(m_StateLock);
        timeouts = m_Timeouts;
        return !m_Closed.load();
    }
    bool SetTimeouts(const SerialTimeouts& timeouts) override {
        std::lock_guard lock(m_StateLock);
        m_Timeouts = timeouts;
        return !m_Closed.load();
    }
    bool GetProperties(SerialProperties& properties) override {
        properties = {};
        return !m_Closed.load();
    }
    // The sizes are ignored; the answer tells only whether the device is still in use.
    bool SetupQueues(uint32_t, uint32_t) override { return !m_Closed.load(); }

    // Takes what the device holds, and only when it is empty looks at the time-outs and waits. The
    // time-outs are copied on each call, so a changed interval affects a resumed read, while its
    // total deadline stays as first computed.
    SerialIo Read(SerialOperation& op, const Deadline& waitLimit) override {
        SerialTimeouts t;
        bool dropNul;
        {
            std::lock_guard lock(m_StateLock);
            t = m_Timeouts;
            dropNul = m_Shadow.fNull;
        }
        // In this mode TotalDeadline yields no limit and the interval is not used, so without this
        // case an empty line would be waited on with no end.
        const bool answerAtOnce =
            t.readIntervalTimeout == kInfinite && t.readTotalTimeoutMultiplier == 0 && t.readTotalTimeoutConstant == 0;
        // Set once per operation: resuming after Pending must not restart the total time-out.
        if (!op.started) {
            op.started = true;
            op.total = TotalDeadline(t.readTotalTimeoutMultiplier, t.readTotalTimeoutConstant, op.size);
        }
        const bool useInterval = t.readIntervalTimeout != 0 && t.readIntervalTimeout != kInfinite;
        for (;;) {
            if (TakeAbort(op))
                return SerialIo::Aborted;
            // Can be passed by more than size when capacity is larger. A read of size 0 completes
            // here without touching the device.
            if (op.done >= op.size)
                return SerialIo::Completed;
            // Ask for all the room there is: a read takes whatever the line already holds.
            const ssize_t n = ::read(m_Fd, op.buffer + op.done, std::max(op.capacity, op.size) - op.done);
            if (n > 0) {
                size_t kept = static_cast<size_t>(n);
                if (dropNul)
                    kept = DropNulBytes(op.buffer + op.done, kept);
                // A chunk made only of NULs adds nothing and leaves lastByteMs alone, so dropped
                // bytes do not prolong the interval time-out.
                op.done += kept;
                if (kept > 0)
                    op.lastByteMs = TickCount64Ms();
                continue;
            }
            // A read of 0 bytes means the line hung up and sets no errno, so EIO stands in for it.
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                op.error = n == 0 ? EIO : errno;
                return SerialIo::Failed;
            }
            if (errno == EINTR)
                continue;
            // Reached only after the device answered EAGAIN, so all it held has been collected
            // first.
            if (answerAtOnce)
                return SerialIo::Completed;
            Deadline until = op.total;
            // The interval counts only once a byte has been kept; until then only the total limits
            // the wait. With the last byte at tick 1000, an interval of 50 and now 1020, the wait
            // is cut to 30 ms; at 1050 the read ends short.
            if (useInterval && op.done > 0) {
                const uint64_t intervalEnd = op.lastByteMs + t.readIntervalTimeout;
                const uint64_t now = TickCount64Ms();
                if (now >= intervalEnd)
                    return SerialIo::Completed;
                until = Earlier(until, Deadline::After(std::chrono::milliseconds(intervalEnd - now)));
            }
            // Tested before the caller's limit, so when both have passed the read is finished
            // rather than Pending.
            if (op.total.Expired())
                return SerialIo::Completed;
            if (waitLimit.Expired())
                return SerialIo::Pending;
            // A wait that runs out also answers Completed, and the loop then tries the device once
            // more before judging the deadlines. Bytes that arrive at the last moment are still
            // taken.
            const SerialIo waited = WaitReady(POLLIN, AbortFdOf(op), Earlier(until, waitLimit), op);
            if (waited != SerialIo::Completed)
                return waited;
        }
    }

    // Sends as much as the driver accepts, then waits for room. The deadlines are tested before
    // each attempt, so a write whose time has run out ends Completed with done below size.
    SerialIo Write(SerialOperation& op, const Deadline& waitLimit) override {
        SerialTimeouts t;
        bool dsrFlow;
        {
            std::lock_guard lock(m_StateLock);
            t = m_Timeouts;
            dsrFlow = m_Shadow.fOutxDsrFlow;
        }
        if (!op.started) {
            op.started = true;
            op.total = TotalDeadline(t.writeTotalTimeoutMultiplier, t.writeTotalTimeoutConstant, op.size);
        }
        for (;;) {
            if (TakeAbort(op))
                return SerialIo::Aborted;
            if (op.done == op.size)
                return SerialIo::Completed;
            if (op.total.Expired())
                return SerialIo::Completed;
            if (waitLimit.Expired())
                return SerialIo::Pending;
            // DSR flow control is done here in software: each pass checks the line before handing
            // over more bytes. What the driver has already queued still goes out after DSR drops.
            if (dsrFlow && !DsrOn()) {
                // The line has no event for DSR that poll() reports: look again every few milliseconds.
                const SerialIo waited =
                    WaitReady(0, AbortFdOf(op),
                              Earlier(Earlier(op.total, waitLimit), Deadline::After(std::chrono::milliseconds(5))), op);
                if (waited != SerialIo::Completed)
                    return waited;
                continue;
            }
            const ssize_t n = ::write(m_Fd, op.data + op.done, op.size - op.done);
            if (n > 0) {
                op.done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN) {
                op.error = errno;
                return SerialIo::Failed;
            }
            // Reached when the driver's queue is full (EAGAIN) or took nothing.
            const SerialIo waited = WaitReady(POLLOUT, AbortFdOf(op), Earlier(op.total, waitLimit), op);
            if (waited != SerialIo::Completed)
                return waited;
        }
    }

    bool Drain(const Deadline& deadline) override {
        for (;;) {
            int queued = 0;
            // A driver that cannot count its queue is taken as drained; any other error reports
            // failure.
            if (::ioctl(m_Fd, TIOCOUTQ, &queued) != 0)
                return IsIgnorableModemError(errno);
            if (queued == 0)
                return true;
            // The abort flag is only looked at, not taken, so it still ends the next operation on
            // the send side.
            if (deadline.Expired() || m_TxAbort.load())
                return false;
            // The queue running empty raises no event here, so it is checked again after at most 2
            // ms. A negative poll timeout means no limit and is replaced by 2, while the eventfd
            // lets an abort cut the sleep short.
            struct pollfd fds[1] = {{m_TxAbortFd, POLLIN, 0}};
            ::poll(fds, 1, std::min(deadline.PollTimeoutMs() < 0 ? 2 : deadline.PollTimeoutMs(), 2));
        }
    }

    bool Purge(uint32_t flags) override {
        if (m_Closed.load()) {
            errno = EBADF;
            return false;
        }
        bool ok = true;
        // Ioctl stands to the left of ok, so a failed receive flush does not keep the transmit
        // flush from being tried.
        if (flags & PURGE_RXCLEAR)
            ok = Ioctl(TCFLSH, TCIFLUSH) && ok;
        if (flags & PURGE_TXCLEAR)
            ok = Ioctl(TCFLSH, TCOFLUSH) && ok;
        if (flags & PURGE_RXABORT)
            SignalAbort(m_RxAbort, m_RxAbortFd);
        if (flags & PURGE_TXABORT)
            SignalAbort(m_TxAbort, m_TxAbortFd);
        return ok;
    }

    bool Escape(SerialEscape function) override {
        switch (function) {
        // TCOON and TCOOFF resume and suspend this side's own output, as if the peer had sent XON
        // or XOFF; no character goes out on the line.
        case SerialEscape::SetXon: return Ioctl(TCXONC, TCOON);
        case SerialEscape::SetXoff: return Ioctl(TCXONC, TCOOFF);
        case SerialEscape::SetRts: return SetModemLine(TIOCM_RTS, true);
        case SerialEscape::ClrRts: return SetModemLine(TIOCM_RTS, false);
        case SerialEscape::SetDtr: return SetModemLine(TIOCM_DTR, true);
        case SerialEscape::ClrDtr: return SetModemLine(TIOCM_DTR, false);
        // The break lasts until ClrBreak; nothing here ends it by time.
        case SerialEscape::SetBreak: return Ioctl(TIOCSBRK, 0);
        case SerialEscape::ClrBreak: return Ioctl(TIOCCBRK, 0);
        }
        errno = EINVAL;
        return false;
    }

    bool GetModemStatus(uint32_t& status) override {
        int lines = 0;
        status = 0;
        if (::ioctl(m_Fd, TIOCMGET, &lines) != 0)
            return false;
        if (lines & TIOCM_CTS)
            status |= MS_CTS_ON;
        if (lines & TIOCM_DSR)
            status |= MS_DSR_ON;
        if (lines & TIOCM_RI)
            status |= MS_RING_ON;
        if (lines & TIOCM_CD)
            status |= MS_RLSD_ON;
        return true;
    }

    bool ClearError(SerialStatus& status) override {
        status = {};
        int count = 0;
        // The receive count decides whether the call succeeds. The send count and the error
        // counters are optional and stay 0 where the driver has none.
        if (::ioctl(m_Fd, FIONREAD, &count) != 0)
            return false;
        status.inQueue = static_cast<uint32_t>(count);
        if (::ioctl(m_Fd, TIOCOUTQ, &count) == 0)
            status.outQueue = static_cast<uint32_t>(count);
        // Takes the errors away: a change reported here is not reported again by TakeLineErrors,
        // and the other way round, since both compare against the same stored counters.
        TakeCounterErrors(status.errors);
        return true;
    }

    bool TakeLineErrors(uint32_t& errors) override {
        errors = 0;
        if (m_Closed.load()) {
            errno = EBADF;
            return false;
        }
        // Spares a system call after each read and write on lines known to have no counters.
        if (m_NoCounters.load(std::memory_order_relaxed))
            return true;  // nothing to ask: a line without counters reports no errors
        if (TakeCounterErrors(errors))
            return true;
        // The counters failed for another reason than their absence: the line itself may be gone.
        if (m_NoCounters.load(std::memory_order_relaxed))
            return true;
        // The count itself is not used; the request only shows whether the line still answers.
        int queued = 0;
        return ::ioctl(m_Fd, FIONREAD, &queued) == 0;
    }

    // Wakes waiting operations and marks the device closed, but leaves the descriptor open until
    // destruction. Closing it here would let another open reuse the number while a thread is still
    // working with it.
    void Close() override {
        SignalAbort(m_RxAbort, m_RxAbortFd);
        SignalAbort(m_TxAbort, m_TxAbortFd);
        m_Closed.store(true);
    }

    const std::string& Path() const override { return m_Path; }

private:
    // The error counter changes since the last look. A driver without counters (a pty, many USB
    // adapters) refuses the request every time: that is remembered and the request not made again.
    bool TakeCounterErrors(uint32_t& errors) {
        if (m_NoCounters.load(std::memory_order_relaxed))
            return false;
        // Kept in a local until the request succeeds, so a failure does not disturb the stored
        // counts.
        struct serial_icounter_struct now {};
        if (::ioctl(m_Fd, TIOCGICOUNT, &now) != 0) {
            if (errno == ENOTTY || errno == EINVAL)
                m_NoCounters.store(true, std::memory_order_relaxed);
            return false;
        }
        std::lock_guard lock(m_StateLock);
        // The counters run from before this object existed, so the first look only sets the
        // starting point and reports nothing.
        if (m_HaveCounters) {
            // Compared for inequality, not for growth, so a counter that wraps still shows as a
            // change. Three breaks since the last look give one CE_BREAK bit.
            if (now.brk != m_Counters.brk)
                errors |= CE_BREAK;
            if (now.frame != m_Counters.frame)
                errors |= CE_FRAME;
            if (now.overrun != m_Counters.overrun)
                errors |= CE_OVERRUN;
            if (now.buf_overrun != m_Counters.buf_overrun)
                errors |= CE_RXOVER;
            if (now.parity != m_Counters.parity)
                errors |= CE_RXPARITY;
        }
        m_Counters = now;
        m_HaveCounters = true;
        return true;
    }

    template <class Arg>
    bool Ioctl(unsigned long request, Arg arg) {
        // Central check that keeps requests off a closed device: callers get false with EBADF,
        // just as for a failed request. Code that calls ::ioctl directly bypasses it.
        if (m_Closed.load()) {
            errno = EBADF;
            return false;
        }
        return ::ioctl(m_Fd, request, arg) == 0;
    }

    bool SetModemLine(int line, bool on) {
        // TIOCMBIS and TIOCMBIC touch only the bits given, so RTS and DTR can be changed without
        // reading and rewriting the other lines.
        if (::ioctl(m_Fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
            return true;
        return IsIgnorableModemError(errno);  // a pty has no modem lines
    }

    bool DsrOn() {
        int lines = 0;
        // A line that cannot report DSR counts as ready, otherwise a write with DSR flow on a pty
        // would be held until its time-out.
        if (::ioctl(m_Fd, TIOCMGET, &lines) != 0)
            return true;
        return (lines & TIOCM_DSR) != 0;
    }

    // Packs the kept bytes to the front in place, which works because the write index does not
    // pass the read index. The bytes 41 00 42 become 41 42 and the result is 2.
    static size_t DropNulBytes(uint8_t* bytes, size_t count) {
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i)
            if (bytes[i] != 0)
                bytes[kept++] = bytes[i];
        return kept;
    }

    // Must choose the direction by the same rule as AbortFlagOf, since the event and the flag
    // belong together. A read made by the send side sets abortWithSend and so ends with
    // PURGE_TXABORT.
    int AbortFdOf(const SerialOperation& op) const { return op.abortWithSend ? m_TxAbortFd : m_RxAbortFd; }
    std::atomic<bool>& AbortFlagOf(const SerialOperation& op) { return op.abortWithSend ? m_TxAbort : m_RxAbort; }

    // An abort ends the operation in progress, or the next one when none was waiting.
    bool TakeAbort(const SerialOperation& op) {
        // Closing is permanent: this answer consumes nothing, so later reads and writes end as
        // Aborted too.
        if (m_Closed.load())
            return true;
        std::atomic<bool>& flag = AbortFlagOf(op);
        // The exchange clears the flag as it reads it, so one abort ends one operation.
        if (!flag.exchange(false))
            return false;
        // Resets the eventfd counter; left readable, it would make later waits return at once. The
        // descriptor is non-blocking, so an empty counter does not stall here.
        uint64_t drained;
        (void)!::read(AbortFdOf(op), &drained, sizeof drained);
        return true;
    }

    static void SignalAbort(std::atomic<bool>& flag, int fd) {
        // The flag is stored before the event is written, so a waiter woken by the eventfd finds
        // it set.
        flag.store(true);
        const uint64_t one = 1;
        if (fd >= 0)
            (void)!::write(fd, &one, sizeof one);
    }

    // Completed when the device may be ready (or the deadline passed: the caller looks again),
    // Aborted on an abort, Failed when the device hung up.
    SerialIo WaitReady(short events, int abortFd, const Deadline& until, SerialOperation& op) {
        // poll() skips negative descriptors, so if an eventfd could not be created the wait still
        // works, but an abort is then noticed only when it ends.
        struct pollfd fds[2] = {{m_Fd, events, 0}, {abortFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, until.PollTimeoutMs());
        // An interrupted poll falls through to Completed, and the caller's loop works out the
        // remaining time again.
        if (ready < 0 && errno != EINTR) {
            op.error = errno;
            return SerialIo::Failed;
        }
        // Checked ahead of the device, so an abort wins when both are reported together.
        if (ready > 0 && (fds[1].revents & POLLIN) && TakeAbort(op))
            return SerialIo::Aborted;
        if (ready > 0 && (fds[0].revents & (POLLERR | POLLNVAL))) {
            op.error = EIO;
            return SerialIo::Failed;
        }
        // Only writes fail on a hang-up at this point. A read goes back to the device first to
        // collect bytes still held there, and the read call then reports the end.
        if (ready > 0 && events == POLLOUT && (fds[0].revents & POLLHUP)) {
            op.error = EIO;
            return SerialIo::Failed;
        }
        return SerialIo::Completed;
    }

    const int m_Fd;
    std::string m_Path;
    int m_RxAbortFd = -1;
    int m_TxAbortFd = -1;
    std::atomic<bool> m_RxAbort{false};
    std::atomic<bool> m_TxAbort{false};
    std::atomic<bool> m_Closed{false};
    // Guards m_Shadow, m_Timeouts, m_Counters and m_HaveCounters. It is released before any wait,
    // so a long read does not block a settings change.
    std::mutex m_StateLock;
    // The last settings applied or read at opening, including those a tty cannot store. Read takes
    // fNull from it and Write fOutxDsrFlow.
    SerialDcb m_Shadow;
    SerialTimeouts m_Timeouts;
    struct serial_icounter_struct m_Counters {};
    bool m_HaveCounters = false;
    // Goes from false to true once and is not reset; it is atomic because it is tested without the
    // lock.
    std::atomic<bool> m_NoCounters{false};
};

}  // namespace

std::string MapSerialDevicePath(const std::string& portPath) {
    std::string name = portPath;
    if (name.rfind("\\\\.\\", 0) == 0)
        name = name.substr(4);
    // Only all-upper or all-lower prefixes count: "Com3" is returned unchanged as a device path.
    if (name.size() < 4 || (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "com") != 0))
        return portPath;
    unsigned number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        // The limit is tested before the multiplication, so number reaches at most 100000 x 10 + 9
        // and cannot overflow.
        if (name[i] < '0' || name[i] > '9' || number > 100000)
            return portPath;
        number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    // COM0 has no counterpart, since the default below subtracts 1.
    if (number == 0)
        return portPath;
    // Rebuilt from the number, so "com03" looks up the same value as "COM3".
    const std::string valueName = "COM" + std::to_string(number);
    KeyScope key(RegistryRoot::CurrentUser, kPortsKey);
    if (key.IsOpen()) {
        RegistryValue value;
        if (key.ReadValue(valueName, value) == 0) {
            // An empty text counts as no mapping and leads to the default path.
            if (auto text = value.AsString(); text && !text->empty())
                return *text;
        }
    }
    // COM ports count from 1 and ttyS devices from 0: COM3 becomes /dev/ttyS2.
    return "/dev/ttyS" + std::to_string(number - 1);
}

std::unique_ptr<SerialDevice> OpenSerialDevice(const std::string& devicePath) {
    // O_NONBLOCK keeps the open from waiting for carrier and is what Read and Write rely on to get
    // EAGAIN. O_NOCTTY keeps the line from becoming the controlling terminal of the process.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Refuse a port someone else holds: TIOCEXCL keeps out later opens (but not root's), the lock
    // catches every program that opens the port the same way, root included.
    int error = 0;
    if (!isatty(fd))
        error = ENOTTY;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    // The error is held in a local because ::close may overwrite errno before the caller sees it.
    if (error != 0) {
        ::close(fd);
        errno = error;
        return nullptr;
    }
    (void)::ioctl(fd, TIOCEXCL);
    // From here the object owns fd. The flock belongs to this open file, so it ends when the
    // destructor closes it.
    return std::make_unique<TtyDevice>(fd, devicePath);
}

std::string DescribeSerialOpenError(int error) {
    switch (error) {
    // Comes from the open itself when another holder has set TIOCEXCL, or from the lock check,
    // which turns EWOULDBLOCK into this code.
    case EBUSY: return "the port is in use by another program";
    case ENOENT: return "no such device";
    case ENXIO:
    case ENODEV: return "the device is not present";
    case EACCES:
    case EPERM: return "permission denied (the user may need to be in the dialout group)";
    case ENOTTY: return "not a serial device";
    default: return std::strerror(error);
    }
}

}  // namespace platform
