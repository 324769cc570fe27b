/*
 * Plays a CNC on the master end of a pseudo-terminal so that a serial port can be tested without a
 * machine. One worker thread does the line's reads and writes. Callers only change state under
 * m_Lock, and an eventfd cuts its poll short where waiting would delay them. Bytes to send pass
 * from Send() through m_Outgoing to the terminal, and bytes from the port collect in m_Received.
 * The worker signals m_Changed as data, flow control or the connection changes, which is what the
 * waiting methods sleep on.
 */
#include "tools/cnc_simulator/cnc_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace cnc {

Simulator::Simulator(Dialect dialect) : m_Dialect(std::move(dialect)) {
    // Non-blocking, so a read or write can't hold the worker up, which matters because it writes
    // with m_Lock held.
    m_Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_Master < 0 || ::grantpt(m_Master) != 0 || ::unlockpt(m_Master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    // Packet mode: each read says whether it carries data or a change of the port's output
    // (stopped or started by flow control, flushed).
    const int packet = 1;
    if (::ioctl(m_Master, TIOCPKT, &packet) != 0)
        throw std::runtime_error("no packet mode on the pseudo-terminal");
    char name[128];
    if (::ptsname_r(m_Master, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    m_SlavePath = name;
    // Held open so the line stays up between the port's opens, and raw from the start so nothing
    // sent before the port opens is echoed or cooked.
    m_SlaveKeeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios raw {};
    if (m_SlaveKeeper >= 0 && ::tcgetattr(m_SlaveKeeper, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(m_SlaveKeeper, TCSANOW, &raw);
    }
    m_WakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Started last, because Run() uses the descriptors set up above from its first pass.
    m_Thread = std::thread([this] { Run(); });
}

// The worker must be joined before the descriptors are closed, since it polls them without the
// lock.
Simulator::~Simulator() {
    {
        std::lock_guard lock(m_Lock);
        m_Stopping = true;
    }
    Wake();
    m_Thread.join();
    CloseMaster();
    if (m_SlaveKeeper >= 0)
        ::close(m_SlaveKeeper);
    if (m_WakeFd >= 0)
        ::close(m_WakeFd);
}

// The eventfd adds up writes until it is read, so several wakes before the next pass cost one pass
// and none is lost.
void Simulator::Wake() {
    const uint64_t one = 1;
    (void)!::write(m_WakeFd, &one, sizeof one);
}

void Simulator::CloseMaster() {
    if (m_Master >= 0)
        ::close(m_Master);
    // Lets the destructor call this again after a hang-up without closing a reused descriptor
    // number.
    m_Master = -1;
}

void Simulator::Send(const std::string& bytes) {
    {
        std::lock_guard lock(m_Lock);
        if (m_Noise == 0) {
            m_Outgoing += bytes;
        } else {
            // Each byte is followed by m_Noise noise bytes, so with a count of 2 "AB" becomes six
            // bytes, with A first and B fourth.
            for (char c : bytes) {
                m_Outgoing += c;
                for (unsigned i = 0; i < m_Noise; ++i) {
                    m_NoiseState = m_NoiseState * 1103515245u + 12345u;
                    // The remainder is 0 to 94, which keeps noise within 0x20 to 0x7E. Seed 1
                    // steps to 1103527590; shifted that is 16838, remainder 23, giving '7'.
                    char n = static_cast<char>(0x20 + (m_NoiseState >> 16) % 0x5F);
                    m_Outgoing += n;
                }
            }
        }
    }
    Wake();
}

void Simulator::RequestLoad(const std::string& name) {
    SendLine(m_Dialect.commentStart + m_Dialect.loadKeyword + " " + name + m_Dialect.commentEnd);
}
void Simulator::AnnounceSave(const std::string& name) {
    SendLine(m_Dialect.commentStart + m_Dialect.saveKeyword + " " + name + m_Dialect.commentEnd);
}
void Simulator::RequestCancel() { SendLine(m_Dialect.commentStart + m_Dialect.cancelKeyword + m_Dialect.commentEnd); }

void Simulator::Stall() {
    std::lock_guard lock(m_Lock);
    m_Stalled = true;
}
void Simulator::Resume() {
    {
        std::lock_guard lock(m_Lock);
        m_Stalled = false;
    }
    Wake();
}
// Bytes already queued stay as they are. The same seed and the same sends give the same noise
// again.
void Simulator::SetNoise(unsigned count, uint32_t seed) {
    std::lock_guard lock(m_Lock);
    m_Noise = count;
    m_NoiseState = seed;
}
// The limit is compared with the current size of m_Received, so bytes already there count and
// ClearReceived() starts the count afresh.
void Simulator::HangUpAfter(size_t bytes) {
    {
        std::lock_guard lock(m_Lock);
        m_HangUpAfter = bytes;
    }
    Wake();
}
void Simulator::HangUp() { HangUpAfter(0); }
bool Simulator::HasHungUp() const {
    std::lock_guard lock(m_Lock);
    return m_HungUp;
}

std::string Simulator::Received() const {
    std::lock_guard lock(m_Lock);
    return m_Received;
}
size_t Simulator::ReceivedSize() const {
    std::lock_guard lock(m_Lock);
    return m_Received.size();
}
void Simulator::ClearReceived() {
    std::lock_guard lock(m_Lock);
    m_Received.clear();
}

// The test runs with m_Lock held, and the mutex is not recursive: calling Received() or Send()
// from it would deadlock.
bool Simulator::WaitFor(const std::function<bool(const std::string&)>& test, uint32_t timeoutMs) {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return test(m_Received); });
}
bool Simulator::WaitForText(const std::string& text, uint32_t timeoutMs) {
    return WaitFor([&](const std::string& r) { return r.find(text) != std::string::npos; }, timeoutMs);
}
bool Simulator::WaitForSize(size_t size, uint32_t timeoutMs) {
    return WaitFor([&](const std::string& r) { return r.size() >= size; }, timeoutMs);
}
bool Simulator::WaitUntilSent(uint32_t timeoutMs) {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_Outgoing.empty() || m_HungUp; });
}
bool Simulator::WaitUntilPortStopped(uint32_t timeoutMs) {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_PortStopped; });
}

void Simulator::Run() {
    char buffer[65536];
    for (;;) {
        bool wantRead, wantWrite;
        {
            std::unique_lock lock(m_Lock);
            if (m_Stopping)
                return;
            if (!m_HungUp && m_Received.size() >= m_HangUpAfter) {
                m_HungUp = true;
                CloseMaster();
                m_Changed.notify_all();
            }
            wantRead = !m_Stalled && !m_HungUp;
            // Asked for only with bytes queued: a writable line would otherwise make poll return
            // at once, over and over.
            wantWrite = !m_Outgoing.empty() && !m_HungUp;
        }
        struct pollfd fds[2] = {{m_WakeFd, POLLIN, 0}, {m_Master, 0, 0}};
        if (wantRead)
            fds[1].events |= POLLIN;
        if (wantWrite)
            fds[1].events |= POLLOUT;
        const int nfds = m_Master >= 0 ? 2 : 1;
        // With nothing to read from a closed line, look again now and then in case a writer waits.
        if (::poll(fds, nfds, 50) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            uint64_t drained;
            (void)!::read(m_WakeFd, &drained, sizeof drained);
        }
        if (nfds < 2)
            continue;
        if (wantRead && (fds[1].revents & POLLIN)) {
            const ssize_t n = ::read(m_Master, buffer, sizeof buffer);
            // In packet mode the first byte is a status. Zero means data follows, so a read of 6
            // bytes carries 5; other values are flags.
            if (n > 0 && buffer[0] != TIOCPKT_DATA) {
                std::lock_guard lock(m_Lock);
                if (buffer[0] & TIOCPKT_STOP)
                    m_PortStopped = true;
                if (buffer[0] & TIOCPKT_START)
                    m_PortStopped = false;
                m_Changed.notify_all();
            } else if (n > 1) {
                std::lock_guard lock(m_Lock);
                size_t take = static_cast<size_t>(n - 1);
                // Keeps nothing beyond the limit: with a limit of 10 and 8 received, 5 new bytes
                // are cut to 2, and the next pass hangs up. The min stops the subtraction wrapping
                // when more than the limit is already held.
                if (m_HangUpAfter != static_cast<size_t>(-1) && m_Received.size() + take > m_HangUpAfter)
                    take = m_HangUpAfter - std::min(m_HangUpAfter, m_Received.size());
                m_Received.append(buffer + 1, take);
                m_Changed.notify_all();
            }
        }
        if (wantWrite && (fds[1].revents & POLLOUT)) {
            std::lock_guard lock(m_Lock);
            const ssize_t n = ::write(m_Master, m_Outgoing.data(), std::min<size_t>(m_Outgoing.size(), 4096));
            if (n > 0) {
                // A write may take only part, so just the accepted bytes leave the queue and the
                // rest wait for a later pass.
                m_Outgoing.erase(0, static_cast<size_t>(n));
                if (m_Outgoing.empty())
                    m_Changed.notify_all();
            }
        }
    }
}

}  // namespace cnc
