// Reading a request's payload: the buffer follows the bytes that arrive, never the length a
// header announces, and a silent client is given up after the idle limit.
#include "protocolhost/request_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Pair {
    platform::UnixSocket host;
    platform::UnixSocket client;
    Pair() { EXPECT_EQ(platform::UnixSocket::CreatePair(platform::SocketKind::Stream, host, client), 0u); }
    void Send(const std::string& bytes) {
        ASSERT_EQ(client.SendAll(bytes.data(), bytes.size(), platform::Deadline::AfterMs(5000)), 0u);
    }
};

TEST(RequestReader, BufferGrowsOnlyWithTheBytesThatArrive) {
    Pair pair;
    pair.Send("0123456789");
    pair.client.Close();  // the 16 MiB the header announced never come
    std::string kept;
    EXPECT_FALSE(ReadRequestPayload(pair.host, kMaxPayload, kMaxPayload, platform::Deadline::AfterMs(5000), kept));
    EXPECT_LT(kept.capacity(), 1u << 20);
}

TEST(RequestReader, KeepsTheUsedBytesAndDropsTheRest) {
    struct Case {
        size_t length;
        size_t keep;
    };
    for (const Case& c :
         {Case{0, 2068}, Case{10, 2068}, Case{2068, 2068}, Case{200000, 2068}, Case{70000, kMaxPayload}}) {
        Pair pair;
        std::string bytes(c.length, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        pair.Send(bytes);
        std::string kept;
        ASSERT_TRUE(ReadRequestPayload(pair.host, static_cast<uint32_t>(c.length), c.keep,
                                       platform::Deadline::AfterMs(5000), kept))
            << c.length;
        EXPECT_EQ(kept, bytes.substr(0, c.keep)) << c.length;
    }
}

TEST(RequestReader, SilentClientIsGivenUp) {
    Pair pair;
    RequestHeader header;
    EXPECT_FALSE(ReadRequestHeader(pair.host, platform::Deadline::AfterMs(50), header));  // no byte at all
    pair.Send("abc");
    std::string kept;
    EXPECT_FALSE(
        ReadRequestPayload(pair.host, 100, 100, platform::Deadline::AfterMs(50), kept));  // stops after three bytes
}

}  // namespace
