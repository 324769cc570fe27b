/*
 * Copies, replaces and releases the settings bytes of a protocol's identity, keeping
 * SettingsLength in step with the vector, and compares or exports its identity words.
 */
#include "engine/plugin/protocol_info.h"

#include <algorithm>
#include <cstring>
#include <new>

void CProtocolInfo::CopyFrom(const CProtocolInfo& other) {
    Version = other.Version;
    Build = other.Build;
    std::copy(std::begin(other.Signature), std::end(other.Signature), std::begin(Signature));
    LayerFlags = other.LayerFlags;
    if (other.SettingsLength == 0 || other.Settings.empty()) {
        FreeSettings();
    } else {
        // The smaller of the two lengths is copied, because both fields are public and may
        // disagree: a SettingsLength of 10 over 6 stored bytes copies 6 and sets the length to 6.
        SetSettings(other.Settings.data(),
                    static_cast<uint32_t>(std::min<size_t>(other.SettingsLength, other.Settings.size())));
    }
    Name = other.Name;
    DllName = other.DllName;
}

bool CProtocolInfo::AllocSettings(uint32_t n) {
    // Freeing first means a failed allocation leaves no old bytes and a length of 0.
    FreeSettings();
    try {
        Settings.assign(n, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    SettingsLength = n;
    return true;
}

void CProtocolInfo::FreeSettings() {
    Settings.clear();
    // Clearing alone would keep the vector's capacity.
    Settings.shrink_to_fit();
    SettingsLength = 0;
}

void CProtocolInfo::SetSettings(const void* data, uint32_t length) {
    if (length == 0 || data == nullptr) {
        FreeSettings();
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    Settings.assign(bytes, bytes + length);
    SettingsLength = length;
}

bool CProtocolInfo::SameSignature(const CProtocolInfo& other) const {
    return std::equal(std::begin(Signature), std::end(Signature), std::begin(other.Signature));
}

void CProtocolInfo::WriteIdentityWords(ProtocolChainRecord& record) const {
    record.Version = Version;
    record.Build = Build;
    std::memcpy(record.Signature, Signature, sizeof Signature);
    record.LayerFlags = LayerFlags;
}
