/*
 * Converts request and reply headers to and from their 20 wire bytes and checks and cuts up
 * payloads. ParseRequestBytes shows the order a request goes through: decode the header, accept
 * it, check that the declared payload is there, then narrow it to the bytes the operation uses.
 * The record decoders work on such a payload and return nothing when it is too short. No state is
 * kept between calls.
 */
#include "protocolhost/host_frame.h"

#include <algorithm>
#include <cstring>

namespace {

void Put16(unsigned char* out, uint16_t value) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
}

// Shifting rather than copying memory makes the byte order independent of the machine: 1000
// (0x3E8) is written as E8 03 00 00.
void Put32(unsigned char* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint16_t Get16(const unsigned char* in) { return static_cast<uint16_t>(in[0] | in[1] << 8); }

uint32_t Get32(const unsigned char* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

}  // namespace

// The buffer must have room for kFrameHeaderSize bytes; its size is not checked here.
void EncodeRequestHeader(const RequestHeader& header, unsigned char* out) {
    Put32(out, header.magic);
    Put16(out + 4, header.version);
    Put16(out + 6, header.operation);
    Put32(out + 8, header.requestId);
    Put32(out + 12, header.payloadLength);
    Put32(out + 16, header.timeoutMs);
}

void EncodeReplyHeader(const ReplyHeader& header, unsigned char* out) {
    Put32(out, header.magic);
    Put16(out + 4, header.version);
    Put16(out + 6, header.operation);
    Put32(out + 8, header.requestId);
    // A reply has its status at offset 12 and the length at 16, whereas a request has the length
    // at 12. A header decoded with the wrong function would take one for the other.
    Put32(out + 12, header.status);
    Put32(out + 16, header.payloadLength);
}

// Reads 20 bytes without a length check and judges none of the values, so callers test the size
// before and the header after.
RequestHeader DecodeRequestHeader(const unsigned char* in) {
    RequestHeader header;
    header.magic = Get32(in);
    header.version = Get16(in + 4);
    header.operation = Get16(in + 6);
    header.requestId = Get32(in + 8);
    header.payloadLength = Get32(in + 12);
    header.timeoutMs = Get32(in + 16);
    return header;
}

ReplyHeader DecodeReplyHeader(const unsigned char* in) {
    ReplyHeader header;
    header.magic = Get32(in);
    header.version = Get16(in + 4);
    header.operation = Get16(in + 6);
    header.requestId = Get32(in + 8);
    header.status = Get32(in + 12);
    header.payloadLength = Get32(in + 16);
    return header;
}

// The operation word is not tested, so a request with an unknown operation passes. The length
// limit is applied here, before anything relies on payloadLength.
bool IsAcceptableRequestHeader(const RequestHeader& header) {
    return header.magic == kFrameMagic && header.version == kFrameVersion && header.payloadLength <= kMaxPayload;
}

// Operation and request id must both match, so a reply to a different request is refused.
bool IsAcceptableReplyHeader(const ReplyHeader& reply, const RequestHeader& request) {
    return reply.magic == kFrameMagic && reply.version == kFrameVersion && reply.operation == request.operation &&
           reply.requestId == request.requestId && reply.payloadLength <= kMaxPayload;
}

const char* GetOperationName(uint16_t operation) {
    switch (operation) {
    case kOpInitialize: return "initialize";
    case kOpInitializeChain: return "initialize_chain";
    case kOpInitializeCallbacks: return "initialize_callbacks";
    case kOpOpen: return "open";
    case kOpRead: return "read";
    case kOpWrite: return "write";
    case kOpIoctl: return "IOCTL";
    case kOpCancel: return "cancel";
    case kOpClose: return "close";
    case kOpFinalize: return "finalize";
    default: return "unknown";
    }
}

bool IsWatchedOperation(uint16_t operation) { return operation != kOpRead && operation != kOpWrite; }

// The default of 0 means that an operation such as open or close gets an empty payload, whatever
// the client sent along.
size_t PayloadBytesUsed(uint16_t operation) {
    switch (operation) {
    case kOpInitializeChain: return sizeof(ProtocolChainRecord);
    case kOpRead:
    case kOpWrite:
    case kOpIoctl: return sizeof(ProtocolMessage);
    case kOpInitializeCallbacks: return kMaxPayload;
    default: return 0;
    }
}

std::optional<ProtocolMessage> DecodeMessagePayload(std::string_view payload) {
    if (payload.size() < sizeof(ProtocolMessage))
        return std::nullopt;
    ProtocolMessage message;
    // Copied because the bytes in the view need not be aligned for the record. Bytes beyond the
    // record are ignored.
    std::memcpy(&message, payload.data(), sizeof message);
    return message;
}

std::optional<ProtocolChainRecord> DecodeChainRecordPayload(std::string_view payload) {
    if (payload.size() < sizeof(ProtocolChainRecord))
        return std::nullopt;
    ProtocolChainRecord record;
    std::memcpy(&record, payload.data(), sizeof record);
    return record;
}

std::optional<CallbackValuePayload> DecodeCallbackValuePayload(std::string_view payload) {
    // Five bytes are the least possible: four for the key and one for the zero of an empty text.
    // The bytes E8 03 00 00 41 00 decode to key 1000 and text "A".
    if (payload.size() < 5)
        return std::nullopt;
    std::string_view text = payload.substr(4);
    size_t end = text.find('\0');
    // Without a zero inside the payload the text counts as incomplete, and the whole value is
    // refused.
    if (end == std::string_view::npos)
        return std::nullopt;
    CallbackValuePayload value;
    value.key = Get32(reinterpret_cast<const unsigned char*>(payload.data()));
    value.text.assign(text.substr(0, end));
    return value;
}

// The payload in the result is a view into the caller's bytes and must not be used after they are
// gone.
std::optional<ParsedRequest> ParseRequestBytes(std::string_view bytes) {
    if (bytes.size() < kFrameHeaderSize)
        return std::nullopt;
    ParsedRequest request;
    request.header = DecodeRequestHeader(reinterpret_cast<const unsigned char*>(bytes.data()));
    if (!IsAcceptableRequestHeader(request.header))
        return std::nullopt;
    std::string_view payload = bytes.substr(kFrameHeaderSize);
    if (payload.size() < request.header.payloadLength)
        return std::nullopt;  // short payload: the connection ends without a reply
    // Cuts off whatever follows the declared length. An open request declaring 10 bytes needs a
    // buffer of at least 30, yet ends up with an empty payload because open uses none.
    payload = payload.substr(0, request.header.payloadLength);
    request.payload = payload.substr(0, std::min(payload.size(), PayloadBytesUsed(request.header.operation)));
    return request;
}
