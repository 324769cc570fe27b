#include "shell/request_pipe_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "foundation/trace_log.h"
#include "shell/request_pipe_client.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/test_process/test_folders.h"

namespace {

using platform::Deadline;
using platform::SocketKind;
using platform::UnixSocket;

std::string LengthMessage(uint32_t length) { return RequestPipeLengthMessage(length); }

class RequestPipeServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(server.CreateAt(folder.Join("pipe")), 0u); }

    std::unique_ptr<UnixSocket> Connect() {
        auto socket = std::make_unique<UnixSocket>();
        EXPECT_EQ(platform::ConnectUnixSocket(server.Path(), SocketKind::SeqPacket, Deadline::AfterMs(5000), *socket),
                  0u);
        return socket;
    }
    static void Send(UnixSocket& socket, const std::string& message) {
        ASSERT_EQ(socket.SendAll(message.data(), message.size(), Deadline::AfterMs(5000)), 0u);
    }
    static void SendRequest(UnixSocket& socket, const std::string& body) {
        Send(socket, LengthMessage(static_cast<uint32_t>(body.size())));
        Send(socket, body);
    }
    // The reply frames: the 4-byte length message, then a body message of that length.
    static std::string ReadReply(UnixSocket& socket) {
        std::vector<uint8_t> length;
        EXPECT_EQ(socket.ReceiveMessage(length, 4, Deadline::AfterMs(5000)), 0u);
        if (length.size() != 4)
            return "<no length>";
        const uint32_t size = length[0] | length[1] << 8 | length[2] << 16 | static_cast<uint32_t>(length[3]) << 24;
        std::vector<uint8_t> body;
        if (size > 0) {
            EXPECT_EQ(socket.ReceiveMessage(body, size, Deadline::AfterMs(5000)), 0u);
        }
        EXPECT_EQ(body.size(), size);
        return std::string(body.begin(), body.end());
    }
    // The connection has ended without a reply.
    static bool IsDropped(UnixSocket& socket) {
        std::vector<uint8_t> message;
        return socket.ReceiveMessage(message, 4096, Deadline::AfterMs(5000)) == platform::kErrorBrokenPipe;
    }
    // Polls until a request is dispatched; the client has written everything before, so a
    // handful of passes suffices.
    bool PollUntilDispatched() {
        for (int pass = 0; pass < 10; ++pass) {
            if (server.Poll(echo))
                return true;
        }
        return false;
    }

    test_support::ScopedTempDir folder{test_support::ShortFolderBase()};
    CRequestPipeServer server;
    std::vector<std::string> requests;
    CRequestPipeServer::Dispatcher echo = [this](std::string_view request) {
        requests.emplace_back(request);
        return "<reply>" + std::string(request) + "</reply>";
    };
};

}  // namespace

TEST_F(RequestPipeServerTest, ServesRequestsOneAPassOnAConnectionThatStays) {
    auto client = Connect();
    SendRequest(*client, "first");
    SendRequest(*client, "second");
    EXPECT_TRUE(server.Poll(echo));
    EXPECT_EQ(requests.size(), 1u);  // one request per pass
    EXPECT_EQ(ReadReply(*client), "<reply>first</reply>");
    EXPECT_TRUE(PollUntilDispatched());
    EXPECT_EQ(ReadReply(*client), "<reply>second</reply>");
    EXPECT_EQ(server.DroppedClientCount(), 0u);
}

TEST_F(RequestPipeServerTest, TheClientAsksOverAFreshConnectionAndReadsTheWholeReply) {
    for (const std::string& body : {std::string("<q/>"), std::string()}) {
        std::string reply;
        auto asked = std::async(std::launch::async, [&] {
            return AskRequestPipe(folder.Join("pipe"), body, reply, Deadline::AfterMs(20000));
        });
        EXPECT_TRUE(test_support::PollUntil(
            [&] {
                server.Poll(echo);
                return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            },
            std::chrono::seconds(20)));
        EXPECT_EQ(asked.get(), platform::kErrorSuccess) << body;
        EXPECT_EQ(reply, "<reply>" + body + "</reply>");
        EXPECT_EQ(requests.back(), body);
    }
}

TEST_F(RequestPipeServerTest, BodyMayArriveInSeveralMessagesAndIsCutAt1023Bytes) {
    auto client = Connect();
    Send(*client, LengthMessage(10));
    Send(*client, "01234");
    EXPECT_FALSE(server.Poll(echo));  // incomplete: nothing dispatched, nothing blocks
    Send(*client, "56789");
    EXPECT_TRUE(PollUntilDispatched());
    EXPECT_EQ(ReadReply(*client), "<reply>0123456789</reply>");

    const std::string longBody(1023, 'x');
    Send(*client, LengthMessage(2000));
    Send(*client, longBody);
    EXPECT_TRUE(PollUntilDispatched());
    EXPECT_EQ(requests.back(), longBody);
    EXPECT_EQ(ReadReply(*client), "<reply>" + longBody + "</reply>");
}

TEST_F(RequestPipeServerTest, ZeroLengthIsDispatchedWithoutReadingABody) {
    auto client = Connect();
    Send(*client, LengthMessage(0));
    EXPECT_TRUE(PollUntilDispatched());
    EXPECT_EQ(requests.back(), "");
    EXPECT_EQ(ReadReply(*client), "<reply></reply>");
}

TEST_F(RequestPipeServerTest, BrokenFramingDropsTheClientAndTheNextIsServed) {
    struct Case {
        const char* name;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"length and body in one message", {LengthMessage(5) + "hello"}},
        {"length of 3 bytes", {std::string(3, '\x01')}},
        {"body message larger than the space left",
         {LengthMessage(1023), std::string(1000, 'a'), std::string(100, 'b')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned droppedBefore = server.DroppedClientCount();
        auto bad = Connect();
        for (const std::string& message : c.messages)
            Send(*bad, message);
        for (int pass = 0; pass < 5 && server.DroppedClientCount() == droppedBefore; ++pass)
            server.Poll(echo);
        EXPECT_EQ(server.DroppedClientCount(), droppedBefore + 1);
        EXPECT_TRUE(IsDropped(*bad));

        auto good = Connect();
        SendRequest(*good, "next");
        EXPECT_TRUE(PollUntilDispatched());
        EXPECT_EQ(ReadReply(*good), "<reply>next</reply>");
        good.reset();
        server.Poll(echo);  // notices the client has gone
    }
    for (const std::string& request : requests)
        EXPECT_EQ(request, "next");  // nothing of the bad clients was dispatched
}

TEST_F(RequestPipeServerTest, ADroppedClientIsOneWholeLineOfTheTraceLog) {
    ResetTraceStateForTesting();
    VEXA_debug_settracemode(1);
    const std::string traceFile = VEXA_debug_gettracefilename();
    std::remove(traceFile.c_str());
    auto bad = Connect();
    Send(*bad, LengthMessage(5) + "hello");
    for (int pass = 0; pass < 5 && server.DroppedClientCount() == 0; ++pass)
        server.Poll(echo);
    VEXA_debug_settracemode(0);
    ResetTraceStateForTesting();
    ASSERT_EQ(server.DroppedClientCount(), 1u);
    std::ifstream in(traceFile);
    std::vector<std::string> drops;
    for (std::string line; std::getline(in, line);)
        if (line.find("Request pipe:") != std::string::npos)
            drops.push_back(line.substr(line.find("Request pipe:")));
    EXPECT_EQ(drops, (std::vector<std::string>{"Request pipe: client dropped (length is not a message of 4 bytes)"}));
}

TEST_F(RequestPipeServerTest, SilentOrIncompleteClientsAreDroppedAfterTheTimeOut) {
    server.SetClientTimeoutMs(0);  // the time-out has passed at the next pass without progress
    auto silent = Connect();
    server.Poll(echo);  // accepted
    server.Poll(echo);  // no progress: dropped
    EXPECT_TRUE(IsDropped(*silent));

    auto incomplete = Connect();
    Send(*incomplete, LengthMessage(100));
    Send(*incomplete, "only part");
    server.Poll(echo);
    server.Poll(echo);
    EXPECT_TRUE(IsDropped(*incomplete));
    EXPECT_EQ(server.DroppedClientCount(), 2u);
    EXPECT_TRUE(requests.empty());

    auto good = Connect();
    SendRequest(*good, "served");
    EXPECT_TRUE(server.Poll(echo));
    EXPECT_EQ(ReadReply(*good), "<reply>served</reply>");
}

TEST_F(RequestPipeServerTest, ClientVanishingMidRequestLeavesTheServerServing) {
    auto vanishing = Connect();
    Send(*vanishing, LengthMessage(50));
    Send(*vanishing, "part");
    server.Poll(echo);
    vanishing.reset();
    server.Poll(echo);
    EXPECT_FALSE(server.HasClient());

    auto next = Connect();
    SendRequest(*next, "after");
    EXPECT_TRUE(PollUntilDispatched());
    EXPECT_EQ(ReadReply(*next), "<reply>after</reply>");
    EXPECT_EQ(requests, std::vector<std::string>{"after"});
}

// One request per connection (as the request tool asks): the step that finds the answered
// client gone serves the next waiting client, so each request costs the caller one pass.
TEST_F(RequestPipeServerTest, TheNextClientIsServedInTheStepThatFindsTheLastOneGone) {
    auto first = Connect();
    SendRequest(*first, "one");
    EXPECT_TRUE(server.Poll(echo));
    EXPECT_EQ(ReadReply(*first), "<reply>one</reply>");
    first.reset();
    auto second = Connect();
    SendRequest(*second, "two");
    EXPECT_TRUE(server.Poll(echo));
    EXPECT_EQ(ReadReply(*second), "<reply>two</reply>");
    EXPECT_EQ(requests, (std::vector<std::string>{"one", "two"}));
}

TEST_F(RequestPipeServerTest, HundredClientsAtOnceAreServedInTurn) {
    std::vector<std::unique_ptr<UnixSocket>> clients;
    for (int i = 0; i < 100; ++i) {
        clients.push_back(Connect());
        SendRequest(*clients.back(), "client " + std::to_string(i));
    }
    // Each client is served, then closes; its end is seen at the next pass, which serves the next.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(PollUntilDispatched()) << i;
        const std::string request = requests.back();
        const int index = std::stoi(request.substr(7));
        EXPECT_EQ(ReadReply(*clients[index]), "<reply>" + request + "</reply>");
        clients[index].reset();
    }
    EXPECT_EQ(requests.size(), 100u);
}

TEST_F(RequestPipeServerTest, PeerOfAnotherUserIsRefused) {
    server.SetExpectedPeerUid(geteuid() + 1);
    auto client = Connect();
    SendRequest(*client, "never");
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_FALSE(server.Poll(echo));
    EXPECT_EQ(server.RefusedPeerCount(), 1u);
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(IsDropped(*client));
}

TEST(RequestPipeServerCreateTest, ListensInTheRuntimeFolderUnderThePipeName) {
    test_support::ScopedTempDir runtime{test_support::ShortFolderBase()};
    test_support::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.Path());
    CRequestPipeServer server;
    ASSERT_EQ(server.Create(), 0u);
    EXPECT_NE(server.Path().find(std::string(kRequestPipeName)), std::string::npos);
    EXPECT_EQ(server.Path().rfind(runtime.Path(), 0), 0u);
    server.Close();
    EXPECT_NE(access(server.Path().c_str(), F_OK), 0);
}

// A client that trickles its request cannot keep the pipe: the limit runs from the first byte.
TEST_F(RequestPipeServerTest, AWholeRequestHasOneDeadlineFromItsFirstByte) {
    uint64_t now = 0;
    server.SetClock([&] { return now; });
    auto trickling = Connect();
    Send(*trickling, LengthMessage(10));
    server.Poll(echo);  // accepted, its request started
    for (const char* piece : {"a", "b"}) {
        now += 400;
        Send(*trickling, piece);
        server.Poll(echo);
    }
    EXPECT_EQ(server.DroppedClientCount(), 0u);
    now += 400;  // every piece came within the limit of the one before, the whole request did not
    Send(*trickling, "c");
    server.Poll(echo);
    EXPECT_EQ(server.DroppedClientCount(), 1u);
    EXPECT_TRUE(IsDropped(*trickling));
    EXPECT_TRUE(requests.empty());
}

// Connections that have sent nothing are held side by side, so a request behind them is
// answered at once, and they are not dropped for it.
TEST_F(RequestPipeServerTest, IdleConnectionsCostAWaitingRequestNothing) {
    uint64_t now = 0;
    server.SetClock([&] { return now; });
    std::vector<std::unique_ptr<UnixSocket>> idle;
    for (int i = 0; i < 40; ++i)
        idle.push_back(Connect());
    auto good = Connect();
    SendRequest(*good, "behind the idle ones");
    EXPECT_TRUE(server.Poll(echo));
    EXPECT_EQ(ReadReply(*good), "<reply>behind the idle ones</reply>");
    EXPECT_EQ(server.DroppedClientCount(), 0u);
    EXPECT_EQ(server.ClientCount(), 41u);
}

TEST_F(RequestPipeServerTest, TheBacklogTakesAsManyClientsAsTheSystemAllows) {
    constexpr int kClients = 300;
    int systemLimit = 0;
    std::ifstream("/proc/sys/net/core/somaxconn") >> systemLimit;
    if (systemLimit < kClients)
        GTEST_SKIP() << "net.core.somaxconn is " << systemLimit;
    std::vector<std::unique_ptr<UnixSocket>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<UnixSocket>());
        // A full backlog refuses at once (no waiting for room).
        ASSERT_EQ(
            platform::ConnectUnixSocket(server.Path(), SocketKind::SeqPacket, Deadline::AfterMs(0), *clients.back()),
            0u)
            << "client " << i;
    }
}

// A box opened while one request is answered runs passes of its own: they answer the other
// clients, and the first client gets its answer when the box has gone.
TEST_F(RequestPipeServerTest, PassesFromABoxOpenedWhileAnsweringServeTheOtherClients) {
    auto first = Connect();
    auto second = Connect();
    SendRequest(*first, "opens a box");
    SendRequest(*second, "asked meanwhile");
    std::string answeredInsideTheBox;
    int boxes = 0;
    CRequestPipeServer::Dispatcher withBox = [&](std::string_view request) {
        requests.emplace_back(request);
        if (request == "opens a box" && ++boxes == 1) {
            for (int pass = 0; pass < 10 && answeredInsideTheBox.empty(); ++pass) {
                if (server.Poll(withBox))
                    answeredInsideTheBox = ReadReply(*second);
            }
        }
        return "<reply>" + std::string(request) + "</reply>";
    };
    EXPECT_TRUE(server.Poll(withBox));
    EXPECT_EQ(answeredInsideTheBox, "<reply>asked meanwhile</reply>");
    EXPECT_EQ(ReadReply(*first), "<reply>opens a box</reply>");
    EXPECT_EQ(requests, (std::vector<std::string>{"opens a box", "asked meanwhile"}));
}

// The turn passes on after each answer: a client with more requests queued waits for the others.
TEST_F(RequestPipeServerTest, AClientWithQueuedRequestsGoesAfterTheOthers) {
    auto busy = Connect();
    auto other = Connect();
    SendRequest(*busy, "busy 1");
    SendRequest(*busy, "busy 2");
    SendRequest(*other, "other");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PollUntilDispatched()) << i;
    EXPECT_EQ(requests, (std::vector<std::string>{"busy 1", "other", "busy 2"}));
    EXPECT_EQ(ReadReply(*busy), "<reply>busy 1</reply>");
    EXPECT_EQ(ReadReply(*busy), "<reply>busy 2</reply>");
    EXPECT_EQ(ReadReply(*other), "<reply>other</reply>");
}

// A kept connection's silent time starts again after each reply: a second request sent when most
// of it has gone is still answered.
TEST_F(RequestPipeServerTest, TheSilentTimeStartsAgainAfterEachReply) {
    uint64_t now = 0;
    server.SetClock([&] { return now; });
    auto kept = Connect();
    Send(*kept, LengthMessage(5));
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_FALSE(server.Poll(echo));  // accepted at 0, its request started then
    now = 800;
    Send(*kept, "first");
    EXPECT_TRUE(server.Poll(echo));
    EXPECT_EQ(ReadReply(*kept), "<reply>first</reply>");
    now += CRequestPipeServer::kClientTimeoutMs - 100;
    EXPECT_FALSE(server.Poll(echo));  // a pass while it is still silent
    SendRequest(*kept, "second");
    EXPECT_TRUE(PollUntilDispatched());
    EXPECT_EQ(ReadReply(*kept), "<reply>second</reply>");
    EXPECT_EQ(server.DroppedClientCount(), 0u);
}

// A request begun late in the silent time gets the whole limit from its first byte, however long
// the connection had been open.
TEST_F(RequestPipeServerTest, ARequestBegunLateInTheSilentTimeGetsTheWholeLimit) {
    uint64_t now = 0;
    server.SetClock([&] { return now; });
    auto late = Connect();
    server.Poll(echo);  // accepted at 0
    now = 900;
    Send(*late, LengthMessage(10));
    Send(*late, "01234");
    EXPECT_FALSE(server.Poll(echo));  // its request started at 900
    now = 1500;                       // past a limit counted from the accept
    EXPECT_FALSE(server.Poll(echo));
    EXPECT_EQ(server.DroppedClientCount(), 0u);
    Send(*late, "56789");
    EXPECT_TRUE(server.Poll(echo));
    EXPECT_EQ(ReadReply(*late), "<reply>0123456789</reply>");
}
