/*
 * Removes the host's socket file on the ways out of the process and reports fatal signals.
 * ArmSocketFileRemoval records the path and identity of the file, and RemoveSocketFile, reached
 * from the signal handler, EndHostProcess or the atexit hook, acts on that record at most once per
 * arming. The state is global because a signal handler receives no object of the host.
 */
#include "protocolhost/host_exit.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "foundation/se_exception.h"
#include "protocolhost/error_text.h"

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kPathSize = 4096;

// Written once before any thread that could end the process runs; read by the signal handler.
char gSocketPath[kPathSize];
std::atomic<bool> gSocketArmed{false};
dev_t gSocketDevice = 0;
ino_t gSocketInode = 0;

const ErrorPipe* gErrors = nullptr;
struct sigaction gPrevious[std::size(kFatalSignals)];

// Continues after partial writes and gives up on an error. It calls nothing but write, so the
// signal handler may use it.
void WriteAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void OnFatalSignal(int signalNumber, siginfo_t* info, void* context) {
    // Done first, because a handler called further down may not return.
    RemoveSocketFile();
    int fd = gErrors != nullptr ? gErrors->Handle() : kNoErrorHandle;
    if (fd >= 0) {
        char line[256];
        size_t length = FormatFatalSignalReport(line, sizeof line, signalNumber, info ? info->si_code : 0, 0);
        WriteAll(fd, line, length);
    }
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
        if (kFatalSignals[i] != signalNumber)
            continue;
        // Hands the signal to the handler that was installed before this one, in the form its
        // flags ask for.
        const struct sigaction& previous = gPrevious[i];
        if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
            previous.sa_sigaction(signalNumber, info, context);
            return;
        }
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signalNumber);
            return;
        }
    }
    // With no earlier handler, the default action is restored. The signal is blocked while its
    // handler runs, so the raised one takes effect on return.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

}  // namespace

void ArmSocketFileRemoval(const std::string& path) {
    struct stat info {};
    if (path.empty() || path.size() >= kPathSize || lstat(path.c_str(), &info) != 0)
        return;
    std::memcpy(gSocketPath, path.c_str(), path.size() + 1);
    gSocketDevice = info.st_dev;
    gSocketInode = info.st_ino;
    // Set last, so that whoever sees the flag also sees the complete path and identity.
    gSocketArmed.store(true);
}

void RemoveSocketFile() {
    if (!gSocketArmed.exchange(false))
        return;
    struct stat info {};
    // Device and inode must still match, since another host may have made a new socket at the same
    // path.
    if (lstat(gSocketPath, &info) == 0 && S_ISSOCK(info.st_mode) && info.st_dev == gSocketDevice &&
        info.st_ino == gSocketInode)
        unlink(gSocketPath);
}

void EndHostProcess(int code) {
    // _exit runs no atexit hooks, so the file has to be removed here.
    RemoveSocketFile();
    _exit(code);
}

void InstallHostCrashReport(const ErrorPipe& errors) {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    // Only the address is kept: the object must live as long as the handlers can run.
    gErrors = &errors;
    // Comes before the sigaction loop, so a handler it sets is saved in gPrevious and still gets
    // called.
    InstallSETranslator();
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
        sigaction(kFatalSignals[i], &action, &gPrevious[i]);
    std::atexit([] { RemoveSocketFile(); });
}
