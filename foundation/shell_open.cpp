// Opening a file with the desktop's associated program: "xdg-open <path>" started with an
// argument list (never a shell), so a crafted file name cannot run commands.
#include <cstdlib>
#include <mutex>
#include <thread>

#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "platform/process_spawn.h"
#include "platform/result_codes.h"

namespace {

// Shell-style results (above 32 is success).
constexpr uint32_t kShellOpenSucceeded = 42;
constexpr uint32_t kShellOutOfMemory = 8;
constexpr uint32_t kShellFileNotFound = 2;
constexpr uint32_t kShellAccessDenied = 5;
constexpr uint32_t kShellNoAssociation = 31;
constexpr uint32_t kShellUnknownFailure = 1;

// xdg-open normally hands the file over and ends at once; one still running after this long has
// started the program itself and is left to finish on its own.
constexpr uint32_t kLauncherWaitMs = 5000;

std::mutex gLauncherLock;
ShellOpenLauncher gLauncher;

ShellOpenLauncher CurrentLauncher() {
    std::lock_guard<std::mutex> hold(gLauncherLock);
    return gLauncher ? gLauncher : ShellOpenLauncher(&LaunchWithXdgOpen);
}

}  // namespace

uint32_t LaunchWithXdgOpen(const std::string& absolutePath) {
    platform::SpawnRequest request;
    request.program = "xdg-open";
    request.arguments = {absolutePath};
    request.searchPath = true;
    auto child = std::make_unique<platform::ChildProcess>();
    const uint32_t spawned = child->Spawn(request);
    if (spawned == platform::kErrorFileNotFound)
        return kShellNoAssociation;  // no opener installed
    if (spawned == platform::kErrorAccessDenied)
        return kShellAccessDenied;
    if (spawned == platform::kErrorNotEnoughMemory)
        return kShellOutOfMemory;
    if (spawned != 0)
        return kShellUnknownFailure;
    platform::ProcessExit exit;
    if (child->Wait(kLauncherWaitMs, &exit) != 0) {
        // Still running: reap it in the background when it ends.
        std::thread([process = std::move(child)]() mutable { process->Wait(platform::Deadline::Never()); }).detach();
        return kShellOpenSucceeded;
    }
    if (!exit.exited)
        return kShellUnknownFailure;
    switch (exit.code) {
    case 0: return kShellOpenSucceeded;
    case 2: return kShellFileNotFound;   // the file does not exist
    case 3:                              // no tool to open it with
    case 4: return kShellNoAssociation;  // the desktop found no program for the type
    default: return kShellUnknownFailure;
    }
}

ScopedShellOpenLauncher::ScopedShellOpenLauncher(ShellOpenLauncher launcher) {
    std::lock_guard<std::mutex> hold(gLauncherLock);
    m_Previous = std::move(gLauncher);
    gLauncher = std::move(launcher);
}

ScopedShellOpenLauncher::~ScopedShellOpenLauncher() {
    std::lock_guard<std::mutex> hold(gLauncherLock);
    gLauncher = std::move(m_Previous);
}

uint32_t ShellOpenErrorStringId(uint32_t result) {
    switch (result) {
    case 0:
    case 8: return 20075;   // "No memory"
    case 2: return 20076;   // "File not found"
    case 3: return 20077;   // "Path not found"
    case 5: return 20078;   // "Sharing error"
    case 6: return 20079;   // "Bad library"
    case 10: return 20080;  // "Bad windows version"
    case 11: return 0;      // the fixed text "Invalid EXE file"
    case 12: return 20082;
    case 13: return 20083;
    case 14: return 20084;
    case 15: return 20085;
    case 16: return 20086;
    case 19: return 20087;
    case 20: return 20088;
    case 21: return 20089;
    case 31: return 20090;  // "There is no application associated with this file type"
    default: return 20091;  // "An unknown windows error occurred"
    }
}

bool ShellOpenFile(const std::string& path) {
    if (!FileExists(path)) {
        std::string text;
        CResourceStringCache::GetInstance().FormatString1(text, 20074, DisplayName(path));
        theGlobal.MessageBoxByText(text, MB_OK);
        return false;
    }
    const uint32_t result = CurrentLauncher()(MakeFullPath(path));
    if (result <= 32) {
        const uint32_t id = ShellOpenErrorStringId(result);
        theGlobal.MessageBoxByText(id == 0 ? std::string("Invalid EXE file") : LoadResourceString(id), MB_OK);
    }
    return true;
}
