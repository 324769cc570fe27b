#pragma once
// The few things the core asks of the user: message boxes and the start-up splash.
//
// Core code never touches a window; it calls the installed IUserInterface. The GUI installs its
// implementation at start-up, tests install a fake with ScopedUserInterface, and with nothing
// installed a null implementation answers (it traces the text and picks the harmless button).
// The installed implementation may be called from any thread; a GUI implementation marshals to
// its own thread itself.

#include <cstdint>
#include <string>

#include "foundation/installed_service.h"

// Message box type flags (the values the callers pass, kept as the framework numbered them).
inline constexpr uint32_t MB_OK = 0x00000000;
inline constexpr uint32_t MB_OKCANCEL = 0x00000001;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr uint32_t MB_YESNOCANCEL = 0x00000003;
inline constexpr uint32_t MB_YESNO = 0x00000004;
inline constexpr uint32_t MB_RETRYCANCEL = 0x00000005;
inline constexpr uint32_t MB_TYPEMASK = 0x0000000F;
inline constexpr uint32_t MB_ICONHAND = 0x00000010;
inline constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
inline constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
inline constexpr uint32_t MB_ICONQUESTION = 0x00000020;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x00000030;
inline constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr uint32_t MB_ICONASTERISK = 0x00000040;
inline constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr uint32_t MB_ICONMASK = 0x000000F0;
inline constexpr uint32_t MB_DEFBUTTON1 = 0x00000000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x00000100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x00000200;
inline constexpr uint32_t MB_DEFMASK = 0x00000F00;
inline constexpr uint32_t MB_APPLMODAL = 0x00000000;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x00001000;
inline constexpr uint32_t MB_TASKMODAL = 0x00002000;
inline constexpr uint32_t MB_SETFOREGROUND = 0x00010000;
inline constexpr uint32_t MB_TOPMOST = 0x00040000;

// Buttons a message box answers with.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// One message box as the core asks for it.
struct MessageBoxRequest {
    uint32_t stringId = 0;  // the string-table id the text came from; 0 for a given text
    std::string text;       // the text to show (already looked up for a string id)
    uint32_t type = MB_OK;  // MB_* flags: buttons, icon, default button
    uint32_t helpId = 0;    // context help id, 0 for none
    std::string caption;    // the box's title; empty: the program's title
};

// The button a box of the given type answers when nobody can be asked: Cancel when offered,
// else No, else Abort, else OK. Never a button that goes ahead with something.
int DefaultMessageBoxAnswer(uint32_t type);

class IUserInterface {
public:
    virtual ~IUserInterface() = default;

    // Shows a modal message box and returns the button pressed (IDOK, IDYES...).
    virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;

    // Shows the start-up splash picture for the given time; false when nothing is shown.
    virtual bool ShowSplash(uint32_t milliseconds) {
        (void)milliseconds;
        return false;
    }
    // Asks the splash to close (it also closes by itself when its time is up).
    virtual void CloseSplash() {}

    // True when a web view can show pages (the browser is otherwise left disabled).
    virtual bool IsWebBrowserAvailable() const { return false; }
};

// The implementation used when none is installed: traces every box and answers
// DefaultMessageBoxAnswer.
class NullUserInterface : public IUserInterface {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override;
};

template <>
IUserInterface& NullServiceOf<IUserInterface>();

// The installed implementation (the null one when none is installed).
inline IUserInterface& CurrentUserInterface() { return InstalledService<IUserInterface>::Get(); }

// Installs an implementation for the life of this object, restoring the previous one after.
// Scopes nest; the GUI keeps one for the whole run, tests one per fixture.
using ScopedUserInterface = InstalledService<IUserInterface>::Scope;
