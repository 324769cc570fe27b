/*
 * Keeps the registered factory in an atomic pointer and calls it on demand.
 */
#include "celltree/folders/dynamic_folder_command.h"

#include <atomic>

namespace {
std::atomic<DynamicFolderCommandFactory> g_Factory{nullptr};
}  // namespace

void SetDynamicFolderCommandFactory(DynamicFolderCommandFactory factory) { g_Factory.store(factory); }

std::unique_ptr<IDynamicFolderCommand> CreateDynamicFolderCommand() {
    // Loaded once, so the pointer tested is the one called.
    const DynamicFolderCommandFactory factory = g_Factory.load();
    return factory != nullptr ? factory() : nullptr;
}
