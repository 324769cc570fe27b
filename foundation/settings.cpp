#include "foundation/settings.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "foundation/process_state.h"
#include "foundation/resource_strings.h"
#include "foundation/user_interface.h"
#include "platform/runtime_dir.h"

CDNCGlobal theGlobal;

namespace {
const ProcessStateReset g_ResetSettings("settings object", [] { theGlobal.Reset(); });
}  // namespace

namespace {

constexpr const char kProtocolsFolder[] = "Protocols";
constexpr const char kMenuPermissionFile[] = "Zorvanta.zml";
constexpr const char kLanguageLibrary[] = "ZLangRes.dll";
constexpr const char kMachineLibrary[] = "ZMachine.dll";
constexpr const char* kNodeLibraries[] = {
    "ZCRoot.dll",    "ZCBuilding.dll",       "ZCCell.dll",       "ZCMachine.dll",  "ZCSchedule.dll",
    "ZCStatus.dll",  "ZCProtocolHeader.dll", "ZCFolder.dll",     "ZCFile.dll",     "ZCProtocol.dll",
    "ZCUrl.dll",     "ZCScheduleFile.dll",   "ZCLiveFolder.dll", "ZCLiveFile.dll", "ZCZipFolder.dll",
    "ZCZipFile.dll",
};

// Stands for the program's own resources once the paths are known.
const char g_programModuleMarker = 0;

int LayoutOrOne(int value) { return value >= 1 && value <= 3 ? value : 1; }

}  // namespace

CDNCGlobal::CDNCGlobal() = default;

CDNCGlobal::~CDNCGlobal() = default;

void CDNCGlobal::ResetOptions() {
    showStatusBar_ = 1;
    largeIcons_ = 1;
    errorLog_ = 0;
    verifyFiles_ = 1;
    slowStartup_ = 0;
    largeToolbarIcons_ = 0;
    fullSize_ = 0;
    ignoreStartup_ = 0;
    ignoreWorkspace_ = 0;
    removeSecurity_ = 0;
    disableBrowser_ = 0;
    disableViewer_ = 0;
    fullPath_ = 1;
    rightMouseOpen_ = 1;
    allowExplorerDrag_ = 1;
    validateUser_ = 0;
    splitter_ = 1;
    protocolList_ = 1;
}

void CDNCGlobal::Reset() {
    ResetOptions();
    SetConvertedFilePath(std::string());
    {
        std::lock_guard<std::mutex> guard(pathsLock_);
        appFolder_.clear();
        pathsInitialised_ = 0;
        instanceHandle_ = nullptr;
    }
    fileConverted_ = 0;
    securityFlags_ = 0;
    SetSecurityQuery(nullptr);
    menuItemCount_ = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(unzipLock_);
        unzipControl_.reset();
        unzipFactory_ = nullptr;
    }
    std::lock_guard<std::mutex> folders(unzipFoldersLock_);
    unzipFolder_.clear();
    copyFolder_.clear();
}

// --- Paths and file names ---------------------------------------------------------------------

void CDNCGlobal::InitPaths() {
    if (pathsInitialised_.load() != 0)
        return;
    InitPaths(platform::ExecutablePath());
}

void CDNCGlobal::InitPaths(const std::string& modulePath) {
    std::lock_guard<std::mutex> guard(pathsLock_);
    if (pathsInitialised_.load() != 0)
        return;
    std::string folder;
    folder.reserve(modulePath.size());
    for (char c : modulePath) {
        if (c != '"')
            folder += c;
    }
    // The program file's folder, without a trailing separator.
    const size_t separator = folder.find_last_of("/\\");
    folder.resize(separator == std::string::npos ? 0 : separator);
    appFolder_ = folder;
    instanceHandle_ = &g_programModuleMarker;
    pathsInitialised_ = 1;
}

bool CDNCGlobal::GetAppFolder(std::string& out) {
    InitPaths();
    return CopyNonEmpty(appFolder_, out);
}

bool CDNCGlobal::GetProtocolsFolder(std::string& out) {
    InitPaths();
    out = appFolder_ + "/" + kProtocolsFolder;
    return true;
}

bool CDNCGlobal::GetMenuPermissionFile(std::string& out) {
    InitPaths();
    out = appFolder_ + "/" + kMenuPermissionFile;
    return true;
}

bool CDNCGlobal::GetLanguageLibraryName(std::string& out) const { return CopyNonEmpty(kLanguageLibrary, out); }

bool CDNCGlobal::GetMachineLibraryName(std::string& out) const { return CopyNonEmpty(kMachineLibrary, out); }

bool CDNCGlobal::GetNodeLibraryName(std::string& out, int nodeType) const {
    out.clear();
    if (nodeType < 1 || nodeType > static_cast<int>(std::size(kNodeLibraries)))
        return false;
    out = kNodeLibraries[nodeType - 1];
    return true;
}

ModuleHandle CDNCGlobal::GetInstanceHandle() const { return instanceHandle_.load(); }

bool CDNCGlobal::CopyNonEmpty(const std::string& source, std::string& out) {
    out = source;
    return !out.empty();
}

// --- Options ----------------------------------------------------------------------------------

void CDNCGlobal::SetSplitterLayout(int value) { splitter_ = LayoutOrOne(value); }

void CDNCGlobal::SetProtocolList(int value) { protocolList_ = LayoutOrOne(value); }

void CDNCGlobal::DetectBrowser() {
    if (disableBrowser_ != 0)
        return;
    disableBrowser_ = 1;
    if (CurrentUserInterface().IsWebBrowserAvailable())
        disableBrowser_ = 0;
}

void CDNCGlobal::ForceViewerDisabled() {
    if (disableViewer_ == 0)
        disableViewer_ = 1;
}

// --- Document conversion ----------------------------------------------------------------------

std::string CDNCGlobal::GetConvertedFilePath() const {
    std::lock_guard<std::mutex> guard(convertedPathLock_);
    return convertedFilePath_;
}

void CDNCGlobal::SetConvertedFilePath(const std::string& path) {
    std::lock_guard<std::mutex> guard(convertedPathLock_);
    convertedFilePath_ = path;
}

// --- Message boxes and splash -----------------------------------------------------------------

int CDNCGlobal::MessageBoxById(uint32_t stringId, uint32_t type, uint32_t helpId) {
    MessageBoxRequest request;
    request.stringId = stringId;
    request.text = LoadResourceString(stringId);
    request.type = type;
    request.helpId = helpId;
    CloseSplash();
    return CurrentUserInterface().ShowMessageBox(request);
}

int CDNCGlobal::MessageBoxByText(const std::string& text, uint32_t type, uint32_t helpId) {
    MessageBoxRequest request;
    request.text = text;
    request.type = type;
    request.helpId = helpId;
    CloseSplash();
    return CurrentUserInterface().ShowMessageBox(request);
}

bool CDNCGlobal::ShowSplash(uint32_t milliseconds) { return CurrentUserInterface().ShowSplash(milliseconds); }

void CDNCGlobal::CloseSplash() { CurrentUserInterface().CloseSplash(); }

// --- Security state ---------------------------------------------------------------------------

std::shared_ptr<CSecurityQuery> CDNCGlobal::GetSecurityQuery() const {
    std::lock_guard<std::mutex> guard(securityQueryLock_);
    return securityQuery_;
}

void CDNCGlobal::SetSecurityQuery(std::shared_ptr<CSecurityQuery> query) {
    std::shared_ptr<CSecurityQuery> previous;
    {
        std::lock_guard<std::mutex> guard(securityQueryLock_);
        previous = std::exchange(securityQuery_, std::move(query));
    }
    // previous is released here, outside the lock.
}

bool CDNCGlobal::IsPermissionMenu(uint32_t menuId, uint32_t& outId) {
    switch (menuId) {
    case 125:
    case 126:
    case 128:
    case 158:
    case 175: outId = menuId; return true;
    default: return false;
    }
}

bool CDNCGlobal::IsFeatureAvailable(int mask) const {
    return !((mask & kFeatureNeedsSecurity) != 0 && (securityFlags_.load() & kSecurityActive) == 0);
}
