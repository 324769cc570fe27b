// The client side of the request pipe: one request over a fresh connection, the way the request
// tool and the benchmarks ask the running workstation.
#pragma once

#include <cstdint>
#include <string>

#include "platform/deadline.h"

// The 4-byte little-endian length message that goes before a body (and a reply).
std::string RequestPipeLengthMessage(uint32_t length);

// Sends request (a length message, then the body) to the request pipe's socket at path and reads
// the reply (length, then body). Returns the result code; reply holds the body on success.
uint32_t AskRequestPipe(const std::string& path, const std::string& request, std::string& reply,
                        const platform::Deadline& deadline);
