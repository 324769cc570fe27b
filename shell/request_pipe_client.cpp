/*
 * Sends one request over a fresh connection and collects the answer, the length and the body
 * travelling as separate messages in both directions. One result code runs through all the steps,
 * so the first failure skips every later exchange and is what the caller gets back.
 */
#include "shell/request_pipe_client.h"

#include <vector>

#include "platform/result_codes.h"
#include "platform/unix_socket.h"

std::string RequestPipeLengthMessage(uint32_t length) {
    std::string bytes(4, '\0');
    // Least significant byte first: 300 (0x12C) becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes;
}

uint32_t AskRequestPipe(const std::string& path, const std::string& request, std::string& reply,
                        const platform::Deadline& deadline) {
    // Cleared before anything can fail, so text from an earlier call does not survive a failed
    // connection.
    reply.clear();
    platform::UnixSocket socket;
    uint32_t result = platform::ConnectUnixSocket(path, platform::SocketKind::SeqPacket, deadline, socket);
    const std::string length = RequestPipeLengthMessage(static_cast<uint32_t>(request.size()));
    if (result == platform::kErrorSuccess)
        result = socket.SendAll(length.data(), length.size(), deadline);
    // A zero length has no body message.
    if (result == platform::kErrorSuccess && !request.empty())
        result = socket.SendAll(request.data(), request.size(), deadline);
    std::vector<uint8_t> replyLength;
    if (result == platform::kErrorSuccess)
        result = socket.ReceiveMessage(replyLength, 4, deadline);
    if (result == platform::kErrorSuccess && replyLength.size() != 4)
        result = platform::kErrorInvalidData;
    if (result == platform::kErrorSuccess) {
        // The top byte is widened before its shift, because 0x80 shifted by 24 would not fit a
        // signed int.
        const uint32_t size =
            replyLength[0] | replyLength[1] << 8 | replyLength[2] << 16 | static_cast<uint32_t>(replyLength[3]) << 24;
        std::vector<uint8_t> body;
        if (size > 0)
            result = socket.ReceiveMessage(body, size, deadline);
        reply.assign(body.begin(), body.end());
    }
    return result;
}
