#pragma once
// Reading one request from a connection. Every receive waits at most the idle limit, so a client
// that connects and goes silent gives its connection up; the payload's buffer grows only with the
// bytes that actually arrive, so a header announcing 16 MiB costs nothing until they come.

#include <cstdint>
#include <string>

#include "platform/unix_socket.h"
#include "protocolhost/host_frame.h"

// The 20-byte header; false when the client closed, failed or stayed silent past `idleMs`.
bool ReadRequestHeader(platform::UnixSocket& socket, uint32_t idleMs, RequestHeader& header);

// Reads `length` payload bytes, keeping the first `keep` of them in `kept`; false as above.
bool ReadRequestPayload(platform::UnixSocket& socket, uint32_t length, size_t keep, uint32_t idleMs, std::string& kept);
