#pragma once
// CDNCGlobal: the application-wide settings and services object, one static instance theGlobal.
//
// It holds the program folder and the fixed file names resolved against it, the options set by
// command-line switches, menus and the workspace, the document-converted state, the start-up
// security state (filled by the security code), the zip reader with its two temporary folders,
// and offers the message boxes every subsystem uses.
//
// Options, file names and the security flags are written on the GUI thread before workers start
// and read from any thread; each is one atomic word or a text set before the workers run.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/unzip_control.h"

class CSecurityQuery;  // the login state (security library)

// Security flag bits.
inline constexpr int kSecurityActive = 0x1;    // a user has logged in
inline constexpr int kSecurityAllowAll = 0x4;  // everything is allowed

// Feature-gate bit that requires security to be active.
inline constexpr int kFeatureNeedsSecurity = 0x8;

// Names of the two temporary folders under the per-user temporary folder.
inline constexpr const char* kUnzipFolderName = "Temporary Directory for Zorvanta UnZip Files";
inline constexpr const char* kUnzipCopyFolderName = "Copy";

// Opaque handle for the program's own resources (non-null once the paths are initialised).
using ModuleHandle = const void*;

class CDNCGlobal {
public:
    CDNCGlobal();
    ~CDNCGlobal();
    CDNCGlobal(const CDNCGlobal&) = delete;
    CDNCGlobal& operator=(const CDNCGlobal&) = delete;

    // Puts every member back to its constructed state (tests start from a clean object): the zip
    // reader and its factory are dropped; nothing on disk is touched.
    void Reset();

    // --- Paths and file names ---------------------------------------------------------------
    // Program folder = the folder of the running executable. Safe to call again: does nothing
    // once done.
    void InitPaths();
    // The same from a given executable path (double quotes removed, cut at the last separator).
    void InitPaths(const std::string& modulePath);
    bool GetAppFolder(std::string& out);
    bool GetProtocolsFolder(std::string& out);     // program folder + "/Protocols"
    bool GetMenuPermissionFile(std::string& out);  // program folder + "/Zorvanta.zml"
    bool GetLanguageLibraryName(std::string& out) const;
    bool GetMachineLibraryName(std::string& out) const;
    bool GetNodeLibraryName(std::string& out, int nodeType) const;  // types 1..16
    ModuleHandle GetInstanceHandle() const;
    static bool CopyNonEmpty(const std::string& source, std::string& out);

    // --- Options ------------------------------------------------------------------------------
    int GetShowStatusBar() const { return showStatusBar_; }
    void SetShowStatusBar(int value) { showStatusBar_ = value; }
    int GetLargeIcons() const { return largeIcons_; }
    void SetLargeIcons(int value) { largeIcons_ = value; }
    int GetErrorLog() const { return errorLog_; }
    void SetErrorLog(int value) { errorLog_ = value; }
    int GetVerifyFiles() const { return verifyFiles_; }
    void SetVerifyFiles(int value) { verifyFiles_ = value; }
    int GetSlowStartup() const { return slowStartup_; }
    void SetSlowStartup(int value) { slowStartup_ = value; }
    int GetLargeToolbarIcons() const { return largeToolbarIcons_; }
    void SetLargeToolbarIcons(int value) { largeToolbarIcons_ = value; }
    int GetFullSize() const { return fullSize_; }
    void SetFullSize(int value) { fullSize_ = value; }
    int GetIgnoreStartup() const { return ignoreStartup_; }
    void SetIgnoreStartup(int value) { ignoreStartup_ = value; }
    void SetIgnoreWorkspace(int value) { ignoreWorkspace_ = value; }
    int GetRemoveSecurity() const { return removeSecurity_; }
    void SetRemoveSecurity(int value) { removeSecurity_ = value; }
    int IsBrowserDisabled() const { return disableBrowser_; }
    void SetBrowserDisabled(int value) { disableBrowser_ = value; }
    void SetViewerDisabled(int value) { disableViewer_ = value; }
    int GetFullPath() const { return fullPath_; }
    void SetFullPath(int value) { fullPath_ = value; }
    int GetRightMouseOpen() const { return rightMouseOpen_; }
    void SetRightMouseOpen(int value) { rightMouseOpen_ = value; }
    int GetAllowExplorerDrag() const { return allowExplorerDrag_; }
    void SetAllowExplorerDrag(int value) { allowExplorerDrag_ = value; }
    int GetValidateUser() const { return validateUser_; }
    void SetValidateUser(int value) { validateUser_ = value; }
    int GetSplitterLayout() const { return splitter_; }
    void SetSplitterLayout(int value);  // 1, 2 or 3; anything else stores 1
    int GetProtocolList() const { return protocolList_; }
    void SetProtocolList(int value);  // 1, 2 or 3; anything else stores 1
    uint32_t GetSlowStartupDelay() const { return 5000; }

    // Held only (nothing reads them); exposed for the workspace and tests.
    int GetIgnoreWorkspace() const { return ignoreWorkspace_; }
    int IsViewerDisabled() const { return disableViewer_; }

    // Start-up browser detection: unless disabled by the switch, the browser is enabled only when
    // the user interface has a web view.
    void DetectBrowser();
    void ForceViewerDisabled();

    // --- Document conversion ----------------------------------------------------------------
    int IsFileConverted() const { return fileConverted_; }
    void SetFileConverted(int value) { fileConverted_ = value; }
    std::string GetConvertedFilePath() const;
    void SetConvertedFilePath(const std::string& path);

    // --- Message boxes (through the installed IUserInterface) -------------------------------
    // Text of the string id from the program's string table.
    int MessageBoxById(uint32_t stringId, uint32_t type = 0, uint32_t helpId = 0);
    int MessageBoxByText(const std::string& text, uint32_t type = 0, uint32_t helpId = 0);

    // --- Splash ---------------------------------------------------------------------------------
    bool ShowSplash(uint32_t milliseconds);
    void CloseSplash();

    // --- Security state (filled by the security code) ---------------------------------------
    int GetSecurityFlags() const { return securityFlags_; }
    void SetSecurityFlags(int flags) { securityFlags_ = flags; }
    std::shared_ptr<CSecurityQuery> GetSecurityQuery() const;
    void SetSecurityQuery(std::shared_ptr<CSecurityQuery> query);
    int GetMenuItemCount() const { return menuItemCount_; }
    void SetMenuItemCount(int count) { menuItemCount_ = count; }

    // The menus whose commands carry permissions: 125, 126, 128, 158 and 175.
    static bool IsPermissionMenu(uint32_t menuId, uint32_t& outId);
    // False only when the mask has the bit of value 8 and security is not active.
    bool IsFeatureAvailable(int mask) const;

    // --- Zip reader and temporary folders ----------------------------------------------------
    // The factory that creates the zip reader (registered by the zip folder code).
    void SetUnzipControlFactory(UnzipControlFactory factory);
    // Creates the reader and the two temporary folders, proving each writable; shows a message
    // and returns false when a folder cannot be used.
    bool InitializeUnzip();
    void SetUnzipDefaults();
    // Enters the lock and returns the reader (null when none was created); leave with
    // UnlockUnzipControl.
    IUnzipControl* LockUnzipControl();
    void UnlockUnzipControl();
    // Deletes every file below the copy folder (true) or the unzip folder (false); dot names and
    // folders stay, links are removed themselves and never followed. 3 when the folder does not
    // exist, else the code of the last failed deletion, or 0.
    uint32_t DeleteUnzipFiles(bool copyFolder);
    // True when the path lies below the unzip folder or the copy folder.
    bool IsInUnzipFolder(const char* path) const;
    std::string GetUnzipFolder() const;
    std::string GetUnzipCopyFolder() const;

private:
    void ResetOptions();

    std::string convertedFilePath_;
    mutable std::mutex convertedPathLock_;

    std::atomic<int> pathsInitialised_{0};
    std::mutex pathsLock_;

    std::atomic<int> showStatusBar_{1};
    std::atomic<int> largeIcons_{1};
    std::atomic<int> errorLog_{0};
    std::atomic<int> verifyFiles_{1};
    std::atomic<int> slowStartup_{0};
    std::atomic<int> largeToolbarIcons_{0};
    std::atomic<int> fullSize_{0};
    std::atomic<int> ignoreStartup_{0};
    std::atomic<int> ignoreWorkspace_{0};
    std::atomic<int> removeSecurity_{0};
    std::atomic<int> disableBrowser_{0};
    std::atomic<int> disableViewer_{0};
    std::atomic<int> fullPath_{1};
    std::atomic<int> rightMouseOpen_{1};
    std::atomic<int> allowExplorerDrag_{1};
    std::atomic<int> validateUser_{0};
    std::atomic<int> splitter_{1};
    std::atomic<int> protocolList_{1};

    std::string appFolder_;

    std::atomic<int> fileConverted_{0};
    std::atomic<ModuleHandle> instanceHandle_{nullptr};

    std::atomic<int> securityFlags_{0};
    std::shared_ptr<CSecurityQuery> securityQuery_;
    mutable std::mutex securityQueryLock_;
    std::atomic<int> menuItemCount_{0};

    UnzipControlFactory unzipFactory_;
    std::unique_ptr<IUnzipControl> unzipControl_;
    std::string unzipFolder_;
    std::string copyFolder_;
    mutable std::mutex unzipFoldersLock_;  // the two folder texts only
    std::recursive_mutex unzipLock_;       // the zip reader, from Lock to Unlock
};

extern CDNCGlobal theGlobal;

// Holds the zip reader's lock for a scope.
class CUnzipControlLock {
public:
    explicit CUnzipControlLock(CDNCGlobal& global) : global_(global), control_(global.LockUnzipControl()) {}
    ~CUnzipControlLock() { global_.UnlockUnzipControl(); }
    CUnzipControlLock(const CUnzipControlLock&) = delete;
    CUnzipControlLock& operator=(const CUnzipControlLock&) = delete;
    IUnzipControl* control() const { return control_; }

private:
    CDNCGlobal& global_;
    IUnzipControl* control_;
};
