/*
 * Turns a folder of shared objects into the list of protocol plug-ins that commands are matched
 * against. LoadProtocolsFrom lists the files in a fixed order and gives each to LoadProtocolDll,
 * which opens it through the current loader, resolves the entry points, asks the plug-in who it is
 * and compares that with the records already held. A record joins m_Records only after all of this
 * has succeeded, so a refused plug-in is released on return and leaves nothing in the list.
 * FindProtocol and the name enumeration then read that list. The library takes no lock around its
 * list, flag or position; only the table of registered modules has one.
 */
#include "engine/plugin/protocol_library.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/file_utils.h"
#include "foundation/process_state.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "platform/result_codes.h"
#include "platform/shared_library.h"

CProtocolLibrary theProtocolLibrary;

namespace {
// The lambda uses theProtocolLibrary, which is defined above in the same source and so is
// constructed before this object and destroyed after it.
const ProcessStateReset g_ResetLibrary("protocol library", [] { theProtocolLibrary.Clear(); });
}  // namespace

namespace {

constexpr uint32_t kMsgUnableToLocateFiles = 20092;
constexpr uint32_t kMsgIdenticalSignatures = 20136;
// Only shown in the message box. ListPluginFiles tests the ending itself and ignores case, so a
// file named X.SO is loaded too.
constexpr const char* kPluginPattern = "*.so";

// Libraries that CNC makers' components install beside the protocols; none is a protocol. The
// Windows components named here have no Linux counterparts yet, so the list holds none.
constexpr std::array<const char*, 0> kAuxiliaryLibraryNames{};

// Owns the opened library, so an address obtained from Symbol is good only while this object
// lives.
class SharedObjectModule : public IProtocolModule {
public:
    explicit SharedObjectModule(platform::SharedLibrary library) : m_Library(std::move(library)) {}
    void* Symbol(const char* name) override { return m_Library.Symbol(name); }

private:
    platform::SharedLibrary m_Library;
};

// Keeps its own copy of the symbol table, so registering the same path again does not change a
// module that is already open.
class RegisteredModule : public IProtocolModule {
public:
    explicit RegisteredModule(InProcessModuleLoader::SymbolTable symbols) : m_Symbols(std::move(symbols)) {}
    void* Symbol(const char* name) override {
        auto it = m_Symbols.find(name);
        return it == m_Symbols.end() ? nullptr : it->second;
    }

private:
    InProcessModuleLoader::SymbolTable m_Symbols;
};

// The sizes are compared first because std::equal with three iterators would read past the end of
// a shorter b. The casts to unsigned char are needed because std::tolower is undefined for
// negative char values.
bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    // The size test must come first: with a text shorter than the tail, the subtraction would wrap
    // to a huge position and substr would throw.
    return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

bool IsSkippedLibrary(const std::string& fileName) {
    // A prefix test without case: every name that starts with these five letters is passed over,
    // whatever follows them. The caller asks before opening the file, so none of the library's
    // code runs.
    if (fileName.size() >= 5 && EqualsNoCase(fileName.substr(0, 5), "fwlib"))
        return true;
    for (const char* name : kAuxiliaryLibraryNames)
        if (EqualsNoCase(fileName, name))
            return true;
    return false;
}

std::string FormatLine(const char* format, const std::string& a, const std::string& b) {
    char buffer[1024];
    // The format must take exactly two strings. A longer result is cut to 1023 characters and its
    // terminator.
    std::snprintf(buffer, sizeof buffer, format, a.c_str(), b.c_str());
    return buffer;
}

// Plug-in files of the folder, in case-insensitive name order (so "the first loaded wins" does
// not depend on the directory's own order).
std::vector<std::string> ListPluginFiles(const std::string& folder) {
    // The folder must already end with a separator, since names are appended to it directly. A
    // folder that cannot be opened gives the same empty list as one without plug-ins.
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // A file called just ".so" has the right ending but no name before it, so the length test
        // drops it.
        if (!EndsWithNoCase(name, ".so") || name.size() <= 3)
            continue;
        // stat follows symbolic links, so a link to a regular file counts as a plug-in, while a
        // directory named like one does not.
        struct stat info;
        if (::stat((folder + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    // Names that differ only in case tie in the first comparison and are then ordered by their
    // bytes: "A.so" comes before "a.so". Without this tie-break their order, and so which of two
    // duplicates wins, could vary.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return LessNoCase(a, b) || (!LessNoCase(b, a) && a < b);
    });
    return names;
}

// The text after the last separator when that separator is not the first character.
std::string DuplicateDisplayName(const std::string& path) {
    auto pos = path.find_last_of("/\\");
    if (pos == std::string::npos || pos == 0)
        return path;
    return path.substr(pos + 1);
}

}  // namespace

// Unlike DuplicateDisplayName, a separator in first place counts here: "/x.so" gives "x.so", where
// the other returns the whole path. A path that ends with a separator gives an empty text.
std::string ProtocolFileNameOf(const std::string& path) {
    auto pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// ------------------------------------------------------------------ loaders

std::unique_ptr<IProtocolModule> SharedObjectModuleLoader::Open(const std::string& path, uint32_t& error,
                                                                std::string& errorText) {
    platform::SharedLibrary library;
    error = library.Open(path);
    if (error != 0) {
        errorText = library.ErrorText();
        return nullptr;
    }
    errorText.clear();
    return std::make_unique<SharedObjectModule>(std::move(library));
}

void InProcessModuleLoader::Register(const std::string& path, SymbolTable symbols) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Modules[path] = std::move(symbols);
}

std::unique_ptr<IProtocolModule> InProcessModuleLoader::Open(const std::string& path, uint32_t& error,
                                                             std::string& errorText) {
    {
        // The lock covers only the lookup and the copy of the table. It is released before the
        // fallback opens a shared object, because that can run the library's own initialisers.
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Modules.find(path);
        if (it != m_Modules.end()) {
            error = 0;
            errorText.clear();
            return std::make_unique<RegisteredModule>(it->second);
        }
    }
    return m_Fallback.Open(path, error, errorText);
}

// ------------------------------------------------------------------ records

void* ProtocolEntryPoints::Get(int slot) const {
    // The slot numbers here, in Set and in ProtocolEntryPointName must agree: LoadProtocolDll
    // looks a symbol up by the name of a slot and stores it by the same number.
    switch (slot) {
    case 0: return reinterpret_cast<void*>(Initialize);
    case 1: return reinterpret_cast<void*>(Open);
    case 2: return reinterpret_cast<void*>(Read);
    case 3: return reinterpret_cast<void*>(Write);
    case 4: return reinterpret_cast<void*>(Ioctl);
    case 5: return reinterpret_cast<void*>(Close);
    case 6: return reinterpret_cast<void*>(Cancel);
    case 7: return reinterpret_cast<void*>(Finalize);
    default: return nullptr;
    }
}

// The casts from void* hide a mismatch from the compiler, so an address stored under the wrong
// slot would only show when it is called. A slot outside 0..7 is ignored.
void ProtocolEntryPoints::Set(int slot, void* address) {
    switch (slot) {
    case 0: Initialize = reinterpret_cast<PFN_ProtocolInitialize>(address); break;
    case 1: Open = reinterpret_cast<PFN_ProtocolOpen>(address); break;
    case 2: Read = reinterpret_cast<PFN_ProtocolRead>(address); break;
    case 3: Write = reinterpret_cast<PFN_ProtocolWrite>(address); break;
    case 4: Ioctl = reinterpret_cast<PFN_ProtocolIOCTL>(address); break;
    case 5: Close = reinterpret_cast<PFN_ProtocolClose>(address); break;
    case 6: Cancel = reinterpret_cast<PFN_ProtocolCancel>(address); break;
    case 7: Finalize = reinterpret_cast<PFN_ProtocolFinalize>(address); break;
    default: break;
    }
}

int ProtocolEntryPoints::FirstMissing() const {
    for (int slot = 0; slot < PROTOCOL_ENTRY_POINT_COUNT; ++slot)
        if (Get(slot) == nullptr)
            return slot;
    return -1;
}

CProtocolFunctionPointers::~CProtocolFunctionPointers() {
    // The pointers lead into the module's code, so they are cleared before the module is released.
    Entries = ProtocolEntryPoints{};
    Module.reset();
}

// ------------------------------------------------------------------ library

CProtocolLibrary::CProtocolLibrary() : m_Loader(std::make_shared<SharedObjectModuleLoader>()) {}

CProtocolLibrary::~CProtocolLibrary() { Clear(); }

// A null loader brings back the default one. Only later loads are affected; records already held
// keep the module they were loaded with.
void CProtocolLibrary::SetModuleLoader(std::shared_ptr<IProtocolModuleLoader> loader) {
    m_Loader = loader ? std::move(loader) : std::make_shared<SharedObjectModuleLoader>();
}

void CProtocolLibrary::Clear() {
    // Load order, as at program exit.
    for (auto& record : m_Records)
        record.reset();
    // The elements are already null here. The loop above releases them one by one because the
    // standard does not fix the order in which clear destroys elements.
    m_Records.clear();
    // With the flag back at 0, the load functions work again instead of returning false at once.
    m_Loaded = 0;
    m_Position = 0;
}

bool CProtocolLibrary::LoadProtocols() {
    // False here means that nothing was loaded by this call, not that loading failed; IsLoaded
    // tells the two apart.
    if (m_Loaded)
        return false;
    std::string folder;
    theGlobal.GetProtocolsFolder(folder);
    std::string appFolder;
    theGlobal.GetAppFolder(appFolder);
    // Finds the folder under the application folder whatever the case of its name on disk. An
    // empty answer keeps the folder that GetProtocolsFolder gave.
    std::string resolved = ResolvePathNoCase(appFolder, "Protocols");
    if (!resolved.empty())
        folder = resolved;
    return LoadProtocolsFrom(folder);
}

bool CProtocolLibrary::LoadProtocolsFrom(const std::string& folderIn) {
    if (m_Loaded)
        return false;
    std::string folder = folderIn;
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder += '/';
    std::vector<std::string> files = ListPluginFiles(folder);
    // m_Loaded stays 0 on this path, so a later call lists the folder again.
    if (files.empty()) {
        std::string text;
        CResourceStringCache::GetInstance().FormatString2(text, kMsgUnableToLocateFiles, kPluginPattern,
                                                          DisplayName(folder));
        theGlobal.MessageBoxByText(text, MB_OK);
        return false;
    }
    bool result = false;
    // One bad plug-in does not stop the others, and a single success is enough for true. If every
    // file is refused, m_Loaded stays 0 and loading may be tried again.
    for (const auto& name : files) {
        if (LoadProtocolDll(folder, name)) {
            m_Loaded = 1;
            result = true;
        }
    }
    return result;
}

// Returns false for a skipped, unloadable, incomplete or duplicate plug-in alike; the trace lines
// tell most of these apart. It does not set m_Loaded, which is left to LoadProtocolsFrom.
bool CProtocolLibrary::LoadProtocolDll(const std::string& folder, const std::string& fileNameIn) {
    std::string path = folder + fileNameIn;
    // Declared before the record, so on an early return the record is destroyed first, while the
    // library is still loaded.
    std::unique_ptr<IProtocolModule> module;
    try {
        std::string fileName = ProtocolFileNameOf(path);
        if (IsSkippedLibrary(fileName))
            return false;
        uint32_t error = 0;
        std::string errorText;
        module = m_Loader->Open(path, error, errorText);
        if (!module) {
            WriteTraceTextInt("Failed to Load Protocol DLL: %s (err %d)", path, static_cast<int>(error));
            if (!errorText.empty())
                WriteTraceText("  %s", errorText);
            return false;
        }
    } catch (...) {
        WriteTraceTextInt("Exception trying to Load Protocol DLL: %s (err %d)", path, static_cast<int>(errno));
        return false;
    }

    auto record = std::make_unique<CProtocolFunctionPointers>();
    try {
        for (int slot = 0; slot < PROTOCOL_ENTRY_POINT_COUNT; ++slot) {
            const char* entryName = ProtocolEntryPointName(slot);
            void* address = module->Symbol(entryName);
            if (!address) {
                WriteTrace(FormatLine("Cannot find entry \"%s\" in protocol %s", entryName, path));
                return false;  // record and module go together
            }
            record->Entries.Set(slot, address);
        }
    } catch (...) {
        WriteTraceText("Exception trying to Load entries in Protocol  %s", path);
        return false;
    }

    // The record takes over the module on the next line, but the optional symbols are looked up
    // later. The plain pointer stays valid because the record keeps the module alive.
    IProtocolModule* raw = module.get();
    record->Module = std::move(module);
    // Has to come before CheckDuplicate, since it fills in the signature that is compared there.
    if (!QueryProtocolIdentity(record.get())) {
        WriteTraceText("Failed to initialize Protocol  %s", path);
        return false;
    }
    // Set before the duplicate check because the message box there names both files.
    record->Info.DllName = path;
    if (CheckDuplicate(record.get())) {
        WriteTraceText("Warning: Protocol %s is duplicated", path);
        return false;
    }

    // These two exports are optional: a plug-in that lacks either is still accepted, and then
    // neither is called. The trace mode passed on is the one in force at load time.
    auto setTraceMode = reinterpret_cast<PFN_VEXA_debug_settracemode>(raw->Symbol(VEXA_DEBUG_SETTRACEMODE_NAME));
    auto disableLogStart =
        reinterpret_cast<PFN_VEXA_debug_disablelogstart>(raw->Symbol(VEXA_DEBUG_DISABLELOGSTART_NAME));
    if (setTraceMode && disableLogStart) {
        try {
            setTraceMode(IsTraceEnabled() ? 1 : 0);
            disableLogStart();
        } catch (...) {
            // The plug-in's own trace switch failing costs nothing but its trace lines.
        }
    }
    // The conversion to shared_ptr also makes shared_from_this usable on the record, which a
    // unique_ptr does not do.
    m_Records.push_back(std::move(record));
    return true;
}

// Both requests go out with a null handle, before any instance exists, so a plug-in must be able
// to answer them without one. On failure Info may be partly filled, and the caller has to drop the
// record.
bool CProtocolLibrary::QueryProtocolIdentity(CProtocolFunctionPointers* record) {
    if (!record || !record->Entries.Ioctl)
        return false;
    try {
        ProtocolMessage msg;
        InitMessage(&msg, PROTMSG_IOCTL_VERSION);
        if (record->Entries.Ioctl(nullptr, &msg) != 0) {
            WriteTrace("Failed to retrieve PROTMSG_IOCTL_VERSION from Protocol");
            return false;
        }
        CProtocolInfo& info = record->Info;
        info.Version = static_cast<uint32_t>(ProtocolMessageGetInt32(&msg, 0));
        info.Build = static_cast<uint32_t>(ProtocolMessageGetInt32(&msg, 4));
        // The four signature words follow version and build, at byte offsets 8, 12, 16 and 20,
        // which puts the layer flags at 24.
        for (int i = 0; i < 4; ++i)
            info.Signature[i] = static_cast<uint32_t>(ProtocolMessageGetInt32(&msg, 8 + 4 * i));
        info.LayerFlags = static_cast<uint32_t>(ProtocolMessageGetInt32(&msg, 24));
        info.FreeSettings();

        // The same message carries the second request, so the version reply has to be copied into
        // info before this point.
        InitMessage(&msg, PROTMSG_IOCTL_IDENTIFIER);
        if (record->Entries.Ioctl(nullptr, &msg) != 0) {
            WriteTrace("Failed to retrieve PROTMSG_IOCTL_IDENTIFIER from Protocol");
            return false;
        }
        // The name ends at the first NUL; a reply without one is cut at the end of the buffer.
        const char* data = reinterpret_cast<const char*>(msg.Data);
        info.Name.assign(data, strnlen(data, PROTOCOL_MESSAGE_DATA_SIZE));
        return true;
    } catch (...) {
        return false;
    }
}

// Only signatures are compared, not versions: if a.so and b.so share one, a.so stays even when
// b.so is newer. The record must not be in m_Records yet, or it would match itself.
bool CProtocolLibrary::CheckDuplicate(CProtocolFunctionPointers* record) {
    for (const auto& loaded : m_Records) {
        if (!loaded->Info.SameSignature(record->Info))
            continue;
        std::string text;
        CResourceStringCache::GetInstance().FormatString2(text, kMsgIdenticalSignatures,
                                                          DisplayName(DuplicateDisplayName(record->Info.DllName)),
                                                          DisplayName(DuplicateDisplayName(loaded->Info.DllName)));
        theGlobal.MessageBoxByText(text, MB_OK);
        return true;
    }
    return false;
}

CProtocolFunctionPointers* CProtocolLibrary::FindProtocol(const CProtocolInfo& wanted) const {
    for (const auto& record : m_Records) {
        const CProtocolInfo& info = record->Info;
        // The layer flags must be equal, not merely overlap, while the version is a minimum: a
        // wanted version 3 is served by 5 but not by 2. The returned pointer is borrowed, so a
        // caller that keeps it past Clear needs its own share.
        if (info.LayerFlags == wanted.LayerFlags && info.SameSignature(wanted) && info.Version >= wanted.Version)
            return record.get();
    }
    return nullptr;
}

// Both kinds move the same m_Position, and records of the other kind are passed over for good.
// With first signature words 100, 250 and 101, two calls for included names return the first and
// third; a call for an optional name then finds nothing until a null restarts the list. When false
// is returned, name is left unchanged.
bool CProtocolLibrary::NextName(std::string* name, bool optional) {
    if (!name) {
        m_Position = 0;
        return !m_Records.empty();
    }
    while (m_Position < m_Records.size()) {
        const CProtocolInfo& info = m_Records[m_Position++]->Info;
        bool isOptional = info.Signature[0] >= 200 && info.Signature[0] <= 299;
        if (isOptional == optional) {
            *name = info.Name;
            return true;
        }
    }
    return false;
}

bool CProtocolLibrary::GetNextIncludedName(std::string* name) { return NextName(name, false); }
bool CProtocolLibrary::GetNextOptionalName(std::string* name) { return NextName(name, true); }
