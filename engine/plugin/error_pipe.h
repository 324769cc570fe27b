#pragma once
// The error pipe of a command: protocols report errors as text messages on its write end (a
// descriptor handed to every protocol of the chain); one thread of each run reads the messages
// and turns each into a line of the command's log. A message-preserving local socket pair in
// place of a named message pipe: it has no name, so no other process can reach it unless a
// protocol hands the descriptor on to a host process of its own.
//
// A pipe lives from a run's start to its end (two descriptors a running command, none at rest).
// The write end is non-blocking: a protocol that reports faster than the run reads loses the text
// when the pipe is full instead of hanging.
//
// A message is taken from the pipe only once it is logged; the messages still waiting when a
// fatal signal ends the process are written to stderr and the trace file by the fault report.
//
// A protocol that floods the pipe must not flood the logs: after a burst of kErrorPipeBurstLines
// lines, kErrorPipeLinesPerSecond pass; the others are read and counted, and the count goes to
// the log as one line ("Error pipe: N messages dropped") once lines pass again or the reader
// ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/event.h"

// One pipe message is kept up to this many bytes; a longer one is cut and marked. The mark ends
// the line: every log adds its own line end (a line end of its own would show as escaped bytes).
// A machine log line cut at its own length carries the same mark.
inline constexpr size_t kErrorPipeMessageLimit = 4096;
inline constexpr std::string_view kErrorPipeTruncatedMarker = "... truncated";
inline constexpr uint32_t kErrorPipeBurstLines = 200;
inline constexpr uint32_t kErrorPipeLinesPerSecond = 20;
// The messages a run's end reads at most (a protocol still flooding cannot hold the end).
inline constexpr uint32_t kErrorPipeEndDrainMessages = 1000;

class CErrorPipe {
    struct WriteEnd;

public:
    using LogFunction = std::function<void(const std::string& text)>;

    // The events one run's reader thread watches.
    struct Events {
        const platform::Event* stop = nullptr;     // the run's stop request
        const platform::Event* closing = nullptr;  // set while the chain is being closed
        const platform::Event* wake = nullptr;     // somebody wants the pipe drained now
        const platform::Event* ownStop = nullptr;  // the reader thread's own stop event
    };

    // A pipe a run's end took away from the command (TakeForEnd): that run's alone to drain and
    // close. Closes the read end when it goes, the write end once no plug-in call holds it.
    class Taken {
    public:
        Taken() = default;
        ~Taken();
        Taken(Taken&& other) noexcept;
        Taken& operator=(Taken&& other) = delete;
        Taken(const Taken&) = delete;
        Taken& operator=(const Taken&) = delete;

    private:
        friend class CErrorPipe;
        int m_ReadEnd = -1;
        std::shared_ptr<WriteEnd> m_WriteEnd;
    };

    CErrorPipe() = default;
    ~CErrorPipe();
    CErrorPipe(const CErrorPipe&) = delete;
    CErrorPipe& operator=(const CErrorPipe&) = delete;

    // Creates the pipe when it does not exist yet. 0, or the result code of the failure (the
    // command then runs without an error pipe). owner, when given, receives a token naming this
    // call as the pipe's user: the pipe lives from a run's start to its end, and only its last
    // user takes it away at its end (TakeForEnd, CloseOwned).
    uint32_t Create(uint64_t* owner = nullptr);
    // Takes the pipe away when owner is still the last Create's token, in one step with that test:
    // a Create from then on makes a new pipe, so a run that starts meanwhile never shares what
    // the ending run withdraws, drains and closes. Empty when a newer run took the pipe over, or
    // there is none.
    std::optional<Taken> TakeForEnd(uint64_t owner);
    // Closes both ends when owner is still the last Create's token (a run that ends after the
    // next run of the command began leaves the pipe to that run). True when it closed them.
    bool CloseOwned(uint64_t owner);
    bool IsOwner(uint64_t owner) const;
    bool Exists() const;
    // The write descriptor handed to protocols; -1 when there is none.
    int GetWriteHandle() const;
    // Keeps the write descriptor's number taken while the holder lives, even once the pipe is
    // closed: a plug-in call under way may write to that number when it returns (after a forced
    // end abandoned it), and must find a dead socket there, never whatever took the number next.
    // Empty when there is no pipe.
    std::shared_ptr<const void> HoldWriteEnd() const;

    // The reader thread's loop: waits up to 200 ms at a time for the stop, own-stop or wake event,
    // leaves on its own stop, or on the stop request while the chain is not being closed, and
    // drains the pipe after each wait. On leaving it reads what waits (DrainAtEnd). Returns 0.
    uint32_t Serve(const Events& events, const LogFunction& log);
    // Reads what waits now, at most kErrorPipeEndDrainMessages messages: a run's end calls it so
    // that the run's lines are logged with that run.
    void DrainAtEnd(const LogFunction& log);
    // The same for a pipe taken away by its run's end.
    void DrainAtEnd(const Taken& taken, const LogFunction& log);
    // Drains every waiting message into log (one call per message) while keepReading answers
    // true (tested before each message). Each message is read under the pipe lock and logged
    // after it; drains log one at a time, each in the order it read.
    void Drain(const LogFunction& log, const std::function<bool()>& keepReading = {});

    // Closes both ends (the run's termination); the next Create makes a new pipe.
    void CloseHandles();

    // The clock of the rate limit, in milliseconds (tests replace it).
    void SetClockForTesting(std::function<uint64_t()> nowMs);

private:
    // Reads and logs from the taken pipe, or from this one's when taken is null.
    void DrainFrom(const Taken* taken, const LogFunction& log, const std::function<bool()>& keepReading);
    // Logs one message within the rate limit, or counts it as dropped. Under m_LogTurn.
    void LogLimited(const LogFunction& log, const std::string& message);
    // Logs the number of dropped messages, if any. Under m_LogTurn.
    void LogDropped(const LogFunction& log);
    uint64_t NowMs() const;

    mutable std::recursive_mutex m_Lock;  // the ends and the owner; reading a message
    int m_ReadEnd = -1;
    int m_WriteHandle = -1;
    uint64_t m_ReadEndGeneration = 0;  // counts every change of m_ReadEnd (a number may come back)
    std::shared_ptr<WriteEnd> m_WriteEnd;
    uint64_t m_Owner = 0;  // the last Create's token
    // One drain logs at a time, so lines keep the order they were read in; also the rate limit.
    std::mutex m_LogTurn;
    // Rate limit, under m_LogTurn: the lines that may pass now, refilled with time.
    double m_LineBudget = kErrorPipeBurstLines;
    uint64_t m_BudgetTimeMs = 0;
    uint32_t m_Dropped = 0;
    std::function<uint64_t()> m_Clock;
};
