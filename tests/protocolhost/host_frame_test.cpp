// The 20-byte frame and the payload decoders of Kestrun's wire format.
#include "protocolhost/host_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocolhost/kestrun_client.h"

namespace {

// Checks the wire format at byte level: headers are encoded, compared with literal bytes and
// decoded again, then acceptance limits, operation names and payload decoders are tried at their
// edges. Payloads that are too short must give an empty optional instead of a partly filled
// record. The last tests build their input with the client's own encoder, so client and host have
// to agree on the layout.
std::vector<unsigned char> Bytes(std::initializer_list<int> values) {
    return std::vector<unsigned char>(values.begin(), values.end());
}

// Fields are little-endian: magic, version (2 bytes), operation (2 bytes), request id, payload
// length, time-out. Length 2068 is 0x0814 and so appears as 14 08 00 00.
TEST(KestrunFrame, RequestHeaderBytes) {
    RequestHeader header;
    header.operation = kOpIoctl;
    header.requestId = 0x01020304;
    header.payloadLength = 2068;
    header.timeoutMs = 100;
    unsigned char out[kFrameHeaderSize];
    EncodeRequestHeader(header, out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 20),
              Bytes({'F', 'C', 'A', 'S', 1, 0, 0xEF, 0x03, 4, 3, 2, 1, 0x14, 0x08, 0, 0, 100, 0, 0, 0}));
    RequestHeader back = DecodeRequestHeader(out);
    EXPECT_EQ(back.operation, kOpIoctl);
    EXPECT_EQ(back.requestId, 0x01020304u);
    EXPECT_EQ(back.payloadLength, 2068u);
    EXPECT_EQ(back.timeoutMs, 100u);
}

// Both headers share their first 12 bytes. After those a request has its length at offset 12, but
// a reply has its status there and its length at offset 16. Reading one as the other would take
// status 995 (E3 03) for a length.
TEST(KestrunFrame, ReplyPutsStatusBeforeLength) {
    ReplyHeader header;
    header.operation = kOpRead;
    header.requestId = 7;
    header.status = 995;
    header.payloadLength = 2068;
    unsigned char out[kFrameHeaderSize];
    EncodeReplyHeader(header, out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 20),
              Bytes({'F', 'C', 'A', 'S', 1, 0, 0xEC, 0x03, 7, 0, 0, 0, 0xE3, 0x03, 0, 0, 0x14, 0x08, 0, 0}));
    ReplyHeader back = DecodeReplyHeader(out);
    EXPECT_EQ(back.status, 995u);
    EXPECT_EQ(back.payloadLength, 2068u);
}

TEST(KestrunFrame, HeaderAcceptance) {
    struct Case {
        uint32_t magic;
        uint16_t version;
        uint32_t length;
        bool accepted;
    };
    // The length limit is inclusive: 16777216 bytes (16 MiB) pass and one more is refused. The
    // version must be exactly 1, so 0 fails as 2 does.
    const Case cases[] = {{kFrameMagic, 1, 0, true},
                          {kFrameMagic, 1, 16777216, true},
                          {kFrameMagic, 1, 16777217, false},
                          {kFrameMagic, 2, 0, false},
                          {kFrameMagic, 0, 0, false},
                          {0x46434153, 1, 0, false},  // "FCAS" read big-endian
                          {0, 1, 0, false}};
    for (const auto& c : cases) {
        RequestHeader header;
        header.magic = c.magic;
        header.version = c.version;
        header.payloadLength = c.length;
        EXPECT_EQ(IsAcceptableRequestHeader(header), c.accepted) << c.magic << " " << c.version << " " << c.length;
    }
}

TEST(KestrunFrame, OperationNamesAndWatching) {
    struct Case {
        uint16_t operation;
        const char* name;
        bool watched;
    };
    // Of these codes just read and write go unwatched. Unassigned numbers, such as the gap at
    // 1006, are named "unknown" and are still watched.
    const Case cases[] = {{1000, "initialize", true},
                          {1001, "initialize_chain", true},
                          {1002, "initialize_callbacks", true},
                          {1003, "open", true},
                          {1004, "read", false},
                          {1005, "write", false},
                          {1006, "unknown", true},
                          {1007, "IOCTL", true},
                          {1008, "cancel", true},
                          {1009, "close", true},
                          {1010, "finalize", true},
                          {1011, "unknown", true},
                          {0, "unknown", true}};
    for (const auto& c : cases) {
        EXPECT_STREQ(GetOperationName(c.operation), c.name);
        EXPECT_EQ(IsWatchedOperation(c.operation), c.watched) << c.operation;
    }
}

TEST(KestrunFrame, PayloadDecodersRefuseShortRecords) {
    std::string message(sizeof(ProtocolMessage), '\0');
    EXPECT_TRUE(DecodeMessagePayload(message).has_value());
    // Dropping the first byte leaves the view one byte short of a full message, which is enough
    // for a refusal.
    EXPECT_FALSE(DecodeMessagePayload(std::string_view(message).substr(1)).has_value());
    std::string record(sizeof(ProtocolChainRecord), '\0');
    EXPECT_TRUE(DecodeChainRecordPayload(record).has_value());
    EXPECT_FALSE(DecodeChainRecordPayload(std::string_view(record).substr(0, 2607)).has_value());
}

TEST(KestrunFrame, CallbackValuePayloadNeedsItsZeroWithinThePayload) {
    // The payload is a 4-byte little-endian key, the text and a closing zero.
    auto value = DecodeCallbackValuePayload(KestrunClient::CallbackValuePayload(1003, "abc"));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->key, 1003u);
    EXPECT_EQ(value->text, "abc");
    // Seven bytes are the key and "abc" without a zero; the explicit length keeps the literal's
    // own terminator out. The literal is split because \x04 would otherwise take the letters a, b
    // and c as further hex digits.
    EXPECT_FALSE(DecodeCallbackValuePayload(std::string("\x01\x02\x03\x04"
                                                        "abc",
                                                        7))
                     .has_value());
    // Three bytes can't hold the key.
    EXPECT_FALSE(DecodeCallbackValuePayload(std::string("\x01\x02\x03", 3)).has_value());
    // The smallest valid payload: E8 03 00 00 is 0x03E8, or 1000, and the fifth byte ends an empty
    // text.
    auto empty = DecodeCallbackValuePayload(std::string("\xE8\x03\0\0\0", 5));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->key, 1000u);
    EXPECT_EQ(empty->text, "");
}

TEST(KestrunFrame, ParseRequestBytes) {
    // Ten bytes more than a write uses, to show that the surplus is cut off and not refused.
    std::string payload(sizeof(ProtocolMessage) + 10, 'p');
    std::string bytes = KestrunClient::EncodeRequest(kOpWrite, 9, payload);
    auto parsed = ParseRequestBytes(bytes);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->header.requestId, 9u);
    EXPECT_EQ(parsed->payload.size(), sizeof(ProtocolMessage));  // the rest is read and dropped
    // The missing byte belongs to the surplus, yet the request is refused: the length announced in
    // the header has to be there in full. The next check does the same for a header of 19 bytes.
    EXPECT_FALSE(ParseRequestBytes(std::string_view(bytes).substr(0, bytes.size() - 1)).has_value());
    EXPECT_FALSE(ParseRequestBytes(std::string_view(bytes).substr(0, 19)).has_value());
    // A ping has no use for a payload, so the seven bytes sent are consumed and the parsed payload
    // stays empty.
    auto ping = ParseRequestBytes(KestrunClient::EncodeRequest(kOpPing, 1, "ignored"));
    ASSERT_TRUE(ping.has_value());
    EXPECT_TRUE(ping->payload.empty());
}

}  // namespace
