#include "support/scoped_env.h"

#include <stdlib.h>

#include "platform/registry_store.h"

namespace test_support {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = getenv(name_.c_str())) previous_ = old;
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
  env_.reset();
  platform::ResetDefaultRegistryStore();
}

}  // namespace test_support
