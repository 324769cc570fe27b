/*
 * Compares SHA-256, HMAC-SHA-256 and PBKDF2 with published test vectors. The inputs are plain
 * strings, viewed as bytes through Span, and the binary results go through Hex so that they can be
 * compared with, and on failure printed as, readable text. The hash and the MAC are each called in
 * two forms, one returning the digest and one writing it into a caller's 32-byte buffer, and both
 * must agree with the same vector.
 */
#include "foundation/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each byte gives two lower-case digits, high half first: 0x0b becomes "0b". The expected strings
// use the same form, since the comparison is exact.
std::string Hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}
template <class C>
std::string Hex(const C& c) {
    return Hex(c.data(), c.size());
}
// The result is a view, so the string behind it must outlive the call that uses it.
std::span<const uint8_t> Span(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(Crypto, Sha256Fips180Vectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // The lengths exercise the padding, which adds at least 9 bytes to fill 64-byte blocks. The
    // third message has 56 bytes, and 56 + 9 = 65 spills into a second block. A million bytes are
    // exactly 15625 blocks, so the padding needs one of its own. The empty message is padding
    // alone.
    const Case cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(Sha256(std::string_view(c.message))), c.digest);
        uint8_t out[32];
        Sha256(c.message.data(), c.message.size(), out);
        EXPECT_EQ(Hex(out, 32), c.digest);
    }
}

TEST(Crypto, HmacSha256Rfc4231Vectors) {
    struct Case {
        std::string key;
        std::string data;
        const char* mac;
    };
    // The inputs are std::string rather than character pointers so that runs of one byte value get
    // their length from the constructor and no terminator is counted.
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        // key longer than the block: hashed first
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(HmacSha256(Span(c.key), Span(c.data))), c.mac);
        uint8_t out[32];
        HmacSha256(c.key.data(), c.key.size(), c.data.data(), c.data.size(), out);
        EXPECT_EQ(Hex(out, 32), c.mac);
    }
}

TEST(Crypto, Pbkdf2HmacSha256Vectors) {
    struct Case {
        std::string password;
        std::string salt;
        uint32_t iterations;
        size_t length;
        const char* key;
    };
    // A derived key is made of 32-byte blocks, so 64 bytes need two of them, each computed with
    // its own block number. The last case asks for 20 bytes and gets the first 20 of the 32-byte
    // key with the same inputs: the final block is cut, not computed differently. The 1, 2 and
    // 4096 rounds show that the iteration count is honoured.
    const Case cases[] = {
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        // an output length that is not a whole number of blocks
        {"password", "salt", 1, 20, "123aa5d32538a49b580cf4efbb015b19701fe849"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(Pbkdf2HmacSha256(Span(c.password), Span(c.salt), c.iterations, c.length)), c.key);
    }
}

}  // namespace
