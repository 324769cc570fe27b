#pragma once
// Small window-free decisions of the main window's dialogs: the shop-floor options as the dialog
// edits them, the About box's protocol lines and version line, the splash picture, and the
// help switch's text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The four shop-floor options of the settings object.
struct ShopFloorOptions {
    bool fullPath = false;
    bool rightMouseOpen = false;
    bool allowExplorerDrag = false;
    bool validateUser = false;

    static ShopFloorOptions FromSettings();
    void ToSettings() const;
    bool operator==(const ShopFloorOptions&) const = default;
};

// Ticking "Verify current user on start up" while no backend can confirm an account would end
// every later start: the box is then offered only when it is already set (so it can be cleared).
bool CanOfferValidateUser(bool directoryCanConfirm, bool currentlySet);

// The About box's list: "Optional Objects:", the optional protocols (or "    none"), "Included
// Objects:", then the included ones, each name behind four blanks; the headings and "none" are
// string-table texts.
std::vector<std::string> AboutProtocolLines(const std::vector<std::string>& optionalNames,
                                            const std::vector<std::string>& includedNames);
std::string AboutVersionLine(unsigned major, unsigned minor, unsigned patch, unsigned build);
// The program's own version line.
std::string ProgramVersionLine();

// The splash picture: 383 for screens higher than 1500 pixels, else 380.
uint32_t SplashPictureId(int screenHeight);

// What -?, /? and --help print.
std::string CommandLineHelpText();
// True when the arguments ask for the help text (checked before any window is made).
bool ArgumentsAskForHelp(const std::vector<std::string>& arguments);

// The help document the Help Topics and Technical Support commands open (the program folder's
// "help/index.html"); empty when none is installed, and the two commands are then disabled.
std::string HelpDocumentPath();

// The system information tool the About box offers: HKLM "SOFTWARE\Microsoft\Shared
// Tools\MSInfo" value "Path" when it names an existing file; empty otherwise (the button is
// then disabled).
inline constexpr const char kSystemInfoToolKey[] = "SOFTWARE\\Microsoft\\Shared Tools\\MSInfo";
inline constexpr std::size_t kSystemInfoPathBytes = 512;
std::string FindSystemInfoTool();
