// Kestrun's read of one request from untrusted bytes, the way the host reads it: the bytes come
// through a connected socket (written by another thread, then the connection ends), the header is
// read and judged, the payload read with only its used part kept, and that part decoded as the
// request handler decodes it. Whatever the host reads must agree with the frame rules
// (ParseRequestBytes on the same bytes): the same header, the same kept payload, and a refusal
// exactly where the frame is refused or cut short. A callback value stored from the payload
// reads back as sent.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "platform/deadline.h"
#include "platform/unix_socket.h"
#include "protocolhost/callback_values.h"
#include "protocolhost/host_frame.h"
#include "protocolhost/request_reader.h"

namespace {

constexpr uint32_t kIdleMs = 30000;  // never reached: the writer ends the connection

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "kestrun host read: %s\n", what);
    std::abort();
}

bool SameHeader(const RequestHeader& a, const RequestHeader& b) {
    return a.magic == b.magic && a.version == b.version && a.operation == b.operation && a.requestId == b.requestId &&
           a.payloadLength == b.payloadLength && a.timeoutMs == b.timeoutMs;
}

// What the request handler does with the kept payload before it calls a plug-in.
void DecodeAsTheHandler(uint16_t operation, std::string_view payload) {
    switch (operation) {
    case kOpInitializeChain:
        if (auto record = DecodeChainRecordPayload(payload)) {
            (void)strnlen(record->DllPath, sizeof record->DllPath);
            if (record->SettingsLength > sizeof record->Settings)
                return;  // the handler's ioctl refuses a length beyond its buffer
        }
        break;
    case kOpInitializeCallbacks:
        if (auto value = DecodeCallbackValuePayload(payload)) {
            CallbackValueTable values;
            values.StoreCallbackValue(value->key, value->text);
            const std::string expected = value->text.substr(0, kCallbackTextField - 1);
            if (values.LookupCallbackValue(value->key) != expected)
                Fail("a stored callback value does not read back");
        }
        break;
    case kOpRead:
    case kOpWrite:
    case kOpIoctl:
        if (auto message = DecodeMessagePayload(payload))
            (void)GetProtocolMessageName(message->Code);
        break;
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::UnixSocket host, client;
    if (platform::UnixSocket::CreatePair(platform::SocketKind::Stream, host, client) != 0)
        Fail("no socket pair");
    std::thread writer([&client, data, size] {
        if (size > 0)
            (void)client.SendAll(data, size, platform::Deadline::Never());  // fails once the host has gone
        client.Close();
    });

    RequestHeader header;
    std::string kept;
    // One deadline bounds the whole request, as the host reads it.
    const platform::Deadline requestDeadline = platform::Deadline::AfterMs(kIdleMs);
    bool read = ReadRequestHeader(host, requestDeadline, header) && IsAcceptableRequestHeader(header);
    read = read &&
           ReadRequestPayload(host, header.payloadLength, PayloadBytesUsed(header.operation), requestDeadline, kept);
    host.Close();
    writer.join();

    const auto parsed = ParseRequestBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    if (read != parsed.has_value())
        Fail("the host's read and the frame rules disagree on taking the request");
    if (!read)
        return 0;
    if (!SameHeader(header, parsed->header))
        Fail("the host read another header");
    if (kept != parsed->payload)
        Fail("the host kept another payload");
    if (kept.size() != std::min<size_t>(header.payloadLength, PayloadBytesUsed(header.operation)))
        Fail("the kept payload is not the used part");
    DecodeAsTheHandler(header.operation, kept);
    return 0;
}
