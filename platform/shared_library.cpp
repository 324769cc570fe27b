/*
 * Owns at most one dlopen handle at a time. Open, move assignment and the destructor all go
 * through Close, so a null m_Handle is the one sign that nothing is loaded. Failures of Open and
 * Symbol are kept as text in m_ErrorText, which a later successful Symbol leaves as it was.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include "platform/result_codes.h"

namespace platform {

SharedLibrary::~SharedLibrary() { Close(); }

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : m_Handle(other.m_Handle), m_Path(std::move(other.m_Path)), m_ErrorText(std::move(other.m_ErrorText)) {
    // Without this both destructors would call dlclose on the same handle.
    other.m_Handle = nullptr;
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        m_Handle = other.m_Handle;
        m_Path = std::move(other.m_Path);
        m_ErrorText = std::move(other.m_ErrorText);
        other.m_Handle = nullptr;
    }
    return *this;
}

uint32_t SharedLibrary::Open(const std::string& path) {
    Close();
    m_ErrorText.clear();
    if (path.empty()) {
        m_ErrorText = "no library name given";
        return kErrorModNotFound;
    }
    // Drops any older loader message, so the dlerror below can only speak of this dlopen.
    dlerror();
    m_Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_Handle == nullptr) {
        const char* text = dlerror();
        m_ErrorText = text != nullptr ? text : "the library could not be loaded";
        return kErrorModNotFound;
    }
    m_Path = path;
    return kErrorSuccess;
}

void SharedLibrary::Close() {
    if (m_Handle != nullptr) {
        dlclose(m_Handle);
        m_Handle = nullptr;
    }
    m_Path.clear();
}

void* SharedLibrary::Symbol(const char* name) {
    if (m_Handle == nullptr || name == nullptr) {
        m_ErrorText = "no library loaded";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(m_Handle, name);
    if (address == nullptr) {
        const char* text = dlerror();
        // A symbol may exist with a null address; dlerror then has no text, so one is made up.
        m_ErrorText = text != nullptr ? text : std::string("symbol ") + name + " is null";
    }
    return address;
}

}  // namespace platform
