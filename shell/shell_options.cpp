/*
 * Works out values for the main window's dialogs and for start-up without creating a window. The
 * shop-floor options travel as a copy: FromSettings reads theGlobal, and nothing goes back until
 * ToSettings is called on the edited copy. The other functions keep no state and build their
 * answer anew on each call from arguments, string-table texts, build macros, the program folder or
 * the registry. Both path lookups answer with an empty string when there is nothing to open.
 */
#include "shell/shell_options.h"

#include "foundation/file_utils.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "resources/window_strings.h"
#include "shell/command_line.h"

#ifndef VEXA_FILE_VERSION_MAJOR
#define VEXA_FILE_VERSION_MAJOR 0
#define VEXA_FILE_VERSION_MINOR 0
#define VEXA_FILE_VERSION_PATCH 0
#define VEXA_FILE_VERSION_BUILD 0
#endif

ShopFloorOptions ShopFloorOptions::FromSettings() {
    // The values fill the struct by position, in the order its fields are declared. All four are
    // bool, so a changed field order would still compile and silently swap options.
    return {theGlobal.GetFullPath() != 0, theGlobal.GetRightMouseOpen() != 0, theGlobal.GetAllowExplorerDrag() != 0,
            theGlobal.GetValidateUser() != 0};
}

void ShopFloorOptions::ToSettings() const {
    theGlobal.SetFullPath(fullPath ? 1 : 0);
    theGlobal.SetRightMouseOpen(rightMouseOpen ? 1 : 0);
    theGlobal.SetAllowExplorerDrag(allowExplorerDrag ? 1 : 0);
    theGlobal.SetValidateUser(validateUser ? 1 : 0);
}

// Without a confirming directory the current setting decides: set gives true, clear gives false.
bool CanOfferValidateUser(bool directoryCanConfirm, bool currentlySet) { return directoryCanConfirm || currentlySet; }

std::vector<std::string> AboutProtocolLines(const std::vector<std::string>& optionalNames,
                                            const std::vector<std::string>& includedNames) {
    // The optional group gets a heading like the included one, so its "none" cannot be read
    // as "no plug-ins".
    std::vector<std::string> lines{LoadResourceString(window_string::kAboutOptionalObjects)};
    for (const std::string& name : optionalNames)
        lines.push_back("    " + name);
    // With no optional names and one included name "A", the result is four lines: heading, "none",
    // heading, "A". An empty included list gets no such placeholder, just its heading.
    if (optionalNames.empty())
        lines.push_back("    " + LoadResourceString(window_string::kAboutNoObjects));
    lines.push_back(LoadResourceString(window_string::kAboutIncludedObjects));
    for (const std::string& name : includedNames)
        lines.push_back("    " + name);
    return lines;
}

std::string AboutVersionLine(unsigned major, unsigned minor, unsigned patch, unsigned build) {
    return "Version " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + "." +
           std::to_string(build);
}

std::string ProgramVersionLine() {
    return AboutVersionLine(VEXA_FILE_VERSION_MAJOR, VEXA_FILE_VERSION_MINOR, VEXA_FILE_VERSION_PATCH,
                            VEXA_FILE_VERSION_BUILD);
}

// The limit itself still belongs to the smaller number: 1500 gives 380, 1501 gives 383.
uint32_t SplashPictureId(int screenHeight) { return screenHeight > 1500 ? 383 : 380; }

std::string CommandLineHelpText() {
    // The adjacent literals join into one string. The effects described here are carried out
    // elsewhere, for example in RunStartup and ApplySizeSwitches, so a change there needs the
    // matching change in this text.
    return "Usage: Vexa [switches] [document]\n"
           "\n"
           "Switches start with '-' or '/' and are written in full (-Large is not -LargeIcons);\n"
           "letter case does not matter and characters after a switch's name are allowed\n"
           "(-Layout2x is -Layout2). A switch the program does not know is named in a box at\n"
           "start-up and ignored. A switch acts on this run only unless it says it is kept.\n"
           "  -?, /?, -h, /h, -H, /H, -help, /help, --help\n"
           "                     print this text and end (so does any switch beginning with h)\n"
           "  -Ignorestartup     do not start the documents' automatic commands\n"
           "  -Ignoreworkspace   recorded (shown with -trace); changes nothing\n"
           "  -Removesecurity    delete the menu permissions; opened documents lose their access lists\n"
           "                     (both stay lost once saved)\n"
           "  -Disablebrowser    do not offer web pages\n"
           "  -Disableviewer     recorded (shown with -trace); changes nothing\n"
           "  -FullSize          open the main window over the whole screen\n"
           "  -LargeIcons        large toolbar and list icons; kept for later runs (Options >\n"
           "                     Toolbars > Small Icons and View > Small Icons go back)\n"
           "  -Layout1, -Layout2, -Layout3\n"
           "                     the layout of the cell document windows; kept for later runs\n"
           "                     (Options > Layout One, Two and Three change it)\n"
           "  -DefaultToolbars   cell document window layout one, as -Layout1; kept for later runs\n"
           "  -ServiceInstall, -ServiceUninstall, -ServiceStartup\n"
           "                     recorded (shown with -trace); change nothing, except that after\n"
           "                     -ServiceStartup a document path given last is not opened\n"
           "  -trace, -log       write the trace log; the switches read are shown at start-up\n"
           "\n"
           "A document path opens that document instead of the last workspace.\n";
}

bool ArgumentsAskForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // Compared whole and with letter case, independently of what IsSwitch makes of a double
        // dash.
        if (argument == "--help")
            return true;
        std::string name;
        // The first character of the name decides, so a new switch beginning with h would be taken
        // as a request for help.
        if (CCmdLine::IsSwitch(argument, name) && !name.empty() && (name[0] == '?' || name[0] == 'h' || name[0] == 'H'))
            return true;
    }
    return false;
}

std::string HelpDocumentPath() {
    std::string folder;
    if (!theGlobal.GetAppFolder(folder))
        return {};
    const std::string path = folder + "/help/index.html";
    // The file is looked for on each call, so the answer follows a help folder that is added or
    // removed while the program runs.
    return FileExists(path) ? path : std::string();
}

std::string FindSystemInfoTool() {
    std::vector<uint8_t> buffer;
    if (!ReadRegistryValue(platform::RegistryRoot::LocalMachine, kSystemInfoToolKey, "Path", buffer,
                           kSystemInfoPathBytes))
        return {};
    std::string path(buffer.begin(), buffer.end());
    // Registry text may carry its terminating null in the data. A std::string would count it as
    // part of the path, so the text is cut at the first one: the four bytes "/a", null, null
    // become "/a" with length 2.
    if (const auto end = path.find('\0'); end != std::string::npos)
        path.resize(end);
    // A value that is empty, or that starts with a null, ends up here as an empty path and is
    // refused before the file test.
    return !path.empty() && FileExists(path) ? path : std::string();
}
