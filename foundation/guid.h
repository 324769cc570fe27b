#pragma once

// GUID values: the stored 16-byte form, the registry text form and the identity text form.

#include <cstdint>
#include <string>

namespace platform {
class Archive;
}

// The 16 bytes of a GUID in memory order: Data1, Data2, Data3 little-endian, then Data4.
struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    bool operator==(const GUID& other) const = default;
};
static_assert(sizeof(GUID) == 16);

inline constexpr GUID GUID_NULL{};

GUID GuidFromBytes(const uint8_t bytes[16]);
void GuidToBytes(const GUID& guid, uint8_t bytes[16]);

// A new random GUID (version 4, RFC 4122 variant) from the system's random source; false when the
// source fails.
bool CreateSystemGuid(GUID& out);
// Replaces the system generator (tests make it fail); nullptr restores it. Returns the previous one.
using SystemGuidGenerator = bool (*)(GUID& out);
SystemGuidGenerator SetSystemGuidGenerator(SystemGuidGenerator generator);

// Registry form "{33221100-5544-7766-8899-AABBCCDDEEFF}" (bytes 8 to 15 in storage order).
bool GuidToString(const GUID* guid, std::string* out);

// Identity form "{33221100-5544-7766-9988-BBAAFFEEDDCC}": bytes 8-9 and 10-11 as little-endian
// 16-bit numbers, bytes 12-15 as a little-endian 32-bit number, no dash between the last two
// groups. `out` holds at least 40 characters; returns the number written (38).
int FormatGuidText(char* out, const GUID* guid);
std::string FormatGuidText(const GUID& guid);

// Parses a braced registry-form text (hex digits in either case); false, leaving `out` alone, for
// anything else.
bool ParseGuidText(GUID* out, const char* text);

class CGuid {
public:
    CGuid() = default;
    CGuid(const GUID& guid) : m_Guid(guid) {}  // NOLINT: converts like the value it wraps
    CGuid(const CGuid& other) = default;
    virtual ~CGuid() = default;

    CGuid& operator=(const GUID& guid) {
        if (!(m_Guid == guid))
            m_Guid = guid;
        return *this;
    }
    CGuid& operator=(const CGuid& other) {
        if (this != &other)
            m_Guid = other.m_Guid;
        return *this;
    }
    bool operator==(const CGuid& other) const { return m_Guid == other.m_Guid; }

    // The value, for reading and writing in place.
    GUID* GetGuid() { return &m_Guid; }
    const GUID* GetGuid() const { return &m_Guid; }

    // Registry text form.
    std::string GetString() const;

    // 16 bytes: Data1 u32, Data2 u16, Data3 u16, then the 8 bytes of Data4.
    void Serialize(platform::Archive& ar);

private:
    GUID m_Guid{};
};
