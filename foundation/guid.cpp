/*
 * Creates GUIDs and converts them between the struct, a 16-byte form, text and an archive. New
 * ones come from a replaceable generator, by default random bytes passed through GuidFromBytes;
 * that generator pointer is the only shared state. The byte form stores the first three fields low
 * byte first, while GuidToString and ParseGuidText use the usual text order and undo each other.
 * FormatGuidText orders the last groups differently, so its text is not input for ParseGuidText.
 */
#include "foundation/guid.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/archive.h"
#include "platform/text_encoding.h"

namespace {

bool GetRandomGuid(GUID& out) {
    uint8_t bytes[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what it has. On any other error out stays untouched.
    while (got < sizeof(bytes)) {
        const ssize_t n = ::getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    // Byte 7 is the high byte of Data3 because GuidFromBytes reads low byte first; 0xAB becomes
    // 0x4B.
    bytes[7] = static_cast<uint8_t>((bytes[7] & 0x0F) | 0x40);  // version 4 (Data3's high nibble)
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    out = GuidFromBytes(bytes);
    return true;
}

// Never null, since SetSystemGuidGenerator turns null into the default; CreateSystemGuid calls it
// unchecked. Being atomic, it can be swapped while another thread creates a GUID.
std::atomic<SystemGuidGenerator> g_generator{&GetRandomGuid};

}  // namespace

GUID GuidFromBytes(const uint8_t b[16]) {
    GUID g;
    // Bytes 78 56 34 12 give Data1 0x12345678. Shifts make this independent of the machine's byte
    // order; Data4 is copied as it stands.
    g.Data1 = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
              (static_cast<uint32_t>(b[3]) << 24);
    g.Data2 = static_cast<uint16_t>(b[4] | (b[5] << 8));
    g.Data3 = static_cast<uint16_t>(b[6] | (b[7] << 8));
    std::memcpy(g.Data4, b + 8, 8);
    return g;
}

void GuidToBytes(const GUID& g, uint8_t b[16]) {
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(g.Data1 >> (8 * i));
    b[4] = static_cast<uint8_t>(g.Data2);
    b[5] = static_cast<uint8_t>(g.Data2 >> 8);
    b[6] = static_cast<uint8_t>(g.Data3);
    b[7] = static_cast<uint8_t>(g.Data3 >> 8);
    std::memcpy(b + 8, g.Data4, 8);
}

bool CreateSystemGuid(GUID& out) { return g_generator.load()(out); }

SystemGuidGenerator SetSystemGuidGenerator(SystemGuidGenerator generator) {
    // The previous generator is returned so that the caller can put it back.
    return g_generator.exchange(generator != nullptr ? generator : &GetRandomGuid);
}

bool GuidToString(const GUID* guid, std::string* out) {
    if (guid == nullptr || out == nullptr)
        return false;
    char text[40];
    const GUID& g = *guid;
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    *out = text;
    return true;
}

// out must hold 40 bytes, for 38 characters and the terminator, and guid must not be null. Data4
// is read as little-endian groups of 2, 2 and 4 bytes: 01 to 08 print as 0201-040308070605, where
// GuidToString prints 0102-030405060708.
int FormatGuidText(char* out, const GUID* guid) {
    const GUID& g = *guid;
    const unsigned group4 = static_cast<unsigned>(g.Data4[0] | (g.Data4[1] << 8));
    const unsigned group5 = static_cast<unsigned>(g.Data4[2] | (g.Data4[3] << 8));
    const uint32_t group6 = static_cast<uint32_t>(g.Data4[4]) | (static_cast<uint32_t>(g.Data4[5]) << 8) |
                            (static_cast<uint32_t>(g.Data4[6]) << 16) | (static_cast<uint32_t>(g.Data4[7]) << 24);
    return std::snprintf(out, 40, "{%08X-%04X-%04X-%04X-%04X%08X}", g.Data1, static_cast<unsigned>(g.Data2),
                         static_cast<unsigned>(g.Data3), group4, group5, group6);
}

std::string FormatGuidText(const GUID& guid) {
    char text[40];
    const int n = FormatGuidText(text, &guid);
    return std::string(text, static_cast<size_t>(n));
}

bool ParseGuidText(GUID* out, const char* text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    static constexpr const char* kShape = "{........-....-....-....-............}";
    // The exact length keeps the indexes below in range and refuses trailing text.
    if (out == nullptr || text == nullptr || std::strlen(text) != 38)
        return false;
    uint8_t nibbles[32];
    int n = 0;
    for (int i = 0; i < 38; ++i) {
        if (kShape[i] != '.') {
            if (text[i] != kShape[i])
                return false;
            continue;
        }
        const int v = platform::HexDigitValue(text[i]);
        if (v < 0)
            return false;
        // Six of the 38 characters are fixed, so exactly 32 digits fill the array.
        nibbles[n++] = static_cast<uint8_t>(v);
    }
    auto byteAt = [&](int k) { return static_cast<uint8_t>((nibbles[2 * k] << 4) | nibbles[2 * k + 1]); };
    GUID g;
    // Text has the high byte first, so GuidFromBytes would swap these fields. out is written only
    // after the whole text has been accepted.
    g.Data1 = (static_cast<uint32_t>(byteAt(0)) << 24) | (static_cast<uint32_t>(byteAt(1)) << 16) |
              (static_cast<uint32_t>(byteAt(2)) << 8) | byteAt(3);
    g.Data2 = static_cast<uint16_t>((byteAt(4) << 8) | byteAt(5));
    g.Data3 = static_cast<uint16_t>((byteAt(6) << 8) | byteAt(7));
    for (int k = 0; k < 8; ++k)
        g.Data4[k] = byteAt(8 + k);
    *out = g;
    return true;
}

std::string CGuid::GetString() const {
    std::string text;
    if (!GuidToString(&m_Guid, &text))
        return std::string();
    return text;
}

void CGuid::Serialize(platform::Archive& ar) {
    // Both branches must keep the same field order and widths, or stored data no longer loads.
    if (ar.IsStoring()) {
        ar.WriteU32(m_Guid.Data1);
        ar.WriteU16(m_Guid.Data2);
        ar.WriteU16(m_Guid.Data3);
        ar.WriteBytes(m_Guid.Data4, sizeof(m_Guid.Data4));
    } else {
        // Reading into a local keeps the old value whole if a read throws.
        GUID g;
        g.Data1 = ar.ReadU32();
        g.Data2 = ar.ReadU16();
        g.Data3 = ar.ReadU16();
        ar.ReadBytes(g.Data4, sizeof(g.Data4));
        m_Guid = g;
    }
}
