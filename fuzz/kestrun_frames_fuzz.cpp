// Kestrun's request parsing over arbitrary bytes: the frame header, the payload length rules
// and the decoders of every operation's payload must never read outside the buffer. What is read
// must write back: a header encodes to the bytes it came from, a request encoded again by the
// client's encoder parses to the same request, and a callback value to the same key and text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "protocolhost/host_frame.h"
#include "protocolhost/kestrun_client.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "kestrun frames: %s\n", what);
    std::abort();
}

bool SameHeader(const RequestHeader& a, const RequestHeader& b) {
    return a.magic == b.magic && a.version == b.version && a.operation == b.operation && a.requestId == b.requestId &&
           a.payloadLength == b.payloadLength && a.timeoutMs == b.timeoutMs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (size >= kFrameHeaderSize) {
        FrameBytes again;
        EncodeRequestHeader(DecodeRequestHeader(data), again);
        if (std::memcmp(again, data, kFrameHeaderSize) != 0)
            Fail("a request header does not encode to the bytes it was read from");
        ReplyHeader reply = DecodeReplyHeader(data);
        EncodeReplyHeader(reply, again);
        if (std::memcmp(again, data, kFrameHeaderSize) != 0)
            Fail("a reply header does not encode to the bytes it was read from");
    }
    auto request = ParseRequestBytes(bytes);
    if (!request)
        return 0;
    // The request as the client sends it (only the payload bytes the host uses).
    const std::string resent = KestrunClient::EncodeRequest(request->header.operation, request->header.requestId,
                                                            request->payload, request->header.timeoutMs);
    const auto reparsed = ParseRequestBytes(resent);
    if (!reparsed)
        Fail("a request encoded again is refused");
    RequestHeader expected = request->header;
    expected.payloadLength = static_cast<uint32_t>(request->payload.size());
    if (!SameHeader(reparsed->header, expected) || reparsed->payload != request->payload)
        Fail("a request encoded again parses to another request");
    if (!IsAcceptableRequestHeader(request->header))
        std::abort();  // parsed requests always have an acceptable header
    if (request->payload.size() > request->header.payloadLength)
        std::abort();
    switch (request->header.operation) {
    case kOpInitializeChain:
        if (auto record = DecodeChainRecordPayload(request->payload))
            (void)strnlen(record->DllPath, sizeof record->DllPath);
        break;
    case kOpInitializeCallbacks:
        if (auto value = DecodeCallbackValuePayload(request->payload)) {
            if (value->text.size() + 5 > request->payload.size())
                std::abort();
            const std::string written = KestrunClient::CallbackValuePayload(value->key, value->text);
            const auto again = DecodeCallbackValuePayload(written);
            if (!again || again->key != value->key || again->text != value->text)
                Fail("a callback value written again reads as another value");
        }
        break;
    case kOpRead:
    case kOpWrite:
    case kOpIoctl:
        if (auto message = DecodeMessagePayload(request->payload))
            (void)GetProtocolMessageName(message->Code);
        break;
    default: (void)GetOperationName(request->header.operation); break;
    }
    return 0;
}
