#pragma once
// The Kestrun program: the pipe server on its own thread, one thread per connection (at most
// 255), and the watchdog on the main thread that ends the process when a watched request outlives
// its time-out or when the host has been told to shut down. Every end of the process goes through
// host_exit.h.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "protocolhost/connection_threads.h"
#include "protocolhost/host_frame.h"
#include "protocolhost/host_options.h"
#include "protocolhost/host_state.h"
#include "protocolhost/request_handler.h"

// Exit codes. 500 is what the host passes to the system; a Linux parent sees it as 244
// (exit statuses are 8 bits).
inline constexpr int kExitServerException = 0;
inline constexpr int kExitInvalidCommandLine = 2;
inline constexpr int kExitCreatePipeFailed = 3;
inline constexpr int kExitConnectFailed = 4;
inline constexpr int kExitWatchdog = 500;
inline constexpr int kExitWatchdogAsSeenByParent = kExitWatchdog & 0xFF;  // 244

class KestrunHost {
public:
    KestrunHost(HostOptions options, HostMode mode, std::shared_ptr<ErrorPipe> errors);

    // Serves until the server ends (exit with its result) or the watchdog ends the process.
    [[noreturn]] void Run();

    // The pipe server: returns 3 or 4 on failure, 0 after an exception; otherwise never. A few
    // connection threads wait for the next client at once (AcceptAndServe).
    int PipeServerLoop();

private:
    // Waits for a client and serves it on the calling thread; another thread is already waiting
    // for the next one (or is started for it). Loops while too few threads wait.
    void AcceptAndServe();
    void EndAccepting(int result);
    void ConnectionThreadProc(std::shared_ptr<ClientContext> context);
    void ServeConnection(ClientContext& context, platform::UnixSocket& socket);
    void WriteReply(platform::UnixSocket& socket, const RequestHeader& request, const HostReply& reply);
    // The shutdown signal's answer to reads and writes under way: 995 (see io_lane.h).
    void AnswerTransfersAtShutdown();
    void WatchdogLoop();
    [[noreturn]] void EndProcess(const std::vector<std::shared_ptr<ClientContext>>& snapshot);

    const HostOptions m_Options;
    const HostMode m_Mode;
    std::shared_ptr<ShutdownSignal> m_Shutdown;
    std::shared_ptr<ErrorPipe> m_Errors;
    RequestHandler m_Handler;
    ContextList m_Contexts;
    ConnectionThreads m_ConnectionThreads;
    ConnectionLimit m_ConnectionLimit;
    std::atomic<int> m_WaitingAcceptors{0};
    platform::UnixSocketServer m_server;
    std::mutex m_AcceptLock;
    std::condition_variable m_AcceptEnded;
    std::optional<int> m_AcceptResult;  // set once waiting for clients has failed
    std::string m_SocketPath;
    std::atomic<bool> m_ServerEnded{false};
    std::atomic<int> m_ServerResult{0};
};

// The whole program behind main(): command line, mode value, serving. Returns only for an
// invalid command line.
int KestrunMain(int argc, const char* const* argv);
