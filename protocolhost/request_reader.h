#pragma once
// Reading one request from a connection. The whole request (header and payload) must arrive
// before one deadline, so a client that connects and goes silent, or trickles a byte at a time,
// gives its connection up; the payload's buffer grows only with the bytes that actually arrive,
// so a header announcing 16 MiB costs nothing until they come.

#include <cstdint>
#include <string>

#include "platform/unix_socket.h"
#include "protocolhost/host_frame.h"

// The 20-byte header; false when the client closed, failed or did not send it by `deadline`.
bool ReadRequestHeader(platform::UnixSocket& socket, const platform::Deadline& deadline, RequestHeader& header);

// Reads `length` payload bytes, keeping the first `keep` of them in `kept`; false as above.
bool ReadRequestPayload(platform::UnixSocket& socket, uint32_t length, size_t keep, const platform::Deadline& deadline,
                        std::string& kept);
