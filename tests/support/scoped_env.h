// Scoped changes of the environment for tests: each restores what was there before.
#pragma once

#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace test_support {

// Sets (or, with nullopt, removes) one environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Points ZORVANTA_DNC_REGISTRY at a folder (a fresh temporary one by default) and makes the
// process-wide registry store open it; restores both afterwards.
class ScopedRegistryDir {
public:
    ScopedRegistryDir();
    explicit ScopedRegistryDir(const std::string& folder);
    ~ScopedRegistryDir();
    ScopedRegistryDir(const ScopedRegistryDir&) = delete;
    ScopedRegistryDir& operator=(const ScopedRegistryDir&) = delete;

    const std::string& Folder() const { return folder_; }
    std::string CurrentUserFile() const { return folder_ + "/HKCU.reg"; }
    std::string LocalMachineFile() const { return folder_ + "/HKLM.reg"; }

private:
    std::optional<ScopedTempDir> ownFolder_;
    std::string folder_;
    std::optional<ScopedEnv> env_;
};

// Points every XDG_* base folder (data, config, state, cache, runtime) at folders of a fresh
// temporary folder (the runtime folder, which holds sockets, in a short one), so nothing a test
// does reaches the user's own folders; restores them after.
class ScopedXdgFolders {
public:
    ScopedXdgFolders();
    ~ScopedXdgFolders();
    ScopedXdgFolders(const ScopedXdgFolders&) = delete;
    ScopedXdgFolders& operator=(const ScopedXdgFolders&) = delete;

    const std::string& Root() const { return root_.Path(); }
    std::string DataHome() const { return root_.Join("data"); }

private:
    ScopedTempDir root_;
    ScopedTempDir runtimeRoot_;
    std::optional<ScopedEnv> data_, config_, state_, cache_, runtime_;
};

}  // namespace test_support
