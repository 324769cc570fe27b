#pragma once
// Helpers for engine tests that load the test protocol plug-ins (tests/fixtures/test_protocol):
// a Protocols folder of copies, and a reader of each module's call journal.
#include <dlfcn.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace engine_test {

inline std::string PluginPath(const std::string& file) { return std::string(VEXA_TEST_PLUGIN_DIR) + "/" + file; }

// A temporary Protocols folder holding copies of plug-in files under the names given.
class ProtocolsFolder {
public:
    ProtocolsFolder() : folder_(temp_.Join("Protocols")) { std::filesystem::create_directories(folder_); }
    void Add(const std::string& builtFile, const std::string& asName) {
        std::filesystem::copy_file(PluginPath(builtFile), folder_ + "/" + asName,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void Add(const std::string& builtFile) { Add(builtFile, builtFile); }
    const std::string& Path() const { return folder_; }
    std::string Slash() const { return folder_ + "/"; }
    const std::string& Root() const { return temp_.Path(); }

private:
    test_support::ScopedTempDir temp_;
    std::string folder_;
};

// The test-only exports of one loaded plug-in module, looked up by the module's path.
class PluginModule {
public:
    explicit PluginModule(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~PluginModule() {
        if (handle_)
            dlclose(handle_);
    }
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;
    bool IsOpen() const { return handle_ != nullptr; }

    std::vector<std::string> Journal() const {
        using Fn = size_t (*)(char*, size_t);
        auto fn = reinterpret_cast<Fn>(dlsym(handle_, "TestProtocolJournal"));
        std::vector<std::string> lines;
        if (!fn)
            return lines;
        std::string text(fn(nullptr, 0) + 1, '\0');
        fn(text.data(), text.size());
        size_t start = 0;
        for (size_t i = 0; i < text.size() && text[i]; ++i) {
            if (text[i] == '\n') {
                lines.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        return lines;
    }
    void ClearJournal() const { Call<void (*)()>("TestProtocolClearJournal"); }
    void Control(const char* text) const {
        if (auto fn = reinterpret_cast<void (*)(const char*)>(dlsym(handle_, "TestProtocolControl")))
            fn(text);
    }
    int TraceEnabled() const {
        auto fn = reinterpret_cast<int (*)()>(dlsym(handle_, "TestProtocolTraceEnabled"));
        return fn ? fn() : -2;
    }
    // Lets every call blocked by hang=<step> go on; the number of calls blocked right now.
    void ReleaseHung() const { Call<void (*)()>("TestProtocolReleaseHung"); }
    int HungCalls() const {
        auto fn = reinterpret_cast<int (*)()>(dlsym(handle_, "TestProtocolHungCalls"));
        return fn ? fn() : 0;
    }
    void SetSink(void (*sink)(void*, const char*), void* context) const {
        if (auto fn = reinterpret_cast<void (*)(void (*)(void*, const char*), void*)>(
                dlsym(handle_, "TestProtocolSetJournalSink")))
            fn(sink, context);
    }

private:
    template <typename Fn>
    void Call(const char* name) const {
        if (auto fn = reinterpret_cast<Fn>(dlsym(handle_, name)))
            fn();
    }
    void* handle_;
};

// Lines of a journal that contain the text.
inline std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& text) {
    std::vector<std::string> found;
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

}  // namespace engine_test
