// A shared library loaded with dlopen(RTLD_NOW | RTLD_LOCAL) and unloaded when the object goes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result_codes.h"

namespace platform {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;

    // Loads `path` (closing any library held before). 0, or kErrorModNotFound (126) with the
    // loader's text in ErrorText(). A path without "/" is searched for by the loader's rules.
    uint32_t Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_Handle != nullptr; }
    const std::string& Path() const { return m_Path; }

    // The address of an exported symbol, or nullptr (ErrorText() then says why).
    void* Symbol(const char* name);
    template <typename Function>
    Function FunctionPointer(const char* name) {
        return reinterpret_cast<Function>(Symbol(name));
    }

    // The text of the last failure of Open or Symbol.
    const std::string& ErrorText() const { return m_ErrorText; }

private:
    void* m_Handle = nullptr;
    std::string m_Path;
    std::string m_ErrorText;
};

}  // namespace platform
