#pragma once
// CCmdLine: the program's own switches, the directives text shown at start-up when tracing is
// on, and the document to open.
//
// A switch starts with '-' or '/'. It matches every switch name that its text (after the lead
// character) begins with, in any letter case, so "/help" is H and "-TRACE" is trace; several
// names may match. On Linux a document path also starts with '/': an argument that starts with
// '/' is a switch only when the rest holds no further '/' and matches a switch name, so
// "/home/u/shop.zxp" is a document and never H.

#include <cstdint>
#include <string>
#include <vector>

// Directive bits.
inline constexpr uint32_t kDirectiveIgnoreStartup = 2;
inline constexpr uint32_t kDirectiveIgnoreWorkspace = 4;
inline constexpr uint32_t kDirectiveRemoveSecurity = 8;
inline constexpr uint32_t kDirectiveDisableBrowser = 16;
inline constexpr uint32_t kDirectiveDisableViewer = 32;
inline constexpr uint32_t kDirectiveServiceInstall = 128;
inline constexpr uint32_t kDirectiveServiceUninstall = 256;
inline constexpr uint32_t kDirectiveServiceStartup = 512;
inline constexpr uint32_t kDirectiveTrace = 1024;
inline constexpr uint32_t kDirectiveQuestion = 4096;
inline constexpr uint32_t kDirectiveHelp = 8192;

class CCmdLine {
public:
    // What the start-up does about documents: open the named file, reopen the last workspace
    // (FileNew, changed to FileNothing by the start-up), or nothing.
    enum class ShellCommand { FileNew, FileOpen, FileNothing };

    // Parses every argument after the program name, in order.
    void Parse(const std::vector<std::string>& arguments);
    // One parameter: `flag` when it is a switch (the lead character already removed), `last`
    // for the last parameter.
    void ParseParam(const std::string& text, bool flag, bool last);
    // True when an argument is a switch; its text without the lead character goes to `name`.
    static bool IsSwitch(const std::string& argument, std::string& name);

    int m_bHelp = 0;
    int m_bIgnoreStartup = 0;
    int m_bIgnoreWorkspace = 0;
    int m_bRemoveSecurity = 0;
    int m_bDisableBrowser = 0;
    int m_bDisableViewer = 0;
    int m_bServiceInstall = 0;
    int m_bServiceUninstall = 0;
    int m_bServiceStartup = 0;
    int m_bFullSize = 0;
    int m_bLargeIcons = 0;
    int m_bLayout1 = 0;
    int m_bLayout2 = 0;
    int m_bLayout3 = 0;
    int m_bDefaultToolbars = 0;
    std::string m_KeptArgument;  // the last plain parameter after /ServiceStartup
    std::string m_Directives;    // one line per recognised directive
    // Switches that matched no name (a shortened or unknown one), as given after the lead
    // character: start-up names them instead of dropping them silently.
    std::vector<std::string> m_UnknownSwitches;
    uint32_t m_DirectiveBits = 0;

    std::string m_strFileName;  // the first plain parameter
    ShellCommand m_nShellCommand = ShellCommand::FileNew;
};
