#pragma once
// User-facing texts addressed by numeric id, with "%1".."%9" placeholders.
//
// Texts come from a resource module: the program's own string table (compiled in) or the
// optional language catalogue (foundation/language_catalogue.h), a text file beside the program.
// The current resource module is process-wide (set once at start-up) with a per-thread override
// that the two scope classes below change for the calling thread only.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Kinds of binary resources a module may hold (bitmaps as packed DIBs, PNG pictures, raw data).
enum class ResourceType { Bitmap, Png, RcData };

// A source of texts by id.
class ResourceModule {
public:
    virtual ~ResourceModule() = default;
    virtual std::optional<std::string> FindString(uint32_t id) const = 0;
    // The text of an item of a menu resource: a command by its id ("57600"), a pop-up by its
    // position path ("#0", "#1.2"); none keeps the menu's own text.
    virtual std::optional<std::string> FindMenuText(uint32_t /*menuId*/, const std::string& /*itemKey*/) const {
        return std::nullopt;
    }
    // The title (controlId 0) or a control's label of a dialog; none keeps the dialog's own.
    virtual std::optional<std::string> FindDialogText(uint32_t /*dialogId*/, uint32_t /*controlId*/) const {
        return std::nullopt;
    }
    // The bytes of a binary resource; empty when the module has none of that type and id.
    virtual std::span<const uint8_t> FindBinaryResource(ResourceType, uint32_t) const { return {}; }
};

// The compiled-in string table.
const ResourceModule& ProgramResourceModule();

// The current resource module of the calling thread: its override when one is set, else the
// process-wide one (the program module until SetProcessResourceModule names another).
const ResourceModule* GetCurrentResourceModule();
// Process-wide current module (start-up: the language catalogue when it loads). Null puts the
// program module back. The module must outlive every thread that may still read it.
void SetProcessResourceModule(const ResourceModule* module);
// The calling thread's override (null: none), as the scope classes see it.
const ResourceModule* GetThreadResourceModule();
void SetThreadResourceModule(const ResourceModule* module);

// The text of id from the current resource module; a language catalogue without the id falls
// back to the program's table. Empty when neither has it.
std::string LoadResourceString(uint32_t id);

// Fills "%1".."%9" from args (a missing or null argument gives nothing), "%%" gives "%", any
// other '%' stays as it is. The result stops growing at kMaxFilledTextLength bytes, where "…"
// ends it: a text of many placeholders filled with long arguments would otherwise grow to the
// product of both (a catalogue's text of a million "%1").
inline constexpr size_t kMaxFilledTextLength = 64 * 1024;
std::string FillPlaceholders(std::string_view text, const char* const* args, size_t count);
std::string FillPlaceholders(std::string_view text, std::initializer_list<std::string_view> args);
// The text of id (LoadResourceString) with its placeholders filled from args.
std::string FormatResourceString(uint32_t id, std::initializer_list<std::string_view> args);

// Loads texts of the program's own table once and keeps them (missing ids as empty texts).
// Never reads the language catalogue.
class CResourceStringCache {
public:
    static CResourceStringCache& GetInstance();

    // A cache over another module (tests).
    explicit CResourceStringCache(const ResourceModule& module);
    CResourceStringCache(const CResourceStringCache&) = delete;
    CResourceStringCache& operator=(const CResourceStringCache&) = delete;

    std::string GetString(uint32_t id);
    void FormatString(std::string& out, uint32_t id, const char* const* args, size_t count);
    void FormatString(std::string& out, uint32_t id, std::initializer_list<std::string_view> args);
    void FormatString1(std::string& out, uint32_t id, std::string_view arg1);
    void FormatString2(std::string& out, uint32_t id, std::string_view arg1, std::string_view arg2);

    // Longest text kept per id, as the string loader's 2048-byte buffer allows.
    static constexpr size_t kMaxTextLength = 2047;

private:
    const ResourceModule& m_Module;
    std::mutex m_Lock;
    std::map<uint32_t, std::string> m_Texts;
};

// Makes the program module current for the calling thread while it lives.
class CLanguageResourceScope {
public:
    CLanguageResourceScope();
    explicit CLanguageResourceScope(const ResourceModule* programModule);
    ~CLanguageResourceScope();
    CLanguageResourceScope(const CLanguageResourceScope&) = delete;
    CLanguageResourceScope& operator=(const CLanguageResourceScope&) = delete;

private:
    bool m_Replaced = false;
    const ResourceModule* m_SavedThreadModule = nullptr;
};

// Puts the calling thread's resource module back after a call into a protocol plug-in.
class CModuleStateGuard {
public:
    CModuleStateGuard();
    ~CModuleStateGuard();
    CModuleStateGuard(const CModuleStateGuard&) = delete;
    CModuleStateGuard& operator=(const CModuleStateGuard&) = delete;

private:
    const ResourceModule* m_SavedThreadModule;
};
