/*
 * Puts one callback in place of the X library's fatal end for the toolkit's connection.
 * WatchDisplayLoss looks the needed functions up by name, stores the callback and installs both
 * handlers; when the connection breaks, OnXConnectionLost runs the callback and exits with status
 * 1 if it returns. Callback and flag are globals, which the plain C handlers can reach without a
 * data pointer.
 */
#include "shell/ui/display_loss.h"

#include <cstdlib>
#include <utility>

#include "foundation/ui/gtk_call.h"

namespace {

std::function<void()> g_OnDisplayLost;
bool g_DisplayLost = false;

// X calls it first: returning leaves the rest to the exit handler below.
int OnXConnectionError(void*) { return 0; }

// X calls it in place of exit(): returning marks the connection dead instead.
void OnXConnectionLost(void*, void*) {
    // The callback's own X calls can find the connection dead again and come back here; returning
    // lets them go on instead of running it twice.
    if (g_DisplayLost)
        return;
    g_DisplayLost = true;
    if (g_OnDisplayLost)
        g_OnDisplayLost();
    // Nobody to tell (or told and back): the X library's own end.
    std::exit(1);
}

}  // namespace

void StopWatchingDisplayLoss() { g_OnDisplayLost = nullptr; }

bool WatchDisplayLoss(std::function<void()> onLost) {
    using DefaultDisplay = void* (*)();
    using TypeOf = unsigned long (*)();
    using IsA = int (*)(void* instance, unsigned long type);
    using XDisplayOf = void* (*)(void* display);
    using ErrorHandler = int (*)(void* display);
    using SetErrorHandler = ErrorHandler (*)(ErrorHandler handler);
    using ExitHandler = void (*)(void* display, void* data);
    using SetExitHandler = void (*)(void* display, ExitHandler handler, void* data);
    const auto defaultDisplay = GtkCall<DefaultDisplay>("gdk_display_get_default");
    const auto x11DisplayType = GtkCall<TypeOf>("gdk_x11_display_get_type");
    const auto isA = GtkCall<IsA>("g_type_check_instance_is_a");
    const auto xDisplayOf = GtkCall<XDisplayOf>("gdk_x11_display_get_xdisplay");
    const auto setErrorHandler = GtkCall<SetErrorHandler>("XSetIOErrorHandler");
    const auto setExitHandler = GtkCall<SetExitHandler>("XSetIOErrorExitHandler");
    if (defaultDisplay == nullptr || x11DisplayType == nullptr || isA == nullptr || xDisplayOf == nullptr ||
        setErrorHandler == nullptr || setExitHandler == nullptr)
        return false;
    void* display = defaultDisplay();
    // Under Wayland the default display is not of the X11 type, so nothing is installed.
    if (display == nullptr || isA(display, x11DisplayType()) == 0)
        return false;
    void* connection = xDisplayOf(display);
    if (connection == nullptr)
        return false;
    // Set before the handlers go in, since a loss can call them from then on.
    g_OnDisplayLost = std::move(onLost);
    g_DisplayLost = false;
    setErrorHandler(OnXConnectionError);
    setExitHandler(connection, OnXConnectionLost, nullptr);
    return true;
}
