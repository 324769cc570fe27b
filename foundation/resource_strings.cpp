/*
 * Finds user-facing texts by id and fills their placeholders. A lookup goes through the calling
 * thread's override if one is set, then the process-wide module, and LoadResourceString turns to
 * the compiled-in table when that module lacks the id. The cache skips this choice and stays bound
 * to the module it was built with. The two scope classes change only the thread's override, so
 * they must be destroyed on the thread that made them, in reverse order of creation.
 */
#include "foundation/resource_strings.h"

#include <algorithm>
#include <atomic>

#include "resources/string_table.h"

namespace {

// Overrides the text lookup alone, so menu, dialog and binary requests get the base class's
// "none".
class ProgramStringModule final : public ResourceModule {
public:
    std::optional<std::string> FindString(uint32_t id) const override {
        std::string_view text;
        if (!FindProgramString(id, text))
            return std::nullopt;
        return std::string(text);
    }
};

const ProgramStringModule kProgramModule;

// Null stands for kProgramModule, so lookups work before start-up has set anything.
std::atomic<const ResourceModule*> gProcessModule{nullptr};
thread_local const ResourceModule* tThreadModule = nullptr;

}  // namespace

const ResourceModule& ProgramResourceModule() { return kProgramModule; }

// --- Current resource module ------------------------------------------------------------------

const ResourceModule* GetCurrentResourceModule() {
    if (tThreadModule)
        return tThreadModule;
    const ResourceModule* process = gProcessModule.load();
    return process ? process : &kProgramModule;
}

void SetProcessResourceModule(const ResourceModule* module) { gProcessModule.store(module); }

const ResourceModule* GetThreadResourceModule() { return tThreadModule; }

void SetThreadResourceModule(const ResourceModule* module) { tThreadModule = module; }

std::string LoadResourceString(uint32_t id) {
    const ResourceModule* current = GetCurrentResourceModule();
    if (auto text = current->FindString(id))
        return *text;
    // Without this test a missing id would be looked up twice in the same table.
    if (current != &kProgramModule) {
        if (auto text = kProgramModule.FindString(id))
            return *text;
    }
    return {};
}

// --- Placeholders -----------------------------------------------------------------------------

namespace {

// The text being filled, cut at kMaxFilledTextLength on a character's first byte.
class FilledText {
public:
    // The reserve is capped too, so a huge source text cannot claim more than the result may hold.
    explicit FilledText(size_t expected) { m_Text.reserve(std::min(expected, kMaxFilledTextLength)); }

    // False once the text is full (and ended with "…").
    bool Append(std::string_view part) {
        if (m_Full)
            return false;
        if (m_Text.size() + part.size() <= kMaxFilledTextLength) {
            m_Text.append(part);
            return true;
        }
        // Here part is longer than room, so part[room] exists. If that byte continues a UTF-8
        // character, the cut moves back to its first byte: with room 5 inside a two-byte character
        // at 4 and 5, four bytes are kept. The ellipsis comes on top of the limit.
        size_t room = kMaxFilledTextLength - m_Text.size();
        while (room > 0 && (static_cast<unsigned char>(part[room]) & 0xC0) == 0x80)
            --room;  // never half a character
        m_Text.append(part.substr(0, room));
        m_Text += "\u2026";
        m_Full = true;
        return false;
    }
    std::string Take() { return std::move(m_Text); }

private:
    std::string m_Text;
    bool m_Full = false;
};

}  // namespace

// One pass from left to right: "a%1b%%" with "X" copies "a", "X", "b" and "%", giving "aXb%".
// Inserted arguments are not scanned again, so a "%2" inside one stays as text. A '%' in last
// place has no follower and is copied with the rest.
std::string FillPlaceholders(std::string_view text, const char* const* args, size_t count) {
    FilledText out(text.size());
    size_t literal = 0;  // start of the text not yet copied
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        const char next = text[i + 1];
        const bool placeholder = next >= '1' && next <= '9';
        if (!placeholder && next != '%')
            continue;
        if (!out.Append(text.substr(literal, i - literal)))
            return out.Take();
        if (placeholder) {
            const size_t n = static_cast<size_t>(next - '0');
            if (args && n <= count && args[n - 1] && !out.Append(args[n - 1]))
                return out.Take();
        } else if (!out.Append("%")) {
            return out.Take();
        }
        ++i;
        literal = i + 1;
    }
    if (literal < text.size())
        out.Append(text.substr(literal));
    return out.Take();
}

std::string FillPlaceholders(std::string_view text, std::initializer_list<std::string_view> args) {
    // Arguments as zero-terminated copies (a string_view may not be terminated).
    std::string copies[9];
    // The pointers refer into copies, which must live until the call below returns. Arguments
    // after the ninth are dropped, and one with an embedded zero byte ends there.
    const char* pointers[9] = {};
    size_t count = 0;
    for (std::string_view arg : args) {
        if (count == 9)
            break;
        copies[count] = std::string(arg);
        pointers[count] = copies[count].c_str();
        ++count;
    }
    return FillPlaceholders(text, pointers, count);
}

std::string FormatResourceString(uint32_t id, std::initializer_list<std::string_view> args) {
    return FillPlaceholders(LoadResourceString(id), args);
}

// --- Cache ------------------------------------------------------------------------------------

CResourceStringCache& CResourceStringCache::GetInstance() {
    static CResourceStringCache instance(ProgramResourceModule());
    return instance;
}

// Only a reference is kept, so the module must outlive the cache.
CResourceStringCache::CResourceStringCache(const ResourceModule& module) : m_Module(module) {}

std::string CResourceStringCache::GetString(uint32_t id) {
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        const auto it = m_Texts.find(id);
        if (it != m_Texts.end())
            return it->second;
    }
    // Loaded outside the lock: two threads missing the same id both load it; the later store wins.
    std::string text = m_Module.FindString(id).value_or(std::string());
    if (text.size() > kMaxTextLength)
        text.resize(kMaxTextLength);
    std::lock_guard<std::mutex> hold(m_Lock);
    // A missing id is stored as an empty text, which spares later calls the lookup.
    m_Texts[id] = text;
    return text;
}

void CResourceStringCache::FormatString(std::string& out, uint32_t id, const char* const* args, size_t count) {
    // The arguments must not point into out, because it is emptied before they are read.
    out.clear();
    out = FillPlaceholders(GetString(id), args, count);
}

void CResourceStringCache::FormatString(std::string& out, uint32_t id, std::initializer_list<std::string_view> args) {
    out.clear();
    out = FillPlaceholders(GetString(id), args);
}

void CResourceStringCache::FormatString1(std::string& out, uint32_t id, std::string_view arg1) {
    FormatString(out, id, {arg1});
}

void CResourceStringCache::FormatString2(std::string& out, uint32_t id, std::string_view arg1, std::string_view arg2) {
    FormatString(out, id, {arg1, arg2});
}

// --- Scopes -----------------------------------------------------------------------------------

CLanguageResourceScope::CLanguageResourceScope() : CLanguageResourceScope(&ProgramResourceModule()) {}

CLanguageResourceScope::CLanguageResourceScope(const ResourceModule* programModule) {
    if (programModule && programModule != GetCurrentResourceModule()) {
        // Saves the override, not the current module: a null override has to come back as null, or
        // the thread would stay pinned to one module and miss later changes of the process-wide
        // one.
        m_SavedThreadModule = GetThreadResourceModule();
        SetThreadResourceModule(programModule);
        m_Replaced = true;
    }
}

CLanguageResourceScope::~CLanguageResourceScope() {
    if (m_Replaced)
        SetThreadResourceModule(m_SavedThreadModule);
}

CModuleStateGuard::CModuleStateGuard() : m_SavedThreadModule(GetThreadResourceModule()) {}

CModuleStateGuard::~CModuleStateGuard() {
    if (GetThreadResourceModule() != m_SavedThreadModule)
        SetThreadResourceModule(m_SavedThreadModule);
}
