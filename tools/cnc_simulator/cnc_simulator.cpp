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

Simulator::Simulator(Dialect dialect) : dialect_(std::move(dialect)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    // Packet mode: each read says whether it carries data or a change of the port's output
    // (stopped or started by flow control, flushed).
    const int packet = 1;
    if (::ioctl(master_, TIOCPKT, &packet) != 0)
        throw std::runtime_error("no packet mode on the pseudo-terminal");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    slavePath_ = name;
    // Held open so the line stays up between the port's opens, and raw from the start so nothing
    // sent before the port opens is echoed or cooked.
    slaveKeeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios raw {};
    if (slaveKeeper_ >= 0 && ::tcgetattr(slaveKeeper_, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(slaveKeeper_, TCSANOW, &raw);
    }
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
}

Simulator::~Simulator() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    Wake();
    thread_.join();
    CloseMaster();
    if (slaveKeeper_ >= 0)
        ::close(slaveKeeper_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void Simulator::Wake() {
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

void Simulator::CloseMaster() {
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

void Simulator::Send(const std::string& bytes) {
    {
        std::lock_guard lock(lock_);
        if (noise_ == 0) {
            outgoing_ += bytes;
        } else {
            for (char c : bytes) {
                outgoing_ += c;
                for (unsigned i = 0; i < noise_; ++i) {
                    noiseState_ = noiseState_ * 1103515245u + 12345u;
                    char n = static_cast<char>(0x20 + (noiseState_ >> 16) % 0x5F);
                    outgoing_ += n;
                }
            }
        }
    }
    Wake();
}

void Simulator::RequestLoad(const std::string& name) {
    SendLine(dialect_.commentStart + dialect_.loadKeyword + " " + name + dialect_.commentEnd);
}
void Simulator::AnnounceSave(const std::string& name) {
    SendLine(dialect_.commentStart + dialect_.saveKeyword + " " + name + dialect_.commentEnd);
}
void Simulator::RequestCancel() { SendLine(dialect_.commentStart + dialect_.cancelKeyword + dialect_.commentEnd); }

void Simulator::Stall() {
    std::lock_guard lock(lock_);
    stalled_ = true;
}
void Simulator::Resume() {
    {
        std::lock_guard lock(lock_);
        stalled_ = false;
    }
    Wake();
}
void Simulator::SetNoise(unsigned count, uint32_t seed) {
    std::lock_guard lock(lock_);
    noise_ = count;
    noiseState_ = seed;
}
void Simulator::HangUpAfter(size_t bytes) {
    {
        std::lock_guard lock(lock_);
        hangUpAfter_ = bytes;
    }
    Wake();
}
void Simulator::HangUp() { HangUpAfter(0); }
bool Simulator::HasHungUp() const {
    std::lock_guard lock(lock_);
    return hungUp_;
}

std::string Simulator::Received() const {
    std::lock_guard lock(lock_);
    return received_;
}
size_t Simulator::ReceivedSize() const {
    std::lock_guard lock(lock_);
    return received_.size();
}
void Simulator::ClearReceived() {
    std::lock_guard lock(lock_);
    received_.clear();
}

bool Simulator::WaitFor(const std::function<bool(const std::string&)>& test, uint32_t timeoutMs) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return test(received_); });
}
bool Simulator::WaitForText(const std::string& text, uint32_t timeoutMs) {
    return WaitFor([&](const std::string& r) { return r.find(text) != std::string::npos; }, timeoutMs);
}
bool Simulator::WaitForSize(size_t size, uint32_t timeoutMs) {
    return WaitFor([&](const std::string& r) { return r.size() >= size; }, timeoutMs);
}
bool Simulator::WaitUntilSent(uint32_t timeoutMs) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return outgoing_.empty() || hungUp_; });
}
bool Simulator::WaitUntilPortStopped(uint32_t timeoutMs) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return portStopped_; });
}

void Simulator::Run() {
    char buffer[65536];
    for (;;) {
        bool wantRead, wantWrite;
        {
            std::unique_lock lock(lock_);
            if (stopping_)
                return;
            if (!hungUp_ && received_.size() >= hangUpAfter_) {
                hungUp_ = true;
                CloseMaster();
                changed_.notify_all();
            }
            wantRead = !stalled_ && !hungUp_;
            wantWrite = !outgoing_.empty() && !hungUp_;
        }
        struct pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {master_, 0, 0}};
        if (wantRead)
            fds[1].events |= POLLIN;
        if (wantWrite)
            fds[1].events |= POLLOUT;
        const int nfds = master_ >= 0 ? 2 : 1;
        // With nothing to read from a closed line, look again now and then in case a writer waits.
        if (::poll(fds, nfds, 50) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            uint64_t drained;
            (void)!::read(wakeFd_, &drained, sizeof drained);
        }
        if (nfds < 2)
            continue;
        if (wantRead && (fds[1].revents & POLLIN)) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0 && buffer[0] != TIOCPKT_DATA) {
                std::lock_guard lock(lock_);
                if (buffer[0] & TIOCPKT_STOP)
                    portStopped_ = true;
                if (buffer[0] & TIOCPKT_START)
                    portStopped_ = false;
                changed_.notify_all();
            } else if (n > 1) {
                std::lock_guard lock(lock_);
                size_t take = static_cast<size_t>(n - 1);
                if (hangUpAfter_ != static_cast<size_t>(-1) && received_.size() + take > hangUpAfter_)
                    take = hangUpAfter_ - std::min(hangUpAfter_, received_.size());
                received_.append(buffer + 1, take);
                changed_.notify_all();
            }
        }
        if (wantWrite && (fds[1].revents & POLLOUT)) {
            std::lock_guard lock(lock_);
            const ssize_t n = ::write(master_, outgoing_.data(), std::min<size_t>(outgoing_.size(), 4096));
            if (n > 0) {
                outgoing_.erase(0, static_cast<size_t>(n));
                if (outgoing_.empty())
                    changed_.notify_all();
            }
        }
    }
}

}  // namespace cnc
