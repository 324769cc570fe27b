/*
 * Turns the command line and the host mode text into settings and checks whether the named plug-in
 * can be served. ParseCommandLine reads word and value pairs, using ReadUnsigned32 for the
 * time-out and MakePipeName for the socket name. A missing plug-in name is not refused there but
 * reported by UnservablePluginText, whose empty result means no objection.
 */
#include "protocolhost/host_options.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

// Skips leading white space, takes one optional sign and stops at the first character that is no
// digit. "12ab" gives 12, "abc" gives 0, and "-1" wraps to 4294967295. A magnitude beyond 32 bits
// gives 4294967295 whatever the sign.
uint32_t ReadUnsigned32(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; std::isdigit(*p); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Clamping at each step also keeps the 64-bit product from overflowing, however many
        // digits follow.
        if (magnitude > 0xFFFFFFFFull) {
            overflow = true;
            magnitude = 0xFFFFFFFFull;  // keep reading the digits; the result is fixed now
        }
    }
    if (overflow)
        return 0xFFFFFFFFu;
    uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

std::string MakePipeName(std::string_view name) {
    std::string_view prefix(kPipePrefix);
    // substr shortens itself for a name shorter than the prefix, so the comparison then simply
    // fails. A name that already has the prefix does not get it twice.
    if (name.substr(0, prefix.size()) == prefix)
        return std::string(name);
    return std::string(prefix) + std::string(name);
}

// On false, why is filled in for a refusal but left untouched when the usage is wanted, which lets
// the caller tell the two apart. The options may already be partly changed by then.
bool ParseCommandLine(int argc, const char* const* argv, HostOptions& options, std::string* why) {
    auto refuse = [why](std::string text) {
        if (why != nullptr)
            *why = std::move(text);
        return false;
    };
    if (argc <= 1)
        return false;
    std::string pipe;
    // Steps over word and value together, so a value is never taken for an option: in "--pipe
    // --DLL" the pipe is named "--DLL". When an option is repeated, the last value counts.
    for (int i = 1; i < argc; i += 2) {
        const char* word = argv[i];
        const bool known =
            std::strcmp(word, "--pipe") == 0 || std::strcmp(word, "--DLL") == 0 || std::strcmp(word, "--timeout") == 0;
        if (!known) {
            if (argc == 2 && (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0))
                return false;  // asked for the usage
            return refuse(std::string("unknown argument \"") + word + "\"");
        }
        if (i + 1 >= argc)
            return refuse(std::string(word) + " without its value");
        const char* value = argv[i + 1];
        if (std::strcmp(word, "--pipe") == 0) {
            pipe = value;
        } else if (std::strcmp(word, "--DLL") == 0) {
            options.dllPath = value;
        } else {
            options.defaultTimeoutMs = ReadUnsigned32(value);
            // Zero also stands for a value without leading digits, so "abc" is refused here, while
            // "5s" passes as 5.
            if (options.defaultTimeoutMs == 0)
                return refuse(std::string("--timeout \"") + value + "\" is no time-out in milliseconds");
        }
    }
    if (pipe.empty())
        return refuse("no pipe name (--pipe NAME)");
    options.pipeName = MakePipeName(pipe);
    return true;
}

std::string UnservablePluginText(const std::string& dllPath) {
    if (dllPath.empty())
        return "Kestrun: no plug-in named (--DLL PLUGIN.so); no request is answered\n";
    // A name without a slash is no path that could be checked, so it passes without a look at the
    // file system.
    if (dllPath.find('/') == std::string::npos)
        return {};
    struct stat info {};
    if (::stat(dllPath.c_str(), &info) != 0)
        return "Kestrun: the plug-in " + dllPath + " cannot be served (" + std::strerror(errno) +
               "); no request is answered\n";
    if (!S_ISREG(info.st_mode))
        return "Kestrun: the plug-in " + dllPath + " cannot be served (not a file); no request is answered\n";
    return {};
}

// The words are found anywhere in the text and in any case, so "keep,debug" sets both; what is not
// mentioned keeps its HostMode default.
HostMode ParseHostMode(std::string_view value) {
    HostMode mode;
    if (value.size() >= kHostModeBufferSize)
        return mode;  // does not fit: counts as empty
    std::string upper(value.substr(0, value.find('\0')));
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find("DEBUG") != std::string::npos)
        mode.debug = true;
    if (upper.find("KEEP") != std::string::npos)
        mode.discard = false;
    // Tested after KEEP, so DISCARD wins when both words are present.
    if (upper.find("DISCARD") != std::string::npos)
        mode.discard = true;
    return mode;
}

const char* KestrunUsageText() {
    return "usage: Kestrun --pipe NAME --DLL PLUGIN.so [--timeout MS]\n"
           "\n"
           "Hosts one protocol plug-in in a process of its own and serves its entry points to one\n"
           "client on the local socket NAME in the runtime folder. A client starts it; it is not\n"
           "run by hand. --timeout is the time-out of a watched request (default 5000 ms).\n"
           "\n"
           "Exit status: 244 after a normal end (finalize, or close in discard mode; the host's\n"
           "code 500 in 8 bits) and when a watched request outlived its time-out; 2 for this\n"
           "usage; 3 the socket could not be made; 4 accepting a connection failed; 0 the server\n"
           "stopped by an exception.\n";
}
