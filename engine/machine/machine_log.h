#pragma once
// The machine log file: lines appended in order, each followed by CR LF, with a header block
// before the first line a machine writes in a program run. Callers on any thread hand their
// line to the machine's writer thread and go on; the writer appends what has arrived in one
// write per file, so a line is never split or mixed with another writer's line, and a reader of
// the file sees whole lines. The file is opened and closed for every batch, so other programs
// may read, move or rotate it between batches (the next batch creates the file again).
//
// The path is the document's, so only a log of ours is appended to: the user's own regular file,
// empty or beginning with the header's rule (a file begun without the header, after the log was
// moved away, gets the rule first), on no kernel file system; a missing file is created only under
// a log name (platform::IsNewLogFileName, the program folder counting as the program's own). A line that cannot be
// written (a refused file, a full disk, a folder that is gone) is lost; the first such failure of a writer is traced
// and reported once through TakeFailureReport, naming the file and why.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/worker_thread.h"

class CMachineLogWriter {
public:
    // The header block's lines, written through the same path as any line.
    using HeaderSource = std::function<void(CMachineLogWriter&, const std::string& path)>;

    // Most bytes waiting for the writer; a caller waits at most kHandOverWaitMs for room.
    static constexpr size_t kMaxPendingBytes = 8u << 20;
    static constexpr uint32_t kHandOverWaitMs = 1000;

    CMachineLogWriter();
    // Lets the writer append what is waiting (bounded), then ends it; a writer stuck in the file
    // system is left to finish on its own.
    ~CMachineLogWriter();
    CMachineLogWriter(const CMachineLogWriter&) = delete;
    CMachineLogWriter& operator=(const CMachineLogWriter&) = delete;

    // Writes the header (once per writer) and then the line to path, its control characters
    // escaped.
    void WriteLine(const std::string& path, std::string_view line, const HeaderSource& header);
    // Hands one line over as it is (used by the header block).
    void AppendLine(const std::string& path, std::string_view line);
    bool IsHeaderWritten() const;
    // Waits until every line handed over before the call is written or lost; false on time-out.
    bool Flush(uint32_t timeoutMs);
    // The failure text once after the writer first failed to write; empty otherwise.
    std::optional<std::string> TakeFailureReport();
    // Lines dropped because the writer did not take them in time (a stuck file system).
    uint64_t GetDroppedLineCount() const;

    struct Shared;  // the queue shared with the writer thread (machine_log.cpp)

private:
    bool StartWriter();

    mutable std::recursive_mutex m_LogLock;
    bool m_LogHeaderWritten = false;
    std::shared_ptr<Shared> m_Shared;
    platform::WorkerThread m_Writer;
    bool m_WriterFailed = false;
};

// Header block lines for a machine's log: a rule of 57 '=', "Log for %s. Started on %s" (the name's
// control characters escaped), the program's version lines and the user and computer line when not
// empty, the rule again.
void WriteMachineLogHeader(CMachineLogWriter& writer, const std::string& path, const std::string& machineName);

// "%c" local time and one blank in front of text, cut to 255 characters in all.
std::string FormatMachineLogLine(std::string_view text);
