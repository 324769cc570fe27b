/*
 * Records a variable's old value, changes it, and puts it back when the object ends; the two
 * folder scopes are built from that one piece. Environment variables belong to the whole process,
 * so nested scopes must end in reverse order. The registry scope changes its variable before it
 * resets the default store, on entry and on exit alike.
 */
#include "support/scoped_env.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "platform/registry_store.h"
#include "tools/test_process/test_folders.h"

namespace test_support {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // A variable that was set but empty is still recorded, so it comes back empty rather than
    // unset.
    if (const char* old = getenv(name_.c_str()))
        previous_ = old;
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedRegistryDir::ScopedRegistryDir() : ownFolder_(std::in_place), folder_(ownFolder_->Path()) {
    env_.emplace("ZORVANTA_DNC_REGISTRY", folder_);
    platform::ResetDefaultRegistryStore();
}

ScopedRegistryDir::ScopedRegistryDir(const std::string& folder) : folder_(folder) {
    env_.emplace("ZORVANTA_DNC_REGISTRY", folder_);
    platform::ResetDefaultRegistryStore();
}

ScopedRegistryDir::~ScopedRegistryDir() {
    // Restored by hand, because the member itself would be destroyed only after the store reset
    // below.
    env_.reset();
    platform::ResetDefaultRegistryStore();
}

ScopedXdgFolders::ScopedXdgFolders() : runtimeRoot_(ShortFolderBase()) {
    const struct {
        std::optional<ScopedEnv>* env;
        const char* name;
        const char* folder;
    } folders[] = {{&data_, "XDG_DATA_HOME", "data"},
                   {&config_, "XDG_CONFIG_HOME", "config"},
                   {&state_, "XDG_STATE_HOME", "state"},
                   {&cache_, "XDG_CACHE_HOME", "cache"}};
    for (const auto& folder : folders) {
        const std::string path = root_.Join(folder.folder);
        ::mkdir(path.c_str(), 0700);
        folder.env->emplace(folder.name, path);
    }
    runtime_.emplace("XDG_RUNTIME_DIR", runtimeRoot_.Path());
}

ScopedXdgFolders::~ScopedXdgFolders() = default;

}  // namespace test_support
