#pragma once
// The host's error texts go to the error pipe the client handed over with
// PROTMSG_IOCTL_SETERRORHANDLE. On Linux that value is a descriptor number in the host's process:
// the client starts Kestrun with the pipe's write end inherited and sends its number. Only a
// descriptor the host inherited at start-up is accepted, so a client can never make the host
// write into one of its own sockets or files.

#include <atomic>
#include <cstdint>
#include <set>

inline constexpr int kNoErrorHandle = -1;

class ErrorPipe {
public:
    // Records the descriptors open at start-up (above stderr) as the ones a client may name.
    void CaptureInheritedDescriptors();
    // For tests: declare a descriptor acceptable.
    void AllowDescriptor(int fd);

    // The value a client sent: the descriptor when acceptable, else kNoErrorHandle.
    int Accept(int32_t value) const;

    void SetHandle(int fd) { m_Handle.store(fd); }
    int Handle() const { return m_Handle.load(); }

    // Formats the text (printf rules) and writes it in one write, without terminator or line
    // end; failures are ignored. The descriptor is made non-blocking before the first write, so a
    // reader who does not read cannot stall the host.
    void WriteErrorText(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    std::set<int> m_Inherited;
    std::atomic<int> m_Handle{kNoErrorHandle};
    mutable std::atomic<int> m_NonBlockingFd{kNoErrorHandle};
};
