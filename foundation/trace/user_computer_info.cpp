// The user/computer line of the trace header and the machine log: who runs the program, on
// which computer, with how many processors and how much memory.

#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/trace_log.h"
#include "platform/result_codes.h"

namespace {

constexpr size_t kInfoTextLimit = 511;  // the 512-byte buffer the header formats into
constexpr double kBytesPerGiB = 1073741824.0;

std::string Printf(const char* format, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

const char* ArchitectureName(const char* machine) {
    const std::string m = machine;
    if (m == "x86_64" || m == "amd64")
        return "x64 (AMD or Intel)";
    if (m == "aarch64" || m == "arm64" || m.rfind("arm", 0) == 0)
        return "ARM";
    if (m == "ia64")
        return "Intel Itanium-based";
    // Matches i386 to i686: "i686" has 4 characters, starts with i, and its text from index 2 is
    // "86".
    if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86")
        return "Intel";
    return "Unknown Architecture";
}

struct MemoryInfo {
    unsigned long long total = 0;
    unsigned long long available = 0;
    unsigned long long commitTotal = 0;  // physical memory plus swap, the most that can be committed
};

MemoryInfo ReadMemoryInfo() {
    MemoryInfo info;
    unsigned long long memTotal = 0, memAvailable = 0, swapTotal = 0;
    bool haveTotal = false, haveAvailable = false;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long kib = 0;
    std::string unit;
    // Takes a key and a number from each line and stops at the end of the file or at the first
    // line of another form.
    while (meminfo >> key >> kib) {
        // Consumes the unit and the line end, so the next read starts at a key; a line without a
        // unit works too.
        std::getline(meminfo, unit);
        if (key == "MemTotal:")
            memTotal = kib * 1024, haveTotal = true;
        else if (key == "MemAvailable:")
            memAvailable = kib * 1024, haveAvailable = true;
        else if (key == "SwapTotal:")
            swapTotal = kib * 1024;
    }
    // Reached when /proc/meminfo cannot be read or has no MemAvailable line. sysinfo replaces all
    // three figures together, so they come from one source; if it fails too, whatever was read
    // stays and the rest is 0.
    if (!haveTotal || !haveAvailable) {
        struct sysinfo si {};
        if (::sysinfo(&si) == 0) {
            memTotal = static_cast<unsigned long long>(si.totalram) * si.mem_unit;
            memAvailable = static_cast<unsigned long long>(si.freeram + si.bufferram) * si.mem_unit;
            swapTotal = static_cast<unsigned long long>(si.totalswap) * si.mem_unit;
        }
    }
    info.total = memTotal;
    // Keeps total - available from wrapping around in the unsigned load calculation.
    info.available = std::min(memAvailable, memTotal);
    info.commitTotal = memTotal + swapTotal;
    return info;
}

std::string BuildUserComputerInfo() {
    std::string out;
    {
        // pw_name points into this storage, so the name is formatted before the block ends.
        std::vector<char> work(16384);
        struct passwd pw {};
        struct passwd* found = nullptr;
        const int rc = ::getpwuid_r(::geteuid(), &pw, work.data(), work.size(), &found);
        // getpwuid_r returns its error number instead of setting errno, and reports an unknown
        // user as 0 with a null result.
        if (rc == 0 && found != nullptr && found->pw_name != nullptr) {
            out += Printf("User: %.256s,  ", found->pw_name);
        } else {
            const uint32_t code =
                rc != 0 ? platform::ResultCodeFromErrno(rc, platform::ErrnoContext::Other) : platform::kErrorNoSuchUser;
            out += Printf("User not identified (error %d),  ", static_cast<int>(code));
        }
    }
    char host[257] = {};
    // One byte less than the array is offered, so the zeroed last byte ends a host name that was
    // cut without a terminator.
    if (::gethostname(host, sizeof host - 1) != 0) {
        out += Printf("Computer not identified (error %d)\n",
                      static_cast<int>(platform::ResultCodeFromErrno(errno, platform::ErrnoContext::Other)));
        return out;
    }
    out += Printf("Computer: %s  [", host);
    struct utsname names {};
    out += ArchitectureName(::uname(&names) == 0 ? names.machine : "");
    // sysconf gives -1 when it cannot tell; the line then says 1.
    out += Printf(" #processors:%d", static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN))));
    const MemoryInfo memory = ReadMemoryInfo();
    // Whole percent, rounded down: 16 GiB total with 5 GiB available gives 1100 / 16 = 68. The
    // test for 0 avoids a division by zero.
    const int load = memory.total == 0 ? 0 : static_cast<int>((memory.total - memory.available) * 100 / memory.total);
    out += Printf(" RAM:%.1fGB (used:%d%%) paged:%.1fGB",
                  static_cast<double>(static_cast<float>(memory.total / kBytesPerGiB)), load,
                  static_cast<double>(static_cast<float>(memory.commitTotal / kBytesPerGiB)));
    out += "]\n";
    return out;
}

}  // namespace

std::string FormatUserComputerInfo() {
    std::string text = BuildUserComputerInfo();
    // A cut takes the end of the line, its line end and closing bracket first.
    if (text.size() > kInfoTextLimit)
        text.resize(kInfoTextLimit);
    return text;
}

size_t FormatUserComputerInfo(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0)
        return 0;
    const std::string text = FormatUserComputerInfo();
    // size is at least 1 here, so size - 1 cannot wrap; a size of 1 leaves just the terminator and
    // returns 0.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}
