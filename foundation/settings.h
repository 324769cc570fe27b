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
// What the name of an extraction's temporary file begins with, beside the entry it becomes.
inline constexpr const char* kUnzipTemporaryPrefix = ".unzip-";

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
    int GetShowStatusBar() const { return m_ShowStatusBar; }
    void SetShowStatusBar(int value) { m_ShowStatusBar = value; }
    int GetLargeIcons() const { return m_LargeIcons; }
    void SetLargeIcons(int value) { m_LargeIcons = value; }
    int GetErrorLog() const { return m_ErrorLog; }
    void SetErrorLog(int value) { m_ErrorLog = value; }
    int GetVerifyFiles() const { return m_VerifyFiles; }
    void SetVerifyFiles(int value) { m_VerifyFiles = value; }
    int GetSlowStartup() const { return m_SlowStartup; }
    void SetSlowStartup(int value) { m_SlowStartup = value; }
    int GetLargeToolbarIcons() const { return m_LargeToolbarIcons; }
    void SetLargeToolbarIcons(int value) { m_LargeToolbarIcons = value; }
    int GetFullSize() const { return m_FullSize; }
    void SetFullSize(int value) { m_FullSize = value; }
    int GetIgnoreStartup() const { return m_IgnoreStartup; }
    void SetIgnoreStartup(int value) { m_IgnoreStartup = value; }
    void SetIgnoreWorkspace(int value) { m_IgnoreWorkspace = value; }
    int GetRemoveSecurity() const { return m_RemoveSecurity; }
    void SetRemoveSecurity(int value) { m_RemoveSecurity = value; }
    int IsBrowserDisabled() const { return m_DisableBrowser; }
    void SetBrowserDisabled(int value) { m_DisableBrowser = value; }
    void SetViewerDisabled(int value) { m_DisableViewer = value; }
    int GetFullPath() const { return m_FullPath; }
    void SetFullPath(int value) { m_FullPath = value; }
    int GetRightMouseOpen() const { return m_RightMouseOpen; }
    void SetRightMouseOpen(int value) { m_RightMouseOpen = value; }
    int GetAllowExplorerDrag() const { return m_AllowExplorerDrag; }
    void SetAllowExplorerDrag(int value) { m_AllowExplorerDrag = value; }
    int GetValidateUser() const { return m_ValidateUser; }
    void SetValidateUser(int value) { m_ValidateUser = value; }
    int GetSplitterLayout() const { return m_Splitter; }
    void SetSplitterLayout(int value);  // 1, 2 or 3; anything else stores 1
    int GetProtocolList() const { return m_ProtocolList; }
    void SetProtocolList(int value);  // 1, 2 or 3; anything else stores 1
    uint32_t GetSlowStartupDelay() const { return 5000; }

    // Held only (nothing reads them); exposed for the workspace and tests.
    int GetIgnoreWorkspace() const { return m_IgnoreWorkspace; }
    int IsViewerDisabled() const { return m_DisableViewer; }

    // Start-up browser detection: unless disabled by the switch, the browser is enabled only when
    // the user interface has a web view.
    void DetectBrowser();
    void ForceViewerDisabled();

    // --- Document conversion ----------------------------------------------------------------
    int IsFileConverted() const { return m_FileConverted; }
    void SetFileConverted(int value) { m_FileConverted = value; }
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
    int GetSecurityFlags() const { return m_SecurityFlags; }
    void SetSecurityFlags(int flags) { m_SecurityFlags = flags; }
    std::shared_ptr<CSecurityQuery> GetSecurityQuery() const;
    void SetSecurityQuery(std::shared_ptr<CSecurityQuery> query);
    int GetMenuItemCount() const { return m_MenuItemCount; }
    void SetMenuItemCount(int count) { m_MenuItemCount = count; }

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

    std::string m_ConvertedFilePath;
    mutable std::mutex m_ConvertedPathLock;

    std::atomic<int> m_PathsInitialised{0};
    std::mutex m_PathsLock;

    std::atomic<int> m_ShowStatusBar{1};
    std::atomic<int> m_LargeIcons{1};
    std::atomic<int> m_ErrorLog{0};
    std::atomic<int> m_VerifyFiles{1};
    std::atomic<int> m_SlowStartup{0};
    std::atomic<int> m_LargeToolbarIcons{0};
    std::atomic<int> m_FullSize{0};
    std::atomic<int> m_IgnoreStartup{0};
    std::atomic<int> m_IgnoreWorkspace{0};
    std::atomic<int> m_RemoveSecurity{0};
    std::atomic<int> m_DisableBrowser{0};
    std::atomic<int> m_DisableViewer{0};
    std::atomic<int> m_FullPath{1};
    std::atomic<int> m_RightMouseOpen{1};
    std::atomic<int> m_AllowExplorerDrag{1};
    std::atomic<int> m_ValidateUser{0};
    std::atomic<int> m_Splitter{1};
    std::atomic<int> m_ProtocolList{1};

    std::string m_AppFolder;

    std::atomic<int> m_FileConverted{0};
    std::atomic<ModuleHandle> m_InstanceHandle{nullptr};

    std::atomic<int> m_SecurityFlags{0};
    std::shared_ptr<CSecurityQuery> m_SecurityQuery;
    mutable std::mutex m_SecurityQueryLock;
    std::atomic<int> m_MenuItemCount{0};

    UnzipControlFactory m_UnzipFactory;
    std::unique_ptr<IUnzipControl> m_UnzipControl;
    std::string m_UnzipFolder;
    std::string m_CopyFolder;
    mutable std::mutex m_UnzipFoldersLock;  // the two folder texts only
    std::recursive_mutex m_UnzipLock;       // the zip reader, from Lock to Unlock
};

extern CDNCGlobal theGlobal;

// Holds the zip reader's lock for a scope.
class CUnzipControlLock {
public:
    explicit CUnzipControlLock(CDNCGlobal& global) : m_Global(global), m_Control(global.LockUnzipControl()) {}
    ~CUnzipControlLock() { m_Global.UnlockUnzipControl(); }
    CUnzipControlLock(const CUnzipControlLock&) = delete;
    CUnzipControlLock& operator=(const CUnzipControlLock&) = delete;
    IUnzipControl* Control() const { return m_Control; }

private:
    CDNCGlobal& m_Global;
    IUnzipControl* m_Control;
};
