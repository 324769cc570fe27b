#pragma once
// A small client of Kestrun's wire format: one connection per request, as the host expects.
// Used by the tests and the benchmarks; an outside client follows protocolhost/README.md.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/deadline.h"
#include "platform/unix_socket.h"
#include "protocolhost/host_frame.h"
#include "vexa/plugin.h"

struct KestrunReply {
    bool received = false;  // false: the host closed the connection without a reply
    ReplyHeader header;
    std::string payload;
};

class KestrunClient {
public:
    // `pipeName` as given to Kestrun's --pipe option.
    explicit KestrunClient(std::string_view pipeName);

    const std::string& SocketPath() const { return m_SocketPath; }

    // Connects, waiting for the listener until the deadline (while keepWaiting says so).
    uint32_t Connect(platform::UnixSocket& socket, const platform::Deadline& deadline,
                     std::function<bool()> keepWaiting = {}) const;

    // One request on a connection of its own. 0 with `reply` filled (reply.received false when
    // the connection ended first), or the connection's error.
    uint32_t Request(uint16_t operation, std::string_view payload, KestrunReply& reply, uint32_t timeoutMs = 0,
                     const platform::Deadline& deadline = platform::Deadline::AfterMs(30000)) const;

    // Sends the bytes as they are (a request of any shape) and reads whatever reply comes.
    uint32_t RequestRaw(std::string_view bytes, KestrunReply& reply,
                        const platform::Deadline& deadline = platform::Deadline::AfterMs(30000)) const;

    // The status of a request whose reply carries no payload; `reply` for the details.
    uint32_t Simple(uint16_t operation, KestrunReply& reply, uint32_t timeoutMs = 0) const {
        return Request(operation, {}, reply, timeoutMs);
    }
    // read, write and IOCTL: sends the message and, with status 0, replaces it with the answer.
    uint32_t Exchange(uint16_t operation, ProtocolMessage& message, KestrunReply& reply, uint32_t timeoutMs = 0) const;

    static std::string EncodeRequest(uint16_t operation, uint32_t requestId, std::string_view payload,
                                     uint32_t timeoutMs = 0);
    static std::string CallbackValuePayload(uint32_t key, std::string_view text);

private:
    uint32_t ReadReply(platform::UnixSocket& socket, const RequestHeader* sent, KestrunReply& reply,
                       const platform::Deadline& deadline) const;

    std::string m_SocketPath;
    mutable std::atomic<uint32_t> m_NextId{1};
};
