#pragma once
// CProtocolInfo: the identity of a protocol plug-in (version, build, four signature words, layer
// flags), the protocol's stored settings bytes, its name and the plug-in file's path. Describes
// every loaded plug-in in the library and every protocol node of a command's chain.
#include <cstdint>
#include <string>
#include <vector>

#include "vexa/plugin.h"

class CProtocolInfo {
public:
    CProtocolInfo() = default;
    CProtocolInfo(const CProtocolInfo& other) { CopyFrom(other); }
    CProtocolInfo& operator=(const CProtocolInfo& other) {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }

    // Deep copy: numbers, signature, layer flags, a fresh copy of the settings, name and path.
    void CopyFrom(const CProtocolInfo& other);
    // Replaces the settings with n zero bytes; false (and length 0) when they cannot be had.
    bool AllocSettings(uint32_t n);
    void FreeSettings();
    // Replaces the settings with a copy of the given bytes.
    void SetSettings(const void* data, uint32_t length);

    // The protocol that owns the device port (layer flag 4).
    bool IsLastLayer() const { return (LayerFlags & PROTLAYER_LAST) != 0; }
    // Same four signature words.
    bool SameSignature(const CProtocolInfo& other) const;
    bool HasSettings() const { return !Settings.empty(); }

    // The first 28 bytes of a chain record: Version, Build, Signature[4], LayerFlags.
    void WriteIdentityWords(ProtocolChainRecord& record) const;

    uint32_t Version = 0;
    uint32_t Build = 0;
    uint32_t Signature[4] = {0, 0, 0, 0};
    uint32_t LayerFlags = 0;
    uint32_t SettingsLength = 0;
    std::vector<unsigned char> Settings;  // empty when there are none
    std::string Name;
    std::string DllName;
};
