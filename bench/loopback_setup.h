#pragma once
// What the run benchmarks share: a private folder for their settings and data with the loopback
// test plug-in installed and loaded, and the loopback protocol node their commands carry.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/command/protocol_node.h"
#include "engine/plugin/protocol_library.h"
#include "foundation/settings.h"

namespace bench_support {

// Makes a fresh folder from `pattern` (a mkdtemp pattern), points the settings and data folders
// into it, installs the loopback plug-in there and loads it. Empty when the plug-in cannot load.
inline std::string MakeLoopbackRoot(std::string pattern) {
    namespace fs = std::filesystem;
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr)
        return {};
    const std::string root = made;
    ::setenv("ZORVANTA_DNC_REGISTRY", (root + "/registry").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    fs::create_directories(root + "/registry");
    fs::create_directories(root + "/Protocols");
    fs::copy_file(std::string(VEXA_TEST_PLUGIN_DIR) + "/test_loop.so", root + "/Protocols/test_loop.so");
    theGlobal.InitPaths(root + "/Vexa");
    if (!theProtocolLibrary.LoadProtocolsFrom(root + "/Protocols")) {
        std::fprintf(stderr, "cannot load the loopback plug-in\n");
        return {};
    }
    return root;
}

// The plug-in journals every call and never trims its journal: a benchmark clears it between rounds
// so that later rounds do not time a growing journal. root: what MakeLoopbackRoot made.
inline void ClearLoopbackJournal(const std::string& root) {
    void* plugin = ::dlopen((root + "/Protocols/test_loop.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (plugin == nullptr)
        return;
    if (auto clear = reinterpret_cast<void (*)()>(::dlsym(plugin, "TestProtocolClearJournal")))
        clear();
    ::dlclose(plugin);
}

// The loopback protocol with these settings lines ("key=value;...").
inline std::unique_ptr<CProtocolNode> LoopbackProtocol(const std::string& settings) {
    auto node = std::make_unique<CProtocolNode>();
    CProtocolInfo& info = node->GetInfo();
    info.Version = 5;
    info.Build = 100;
    info.Signature[0] = 9001;
    info.Signature[1] = 0x7E57;
    info.Signature[2] = 1;
    info.Signature[3] = 0;
    info.LayerFlags = 5;
    info.Name = "Test Loopback";
    info.DllName = "test_loop.so";
    info.SetSettings(settings.data(), static_cast<uint32_t>(settings.size()));
    return node;
}

}  // namespace bench_support
