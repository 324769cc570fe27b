#include "engine/plugin/error_pipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "foundation/se_exception.h"
#include "platform/deadline.h"
#include "platform/result_codes.h"

// The write end's descriptor: closed when the pipe and every plug-in call holding it let go.
struct CErrorPipe::WriteEnd {
    explicit WriteEnd(int descriptor) : fd(descriptor) {}
    ~WriteEnd() { ::close(fd); }
    WriteEnd(const WriteEnd&) = delete;
    WriteEnd& operator=(const WriteEnd&) = delete;
    int fd;
};

namespace {

enum class PipeRead { kMessage, kEmpty, kNothing, kFailed };

// What a fatal signal's report writes before each message it reads from a pipe the reader had
// not emptied yet.
constexpr char kErrorPipeFaultReportPrefix[] = "Error pipe: ";

// Reads one message from the read end, leaving it there when peek (TakePipeMessage takes it):
// kMessage (text holds it, cut at the message limit and marked), kEmpty (an empty message,
// consumed), kNothing (nothing waits) or kFailed (text says why).
PipeRead ReadPipeMessage(int readEnd, std::vector<char>& buffer, std::string& text, bool peek) {
    char probe;
    const int keep = peek ? MSG_PEEK : 0;
    const ssize_t waiting = ::recv(readEnd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (waiting < 0)
        return PipeRead::kNothing;
    if (waiting == 0) {
        // An empty message: consumed, and this drain stops (the next one goes on). Left in place
        // it would hide every message behind it.
        ::recv(readEnd, &probe, 1, MSG_DONTWAIT);
        return PipeRead::kEmpty;
    }
    // MSG_TRUNC reports the whole message length while keeping only what fits.
    const ssize_t length = ::recv(readEnd, buffer.data(), buffer.size(), keep | MSG_DONTWAIT | MSG_TRUNC);
    if (length < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return PipeRead::kNothing;
        char line[64];
        std::snprintf(line, sizeof line, "ErrorPipe read failure %u", platform::ResultCodeFromErrno(errno));
        text = line;
        return PipeRead::kFailed;
    }
    if (length == 0)
        return PipeRead::kNothing;
    const size_t kept = std::min(static_cast<size_t>(length), kErrorPipeMessageLimit);
    text.assign(buffer.data(), kept);
    if (static_cast<size_t>(length) > kErrorPipeMessageLimit)
        text += kErrorPipeTruncatedMarker;
    return PipeRead::kMessage;
}

}  // namespace

CErrorPipe::Taken::~Taken() {
    if (m_ReadEnd >= 0) {
        RemoveFaultReportSource(m_ReadEnd);
        ::close(m_ReadEnd);
    }
}

CErrorPipe::Taken::Taken(Taken&& other) noexcept
    : m_ReadEnd(std::exchange(other.m_ReadEnd, -1)), m_WriteEnd(std::move(other.m_WriteEnd)) {}

CErrorPipe::~CErrorPipe() { CloseHandles(); }

uint32_t CErrorPipe::Create(uint64_t* owner) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    ++m_Owner;
    if (owner != nullptr)
        *owner = m_Owner;
    if (m_ReadEnd >= 0)
        return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return platform::ResultCodeFromErrno(errno);
    int flags = ::fcntl(fds[1], F_GETFL);
    if (flags >= 0)
        ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    // Only protocols write; the reader never answers.
    ::shutdown(fds[0], SHUT_WR);
    ::shutdown(fds[1], SHUT_RD);
    try {
        m_WriteEnd = std::make_shared<WriteEnd>(fds[1]);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        return platform::kErrorNotEnoughMemory;
    }
    m_ReadEnd = fds[0];
    m_WriteHandle = fds[1];
    ++m_ReadEndGeneration;
    // A plug-in that crashes the process still has its last messages read, by the fault report.
    AddFaultReportSource(m_ReadEnd, kErrorPipeFaultReportPrefix);
    return 0;
}

bool CErrorPipe::Exists() const {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_ReadEnd >= 0;
}

int CErrorPipe::GetWriteHandle() const {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_WriteHandle;
}

std::shared_ptr<const void> CErrorPipe::HoldWriteEnd() const {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_WriteEnd;
}

void CErrorPipe::CloseHandles() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_ReadEnd >= 0) {
        RemoveFaultReportSource(m_ReadEnd);
        ::close(m_ReadEnd);
        ++m_ReadEndGeneration;
    }
    m_ReadEnd = -1;
    // The write end closes now unless a plug-in call holds it; such a call's writes fail from
    // here on (nobody reads).
    m_WriteEnd.reset();
    m_WriteHandle = -1;
}

std::optional<CErrorPipe::Taken> CErrorPipe::TakeForEnd(uint64_t owner) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (owner == 0 || owner != m_Owner || m_ReadEnd < 0)
        return std::nullopt;
    std::optional<Taken> taken(std::in_place);
    taken->m_ReadEnd = std::exchange(m_ReadEnd, -1);
    ++m_ReadEndGeneration;
    taken->m_WriteEnd = std::move(m_WriteEnd);
    m_WriteEnd.reset();
    m_WriteHandle = -1;
    return taken;
}

bool CErrorPipe::CloseOwned(uint64_t owner) { return TakeForEnd(owner).has_value(); }

bool CErrorPipe::IsOwner(uint64_t owner) const {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return owner != 0 && owner == m_Owner;
}

void CErrorPipe::Drain(const LogFunction& log, const std::function<bool()>& keepReading) {
    DrainFrom(nullptr, log, keepReading);
}

void CErrorPipe::DrainFrom(const Taken* taken, const LogFunction& log, const std::function<bool()>& keepReading) {
    std::lock_guard<std::mutex> turn(m_LogTurn);
    std::vector<char> buffer(kErrorPipeMessageLimit);
    for (;;) {
        if (keepReading && !keepReading())
            break;
        std::string message;
        PipeRead read;
        int readEnd = -1;
        uint64_t generation = 0;
        {
            // The read end stays open while a message is read from it (a close waits).
            std::unique_lock<std::recursive_mutex> lock(m_Lock, std::defer_lock);
            if (taken == nullptr)
                lock.lock();
            readEnd = taken != nullptr ? taken->m_ReadEnd : m_ReadEnd;
            if (taken == nullptr)
                generation = m_ReadEndGeneration;
            if (readEnd < 0)
                break;
            read = ReadPipeMessage(readEnd, buffer, message, true);
        }
        if (read == PipeRead::kNothing || read == PipeRead::kEmpty)
            break;
        // Logged after the pipe's lock is let go: the log's own locks are never taken under it.
        try {
            if (read == PipeRead::kFailed)
                log(message);
            else
                LogLimited(log, message);
        } catch (...) {
            // One bad line must not stop the drain; the next message follows.
        }
        if (read == PipeRead::kFailed)
            break;
        // Taken only once logged (the log writes the trace file at once): a crash meanwhile has
        // the fault report read it again (a line may show twice, none is lost).
        std::unique_lock<std::recursive_mutex> lock(m_Lock, std::defer_lock);
        if (taken == nullptr) {
            lock.lock();
            if (m_ReadEnd != readEnd || m_ReadEndGeneration != generation)
                break;  // closed or taken away meanwhile: the message went with it
        }
        // A fault report may have read the peeked message meanwhile: then the one taken here is
        // the next, which nobody logged yet.
        std::string taken;
        if (ReadPipeMessage(readEnd, buffer, taken, false) == PipeRead::kMessage && taken != message) {
            if (lock.owns_lock())
                lock.unlock();
            try {
                LogLimited(log, taken);
            } catch (...) {
            }
        }
    }
    // The flood is over (for now): its count goes out as soon as a line may pass.
    try {
        if (m_Dropped > 0)
            LogLimited(log, {});
    } catch (...) {
    }
}

void CErrorPipe::SetClockForTesting(std::function<uint64_t()> nowMs) {
    std::lock_guard<std::mutex> turn(m_LogTurn);
    m_Clock = std::move(nowMs);
    m_BudgetTimeMs = 0;
}

uint64_t CErrorPipe::NowMs() const { return m_Clock ? m_Clock() : platform::TickCount64Ms(); }

void CErrorPipe::LogLimited(const LogFunction& log, const std::string& message) {
    const uint64_t now = NowMs();
    if (m_BudgetTimeMs == 0)
        m_BudgetTimeMs = now;
    if (now > m_BudgetTimeMs) {
        m_LineBudget = std::min<double>(kErrorPipeBurstLines, m_LineBudget + static_cast<double>(now - m_BudgetTimeMs) *
                                                                                 kErrorPipeLinesPerSecond / 1000.0);
        m_BudgetTimeMs = now;
    }
    const bool countOnly = message.empty();
    const double cost = (m_Dropped > 0 ? 1 : 0) + (countOnly ? 0 : 1);
    if (m_LineBudget < cost) {
        if (!countOnly)
            ++m_Dropped;
        return;
    }
    m_LineBudget -= cost;
    LogDropped(log);
    if (!countOnly)
        log(message);
}

void CErrorPipe::LogDropped(const LogFunction& log) {
    if (m_Dropped == 0)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "Error pipe: %u messages dropped", m_Dropped);
    m_Dropped = 0;
    log(text);
}

uint32_t CErrorPipe::Serve(const Events& events, const LogFunction& log) {
    std::vector<const platform::Event*> waitOn;
    for (const platform::Event* e : {events.stop, events.ownStop, events.wake})
        if (e)
            waitOn.push_back(e);
    auto isSet = [](const platform::Event* e) { return e && e->IsSet(); };
    auto keepReading = [&] { return !isSet(events.ownStop) && (!isSet(events.stop) || isSet(events.closing)); };
    try {
        while (Exists()) {
            if (!waitOn.empty())
                platform::WaitAny(waitOn, platform::Deadline::AfterMs(200));
            if (isSet(events.ownStop))
                break;
            if (isSet(events.stop) && !isSet(events.closing))
                break;
            Drain(log, keepReading);
            if (events.wake)
                events.wake->Reset();
        }
    } catch (...) {
        // An exception ends the reader; the run goes on without it.
    }
    try {
        DrainAtEnd(log);
    } catch (...) {
    }
    try {
        std::lock_guard<std::mutex> turn(m_LogTurn);
        LogDropped(log);  // the reader ends: the count goes out whatever the rate
    } catch (...) {
    }
    return 0;
}

void CErrorPipe::DrainAtEnd(const LogFunction& log) {
    // What a protocol wrote just before its side failed belongs to this run, not to the next one
    // (or to none). Bounded: a protocol still flooding the pipe cannot hold the run's end.
    uint32_t budget = kErrorPipeEndDrainMessages;
    DrainFrom(nullptr, log, [&budget] { return budget-- > 0; });
}

void CErrorPipe::DrainAtEnd(const Taken& taken, const LogFunction& log) {
    uint32_t budget = kErrorPipeEndDrainMessages;
    DrainFrom(&taken, log, [&budget] { return budget-- > 0; });
}
