#pragma once
// The protocol library: every protocol plug-in of the program's Protocols folder, loaded once at
// start-up, checked for its eight entry points, asked for its identity, and kept in load order
// for the rest of the run. Commands find the plug-in that serves each protocol of their chain by
// identity (FindProtocol); a later plug-in with an identity already taken is refused.
//
// Where code comes from is a seam (IProtocolModuleLoader): shared objects by default, modules
// registered in-process by tests.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/plugin/protocol_info.h"
#include "vexa/plugin.h"

// One loaded module: symbols by name.
class IProtocolModule {
public:
    virtual ~IProtocolModule() = default;
    // The exported symbol, or null.
    virtual void* Symbol(const char* name) = 0;
};

class IProtocolModuleLoader {
public:
    virtual ~IProtocolModuleLoader() = default;
    // The module at path; null with a result code and the loader's text when it cannot be loaded.
    virtual std::unique_ptr<IProtocolModule> Open(const std::string& path, uint32_t& error, std::string& errorText) = 0;
};

// dlopen(RTLD_NOW | RTLD_LOCAL); the module is unloaded when its object goes.
class SharedObjectModuleLoader : public IProtocolModuleLoader {
public:
    std::unique_ptr<IProtocolModule> Open(const std::string& path, uint32_t& error, std::string& errorText) override;
};

// Modules registered by path (tests link a plug-in's functions into the test program); any other
// path is opened as a shared object. A registered path must still name a file of the folder,
// since the folder listing decides what is loaded.
class InProcessModuleLoader : public IProtocolModuleLoader {
public:
    using SymbolTable = std::map<std::string, void*>;
    void Register(const std::string& path, SymbolTable symbols);
    std::unique_ptr<IProtocolModule> Open(const std::string& path, uint32_t& error, std::string& errorText) override;

private:
    std::mutex m_Mutex;
    std::map<std::string, SymbolTable> m_Modules;
    SharedObjectModuleLoader m_Fallback;
};

// The eight entry points in slot order.
struct ProtocolEntryPoints {
    PFN_ProtocolInitialize Initialize = nullptr;
    PFN_ProtocolOpen Open = nullptr;
    PFN_ProtocolRead Read = nullptr;
    PFN_ProtocolWrite Write = nullptr;
    PFN_ProtocolIOCTL Ioctl = nullptr;
    PFN_ProtocolClose Close = nullptr;
    PFN_ProtocolCancel Cancel = nullptr;
    PFN_ProtocolFinalize Finalize = nullptr;

    // Slot 0..7; null for any other slot.
    void* Get(int slot) const;
    void Set(int slot, void* address);
    // The first slot (0..7) without an entry point, or -1 when all are there.
    int FirstMissing() const;
};

// One loaded plug-in: its module, its identity as it answered, and its entry points. Shared by
// the library and every protocol instance bound to it: the module stays loaded while an instance
// (or a call inside one) still uses it, whatever happens to the library's list.
class CProtocolFunctionPointers : public std::enable_shared_from_this<CProtocolFunctionPointers> {
public:
    CProtocolFunctionPointers() = default;
    ~CProtocolFunctionPointers();
    CProtocolFunctionPointers(const CProtocolFunctionPointers&) = delete;
    CProtocolFunctionPointers& operator=(const CProtocolFunctionPointers&) = delete;

    std::unique_ptr<IProtocolModule> Module;
    CProtocolInfo Info;  // no settings; DllName = the path it was loaded from
    ProtocolEntryPoints Entries;
};

class CProtocolLibrary {
public:
    CProtocolLibrary();
    ~CProtocolLibrary();
    CProtocolLibrary(const CProtocolLibrary&) = delete;
    CProtocolLibrary& operator=(const CProtocolLibrary&) = delete;

    // Loads every plug-in of the program's Protocols folder once; true when this call loaded one.
    bool LoadProtocols();
    // The same for a given folder (tests; LoadProtocols resolves the program's folder).
    bool LoadProtocolsFrom(const std::string& folder);
    // Loads one plug-in; folder ends with a separator.
    bool LoadProtocolDll(const std::string& folder, const std::string& fileName);
    bool QueryProtocolIdentity(CProtocolFunctionPointers* record);
    // True (after the message box) when the identity is taken already.
    bool CheckDuplicate(CProtocolFunctionPointers* record);
    // First loaded plug-in with the wanted layer flags and signature and at least its version.
    CProtocolFunctionPointers* FindProtocol(const CProtocolInfo& wanted) const;
    // The About box's two enumerations: null restarts at the head (true when the list is not
    // empty); otherwise the next name of the kind (object type outside / inside 200..299).
    bool GetNextIncludedName(std::string* name);
    bool GetNextOptionalName(std::string* name);

    bool IsLoaded() const { return m_Loaded != 0; }
    size_t GetCount() const { return m_Records.size(); }
    const CProtocolFunctionPointers* GetAt(size_t index) const { return m_Records.at(index).get(); }

    // Seams for tests: where modules come from, and forgetting every plug-in. Clear only drops the
    // library's own hold: a plug-in bound to a protocol instance stays loaded until that goes.
    void SetModuleLoader(std::shared_ptr<IProtocolModuleLoader> loader);
    void Clear();

private:
    bool NextName(std::string* name, bool optional);

    int m_Loaded = 0;
    std::vector<std::shared_ptr<CProtocolFunctionPointers>> m_Records;
    size_t m_Position = 0;
    std::shared_ptr<IProtocolModuleLoader> m_Loader;
};

extern CProtocolLibrary theProtocolLibrary;

// The file-name part of a path: what follows the last '/' or '\'.
std::string ProtocolFileNameOf(const std::string& path);
