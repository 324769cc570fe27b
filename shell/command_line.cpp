/*
 * Turns the program's arguments into flags, a file name and a shell command. Parse walks them in
 * order, IsSwitch decides whether each is a switch, and ParseParam records it, so an earlier
 * switch can change how a later argument is taken. Directive switches also add a text line and a
 * bit to the running record.
 */
#include "shell/command_line.h"

#include <strings.h>

#include <cstdio>

#include "foundation/trace_log.h"

namespace {

bool BeginsWith(const std::string& text, const char* name) {
    // The name only has to be a prefix of the text, in any letter case: "layout1x" matches
    // "Layout1", but "Layout" does not.
    return strncasecmp(text.c_str(), name, std::char_traits<char>::length(name)) == 0;
}

struct DirectiveSwitch {
    const char* name;
    int CCmdLine::*flag;
    const char* line;
    uint32_t bit;
};

// The order in which every name is tested; a switch may match several rows.
constexpr DirectiveSwitch kSwitches[] = {
    {"H", &CCmdLine::m_bHelp, "H (Help) enabled\n", kDirectiveHelp},
    {"?", &CCmdLine::m_bHelp, "? (Question) enabled\n", kDirectiveQuestion},
    {"Ignorestartup", &CCmdLine::m_bIgnoreStartup, "Ignorestartup enabled\n", kDirectiveIgnoreStartup},
    {"Ignoreworkspace", &CCmdLine::m_bIgnoreWorkspace, "Ignoreworkspace enabled\n", kDirectiveIgnoreWorkspace},
    {"Removesecurity", &CCmdLine::m_bRemoveSecurity, "Removesecurity enabled\n", kDirectiveRemoveSecurity},
    {"Disablebrowser", &CCmdLine::m_bDisableBrowser, "Disablebrowser enabled\n", kDirectiveDisableBrowser},
    {"Disableviewer", &CCmdLine::m_bDisableViewer, "Disableviewer enabled\n", kDirectiveDisableViewer},
    {"ServiceInstall", &CCmdLine::m_bServiceInstall, "ServiceInstall enabled\n", kDirectiveServiceInstall},
    {"ServiceUninstall", &CCmdLine::m_bServiceUninstall, "ServiceUninstall enabled\n", kDirectiveServiceUninstall},
    {"ServiceStartup", &CCmdLine::m_bServiceStartup, "ServiceStartup enabled\n", kDirectiveServiceStartup},
};

struct LayoutSwitch {
    const char* name;
    int CCmdLine::*flag;
};

constexpr LayoutSwitch kLayoutSwitches[] = {
    {"FullSize", &CCmdLine::m_bFullSize}, {"LargeIcons", &CCmdLine::m_bLargeIcons},
    {"Layout1", &CCmdLine::m_bLayout1},   {"Layout2", &CCmdLine::m_bLayout2},
    {"Layout3", &CCmdLine::m_bLayout3},   {"DefaultToolbars", &CCmdLine::m_bDefaultToolbars},
};

bool MatchesAnyName(const std::string& text) {
    for (const auto& row : kSwitches)
        if (BeginsWith(text, row.name))
            return true;
    for (const auto& row : kLayoutSwitches)
        if (BeginsWith(text, row.name))
            return true;
    return BeginsWith(text, "log") || BeginsWith(text, "trace");
}

}  // namespace

bool CCmdLine::IsSwitch(const std::string& argument, std::string& name) {
    if (argument.size() < 2)
        return false;
    // A dash alone makes a switch, even an unknown one, which ParseParam then records as such.
    if (argument[0] == '-') {
        name = argument.substr(1);
        return true;
    }
    if (argument[0] != '/')
        return false;
    std::string rest = argument.substr(1);
    // A slash also begins an absolute path, so a known name is required and a second slash rules a
    // switch out: "/FullSize" is a switch, "/home/a.txt" a file.
    if (rest.find('/') != std::string::npos || !MatchesAnyName(rest))
        return false;
    name = std::move(rest);
    return true;
}

void CCmdLine::Parse(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name;
        const bool last = i + 1 == arguments.size();
        if (IsSwitch(arguments[i], name))
            ParseParam(name, true, last);
        else
            ParseParam(arguments[i], false, last);
    }
}

void CCmdLine::ParseParam(const std::string& text, bool flag, bool last) {
    if (!flag) {
        // Works only when the ServiceStartup switch came earlier. The argument is then kept apart
        // and sets neither file name nor shell command.
        if (last && m_bServiceStartup) {
            m_KeptArgument = text;
            return;
        }
        // The first plain argument wins; later ones do not replace it.
        if (m_strFileName.empty())
            m_strFileName = text;
        // Opening is requested only when the final argument is a plain one; a switch at the end
        // leaves the shell command as it was.
        if (last && !m_strFileName.empty())
            m_nShellCommand = ShellCommand::FileOpen;
        return;
    }
    if (!MatchesAnyName(text)) {
        m_UnknownSwitches.push_back(text);
        return;
    }
    for (const auto& row : kSwitches) {
        if (!BeginsWith(text, row.name))
            continue;
        this->*row.flag = 1;
        m_Directives += row.line;
        m_DirectiveBits |= row.bit;
    }
    if (BeginsWith(text, "log") || BeginsWith(text, "trace")) {
        VEXA_debug_settracemode(1);
        char line[1200];
        // A very long trace path is cut to fit the buffer, still with a terminating NUL.
        std::snprintf(line, sizeof line, "Trace enabled.\n     Location:  %s\n", VEXA_debug_gettracefilename());
        m_Directives += line;
        m_DirectiveBits |= kDirectiveTrace;
    }
    // Layout switches set their flag only and leave no line or bit in the directives.
    for (const auto& row : kLayoutSwitches)
        if (BeginsWith(text, row.name))
            this->*row.flag = 1;
}
