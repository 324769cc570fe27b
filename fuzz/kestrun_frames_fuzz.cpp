// Kestrun's request parsing over arbitrary bytes: the frame header, the payload length rules
// and the decoders of every operation's payload must never read outside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocolhost/host_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto request = ParseRequestBytes(bytes);
    if (!request)
        return 0;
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
        if (auto value = DecodeCallbackValuePayload(request->payload))
            if (value->text.size() + 5 > request->payload.size())
                std::abort();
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
