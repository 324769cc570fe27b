/*
 * Keeps numbered texts in a small table and answers a plug-in's callback questions from it. A
 * callback procedure picks a base from the parameter's type, adds the index asked for, looks up
 * that key and writes the text, list or flag into the parameter. The host context owns the table
 * and both callback objects, and its address travels through the C callback as the void pointer.
 * Table and context have separate locks, and the lookups return copies, so no lock of this code is
 * held while a parameter is being filled in.
 */
#include "protocolhost/callback_values.h"

#include <algorithm>
#include <cstring>

namespace {

// Key bases: the index is added to the one for the parameter's type. Index 3 asks for key 1003 as
// a machine string, but for 1203 as a Boolean.
constexpr uint32_t kMachineString = 1000;
constexpr uint32_t kMachineBoolean = 1200;
constexpr uint32_t kMachineDword = 1300;
constexpr uint32_t kCommandString = 2000;
constexpr uint32_t kCommandList = 2100;
constexpr uint32_t kCommandBoolean = 2200;

// The cast is unchecked: the context must be the pointer that MachineCallback or HeaderCallback
// gave to SetCallback.
CallbackValueTable* TableOf(void* context) {
    return context != nullptr ? &static_cast<CProtocolHostContext*>(context)->Values() : nullptr;
}

}  // namespace

void CallbackValueTable::StoreCallbackValue(uint32_t key, std::string_view text) {
    // find gives npos when there is no zero, so min then picks 255: a text of 300 characters keeps
    // 255, and one of 10 keeps 10.
    text = text.substr(0, std::min(text.find('\0'), kCallbackTextField - 1));
    std::lock_guard lock(m_lock);
    Entry* target = const_cast<Entry*>(Find(key));
    if (target == nullptr) {
        // Tested for new keys alone, so a key already present can still be replaced when the table
        // is full.
        if (m_Entries.size() >= kCallbackValueCapacity)
            return;  // full: dropped
        // The first insertion gets room for all 32 entries, so later ones never move the vector.
        m_Entries.reserve(kCallbackValueCapacity);
        m_Entries.emplace_back();
        target = &m_Entries.back();
        target->key = key;
    }
    // Clearing the whole field removes the tail of a longer old text and supplies the terminating
    // zero. Without it, "ab" stored over "hello" would read back as "abllo".
    std::memset(target->text, 0, sizeof target->text);
    std::memcpy(target->text, text.data(), text.size());
}

// The caller must hold m_lock, which is not recursive, so Find cannot take it itself. The pointer
// leads into the vector and must not be used after the lock is released.
const CallbackValueTable::Entry* CallbackValueTable::Find(uint32_t key) const {
    for (const auto& entry : m_Entries)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

std::string CallbackValueTable::LookupCallbackValue(uint32_t key) const {
    std::lock_guard lock(m_lock);
    const Entry* entry = Find(key);
    // The copy is made while the lock is held. A missing key and a stored empty text look the same
    // to the caller.
    return entry != nullptr ? std::string(entry->text) : std::string();
}

std::vector<std::string> CallbackValueTable::LookupCallbackList(uint32_t key) const {
    std::vector<std::string> texts;
    std::lock_guard lock(m_lock);
    const Entry* entry = Find(key);
    if (entry == nullptr)
        return texts;
    size_t offset = 0;
    while (offset < kCallbackTextField) {
        // The search is bounded by what remains of the field. For a stored "ab" the offset goes
        // from 0 to 3, where a length of 0 ends the walk; a text of 255 characters moves it to
        // 256, which ends the loop.
        size_t length = strnlen(entry->text + offset, kCallbackTextField - offset);
        if (length == 0)
            break;
        texts.emplace_back(entry->text + offset, length);
        offset += length + 1;
    }
    return texts;
}

size_t CallbackValueTable::Count() const {
    std::lock_guard lock(m_lock);
    return m_Entries.size();
}

// Test and creation happen under one lock, so of several threads calling at once just one gets
// created as true. The context keeps ownership of the object, and since the object carries this as
// its context, the context must outlive its use.
CMachineCallback* CProtocolHostContext::MachineCallback(bool& created) {
    std::lock_guard lock(m_lock);
    created = m_Machine == nullptr;
    if (created) {
        m_Machine = std::make_unique<CMachineCallback>();
        m_Machine->SetCallback(&HostMachineCallbackProc, this);
    }
    return m_Machine.get();
}

CProtocolHeaderCallback* CProtocolHostContext::HeaderCallback(bool& created) {
    std::lock_guard lock(m_lock);
    created = m_Header == nullptr;
    if (created) {
        m_Header = std::make_unique<CProtocolHeaderCallback>();
        m_Header->SetCallback(&HostProtocolHeaderCallbackProc, this);
    }
    return m_Header.get();
}

// Looks at the first character alone: "1" and "10" give 1, while "0", "25", "true" and the empty
// text give 0.
uint32_t CallbackFlagValue(const std::string& text) { return !text.empty() && text[0] == '1' ? 1u : 0u; }

// The callbacks are called from plug-in code, across a C boundary no exception may cross: a
// failure (out of memory, a plug-in's own parameter function throwing) leaves the parameter as
// it was.
extern "C" int HostMachineCallbackProc(unsigned int index, void* parameter, void* context) {
    try {
        auto* values = TableOf(context);
        auto* typed = static_cast<VexaProtocolParameter*>(parameter);
        if (values == nullptr || !IsUsableParameter(typed))
            return 0;
        // A key that was never stored still writes to the parameter, as an empty text or 0. A
        // parameter of a type not listed here stays unchanged.
        if (ParameterIsType(typed, VEXA_PARAMETER_STRING))
            SetParameterText(typed, values->LookupCallbackValue(kMachineString + index));
        else if (ParameterIsType(typed, VEXA_PARAMETER_BOOLEAN))
            SetParameterValue(typed, CallbackFlagValue(values->LookupCallbackValue(kMachineBoolean + index)));
        else if (ParameterIsType(typed, VEXA_PARAMETER_DWORD))
            SetParameterValue(typed, CallbackFlagValue(values->LookupCallbackValue(kMachineDword + index)));
    } catch (...) {
    }
    return 0;
}

extern "C" int HostProtocolHeaderCallbackProc(unsigned int index, void* parameter, void* context) {
    // Index 1111 carries a whole ProtocolMessage, not a typed parameter: the host has nobody
    // to show it to, so it is accepted and left alone.
    if (index == CALLBACK_INDEX_MESSAGE)
        return 0;
    try {
        auto* values = TableOf(context);
        auto* typed = static_cast<VexaProtocolParameter*>(parameter);
        if (values == nullptr || !IsUsableParameter(typed))
            return 0;
        if (ParameterIsType(typed, VEXA_PARAMETER_STRING))
            SetParameterText(typed, values->LookupCallbackValue(kCommandString + index));
        else if (ParameterIsType(typed, VEXA_PARAMETER_STRING_LIST))
            SetParameterList(typed, values->LookupCallbackList(kCommandList + index));
        else if (ParameterIsType(typed, VEXA_PARAMETER_BOOLEAN))
            SetParameterValue(typed, CallbackFlagValue(values->LookupCallbackValue(kCommandBoolean + index)));
    } catch (...) {
    }
    return 0;
}
