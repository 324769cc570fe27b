#include "tools/test_process/private_x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace test_support {

namespace {

void WaitForExit(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// 1280x1024 in the toolkit's units: a scale (GDK_SCALE) multiplies the server's pixels, so the
// windows the tests place keep the same room on screen, pointer included.
std::string ScreenGeometry() {
    const char* text = std::getenv("GDK_SCALE");
    const long scale = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
    const long factor = scale >= 1 && scale <= 4 ? scale : 1;
    return std::to_string(1280 * factor) + "x" + std::to_string(1024 * factor) + "x24";
}

}  // namespace

PrivateXServer::PrivateXServer() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    const pid_t parent = ::getpid();
    const std::string geometry = ScreenGeometry();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (pid == 0) {
        // A test process that dies (a sanitizer's abort, ctest's time-out) takes its server along.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            std::_Exit(127);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        // The write end stays open across exec: Xvfb writes the display number there.
        const int fd = ::dup(fds[1]);
        const std::string fdText = std::to_string(fd);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", geometry.c_str(), "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(fds[1]);
    // The number and a newline once the server accepts clients; end of file when it ended first.
    std::string number;
    char c = 0;
    ssize_t n = 0;
    while ((n = ::read(fds[0], &c, 1)) == 1 || (n < 0 && errno == EINTR))
        if (n == 1) {
            if (c == '\n')
                break;
            number += c;
        }
    ::close(fds[0]);
    if (number.empty()) {
        ::kill(pid, SIGTERM);
        WaitForExit(pid);
        return;
    }
    m_Pid = pid;
    m_Display = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    if (m_Pid <= 0)
        return;
    // Xvfb removes its lock and socket files before it exits.
    ::kill(m_Pid, SIGTERM);
    WaitForExit(m_Pid);
}

}  // namespace test_support
