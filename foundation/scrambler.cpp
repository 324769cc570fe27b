/*
 * Turns short texts into a storable form and reads three stored forms back, and also makes GUID
 * texts. ScrambleText writes type 3 only; UnscrambleText chooses by the first byte between the
 * legacy form (1), the keyed forms (2 and 3) and an older layout with separators. The keyed forms
 * share m_Key, which GetKey derives again whenever the cached variant is not the one needed, and
 * MixKeyStream, which serves both directions. These members change without a lock, so threads must
 * not share an object.
 */
#include "foundation/scrambler.h"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

#include "foundation/crypto.h"
#include "foundation/registry_settings.h"

namespace {

// The scrambler's own constants. Stored texts read back only with the same choices.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 64 characters and the terminator: each six-bit value needs its own character.
static_assert(sizeof(kAlphabet) == 65);
// Put behind the text before mixing and expected last after unmixing, so a wrong key or damaged
// data nearly always shows. Only the last one is removed, so the text itself may contain it.
constexpr char kEndMarker = '~';
constexpr uint8_t kRollStart = 0x5A;
constexpr uint8_t kRollMultiplier = 29;
constexpr uint8_t kRollIncrement = 71;
constexpr uint8_t kLegacyRollStart = 0x15;
constexpr size_t kHeaderLength = 6;     // salt and length bytes after the type byte
constexpr size_t kMaxBodyLength = 255;  // readers look at no more after the type byte
constexpr uint32_t kStretchIterations = 16;

constexpr RegistryTextSetting kScramblerKeySetting{RegistryRoot::CurrentUser, registry_settings::kDncKey,
                                                   "ScramblerKey", ""};

// Salt bytes are printable (and so within 1 to 253).
uint8_t SaltByte(uint8_t random) { return static_cast<uint8_t>(0x21 + random % 94); }
// Gives 33 to 111; with the 8 to 15 added by ScrambleText the header byte is at most 126 and stays
// printable.
uint8_t FirstLengthOffset(const uint8_t salt[4]) { return static_cast<uint8_t>(0x21 + (salt[0] + salt[1]) % 79); }
// Gives 33 to 95, which leaves room for a length part of up to 31 below 127.
uint8_t SecondLengthOffset(const uint8_t salt[4]) { return static_cast<uint8_t>(0x21 + (salt[2] + salt[3]) % 63); }

int AlphabetIndex(char c) {
    const char* p = std::strchr(kAlphabet, c);
    // strchr also finds the terminator, so a zero byte has to be excluded by hand.
    return (c != '\0' && p != nullptr) ? static_cast<int>(p - kAlphabet) : -1;
}

// The mask keeps the roll within six bits: 21 gives 112 & 63 = 48, then 247 & 63 = 55.
uint8_t NextLegacyRoll(uint8_t roll) { return static_cast<uint8_t>((roll * 5 + 7) & 63); }

// Four 6-bit values, low bits first, from three bytes, and back.
void PackSixBits(const uint8_t in[3], uint8_t out[4]) {
    // The bytes 0x41 0x42 0x43 give 1, 9, 52, 16, stored as "BJ0Q". Base64 takes the high bits
    // first, so its library routines cannot replace this pair.
    const uint32_t bits =
        static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) | (static_cast<uint32_t>(in[2]) << 16);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>((bits >> (6 * i)) & 63);
}
void UnpackSixBits(const uint8_t in[4], uint8_t out[3]) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<uint32_t>(in[i] & 63) << (6 * i);
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

struct FallbackCounters {
    std::atomic<uint32_t> first;
    std::atomic<uint32_t> second;
};
FallbackCounters g_countersA{{0x2545F491u}, {0x9E3779B9u}};
FallbackCounters g_countersB{{0x6C078965u}, {0x7F4A7C15u}};

// Mixes clocks, process, thread, an address and the counters for when the system gives no GUID.
// The atomic adds give each call its own counter values even within one clock tick. The buffer is
// used only as an address and never read.
void MakeFallbackGuid(FallbackCounters& counters, const void* buffer, uint8_t out[16]) {
    // Two program-wide linear congruential sequences.
    const uint32_t c1 = counters.first.fetch_add(0x3C6EF35Fu) * 1664525u + 1013904223u;
    const uint32_t c2 = counters.second.fetch_add(0x61C88647u) * 22695477u + 1u;
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    std::minstd_rand random(static_cast<uint32_t>(now) ^ c1);
    const uint32_t r1 = random();
    const uint32_t r2 = random();
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto address = reinterpret_cast<uintptr_t>(buffer);
    const auto tid = std::hash<std::thread::id>{}(std::this_thread::get_id());
    const uint32_t words[4] = {
        r1 ^ (r2 << 7) ^ c1,
        static_cast<uint32_t>(tick) ^ static_cast<uint32_t>(tick >> 32) ^ static_cast<uint32_t>(address) ^
            static_cast<uint32_t>(address >> 32) ^ c1 ^ (c2 << 3),
        static_cast<uint32_t>(::getpid()) * 2654435761u ^ static_cast<uint32_t>(tid) ^ c2,
        static_cast<uint32_t>(now) ^ static_cast<uint32_t>(now >> 32) ^ (c1 >> 5) ^ (c2 << 11),
    };
    uint8_t mapped[16];
    for (int i = 0; i < 16; ++i) {
        const uint8_t byte = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
        // Maps each byte into 1 to 253, so none is zero: 252 gives 253, and 253 wraps to 1.
        mapped[i] = static_cast<uint8_t>(byte % 253 + 1);
    }
    static const uint8_t kStretchSalt[8] = {0x47, 0x55, 0x49, 0x44, 0x46, 0x42, 0x4B, 0x31};
    Pbkdf2HmacSha256(mapped, sizeof(mapped), kStretchSalt, sizeof(kStretchSalt), kStretchIterations, 16, out);
}

int GuidTextFrom(const uint8_t bytes[16], char* out) {
    const GUID guid = GuidFromBytes(bytes);
    return FormatGuidText(out, &guid);
}

}  // namespace

const char* const CGuidScrambler::kDefaultKeyText = "{5D2A7C31-94E8-4B06-A1F3-6C0E82B7D945}";

CGuidScrambler::CGuidScrambler() : m_TextArea{}, m_GuidArea{}, m_Key{}, m_CachedVariant(0) {}

void CGuidScrambler::MakeFallbackGuidA(uint8_t out[16]) { MakeFallbackGuid(g_countersA, out, out); }
void CGuidScrambler::MakeFallbackGuidB(uint8_t out[16]) { MakeFallbackGuid(g_countersB, out, out); }

// Differs from RecreateGuidText only in the counter pair used when the system call fails.
int CGuidScrambler::CreateGuidText(char* out) {
    GUID guid;
    uint8_t bytes[16];
    if (CreateSystemGuid(guid)) {
        GuidToBytes(guid, bytes);
    } else {
        MakeFallbackGuidB(bytes);
    }
    return GuidTextFrom(bytes, out);
}

int CGuidScrambler::RecreateGuidText(char* out) {
    GUID guid;
    uint8_t bytes[16];
    if (CreateSystemGuid(guid)) {
        GuidToBytes(guid, bytes);
    } else {
        MakeFallbackGuidA(bytes);
    }
    return GuidTextFrom(bytes, out);
}

std::string CGuidScrambler::CreateGuidText() {
    char text[40];
    const int n = CreateGuidText(text);
    return std::string(text, static_cast<size_t>(n));
}

void CGuidScrambler::GetKey(int variant) {
    // The key text comes from the setting on every derivation, so a changed setting takes effect
    // for new objects; the cache holds one variant per object.
    std::string keyText = ReadRegistryText(kScramblerKeySetting);
    if (keyText.empty())
        keyText = kDefaultKeyText;
    // Clearing first gives a short key text a zero tail, and the copy leaves the last byte as
    // terminator. Variant 1 reads fixed positions, so leftovers of an earlier key text would
    // change its key.
    std::memset(m_TextArea, 0, sizeof(m_TextArea));
    std::memcpy(m_TextArea, keyText.data(), std::min(keyText.size(), sizeof(m_TextArea) - 1));

    if (variant == 1) {
        const auto* password = reinterpret_cast<const uint8_t*>(m_TextArea);
        // The iteration count depends on the password bytes: a sum of 2345 gives 1345 rounds. The
        // 30 password bytes, the 8 salt bytes behind them and this formula must stay as they are
        // for stored type 2 texts to be readable.
        uint32_t sum = 0;
        for (int i = 0; i < 30; ++i)
            sum += password[i];
        Pbkdf2HmacSha256(password, 30, password + 30, 8, 1000 + sum % 1000, sizeof(m_Key), m_Key);
    } else {
        // The first braced GUID text in the area, if any, replaces the GUID area (the form other
        // installations read); a key text without one is hashed whole into it, so every text gives
        // its own key.
        bool foundGuid = false;
        // The bound keeps all 38 characters of a candidate in front of the terminator. A '{' that
        // starts no valid GUID is passed over and the search goes on.
        for (size_t i = 0; i + 38 <= sizeof(m_TextArea) - 1; ++i) {
            if (m_TextArea[i] != '{')
                continue;
            char candidate[39];
            std::memcpy(candidate, m_TextArea + i, 38);
            candidate[38] = '\0';
            GUID guid;
            if (ParseGuidText(&guid, candidate)) {
                GuidToBytes(guid, m_GuidArea);
                foundGuid = true;
                break;
            }
        }
        if (!foundGuid) {
            // Hashes keyText itself and not the copy in m_TextArea, which may be cut.
            const Sha256Digest digest = Sha256(std::string_view(keyText));
            std::memcpy(m_GuidArea, digest.data(), sizeof(m_GuidArea));
        }
        uint8_t mixed[16];
        for (int i = 0; i < 16; ++i) {
            // Each byte takes in the one five places on, rotated left by three bits (0x81 becomes
            // 0x0C), and its own position, so equal bytes in different places come out
            // differently.
            const uint8_t other = m_GuidArea[(i + 5) % 16];
            mixed[i] =
                static_cast<uint8_t>(m_GuidArea[i] ^ static_cast<uint8_t>((other << 3) | (other >> 5)) ^ (i * 0x3B));
        }
        uint8_t password[16];
        for (int i = 0; i < 16; ++i)
            password[i] = static_cast<uint8_t>(0x21 + mixed[i] % 94);
        uint8_t salt[8];
        for (int i = 0; i < 8; ++i)
            salt[i] = static_cast<uint8_t>(mixed[i] ^ mixed[i + 8]);
        // Between 2000 and 4047 rounds: the bytes 0x34 and 0x12 make 4660, which leaves 564 and
        // gives 2564.
        const uint32_t iterations = 2000 + ((mixed[0] | (mixed[1] << 8)) % 2048);
        Pbkdf2HmacSha256(password, sizeof(password), salt, sizeof(salt), iterations, sizeof(m_Key), m_Key);
        for (int i = 0; i < 32; ++i)
            m_Key[i] ^= mixed[i % 16];
    }
    // Set after the key is complete, since callers skip the derivation when this matches.
    m_CachedVariant = static_cast<uint8_t>(variant);
}

// XOR undoes itself, so the same call scrambles and unscrambles, given the same header and a start
// at the first byte. The salt in the header makes equal texts look different; the roll moves from
// 0x5A to 0x79 and so on, so that the pattern does not simply follow the key's 32 bytes.
void CGuidScrambler::MixKeyStream(uint8_t* bytes, size_t count, const uint8_t header[6]) const {
    uint8_t roll = kRollStart;
    for (size_t i = 0; i < count; ++i) {
        bytes[i] ^= static_cast<uint8_t>(m_Key[i % 32] ^ header[i % kHeaderLength] ^ roll);
        roll = static_cast<uint8_t>(roll * kRollMultiplier + kRollIncrement);
    }
}

std::string CGuidScrambler::ScrambleText(std::string_view plain) {
    // A lone type byte stands for the empty text; on reading, its body is too short for a header
    // and gives an empty text again.
    if (plain.empty())
        return std::string(1, '\x03');
    // Refused instead of cut. Readers take 255 body bytes: behind the header that is 62 whole
    // groups, or 186 bytes with the end marker, so a text of more than 185 bytes would not read
    // back.
    if (plain.size() > kMaxPlainLength)
        throw std::length_error("text too long to be stored scrambled");

    // Working copy: text, end marker, terminator, three filler characters.
    uint8_t work[256] = {};
    // Counts the end marker but not the terminator or the filler.
    const size_t length = plain.size() + 1;
    std::memcpy(work, plain.data(), plain.size());
    work[plain.size()] = static_cast<uint8_t>(kEndMarker);

    uint8_t fresh[16];
    MakeFallbackGuidA(fresh);
    uint8_t header[kHeaderLength];
    for (int i = 0; i < 4; ++i)
        header[i] = SaltByte(fresh[i]);
    for (int i = 0; i < 3; ++i)
        work[length + 1 + i] = static_cast<uint8_t>(kAlphabet[fresh[4 + i] % 64]);
    // The length is split over two header bytes: 20 gives 8 | 4 = 12 here and 2 in the next. The
    // added 8 is a check bit for the reader. Both offsets come from the salt, so the salt must be
    // filled in first.
    header[4] = static_cast<uint8_t>(FirstLengthOffset(header) + (0x08 | (length & 7)));
    header[5] = static_cast<uint8_t>(SecondLengthOffset(header) + (length >> 3));

    if (m_CachedVariant != 2)
        GetKey(2);
    // Only the counted bytes are mixed. The last group may also pack the terminator and a filler
    // character, which the reader drops by the length.
    MixKeyStream(work, length, header);

    std::string out;
    out.reserve(1 + kHeaderLength + (length + 2) / 3 * 4);
    out.push_back('\x03');
    out.append(reinterpret_cast<const char*>(header), kHeaderLength);
    // "abc" with its marker has length 4 and needs two groups, the second made of the marker, the
    // terminator and one filler: 8 characters behind the 7 leading bytes.
    for (size_t i = 0; i < length; i += 3) {
        uint8_t values[4];
        PackSixBits(work + i, values);
        for (uint8_t v : values)
            out.push_back(kAlphabet[v]);
    }
    return out;
}

// Every failed check gives an empty text, so callers cannot tell an unreadable value from a stored
// empty one.
std::string CGuidScrambler::UnscrambleKeyed(int variant, std::string_view body) {
    if (body.size() < kHeaderLength)
        return std::string();
    uint8_t header[kHeaderLength];
    std::memcpy(header, body.data(), kHeaderLength);
    const uint8_t low = static_cast<uint8_t>(header[4] - FirstLengthOffset(header));
    const uint8_t high = static_cast<uint8_t>(header[5] - SecondLengthOffset(header));
    // Accepts 8 to 15 only. A header byte below its offset wraps round to a large value and mostly
    // fails here too.
    if ((low >> 3) != 1)
        return std::string();
    const size_t length = static_cast<size_t>(low & 7) | (static_cast<size_t>(high) << 3);
    // The end marker is always counted, so 0 cannot come from ScrambleText; refusing it also keeps
    // back() below defined.
    if (length == 0 || length >= 255)
        return std::string();

    std::string bytes;
    const std::string_view groups = body.substr(kHeaderLength);
    for (size_t i = 0; i + 4 <= groups.size(); i += 4) {
        uint8_t values[4];
        for (int k = 0; k < 4; ++k) {
            const int v = AlphabetIndex(groups[i + k]);
            if (v < 0)
                return std::string();
            values[k] = static_cast<uint8_t>(v);
        }
        uint8_t three[3];
        UnpackSixBits(values, three);
        bytes.append(reinterpret_cast<const char*>(three), 3);
    }
    if (bytes.size() < length)
        return std::string();
    // Cuts the filler off before unmixing, which leaves the end marker as the last byte.
    bytes.resize(length);
    if (m_CachedVariant != variant)
        GetKey(variant);
    MixKeyStream(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), header);
    if (bytes.back() != kEndMarker)
        return std::string();
    bytes.pop_back();
    return bytes;
}

// Needs no derived key: the first four body bytes are the key, one for each place in a group of
// four.
std::string CGuidScrambler::UnscrambleLegacy(std::string_view body) {
    if (body.size() < 4)
        return std::string();
    const std::string_view key = body.substr(0, 4);
    std::string bytes;
    uint8_t roll = kLegacyRollStart;
    for (size_t i = 4; i + 4 <= body.size(); i += 4) {
        uint8_t values[4];
        for (int k = 0; k < 4; ++k) {
            values[k] =
                static_cast<uint8_t>((static_cast<uint8_t>(body[i + k]) ^ static_cast<uint8_t>(key[k]) ^ roll) & 63);
            // Advances with each character and carries on into the next group, so groups must be
            // read in order from the start.
            roll = NextLegacyRoll(roll);
        }
        uint8_t three[3];
        UnpackSixBits(values, three);
        int kept = 0;
        // A zero byte ends the text; whatever follows it in the group is dropped.
        while (kept < 3 && three[kept] != 0)
            ++kept;
        bytes.append(reinterpret_cast<const char*>(three), static_cast<size_t>(kept));
        if (kept < 3)
            break;
    }
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    if (bytes.empty() || bytes.back() != kEndMarker)
        return std::string();
    bytes.pop_back();
    return bytes;
}

std::string CGuidScrambler::UnscrambleOlderLayout(std::string_view text) {
    // Fields separated by 0x01; the part after the second separator is a legacy text.
    const size_t first = text.find('\x01', 1);
    // With fewer than two separators the value counts as plain text and is returned unchanged.
    // Otherwise everything up to and including the second separator is kept, and only the rest is
    // unscrambled.
    if (first == std::string_view::npos)
        return std::string(text);
    const size_t second = text.find('\x01', first + 1);
    if (second == std::string_view::npos)
        return std::string(text);
    return std::string(text.substr(0, second + 1)) + UnscrambleLegacy(text.substr(second + 1));
}

std::string CGuidScrambler::UnscrambleOnce(int type, std::string_view body) {
    if (body.size() > kMaxBodyLength)
        body = body.substr(0, kMaxBodyLength);
    switch (type) {
    case 1: return UnscrambleLegacy(body);
    // The stored type and the key variant differ by one: type 2 uses variant 1, type 3 variant 2.
    case 2: return UnscrambleKeyed(1, body);
    default: return UnscrambleKeyed(2, body);
    }
}

std::string CGuidScrambler::UnscrambleText(std::string_view stored) {
    // Stored texts end at their first zero byte.
    stored = stored.substr(0, stored.find('\0'));
    if (stored.empty())
        return std::string();
    const int type = static_cast<uint8_t>(stored[0]);
    if (type < 1 || type > 3)
        return UnscrambleOlderLayout(stored);
    std::string result = UnscrambleOnce(type, stored.substr(1));
    // Each pass is shorter than its input, so this ends.
    while (!result.empty() && result[0] >= 1 && result[0] <= 3) {
        result = UnscrambleOnce(type, std::string_view(result).substr(1));
    }
    return result;
}
