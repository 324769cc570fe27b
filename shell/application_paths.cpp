#include "shell/application_paths.h"

#include "platform/runtime_dir.h"

std::string GetKestrunPath() {
    const std::string folder = platform::ExecutableFolder();
    return folder.empty() ? std::string() : folder + "/Kestrun";
}
