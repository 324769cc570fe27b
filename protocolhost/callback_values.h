#pragma once
// The host's answers to a protocol's callback questions. There is no cell tree in Kestrun: the
// client sends the answers ahead of time as numbered texts, and the host's own callback objects
// answer from this table.
//
// Keys: machine 1000+i string, 1200+i Boolean, 1300+i DWORD; command 2000+i string,
// 2100+i string list, 2200+i Boolean (i = the index the protocol asks for).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/protocol_callbacks.h"

inline constexpr size_t kCallbackValueCapacity = 32;
inline constexpr size_t kCallbackTextField = 256;  // at most 255 characters and the zero

class CallbackValueTable {
public:
    // Stores or replaces one value; a 33rd distinct key is dropped. The text is taken up to its
    // first zero and cut to 255 characters.
    void StoreCallbackValue(uint32_t key, std::string_view text);
    // The stored text, or the empty text.
    std::string LookupCallbackValue(uint32_t key) const;
    // The texts packed in the key's 256-byte field, zero-separated, up to an empty one.
    std::vector<std::string> LookupCallbackList(uint32_t key) const;
    size_t Count() const;

private:
    struct Entry {
        uint32_t key = 0;
        char text[kCallbackTextField] = {};
    };
    const Entry* Find(uint32_t key) const;

    mutable std::mutex m_lock;
    std::vector<Entry> m_Entries;
};

// The one context both host callback objects carry.
class CProtocolHostContext {
public:
    CallbackValueTable& Values() { return m_Values; }

    // The host's callback objects, created on first use and kept until the process ends.
    // `created` tells the caller that this call made the object (and must hand it over).
    CMachineCallback* MachineCallback(bool& created);
    CProtocolHeaderCallback* HeaderCallback(bool& created);

private:
    std::mutex m_lock;
    CallbackValueTable m_Values;
    std::unique_ptr<CMachineCallback> m_Machine;
    std::unique_ptr<CProtocolHeaderCallback> m_Header;
};

// Callback functions of the host's objects; the context is the CProtocolHostContext. Always 0.
extern "C" int HostMachineCallbackProc(unsigned int index, void* parameter, void* context);
extern "C" int HostProtocolHeaderCallbackProc(unsigned int index, void* parameter, void* context);

// 1 when the text begins with '1' (the host's reading of Boolean and DWORD values).
uint32_t CallbackFlagValue(const std::string& text);
