// Kestrun round trip: one "write" request of a 2068-byte message through the host (connection
// included), against a plain Unix-socket echo of the same bytes with one connection per request;
// and a 64 MiB file sent as consecutive write requests. The host runs the bench's own plug-in,
// which keeps nothing (bench/plugins/null_protocol.cpp); VEXA_KESTRUN_BENCH_PLUGIN may name
// another one (it must export RunAsExe).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_folders.h"
#include "platform/process_spawn.h"
#include "platform/unix_socket.h"
#include "protocolhost/kestrun_client.h"
#include "protocolhost/kestrun_host.h"
#include "tools/test_process/private_program.h"

namespace {

// An override counts as soon as the variable is set, even to an empty string; only an unset one
// falls back to the built-in path.
std::string PluginPath() {
    const char* over = std::getenv("VEXA_KESTRUN_BENCH_PLUGIN");
    return over != nullptr ? over : VEXA_BENCH_PLUGIN_PATH;
}

// ready turns true only as the constructor's last step, so each early return leaves a host that
// the benchmarks skip. The destructor copes with such a half-built one: without a client it sends
// no finalize, and without a valid process it waits for nothing.
struct Host {
    platform::ChildProcess process;
    std::unique_ptr<KestrunClient> client;
    bool ready = false;

    Host() {
        // The process id keeps two bench runs at the same time from sharing a pipe name.
        std::string pipe = "kestrun-bench-" + std::to_string(getpid());
        platform::SpawnRequest request;
        // A copy of its own: a Vexa of this build started meanwhile ends every host of the build's.
        request.program = test_support::PrivateKestrunPath();
        if (request.program.empty())
            return;
        request.arguments = {"--pipe", pipe, "--DLL", PluginPath()};
        if (process.Spawn(request) != 0)
            return;
        client = std::make_unique<KestrunClient>(pipe);
        KestrunReply reply;
        // Three separate things must hold: the exchange worked, a reply came back, and the status
        // in its header is 0.
        if (client->Request(kOpInitialize, {}, reply) != 0 || !reply.received || reply.header.status != 0)
            return;
        // The order matters: the file start is sent only if the write start succeeded. Both stay
        // in force for all later PROTMSG_WRITE requests, since nothing here ends them before the
        // finalize.
        ready = Write(PROTMSG_WRITESTART, "") && Write(PROTMSG_WRITEFILESTART, "BENCH.NC");
    }
    ~Host() {
        if (client) {
            KestrunReply reply;
            // The result is ignored because the wait below decides whether the host ended
            // properly.
            client->Request(kOpFinalize, {}, reply);
        }
        // The host ends once finalized, with its normal end's status; one that crashed, hangs or
        // ended otherwise fails the run.
        if (!process.IsValid())
            return;
        platform::ProcessExit exit;
        if (process.Wait(5000, &exit) != 0) {
            process.Kill();
            process.Wait(5000);
            std::fprintf(stderr, "FAILED: Kestrun had not ended 5 s after its finalize (hung: killed)\n");
            // This destructor runs for a static object while the program is already exiting, where
            // calling std::exit again would be undefined; _Exit ends at once with status 1.
            std::_Exit(1);
        }
        if (!exit.exited || exit.code != kExitWatchdogAsSeenByParent) {
            std::fprintf(stderr, "FAILED: Kestrun ended with %s %d\n", exit.exited ? "exit status" : "signal",
                         exit.exited ? exit.code : exit.signal);
            std::_Exit(1);
        }
    }
    // Copy and DataLength share one bound, so data longer than message.Data is cut to fit and the
    // length always matches what was copied.
    bool Write(int code, std::string_view data) {
        ProtocolMessage message;
        InitMessage(&message, code);
        std::memcpy(message.Data, data.data(), std::min(data.size(), sizeof message.Data));
        message.DataLength = static_cast<uint32_t>(std::min(data.size(), sizeof message.Data));
        KestrunReply reply;
        return client->Exchange(kOpWrite, message, reply) == 0 && reply.received && reply.header.status == 0;
    }
};

Host& TheHost() {
    // Built on the first call and then shared, so the start of the process stays outside the timed
    // loops, and repeated calls of a benchmark function reuse the same host. A run filtered to
    // PlainEcho starts none.
    static Host host;
    return host;
}

void KestrunWrite(benchmark::State& state) {
    Host& host = TheHost();
    if (!host.ready) {
        state.SkipWithError("Kestrun with the bench plug-in did not start (RunAsExe missing?)");
        return;
    }
    std::string data(2048, 'x');
    for (auto _ : state)
        if (!host.Write(PROTMSG_WRITE, data))
            state.SkipWithError("write failed");
}
// The work is done in another process, so this thread's CPU time would miss most of it; wall time
// counts.
BENCHMARK(KestrunWrite)->UseRealTime();

void PlainEcho(benchmark::State& state) {
    std::string path = test_support::ShortFolderBase() + "/kestrun-bench-echo";
    platform::UnixSocketServer server;
    if (server.Listen(path, platform::SocketKind::Stream, 16) != 0) {
        state.SkipWithError("listen failed");
        return;
    }
    // The frame header is counted too, so the echo carries a whole framed message and not just its
    // payload.
    constexpr size_t kBytes = kFrameHeaderSize + sizeof(ProtocolMessage);
    // Serves one connection at a time and leaves the loop only when Accept fails, as it waits
    // without a deadline.
    std::thread echo([&] {
        std::string buffer(kBytes, '\0');
        for (;;) {
            platform::UnixSocket peer;
            if (server.Accept(peer, platform::Deadline::Never()) != 0)
                return;
            if (peer.ReceiveExactly(buffer.data(), kBytes, platform::Deadline::AfterMs(5000)) == 0)
                peer.SendAll(buffer.data(), kBytes, platform::Deadline::AfterMs(5000));
        }
    });
    std::string request(kBytes, 'x');
    std::string reply(kBytes, '\0');
    for (auto _ : state) {
        // Declared inside the loop so that each round pays for a new connection; the buffers above
        // are made once and stay out of the timing.
        platform::UnixSocket socket;
        if (platform::ConnectUnixSocket(path, platform::SocketKind::Stream, platform::Deadline::AfterMs(5000),
                                        socket) != 0 ||
            socket.SendAll(request.data(), kBytes, platform::Deadline::AfterMs(5000)) != 0 ||
            socket.ReceiveExactly(reply.data(), kBytes, platform::Deadline::AfterMs(5000)) != 0)
            state.SkipWithError("echo failed");
    }
    // Must come before the join, which relies on the close to make the pending Accept fail.
    server.Close();
    echo.join();
}
BENCHMARK(PlainEcho)->UseRealTime();

void KestrunFile64MiB(benchmark::State& state) {
    Host& host = TheHost();
    if (!host.ready) {
        state.SkipWithError("Kestrun with the bench plug-in did not start (RunAsExe missing?)");
        return;
    }
    constexpr size_t kFileBytes = 64u << 20;
    std::string chunk(2048, 'y');
    for (auto _ : state) {
        // 67,108,864 bytes in chunks of 2048 make 32,768 write requests per iteration, each
        // waiting for its reply before the next.
        for (size_t sent = 0; sent < kFileBytes; sent += chunk.size())
            if (!host.Write(PROTMSG_WRITE, chunk)) {
                state.SkipWithError("write failed");
                return;
            }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
// One fixed iteration keeps the library from repeating the whole file to reach its minimum time.
BENCHMARK(KestrunFile64MiB)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The shared host is destroyed after main returns, so a bad shutdown can still turn the exit
// status to 1 after the results are printed.
BENCHMARK_MAIN();
