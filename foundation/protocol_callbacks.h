#pragma once
// Callback and parameter objects exchanged with protocol plug-ins.
//
// A command hands each protocol two callback objects (machine and command); the protocol calls
// them with an index and a typed parameter object to ask for values it needs. The objects cross
// the plug-in boundary as the C structs of vexa/plugin.h: the classes here derive from them and
// add nothing to their layout, so a pointer to one of them is a pointer to the C struct.
//
// Ownership: callback objects belong to the host, parameter objects to the plug-in. The host
// writes a parameter's value only through the functions stored in it, so memory allocated by one
// side is always released by the same side.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vexa/plugin.h"

// The callback function's shape: (index, parameter, context) -> 0 answered, 87 unknown index.
using ProtocolCallbackProc = VexaCallbackFunction;

class CBaseCallback : public VexaCallback {
public:
    // Function and context start NULL.
    CBaseCallback() : CBaseCallback(VEXA_CALLBACK_BASE) {}
    ~CBaseCallback() = default;  // releases nothing; no virtual table, so the C layout stays first

    CBaseCallback(const CBaseCallback&) = delete;  // its address is handed to plug-ins
    CBaseCallback& operator=(const CBaseCallback&) = delete;

    // Stores both pointers; used once right after construction.
    void SetCallback(ProtocolCallbackProc function, void* context) {
        Function = function;
        Context = context;
    }

    ProtocolCallbackProc GetFunction() const { return Function; }
    void* GetContext() const { return Context; }

    // The C object a plug-in receives (Data[0..7] of the 112/113 requests).
    VexaCallback* AsPluginObject() { return this; }
    const VexaCallback* AsPluginObject() const { return this; }

    // Calls the function as a plug-in would: 87 when no function is set.
    int Invoke(unsigned int index, void* parameter) const { return VexaCallbackInvoke(this, index, parameter); }

protected:
    explicit CBaseCallback(uint32_t kind) : VexaCallback{VEXA_CALLBACK_MAGIC, kind, nullptr, nullptr} {}
};

// Travels with PROTMSG_IOCTL_SETMACHINECALLBACK; its context is the machine.
class CMachineCallback : public CBaseCallback {
public:
    CMachineCallback() : CBaseCallback(VEXA_CALLBACK_MACHINE) {}
};

// Travels with PROTMSG_IOCTL_SETPROTOCOLHEADERCALLBACK; its context is the command.
class CProtocolHeaderCallback : public CBaseCallback {
public:
    CProtocolHeaderCallback() : CBaseCallback(VEXA_CALLBACK_PROTOCOL_HEADER) {}
};

static_assert(std::is_standard_layout_v<CMachineCallback> && sizeof(CMachineCallback) == sizeof(VexaCallback));
static_assert(std::is_standard_layout_v<CProtocolHeaderCallback> &&
              sizeof(CProtocolHeaderCallback) == sizeof(VexaCallback));

// True when a callback object received from outside is one of ours and callable.
bool IsValidCallbackObject(const VexaCallback* callback);

// A typed value a plug-in passes to a callback. Built by the plug-in, which owns the value;
// the host side reads the type name and writes the value through the C functions below.
class CProtocolParameter : public VexaProtocolParameter {
public:
    // typeName is one of VEXA_PARAMETER_STRING, _STRING_LIST, _BOOLEAN, _DWORD (kept as given).
    explicit CProtocolParameter(std::string typeName);
    ~CProtocolParameter() = default;

    CProtocolParameter(const CProtocolParameter&) = delete;
    CProtocolParameter& operator=(const CProtocolParameter&) = delete;

    // Exact, case-sensitive comparison with the type name.
    bool IsType(const char* name) const { return VexaParameterIsType(this, name); }
    const std::string& GetTypeName() const { return m_TypeName; }

    // The value as the host left it.
    const std::string& GetString() const { return m_Text; }
    const std::vector<std::string>& GetStringList() const { return m_List; }
    bool GetBoolean() const { return Value != 0; }
    uint32_t GetDword() const { return Value; }

    // Plug-in side presets (e.g. the text a String index 1 answer is appended to).
    void SetString(std::string text) { m_Text = std::move(text); }
    void SetValue(uint32_t value) { Value = value; }

    // A pointer to pass as the callback's parameter argument.
    VexaProtocolParameter* AsPluginObject() { return this; }

private:
    static void SetTextThunk(void* owner, const char* text, size_t length);
    static const char* GetTextThunk(void* owner);
    static void ListClearThunk(void* owner);
    static void ListAppendThunk(void* owner, const char* text, size_t length);

    std::string m_TypeName;
    std::string m_Text;
    std::vector<std::string> m_List;
};

// Host side: operations on a parameter object owned by a plug-in. Each checks the object's size
// and functions first and does nothing (returning false) with an object it cannot use.
bool IsUsableParameter(const VexaProtocolParameter* parameter);
bool ParameterIsType(const VexaProtocolParameter* parameter, const char* typeName);
bool SetParameterText(VexaProtocolParameter* parameter, std::string_view text);
std::string GetParameterText(const VexaProtocolParameter* parameter);
bool SetParameterList(VexaProtocolParameter* parameter, const std::vector<std::string>& texts);
bool SetParameterValue(VexaProtocolParameter* parameter, uint32_t value);
