#pragma once
// The Kestrun wire format: a 20-byte little-endian header in front of every request and reply,
// followed at once by the payload. Parsing here is pure (bytes in, values out) so it can be
// tested and fuzzed without sockets.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexa/plugin.h"

inline constexpr uint32_t kFrameMagic = 0x53414346;  // "FCAS"
inline constexpr uint16_t kFrameVersion = 1;
inline constexpr size_t kFrameHeaderSize = 20;
inline constexpr uint32_t kMaxPayload = 16u * 1024u * 1024u;  // that value included

// Operation words.
enum HostOperation : uint16_t {
    kOpPing = 2,
    kOpInitialize = 1000,
    kOpInitializeChain = 1001,
    kOpInitializeCallbacks = 1002,
    kOpOpen = 1003,
    kOpRead = 1004,
    kOpWrite = 1005,
    kOpIoctl = 1007,
    kOpCancel = 1008,
    kOpClose = 1009,
    kOpFinalize = 1010,
};

// Reply statuses the host itself produces (other values are the plug-in's own results).
inline constexpr uint32_t kStatusSuccess = 0;
inline constexpr uint32_t kStatusInvalidParameter = 87;
inline constexpr uint32_t kStatusWatchdog = 400;
inline constexpr uint32_t kStatusException = 574;
inline constexpr uint32_t kStatusAborted = 995;
inline constexpr uint32_t kStatusWorkerTaken = 1460;
inline constexpr uint32_t kStatusUnknownOperation = 1630;

// Offsets 12 and 16 mean different things in the two directions.
struct RequestHeader {
    uint32_t magic = kFrameMagic;
    uint16_t version = kFrameVersion;
    uint16_t operation = 0;
    uint32_t requestId = 0;
    uint32_t payloadLength = 0;
    uint32_t timeoutMs = 0;  // 0: the host's default time-out
};

struct ReplyHeader {
    uint32_t magic = kFrameMagic;
    uint16_t version = kFrameVersion;
    uint16_t operation = 0;
    uint32_t requestId = 0;
    uint32_t status = 0;
    uint32_t payloadLength = 0;
};

using FrameBytes = unsigned char[kFrameHeaderSize];

void EncodeRequestHeader(const RequestHeader& header, unsigned char* out);
void EncodeReplyHeader(const ReplyHeader& header, unsigned char* out);
RequestHeader DecodeRequestHeader(const unsigned char* in);
ReplyHeader DecodeReplyHeader(const unsigned char* in);

// A request header the host serves: right magic, version 1, payload within the limit.
bool IsAcceptableRequestHeader(const RequestHeader& header);
// A reply header a client accepts for the request it sent.
bool IsAcceptableReplyHeader(const ReplyHeader& reply, const RequestHeader& request);

// The operation's name in the host's error texts ("unknown" outside the table).
const char* GetOperationName(uint16_t operation);
// Read and write last as long as the transfer; every other operation has a deadline.
bool IsWatchedOperation(uint16_t operation);

// How many leading payload bytes an operation uses (the rest is read and dropped);
// kMaxPayload for one that needs all of it.
size_t PayloadBytesUsed(uint16_t operation);

// Payload decoders: nothing when the payload is shorter than the record it must hold.
std::optional<ProtocolMessage> DecodeMessagePayload(std::string_view payload);
std::optional<ProtocolChainRecord> DecodeChainRecordPayload(std::string_view payload);
struct CallbackValuePayload {
    uint32_t key = 0;
    std::string text;  // up to its terminating zero
};
// A 4-byte key then a text whose terminating zero lies within the payload.
std::optional<CallbackValuePayload> DecodeCallbackValuePayload(std::string_view payload);

// Parses one whole request (header plus payload) from a byte buffer, as the host would read it
// from a connection. Nothing when the host would close the connection without a reply.
struct ParsedRequest {
    RequestHeader header;
    std::string_view payload;  // the first PayloadBytesUsed() bytes of it
};
std::optional<ParsedRequest> ParseRequestBytes(std::string_view bytes);
