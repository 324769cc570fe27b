/*
 * Builds request frames, sends each over a fresh stream socket and reads back at most one reply.
 * Exchange goes through Request, which encodes a frame and passes it to RequestRaw; that connects,
 * sends and leaves the answer to ReadReply, all under one deadline. The returned number covers the
 * transport only, so a caller must also look at the reply's received flag and then at its status.
 */
#include "protocolhost/kestrun_client.h"

#include <cstring>

#include "platform/result_codes.h"
#include "protocolhost/host_options.h"

KestrunClient::KestrunClient(std::string_view pipeName) {
    // MakePipeName adds the prefix only where it is missing, so a name with or without it leads to
    // the same socket path.
    platform::PipeNameToSocketPath(MakePipeName(pipeName), m_SocketPath);
}

uint32_t KestrunClient::Connect(platform::UnixSocket& socket, const platform::Deadline& deadline,
                                std::function<bool()> keepWaiting) const {
    platform::ConnectOptions options;
    options.waitForListener = true;
    options.keepWaiting = std::move(keepWaiting);
    return platform::ConnectUnixSocket(m_SocketPath, platform::SocketKind::Stream, deadline, options, socket);
}

std::string KestrunClient::EncodeRequest(uint16_t operation, uint32_t requestId, std::string_view payload,
                                         uint32_t timeoutMs) {
    RequestHeader header;
    header.operation = operation;
    header.requestId = requestId;
    header.payloadLength = static_cast<uint32_t>(payload.size());
    header.timeoutMs = timeoutMs;
    std::string bytes(kFrameHeaderSize, '\0');
    EncodeRequestHeader(header, reinterpret_cast<unsigned char*>(bytes.data()));
    bytes.append(payload);
    return bytes;
}

std::string KestrunClient::CallbackValuePayload(uint32_t key, std::string_view text) {
    std::string payload(4, '\0');
    // Lowest byte first whatever the machine's byte order: key 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        payload[i] = static_cast<char>(key >> (8 * i));
    payload.append(text);
    payload.push_back('\0');
    return payload;
}

uint32_t KestrunClient::ReadReply(platform::UnixSocket& socket, const RequestHeader* sent, KestrunReply& reply,
                                  const platform::Deadline& deadline) const {
    // Clears what an earlier call left, so a reused reply cannot look received after a failure.
    reply = KestrunReply{};
    unsigned char bytes[kFrameHeaderSize];
    uint32_t result = socket.ReceiveExactly(bytes, sizeof bytes, deadline);
    if (result == platform::kErrorBrokenPipe)
        return 0;  // closed without a reply
    if (result != 0)
        return result;
    reply.header = DecodeReplyHeader(bytes);
    if (sent != nullptr && !IsAcceptableReplyHeader(reply.header, *sent))
        return platform::kErrorInvalidData;
    // Tested before the resize, so a bogus length never decides how much memory is allocated.
    if (reply.header.payloadLength > kMaxPayload)
        return platform::kErrorInvalidData;
    reply.payload.resize(reply.header.payloadLength);
    if (!reply.payload.empty()) {
        result = socket.ReceiveExactly(reply.payload.data(), reply.payload.size(), deadline);
        if (result != 0)
            return result;
    }
    // Set only once the whole payload is in; after an error the header may be filled while this is
    // still false.
    reply.received = true;
    return 0;
}

uint32_t KestrunClient::RequestRaw(std::string_view bytes, KestrunReply& reply,
                                   const platform::Deadline& deadline) const {
    platform::UnixSocket socket;
    uint32_t result = Connect(socket, deadline);
    if (result != 0)
        return result;
    result = socket.SendAll(bytes.data(), bytes.size(), deadline);
    // A host that closes early may already have answered, so a broken pipe while sending still
    // goes on to the read.
    if (result != 0 && result != platform::kErrorBrokenPipe)
        return result;
    RequestHeader sent{};
    // Bytes too short to hold a header give nothing to match the reply against, so that check is
    // skipped.
    bool haveHeader = bytes.size() >= kFrameHeaderSize;
    if (haveHeader)
        sent = DecodeRequestHeader(reinterpret_cast<const unsigned char*>(bytes.data()));
    return ReadReply(socket, haveHeader ? &sent : nullptr, reply, deadline);
}

uint32_t KestrunClient::Request(uint16_t operation, std::string_view payload, KestrunReply& reply, uint32_t timeoutMs,
                                const platform::Deadline& deadline) const {
    return RequestRaw(EncodeRequest(operation, m_NextId++, payload, timeoutMs), reply, deadline);
}

uint32_t KestrunClient::Exchange(uint16_t operation, ProtocolMessage& message, KestrunReply& reply,
                                 uint32_t timeoutMs) const {
    uint32_t result =
        Request(operation, std::string_view(reinterpret_cast<const char*>(&message), sizeof message), reply, timeoutMs);
    // Anything but a full-size successful answer leaves the caller's message untouched, even
    // though the result may be 0.
    if (result == 0 && reply.received && reply.header.status == 0 && reply.payload.size() == sizeof message)
        std::memcpy(&message, reply.payload.data(), sizeof message);
    return result;
}
