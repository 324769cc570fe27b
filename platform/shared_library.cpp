#include "platform/shared_library.h"

#include <dlfcn.h>

#include "platform/result_codes.h"

namespace platform {

SharedLibrary::~SharedLibrary() { Close(); }

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), errorText_(std::move(other.errorText_)) {
    other.handle_ = nullptr;
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        errorText_ = std::move(other.errorText_);
        other.handle_ = nullptr;
    }
    return *this;
}

uint32_t SharedLibrary::Open(const std::string& path) {
    Close();
    errorText_.clear();
    if (path.empty()) {
        errorText_ = "no library name given";
        return kErrorModNotFound;
    }
    dlerror();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* text = dlerror();
        errorText_ = text != nullptr ? text : "the library could not be loaded";
        return kErrorModNotFound;
    }
    path_ = path;
    return kErrorSuccess;
}

void SharedLibrary::Close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
    path_.clear();
}

void* SharedLibrary::Symbol(const char* name) {
    if (handle_ == nullptr || name == nullptr) {
        errorText_ = "no library loaded";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr) {
        const char* text = dlerror();
        errorText_ = text != nullptr ? text : std::string("symbol ") + name + " is null";
    }
    return address;
}

}  // namespace platform
