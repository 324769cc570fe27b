/*
 * Checks a ring buffer that keeps the newest 32768 bytes written and reports how many older ones a
 * read leaves out. Fixed cases cover the empty state, overflow and the changed flag, and a random
 * run compares it with a deque trimmed to the same capacity. Reads go mostly through one helper
 * that returns the result, the bytes and the older count together.
 */
#include "foundation/transfer_ring_buffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

// The seed shifts the sequence, so blocks of different writes can be told apart: seed 2 starts at
// 14, seed 3 at 21.
std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + seed * 7) & 0xFF);
    return s;
}

struct ReadResult {
    bool ok;
    std::string bytes;
    // Bytes written since the last reset that the read did not return, including those already
    // overwritten.
    int older;
};
ReadResult ReadNewest(CTransferRingBuffer& rb, unsigned wanted) {
    std::vector<char> dest(CTransferRingBuffer::kCapacity + 1, '\x55');
    // The presets are values that a proper read would not leave: a failed read sets copied to 0
    // but does not touch older, which then stays -1.
    unsigned copied = 99;
    int older = -1;
    const bool ok = rb.Read(dest.data(), wanted, &copied, &older);
    return {ok, std::string(dest.data(), copied), older};
}

TEST(TransferRingBuffer, FreshAndResetBuffersHoldNothing) {
    CTransferRingBuffer rb;
    EXPECT_EQ(rb.GetCapacity(), 0u);
    unsigned copied = 5;
    int older = 77;
    EXPECT_FALSE(rb.Read(nullptr, 10, &copied, &older));
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(older, 77);
    rb.Reset();
    EXPECT_EQ(rb.GetCapacity(), 32768u);
    EXPECT_TRUE(rb.IsChanged());
    EXPECT_FALSE(ReadNewest(rb, 100).ok);
    // Even a read that fails clears the changed flag.
    EXPECT_FALSE(rb.IsChanged());
    // The first write after a reset (which takes no memory) keeps its bytes.
    rb.Write("abc", 3);
    const ReadResult r = ReadNewest(rb, 100);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, "abc");
    EXPECT_EQ(r.older, 0);
    EXPECT_EQ(rb.GetCapacity(), 32768u);
}

TEST(TransferRingBuffer, SpecificCases) {
    {
        CTransferRingBuffer rb;
        const std::string data = Pattern(40000, 1);
        rb.Write(data.data(), static_cast<unsigned>(data.size()));
        const ReadResult r = ReadNewest(rb, 32768);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.bytes, data.substr(40000 - 32768));
        // 40000 written less 32768 returned leaves 7232.
        EXPECT_EQ(r.older, 7232);
    }
    {
        CTransferRingBuffer rb;
        const std::string a = Pattern(20000, 2), b = Pattern(20000, 3);
        rb.Write(a.data(), 20000);
        rb.Write(b.data(), 20000);
        const ReadResult r = ReadNewest(rb, 32768);
        ASSERT_TRUE(r.ok);
        // All 20000 bytes of b fit, which leaves 32768 - 20000 = 12768 for the end of a.
        EXPECT_EQ(r.bytes, a.substr(20000 - 12768) + b);
        EXPECT_EQ(r.older, 7232);
    }
    {
        CTransferRingBuffer rb;
        rb.Write("0123456789", 10);
        const ReadResult r = ReadNewest(rb, 4);
        EXPECT_EQ(r.bytes, "6789");
        EXPECT_EQ(r.older, 6);
    }
}

TEST(TransferRingBuffer, ChangedFlag) {
    CTransferRingBuffer rb;
    EXPECT_FALSE(rb.IsChanged());
    // A null source or a length of 0 is ignored: it neither sets the flag nor gives the buffer its
    // capacity.
    rb.Write(nullptr, 5);
    rb.Write("x", 0);
    EXPECT_FALSE(rb.IsChanged());
    EXPECT_EQ(rb.GetCapacity(), 0u);
    rb.Write("x", 1);
    EXPECT_TRUE(rb.IsChanged());
    ReadNewest(rb, 1);
    EXPECT_FALSE(rb.IsChanged());
    rb.Write("y", 1);
    rb.Reset();
    EXPECT_TRUE(rb.IsChanged());
    EXPECT_FALSE(ReadNewest(rb, 1).ok);
    EXPECT_FALSE(rb.IsChanged());
}

// Random write sizes around the wrap points, checked against a plain model.
TEST(TransferRingBuffer, MatchesAModelAcrossWrapArounds) {
    CTransferRingBuffer rb;
    std::deque<char> model;
    long total = 0;
    std::mt19937 random(12345);
    const unsigned cap = CTransferRingBuffer::kCapacity;
    for (int step = 0; step < 400; ++step) {
        // Starts over at steps 0, 97, 194, 291 and 388, so resets also hit a buffer that has been
        // filled.
        if (step % 97 == 0) {
            rb.Reset();
            model.clear();
            total = 0;
        }
        unsigned n;
        // The sizes cover 0 to 2 bytes, just below the capacity, the capacity and slightly more,
        // and over twice the capacity. Two of the six outcomes give ordinary sizes below 5000.
        switch (random() % 6) {
        case 0: n = random() % 3; break;
        case 1: n = cap - 1 - random() % 3; break;
        case 2: n = cap + random() % 3; break;
        case 3: n = 2 * cap + random() % 100; break;
        default: n = random() % 5000; break;
        }
        const std::string data = Pattern(n, static_cast<unsigned>(step));
        rb.Write(data.data(), n);
        model.insert(model.end(), data.begin(), data.end());
        while (model.size() > cap)
            model.pop_front();
        total += n;

        const unsigned wanted = (step % 3 == 0) ? cap : static_cast<unsigned>(random() % (cap + 10));
        const ReadResult r = ReadNewest(rb, wanted);
        // Happens when the write after a reset had length 0; there is nothing to read yet.
        if (total == 0) {
            EXPECT_FALSE(r.ok);
            continue;
        }
        ASSERT_TRUE(r.ok);
        // A request may exceed what is held, up to 9 bytes over the capacity, and then gets
        // everything there is.
        const size_t k = std::min<size_t>(wanted, model.size());
        ASSERT_EQ(r.bytes, std::string(model.end() - static_cast<long>(k), model.end())) << "step " << step;
        EXPECT_EQ(r.older, total - static_cast<long>(k));
    }
}

}  // namespace
