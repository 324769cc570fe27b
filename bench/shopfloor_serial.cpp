// Serial path throughput and pacing: 10 MiB sent and received through a pseudo-terminal pair by
// the shop-floor port (CR/LF translation, XON/XOFF) next to `cat` through the same kind of pair;
// CPU time per MiB. Then the pacing of a 5 ms line delay as the far end sees it.
//
// XON/XOFF puts IXON/IXOFF on the line, and with them the tty looks at every byte received for
// the flow characters instead of taking the bytes in raw: the receive costs more in the kernel
// whoever reads it. So cat runs through a pair with the port's line settings (the figure the
// ratio is taken against) and, for reference, through a raw pair.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_child_exit.h"
#include "bench/bench_folders.h"
#include "shopfloor/com_callback.h"
#include "shopfloor/com_port.h"
#include "shopfloor/comm_event_code.h"

extern char** environ;

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kTotal = 10 * kMiB;

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Pty {
    int master = -1;
    std::string slave;
    explicit Pty(bool xonXoff = false) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        char name[128];
        ptsname_r(master, name, sizeof name);
        slave = name;
        const int fd = open(name, O_RDWR | O_NOCTTY);
        termios raw{};
        tcgetattr(fd, &raw);
        cfmakeraw(&raw);
        if (xonXoff) {
            raw.c_iflag |= IXON | IXOFF;
            raw.c_cc[VSTART] = 0x11;
            raw.c_cc[VSTOP] = 0x13;
        }
        tcsetattr(fd, TCSANOW, &raw);
        keeper = fd;
    }
    ~Pty() {
        if (master >= 0)
            close(master);
        close(keeper);
    }
    int keeper;
};

// Reads the master side until `bytes` have arrived; calls back at each LF with its arrival time.
size_t Drain(int fd, size_t bytes, const std::function<void()>& onLf = {}) {
    std::vector<char> buffer(65536);
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        if (onLf)
            for (ssize_t i = 0; i < n; ++i)
                if (buffer[static_cast<size_t>(i)] == '\n')
                    onLf();
        got += static_cast<size_t>(n);
    }
    return got;
}

// Files of this run only, in its own temporary folder.
std::string ScratchPath(const char* name) { return bench_support::TempPath(std::string("vexa-bench-") + name); }

std::string MakeProgram(size_t size) {
    std::string line = "N0010 G01 X123.456 Y78.901 Z-2.5 F300\n";
    std::string text;
    text.reserve(size);
    while (text.size() + line.size() <= size)
        text += line;
    text.append(size - text.size(), 'X');
    return text;
}

class Waiter : public CComCallback {
public:
    void OnPortEvent(int code, const char*) override {
        std::lock_guard lock(lock_);
        if (code == kCommWriteThreadDone || code == kCommReadThreadDone)
            done_ = true;
        changed_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return done_; });
        done_ = false;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
};

pid_t SpawnCat(int in, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    char arg0[] = "cat";
    char* argv[] = {arg0, nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Set when a child did not end as it should: the run then fails.
bool g_ChildFailed = false;

// The child's CPU time once it has ended. A hang-up may end `cat` with a read error (hungUp); a
// signal or a failed start always fails the run, loudly.
double WaitChildCpu(pid_t pid, bool hungUp) {
    if (pid <= 0) {
        std::fprintf(stderr, "FAILED: cat did not start\n");
        g_ChildFailed = true;
        return 0;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !ChildEndedCleanly("cat", status, hungUp))
        g_ChildFailed = true;
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double wall, cpu;
};

Figures CatSend(const std::string& file, size_t size, bool xonXoff) {
    Pty pty(xonXoff);
    const int in = open(file.c_str(), O_RDONLY);
    const int out = open(pty.slave.c_str(), O_WRONLY | O_NOCTTY);
    const double self = CpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = SpawnCat(in, out);
    close(in);
    close(out);
    Drain(pty.master, size);
    const double child = WaitChildCpu(pid, false);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            child + CpuSeconds(RUSAGE_SELF) - self};
}

Figures CatReceive(const std::string& outFile, const std::string& data, bool xonXoff) {
    Pty pty(xonXoff);
    const int in = open(pty.slave.c_str(), O_RDONLY | O_NOCTTY);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const double self = CpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = SpawnCat(in, out);
    close(in);
    close(out);
    for (size_t off = 0; off < data.size();) {
        const ssize_t n = write(pty.master, data.data() + off, std::min<size_t>(65536, data.size() - off));
        if (n <= 0)
            break;
        off += static_cast<size_t>(n);
    }
    struct stat info {};
    while (stat(outFile.c_str(), &info) == 0 && static_cast<size_t>(info.st_size) < data.size())
        usleep(1000);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(pty.master);  // hang up: cat ends
    pty.master = -1;
    close(pty.keeper);
    pty.keeper = open("/dev/null", O_RDONLY);
    const double child = WaitChildCpu(pid, true);
    return {wall, child + CpuSeconds(RUSAGE_SELF) - self};
}

Figures PortSend(const std::string& file, size_t expectedOnLine) {
    Pty pty;
    Waiter waiter;
    waiter.CharacterFlags = kCharSendAddCrBeforeLf;  // LF -> CR LF on the line
    CComPort port;
    port.SetCallback(&waiter);
    port.SetDevicePath(pty.slave);
    port.SetHandshakeCode(2);  // XON/XOFF
    const double self = CpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    port.SendFile(file);
    Drain(pty.master, expectedOnLine);
    waiter.Wait();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            CpuSeconds(RUSAGE_SELF) - self};
}

Figures PortReceive(const std::string& outFile, const std::string& data) {
    Pty pty;
    Waiter waiter;
    waiter.CharacterFlags = kCharReceiveRemoveCr;  // CR LF -> LF into the file
    waiter.ReceiveFileTimeout = 100;
    waiter.RemoteCommandTimeout = 0;
    CComPort port;
    port.SetCallback(&waiter);
    port.SetDevicePath(pty.slave);
    port.SetHandshakeCode(2);
    CComTimeouts t;
    t.ReceiveConstant = 20;
    port.SetTimeouts(t);
    const double self = CpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    port.StartReceive(outFile);
    for (size_t off = 0; off < data.size();) {
        const ssize_t n = write(pty.master, data.data() + off, std::min<size_t>(65536, data.size() - off));
        if (n <= 0)
            break;
        off += static_cast<size_t>(n);
    }
    waiter.Wait();
    // The file time-out (100 ms of silence) is part of the wall time, not of the CPU time.
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - 0.1,
            CpuSeconds(RUSAGE_SELF) - self};
}

void Pacing() {
    Pty pty;
    Waiter waiter;
    CComPort port;
    port.SetCallback(&waiter);
    port.SetDevicePath(pty.slave);
    port.SetHandshakeCode(1);
    port.SetDelays(0, 5);
    const int lines = 100;
    const std::string file = ScratchPath("pacing.nc");
    std::ofstream(file) << MakeProgram(40 * lines);
    std::vector<double> arrivals;
    port.SendFile(file);
    const auto origin = std::chrono::steady_clock::now();
    Drain(pty.master, 40 * lines, [&] {
        arrivals.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin).count());
    });
    waiter.Wait();
    double sum = 0, worst = 0;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        const double error = std::fabs((arrivals[i] - arrivals[i - 1]) - 5.0);
        sum += error;
        worst = std::max(worst, error);
    }
    const double n = static_cast<double>(arrivals.size() - 1);
    std::printf("pacing 5 ms line delay, %zu gaps: mean error %.3f ms, worst %.3f ms\n", arrivals.size() - 1, sum / n,
                worst);
    unlink(file.c_str());
}

}  // namespace

int main() {
    const std::string program = MakeProgram(kTotal);
    const std::string file = ScratchPath("serial.nc");
    const std::string out = ScratchPath("serial.out");
    std::ofstream(file, std::ios::binary) << program;
    size_t lines = 0;
    for (char c : program)
        lines += c == '\n';
    std::string crlf;
    crlf.reserve(program.size() + lines);
    for (char c : program) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }

    const double mib = static_cast<double>(kTotal) / kMiB;
    auto show = [&](const char* what, Figures f) {
        std::printf("%-34s wall %.3f s  %.1f MiB/s  CPU %.2f ms/MiB\n", what, f.wall, mib / f.wall, f.cpu * 1000 / mib);
        return f;
    };
    const Figures rawCatSend = show("cat -> raw pty (send)", CatSend(file, kTotal, false));
    const Figures catSend = show("cat -> pty, XON/XOFF (send)", CatSend(file, kTotal, true));
    const Figures portSend = show("port send, LF->CRLF, XON/XOFF", PortSend(file, crlf.size()));
    // Each receive starts without a file to replace.
    const Figures rawCatReceive = show("raw pty -> cat (receive)", CatReceive(out, crlf, false));
    unlink(out.c_str());
    const Figures catReceive = show("pty, XON/XOFF -> cat (receive)", CatReceive(out, crlf, true));
    unlink(out.c_str());
    const Figures portReceive = show("port receive, CRLF->LF, XON/XOFF", PortReceive(out, crlf));
    std::printf("CPU ratio port/cat, same line settings: send %.2fx, receive %.2fx\n", portSend.cpu / catSend.cpu,
                portReceive.cpu / catReceive.cpu);
    std::printf("CPU ratio port/cat on a raw pty: send %.2fx, receive %.2fx\n", portSend.cpu / rawCatSend.cpu,
                portReceive.cpu / rawCatReceive.cpu);
    Pacing();
    unlink(file.c_str());
    unlink(out.c_str());
    if (g_ChildFailed) {
        std::fprintf(stderr, "FAILED: a cat child did not end cleanly (see above); the cat figures are not valid\n");
        return 1;
    }
    return 0;
}
