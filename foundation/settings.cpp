/*
 * Holds the program-wide settings object theGlobal: folder and library names, option switches, and
 * the state shared by the security, conversion and zip code. The path getters call InitPaths,
 * which works out the program folder once and keeps it until Reset. Options are single atomic
 * words, while the converted path, the security query and the zip reader each have a lock of their
 * own. Message boxes and the splash screen are passed to whichever user interface is current at
 * the time of the call.
 */
#include "foundation/settings.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "foundation/file_utils.h"
#include "foundation/process_state.h"
#include "foundation/resource_strings.h"
#include "foundation/user_interface.h"
#include "platform/runtime_dir.h"

CDNCGlobal theGlobal;

namespace {
// Must stay below theGlobal: globals in one source file are constructed in order of definition, so
// the object exists before anything can run this callback.
const ProcessStateReset g_ResetSettings("settings object", [] { theGlobal.Reset(); });
}  // namespace

namespace {

constexpr const char kProtocolsFolder[] = "Protocols";
constexpr const char kMenuPermissionFile[] = "Zorvanta.zml";
constexpr const char kLanguageLibrary[] = "ZLangRes.dll";
constexpr const char kMachineLibrary[] = "ZMachine.dll";
// The position is the meaning: node type n is entry n - 1, so type 1 is ZCRoot.dll and type 16 is
// ZCZipFile.dll. Inserting or reordering names changes which library a type gets.
constexpr const char* kNodeLibraries[] = {
    "ZCRoot.dll",    "ZCBuilding.dll",       "ZCCell.dll",       "ZCMachine.dll",  "ZCSchedule.dll",
    "ZCStatus.dll",  "ZCProtocolHeader.dll", "ZCFolder.dll",     "ZCFile.dll",     "ZCProtocol.dll",
    "ZCUrl.dll",     "ZCScheduleFile.dll",   "ZCLiveFolder.dll", "ZCLiveFile.dll", "ZCZipFolder.dll",
    "ZCZipFile.dll",
};

// Stands for the program's own resources once the paths are known.
const char g_programModuleMarker = 0;

// Keeps 1, 2 and 3; 0, 4 or a negative number becomes 1, so a stored layout is always one of the
// three.
int LayoutOrOne(int value) { return value >= 1 && value <= 3 ? value : 1; }

}  // namespace

CDNCGlobal::CDNCGlobal() = default;

CDNCGlobal::~CDNCGlobal() = default;

// Repeats the member initialisers in the header. A default changed in one place must be changed in
// the other, or a reset object will differ from a new one.
void CDNCGlobal::ResetOptions() {
    m_ShowStatusBar = 1;
    m_LargeIcons = 1;
    m_ErrorLog = 0;
    m_VerifyFiles = 1;
    m_SlowStartup = 0;
    m_LargeToolbarIcons = 0;
    m_FullSize = 0;
    m_IgnoreStartup = 0;
    m_IgnoreWorkspace = 0;
    m_RemoveSecurity = 0;
    m_DisableBrowser = 0;
    m_DisableViewer = 0;
    m_FullPath = 1;
    m_RightMouseOpen = 1;
    m_AllowExplorerDrag = 1;
    m_ValidateUser = 0;
    m_Splitter = 1;
    m_ProtocolList = 1;
}

// Takes the locks one after another and never holds two, so it sets no lock order for other code
// to follow. The two setters called here take their own non-recursive locks and must stay outside
// the guarded blocks.
void CDNCGlobal::Reset() {
    ResetOptions();
    SetConvertedFilePath(std::string());
    {
        std::lock_guard<std::mutex> guard(m_PathsLock);
        m_AppFolder.clear();
        m_PathsInitialised = 0;
        m_InstanceHandle = nullptr;
    }
    m_FileConverted = 0;
    m_SecurityFlags = 0;
    SetSecurityQuery(nullptr);
    m_MenuItemCount = 0;
    {
        // Waits for a thread that is still using the zip reader. Reader pointers obtained earlier
        // are dangling after this block.
        std::lock_guard<std::recursive_mutex> guard(m_UnzipLock);
        m_UnzipControl.reset();
        m_UnzipFactory = nullptr;
    }
    std::lock_guard<std::mutex> folders(m_UnzipFoldersLock);
    m_UnzipFolder.clear();
    m_CopyFolder.clear();
}

// --- Paths and file names ---------------------------------------------------------------------

void CDNCGlobal::InitPaths() {
    // A quick check without the lock, which also avoids looking up the executable path on every
    // getter call.
    if (m_PathsInitialised.load() != 0)
        return;
    InitPaths(platform::ExecutablePath());
}

void CDNCGlobal::InitPaths(const std::string& modulePath) {
    std::lock_guard<std::mutex> guard(m_PathsLock);
    // Checked again because two threads can both pass the unlocked test. The first path wins; a
    // later call with another path changes nothing until Reset.
    if (m_PathsInitialised.load() != 0)
        return;
    std::string folder;
    folder.reserve(modulePath.size());
    for (char c : modulePath) {
        if (c != '"')
            folder += c;
    }
    // The program file's folder, without a trailing separator.
    const size_t separator = folder.find_last_of("/\\");
    // "/opt/app/prog" gives "/opt/app". A bare "prog" and "/prog" both give an empty folder.
    folder.resize(separator == std::string::npos ? 0 : separator);
    m_AppFolder = folder;
    // Only the address of the marker matters, as a non-null handle; its value is not read.
    m_InstanceHandle = &g_programModuleMarker;
    // Set last, because the unlocked check relies on it: a thread that sees 1 also sees the
    // finished folder and handle.
    m_PathsInitialised = 1;
}

bool CDNCGlobal::GetAppFolder(std::string& out) {
    InitPaths();
    // False when the executable path had no folder part; the other two path getters return true
    // even then.
    return CopyNonEmpty(m_AppFolder, out);
}

bool CDNCGlobal::GetProtocolsFolder(std::string& out) {
    InitPaths();
    out = m_AppFolder + "/" + kProtocolsFolder;
    return true;
}

bool CDNCGlobal::GetMenuPermissionFile(std::string& out) {
    InitPaths();
    // One file whatever the case of its name: read, written and deleted as found.
    out = FileInFolderNoCase(m_AppFolder, kMenuPermissionFile);
    return true;
}

bool CDNCGlobal::GetLanguageLibraryName(std::string& out) const { return CopyNonEmpty(kLanguageLibrary, out); }

bool CDNCGlobal::GetMachineLibraryName(std::string& out) const { return CopyNonEmpty(kMachineLibrary, out); }

// An unknown type returns false and leaves the output empty, so no name from an earlier call
// survives.
bool CDNCGlobal::GetNodeLibraryName(std::string& out, int nodeType) const {
    out.clear();
    if (nodeType < 1 || nodeType > static_cast<int>(std::size(kNodeLibraries)))
        return false;
    out = kNodeLibraries[nodeType - 1];
    return true;
}

ModuleHandle CDNCGlobal::GetInstanceHandle() const { return m_InstanceHandle.load(); }

bool CDNCGlobal::CopyNonEmpty(const std::string& source, std::string& out) {
    out = source;
    return !out.empty();
}

// --- Options ----------------------------------------------------------------------------------

void CDNCGlobal::SetSplitterLayout(int value) { m_Splitter = LayoutOrOne(value); }

void CDNCGlobal::SetProtocolList(int value) { m_ProtocolList = LayoutOrOne(value); }

void CDNCGlobal::DetectBrowser() {
    if (m_DisableBrowser != 0)
        return;
    // Marked disabled before the question is put, so other threads see no browser until the answer
    // is yes. After a no, further calls return early and do not ask again unless the option is
    // cleared.
    m_DisableBrowser = 1;
    if (CurrentUserInterface().IsWebBrowserAvailable())
        m_DisableBrowser = 0;
}

// Leaves an existing non-zero value as it is instead of overwriting it with 1.
void CDNCGlobal::ForceViewerDisabled() {
    if (m_DisableViewer == 0)
        m_DisableViewer = 1;
}

// --- Document conversion ----------------------------------------------------------------------

std::string CDNCGlobal::GetConvertedFilePath() const {
    std::lock_guard<std::mutex> guard(m_ConvertedPathLock);
    // The copy is made while the lock is held, so a caller's text cannot change under it.
    return m_ConvertedFilePath;
}

void CDNCGlobal::SetConvertedFilePath(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_ConvertedPathLock);
    m_ConvertedFilePath = path;
}

// --- Message boxes and splash -----------------------------------------------------------------

int CDNCGlobal::MessageBoxById(uint32_t stringId, uint32_t type, uint32_t helpId) {
    MessageBoxRequest request;
    request.stringId = stringId;
    request.text = LoadResourceString(stringId);
    request.type = type;
    request.helpId = helpId;
    // The splash is closed before the box opens, so it is not left up while the user is being
    // asked.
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
    std::lock_guard<std::mutex> guard(m_SecurityQueryLock);
    return m_SecurityQuery;
}

void CDNCGlobal::SetSecurityQuery(std::shared_ptr<CSecurityQuery> query) {
    std::shared_ptr<CSecurityQuery> previous;
    {
        std::lock_guard<std::mutex> guard(m_SecurityQueryLock);
        // Only the pointers are swapped under the lock. If the last reference died here, a
        // destructor that called GetSecurityQuery would deadlock on this non-recursive mutex.
        previous = std::exchange(m_SecurityQuery, std::move(query));
    }
    // previous is released here, outside the lock.
}

// The output is written only on a match, so callers must not read it after false.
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
    // Mask 8 with flags 0 gives false, and with flags 1 gives true. A mask without that bit, such
    // as 3, is true whatever the flags; kSecurityAllowAll alone does not count as active.
    return !((mask & kFeatureNeedsSecurity) != 0 && (m_SecurityFlags.load() & kSecurityActive) == 0);
}
