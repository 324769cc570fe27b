// The machine log file: the hand-over queue, the writer thread, the header block and the line
// form.

#include "engine/machine/machine_log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "engine/plugin/error_pipe.h"
#include "foundation/settings.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "platform/log_text.h"
#include "platform/safe_file.h"

namespace {

constexpr size_t kMaxLogLineLength = 255;
constexpr size_t kMaxTimeTextLength = 127;
constexpr size_t kMaxHeaderPartLength = 511;
const std::string kHeaderRule(platform::kLogFileFirstLine);

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

std::string LocalTimeText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr)
        return {};
    char buffer[kMaxTimeTextLength + 1];
    const size_t length = std::strftime(buffer, sizeof(buffer), format, &local);
    return std::string(buffer, length);
}

// Drops a final line feed and cuts to the header's part length.
std::string HeaderPart(std::string text) {
    if (text.size() > kMaxHeaderPartLength)
        text.resize(kMaxHeaderPartLength);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The failed start of a writer: a message once per program run; the line is lost.
void ReportWriterCreationFailure(uint32_t result) {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true))
        return;
    const int error = errno;
    const int shown = error != 0 ? error : static_cast<int>(result);
    const std::string reason = error != 0 ? std::strerror(error) : std::string("thread not created");
    std::string text = "Failed to create Logging thread, error=" + std::to_string(shown) +
                       " (errno=" + std::to_string(error) + ")\n" + reason + "\nCannot execute task";
    WriteTrace("Internal low  level error: " + text);
    MessageBoxRequest request;
    request.text = text;
    request.caption = "Internal low  level error";
    CurrentUserInterface().ShowMessageBox(request);
}

}  // namespace

// ---- Writer ---------------------------------------------------------------------------------------

// Lines waiting for the writer, grouped by file in arrival order.
struct CMachineLogWriter::Shared {
    struct Batch {
        std::string path;
        std::string data;  // whole lines, each with its CR LF
    };

    std::mutex lock;
    std::condition_variable arrived;   // lines or the stop for the writer
    std::condition_variable progress;  // room in the queue, lines written
    std::vector<Batch> pending;
    size_t pendingBytes = 0;
    uint64_t handedOver = 0;  // lines queued so far
    uint64_t done = 0;        // lines written or lost so far
    uint64_t dropped = 0;
    bool writerWaiting = false;
    bool stop = false;
    bool failed = false;        // the first failure was met
    bool failureTaken = false;  // and reported
    std::string failureText;

    // Appends one batch to its file in writes that end at line ends; false when it failed.
    static bool WriteBatch(const Batch& batch, std::string& failure) {
        // The path is the document's: only a log of ours is appended to (the user's own regular file,
        // reached without a link, that is empty or begins as our logs do), and a new one has a log
        // name. A name with no folder lies in the program folder (CMachineNode::GetLogFilePath), a
        // folder of the program's own, not the document's.
        std::string programFolder;
        theGlobal.GetAppFolder(programFolder);
        const platform::ProgramLogFile log = platform::OpenProgramLogForAppend(batch.path, programFolder);
        if (log.fd < 0) {
            failure = "the file " + batch.path + " is not written to: " + log.refusal;
            return false;
        }
        const int fd = log.fd;
        bool ok = true;
        // A file begun anew after the header was written (moved away meanwhile) still opens as ours.
        if (log.empty && batch.data.compare(0, kHeaderRule.size(), kHeaderRule) != 0 &&
            !WriteAll(fd, kHeaderRule + "\r\n")) {
            failure = "cannot write " + batch.path + ": " + std::strerror(errno);
            ok = false;
        }
        size_t offset = 0;
        while (ok && offset < batch.data.size()) {
            size_t end = std::min(batch.data.size(), offset + kWriteChunk);
            if (end < batch.data.size()) {
                const size_t lineEnd = batch.data.rfind('\n', end - 1);
                if (lineEnd != std::string::npos && lineEnd >= offset)
                    end = lineEnd + 1;
            }
            if (!WriteAll(fd, batch.data.substr(offset, end - offset))) {
                failure = "cannot write " + batch.path + ": " + std::strerror(errno);
                ok = false;
            }
            offset = end;
        }
        if (::close(fd) != 0 && ok) {
            failure = "cannot write " + batch.path + ": " + std::strerror(errno);
            ok = false;
        }
        return ok;
    }

    static constexpr size_t kWriteChunk = 1u << 20;

    uint32_t Serve() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            writerWaiting = true;
            arrived.wait(guard, [this] { return stop || !pending.empty(); });
            writerWaiting = false;
            if (pending.empty())
                return 0;  // stopped with nothing left
            std::vector<Batch> batches;
            batches.swap(pending);
            pendingBytes = 0;
            const uint64_t taken = handedOver;
            guard.unlock();
            for (const Batch& batch : batches) {
                std::string failure;
                if (!WriteBatch(batch, failure)) {
                    std::lock_guard<std::mutex> relock(lock);
                    if (!failed) {
                        failed = true;
                        failureText = "Machine log: " + failure;
                        WriteTrace(failureText);
                    }
                }
            }
            guard.lock();
            done = taken;
            progress.notify_all();
        }
    }
};

CMachineLogWriter::CMachineLogWriter() : m_Shared(std::make_shared<Shared>()) {}

CMachineLogWriter::~CMachineLogWriter() {
    {
        std::lock_guard<std::mutex> guard(m_Shared->lock);
        m_Shared->stop = true;
        m_Shared->arrived.notify_all();
    }
    if (m_Writer.IsCreated() && !m_Writer.Join(kHandOverWaitMs))
        m_Writer.Abandon();  // it holds the queue itself, never this object
}

bool CMachineLogWriter::StartWriter() {
    if (m_Writer.IsCreated())
        return true;
    if (m_WriterFailed)
        return false;
    platform::WorkerThreadOptions options;
    options.stackSize = 65536;
    options.name = "machine log";
    std::shared_ptr<Shared> shared = m_Shared;
    const uint32_t result = m_Writer.Create([shared](const platform::Event&) { return shared->Serve(); }, options);
    if (result != 0 || !m_Writer.Resume()) {
        m_WriterFailed = true;
        ReportWriterCreationFailure(result);
        return false;
    }
    return true;
}

void CMachineLogWriter::WriteLine(const std::string& path, std::string_view line, const HeaderSource& header) {
    if (line.empty())
        return;
    try {
        std::lock_guard<std::recursive_mutex> lock(m_LogLock);
        if (!m_LogHeaderWritten) {
            m_LogHeaderWritten = true;
            if (header)
                header(*this, path);
        }
        // A line of the file is one line whatever its text holds.
        AppendLine(path, platform::EscapedLogText(line));
    } catch (const std::exception& e) {
        // A log line never stops the run that writes it.
        WriteTrace(std::string("machine log: ") + e.what());
    }
}

void CMachineLogWriter::AppendLine(const std::string& path, std::string_view line) {
    std::lock_guard<std::recursive_mutex> lock(m_LogLock);
    if (!StartWriter())
        return;  // the line is lost
    Shared& shared = *m_Shared;
    std::unique_lock<std::mutex> guard(shared.lock);
    if (shared.pendingBytes >= kMaxPendingBytes &&
        !shared.progress.wait_for(guard, std::chrono::milliseconds(kHandOverWaitMs),
                                  [&shared] { return shared.pendingBytes < kMaxPendingBytes; })) {
        ++shared.dropped;
        return;
    }
    if (shared.pending.empty() || shared.pending.back().path != path)
        shared.pending.push_back(Shared::Batch{path, std::string()});
    std::string& data = shared.pending.back().data;
    data.append(line);
    data += "\r\n";
    shared.pendingBytes += line.size() + 2;
    ++shared.handedOver;
    if (shared.writerWaiting) {
        shared.writerWaiting = false;
        shared.arrived.notify_one();
    }
}

bool CMachineLogWriter::Flush(uint32_t timeoutMs) {
    Shared& shared = *m_Shared;
    std::unique_lock<std::mutex> guard(shared.lock);
    const uint64_t target = shared.handedOver;
    if (target != shared.done)
        shared.arrived.notify_all();
    return shared.progress.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                    [&shared, target] { return shared.done >= target; });
}

std::optional<std::string> CMachineLogWriter::TakeFailureReport() {
    std::lock_guard<std::mutex> guard(m_Shared->lock);
    if (!m_Shared->failed || m_Shared->failureTaken)
        return std::nullopt;
    m_Shared->failureTaken = true;
    return m_Shared->failureText;
}

uint64_t CMachineLogWriter::GetDroppedLineCount() const {
    std::lock_guard<std::mutex> guard(m_Shared->lock);
    return m_Shared->dropped;
}

bool CMachineLogWriter::IsHeaderWritten() const {
    std::lock_guard<std::recursive_mutex> lock(m_LogLock);
    return m_LogHeaderWritten;
}

void WriteMachineLogHeader(CMachineLogWriter& writer, const std::string& path, const std::string& machineName) {
    writer.AppendLine(path, kHeaderRule);
    std::string started = LocalTimeText("%a %b %e %H:%M:%S %Y");
    writer.AppendLine(path, "Log for " + platform::EscapedLogText(machineName) + ". Started on " + started);
    const std::string version = HeaderPart(FormatModuleVersionInfo());
    if (!version.empty())
        writer.AppendLine(path, version);
    const std::string user = HeaderPart(FormatUserComputerInfo());
    if (!user.empty())
        writer.AppendLine(path, user);
    writer.AppendLine(path, kHeaderRule);
}

std::string FormatMachineLogLine(std::string_view text) {
    std::string line = LocalTimeText("%c");
    line += ' ';
    line.append(text);
    if (line.size() > kMaxLogLineLength) {
        // A cut line says so, as a cut error-pipe message does.
        line.resize(kMaxLogLineLength - kErrorPipeTruncatedMarker.size());
        line.append(kErrorPipeTruncatedMarker);
    }
    return line;
}
