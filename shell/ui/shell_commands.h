#pragma once
// The main window's commands of the shell itself: About, Help Topics and Technical Support,
// Application Paths, Shop Floor options and the User Manager.

#include <cstdint>

class CMainFrame;

inline constexpr uint32_t kCmdAppAbout = 57664;
inline constexpr uint32_t kCmdHelpTopics = 32976;
inline constexpr uint32_t kCmdTechnicalSupport = 32786;
inline constexpr uint32_t kCmdApplicationPaths = 33034;
inline constexpr uint32_t kCmdShopFloorOptions = 33015;
inline constexpr uint32_t kCmdUserManager = 32932;
inline constexpr uint32_t kCmdCncEditor = 32914;

// Registers the commands with their enabling rules in the frame's (the application's) table.
void RegisterShellCommands(CMainFrame& frame);

// What each command does (the handlers call these; tests too).
void RunAboutCommand(CMainFrame& frame);
void RunHelpCommand();
void RunApplicationPathsCommand(CMainFrame& frame);
void RunShopFloorOptionsCommand(CMainFrame& frame);
// Starts the security administrator and waits for it to end with the windows disabled; the
// program's timer routine and request pipe are served meanwhile. Then security and the menu
// permissions are read again and the menus rebuilt.
void RunUserManagerCommand(CMainFrame& frame);
