// The trace line writer, the header block and the exported trace switches.

#include "foundation/trace_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <thread>

#include "foundation/trace/trace_state.h"
#include "platform/log_text.h"
#include "platform/safe_file.h"
#include "platform/thread_id.h"
#include "platform/trace_hook.h"

namespace trace_internal {

TraceState& State() {
    alignas(TraceState) static unsigned char storage[sizeof(TraceState)];
    static TraceState* const state = new (storage) TraceState;
    return *state;
}

uint32_t LogId() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&State())); }

void CloseKeptTraceFile(TraceState& state) {
    if (state.openFd >= 0)
        ::close(state.openFd);
    state.openFd = -1;
    state.openName.clear();
}

}  // namespace trace_internal

namespace {

using trace_internal::State;
using trace_internal::TraceState;

constexpr const char kHeaderRule[] = "=========================================================";
static_assert(sizeof(kHeaderRule) == 58, "the header rule is 57 characters");

void AppendMarkers(std::string& out, int depth) {
    for (int i = 0; i < depth; ++i)
        out += "-> ";
}

// Time, Log ID and thread id, then the nesting markers. A message holding "CALL" or "CASE" is
// printed at the current level and opens a level; one holding "FAILED", "SUCCESS" or "DONE"
// closes a level first. The opening test comes first.
void AppendEntryPrefix(std::string& out, TraceState& state, const char* text, const std::tm& now) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d ID:%8.8x TH:%8.8x> ", now.tm_hour, now.tm_min, now.tm_sec,
                  trace_internal::LogId(), platform::CurrentThreadId());
    out += prefix;
    if (std::strstr(text, "CALL") != nullptr || std::strstr(text, "CASE") != nullptr) {
        AppendMarkers(out, state.depth);
        ++state.depth;
    } else if (std::strstr(text, "FAILED") != nullptr || std::strstr(text, "SUCCESS") != nullptr ||
               std::strstr(text, "DONE") != nullptr) {
        --state.depth;
        AppendMarkers(out, state.depth);
    } else {
        AppendMarkers(out, state.depth);
    }
}

void AppendHeader(std::string& out, const std::tm& now) {
    char started[64] = {};
    if (asctime_r(&now, started) == nullptr)
        std::strcpy(started, "\n");
    char line[128];
    std::snprintf(line, sizeof line, "Log ID:%8.8x. Started on %s", trace_internal::LogId(), started);
    out += kHeaderRule;
    out += '\n';
    out += line;
    out += FormatModuleVersionInfo();
    out += FormatUserComputerInfo();
    out += kHeaderRule;
    out += '\n';
}

// The folder may be shared: never through a planted link, never a FIFO that blocks the writer,
// never a file another user made first (they would read the user's trace and add to it).
platform::OwnLogFile OpenForAppend(const std::string& fileName) {
    return platform::OpenOwnLogForAppend(fileName.c_str());
}

// One write per line (header included), so lines of other modules never land inside it.
void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

// The kept file still is what its name leads to: a regular file, not a link put in its place,
// not moved or removed (a log begun again after a move starts with its own first line).
bool KeptFileStillNamed(const TraceState& state, const std::string& fileName) {
    if (state.openFd < 0 || state.openName != fileName)
        return false;
    struct stat named {};
    if (::lstat(fileName.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
        return false;
    return static_cast<uint64_t>(named.st_dev) == state.openDevice &&
           static_cast<uint64_t>(named.st_ino) == state.openInode;
}

// The file the line goes to: the kept one while its name still leads to it, else the name opened
// and checked again (and kept). -1 drops the line.
int TraceFileFor(TraceState& state, const std::string& fileName, bool& empty) {
    empty = false;
    if (KeptFileStillNamed(state, fileName))
        return state.openFd;
    trace_internal::CloseKeptTraceFile(state);
    trace_internal::PrepareDefaultTraceFolder(fileName);
    platform::OwnLogFile log = OpenForAppend(fileName);
    if (log.refusal == platform::LogFileRefusal::kOpenFailed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        log = OpenForAppend(fileName);
    }
    if (log.fd < 0)
        return -1;
    struct stat opened {};
    if (::fstat(log.fd, &opened) != 0) {
        ::close(log.fd);
        return -1;
    }
    state.openFd = log.fd;
    state.openName = fileName;
    state.openDevice = static_cast<uint64_t>(opened.st_dev);
    state.openInode = static_cast<uint64_t>(opened.st_ino);
    empty = log.empty;
    return log.fd;
}

void WriteLocked(TraceState& state, const std::string& fileName, const char* text) {
    if (fileName.empty())
        return;
    bool empty = false;
    const int fd = TraceFileFor(state, fileName, empty);
    if (fd < 0)
        return;  // the line is dropped
    const std::time_t clock = std::time(nullptr);
    std::tm now{};
    localtime_r(&clock, &now);
    std::string out;
    if (state.headerWritten.load() == 0) {
        AppendHeader(out, now);
        state.headerWritten.store(1);
    } else if (empty) {
        // A file begun without this module's header (a new file after a move, or a module that
        // leaves the header to the program) still starts as every log of ours does.
        out += kHeaderRule;
        out += '\n';
    }
    AppendEntryPrefix(out, state, text, now);
    out += platform::EscapedLogText(text);
    out += '\n';
    WriteAll(fd, out);
}

}  // namespace

void WriteTraceLine(const char* text) {
    TraceState& state = State();
    if (state.mode.load() != 1)
        return;
    if (text == nullptr)
        text = "";
    try {
        // The name is found before the trace lock is taken: whoever holds the trace lock never waits
        // for the registry store's lock (the store reports damage through the trace log).
        const std::string fileName = trace_internal::TraceFileName();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        WriteLocked(state, fileName, text);
    } catch (...) {
        // A trace line never disturbs its caller.
    }
}

namespace {

// What the platform layer reports, possibly from inside the registry store.
void WritePlatformTraceLine(const char* text) {
    trace_internal::ScopedNoRegistryLookup noLookup;
    WriteTraceLine(text);
}

}  // namespace

void WriteTrace(const char* text) { WriteTraceLine(text == nullptr ? "" : text); }

bool IsTraceEnabled() { return State().mode.load() != 0; }

void ResetTraceStateForTesting() {
    TraceState& state = State();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    state.mode.store(0);
    state.headerWritten.store(0);
    state.depth = 0;
    trace_internal::CloseKeptTraceFile(state);
    trace_internal::ForgetTraceFileName();
}

extern "C" {

VEXA_TRACE_EXPORT void VEXA_debug_settracemode(int mode) {
    TraceState& state = State();
    if (mode == 0) {
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        state.mode.store(0);
        trace_internal::CloseKeptTraceFile(state);
        return;
    }
    if (mode == 1) {
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        state.depth = 0;
        state.mode.store(1);
        // What the platform layer notices (damaged files, exceptions at thread boundaries) goes here.
        platform::SetTraceHook(&WritePlatformTraceLine);
        return;
    }
    char line[96];
    std::snprintf(line, sizeof line, "Bad parameter for VEXA_debug_settracemode: %d ", mode);
    WriteTraceLine(line);
}

VEXA_TRACE_EXPORT const char* VEXA_debug_gettracefilename() {
    thread_local std::string name;
    try {
        name = trace_internal::TraceFileName();
    } catch (...) {
        name.clear();
    }
    return name.c_str();
}

VEXA_TRACE_EXPORT void VEXA_debug_disablelogstart() { State().headerWritten.store(1); }

}  // extern "C"
