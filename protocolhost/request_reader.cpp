/*
 * Takes one request frame off a socket: first the header, then as many payload bytes as the caller
 * names, each against the deadline passed in. A false result can leave part of the payload in
 * `kept`.
 */
#include "protocolhost/request_reader.h"

#include <algorithm>

namespace {

constexpr size_t kReceiveChunk = 64 * 1024;

}  // namespace

bool ReadRequestHeader(platform::UnixSocket& socket, const platform::Deadline& deadline, RequestHeader& header) {
    unsigned char bytes[kFrameHeaderSize];
    if (socket.ReceiveExactly(bytes, sizeof bytes, deadline) != 0)
        return false;
    header = DecodeRequestHeader(bytes);
    return true;
}

bool ReadRequestPayload(platform::UnixSocket& socket, uint32_t length, size_t keep, const platform::Deadline& deadline,
                        std::string& kept) {
    kept.clear();
    size_t rest = length;
    if (rest == 0)
        return true;
    // Small payloads (every regular record) are read straight into the kept text.
    char chunk[4096];
    std::string large;
    char* buffer = chunk;
    size_t capacity = sizeof chunk;
    if (rest > sizeof chunk) {
        large.resize(std::min(rest, kReceiveChunk));
        buffer = large.data();
        capacity = large.size();
    }
    while (rest > 0) {
        size_t received = 0;
        if (socket.ReceiveSome(buffer, std::min(rest, capacity), deadline, received) != 0 || received == 0)
            return false;
        // Bytes past `keep` are still received but dropped, so the socket ends up just behind this
        // payload: with length 5000 and keep 100, all 5000 are read and 100 kept.
        if (kept.size() < keep)
            kept.append(buffer, std::min(received, keep - kept.size()));
        rest -= received;
    }
    return true;
}
