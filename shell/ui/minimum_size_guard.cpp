#include "shell/ui/minimum_size_guard.h"

#include <wx/toplevel.h>

#include <algorithm>

#ifdef __WXGTK__
#include "foundation/ui/gtk_call.h"
#endif

namespace {

#ifdef __WXGTK__
// The X server's word that a window's size or place changed, as the toolkit's event filter sees it.
struct XConfigureNotify {
    int type;
    unsigned long serial;
    int sendEvent;
    void* display;
    unsigned long event;
    unsigned long window;
    int x;
    int y;
    int width;
    int height;
    int borderWidth;
    unsigned long above;
    int overrideRedirect;
};
constexpr int kConfigureNotify = 22;
constexpr int kFilterContinue = 0;

using Filter = int (*)(void* xEvent, void* event, void* data);
using AddFilter = void (*)(void* gdkWindow, Filter, void*);
using WidgetWindow = void* (*)(GtkWidget*);
using WindowSize = int (*)(void*);
using WindowResize = void (*)(void*, int, int);
struct Rectangle {
    int x;
    int y;
    int width;
    int height;
};
using FrameExtents = void (*)(void*, Rectangle*);
struct Requisition {
    int width;
    int height;
};
using PreferredSize = void (*)(GtkWidget*, Requisition* minimum, Requisition* natural);
using SignalConnect = unsigned long (*)(void*, const char*, void (*)(), void*, void*, int);

struct GdkCalls {
    WidgetWindow widgetWindow = GtkCall<WidgetWindow>("gtk_widget_get_window");
    WindowSize width = GtkCall<WindowSize>("gdk_window_get_width");
    WindowSize height = GtkCall<WindowSize>("gdk_window_get_height");
    FrameExtents frameExtents = GtkCall<FrameExtents>("gdk_window_get_frame_extents");
    WindowResize resize = GtkCall<WindowResize>("gdk_window_resize");
    PreferredSize preferredSize = GtkCall<PreferredSize>("gtk_widget_get_preferred_size");
    WindowSize scale = GtkCall<WindowSize>("gdk_window_get_scale_factor");
    bool Ok() const {
        return widgetWindow != nullptr && width != nullptr && height != nullptr && frameExtents != nullptr &&
               resize != nullptr && preferredSize != nullptr && scale != nullptr;
    }
};

const GdkCalls& Calls() {
    static const GdkCalls calls;
    return calls;
}

// Runs before the toolkit reads the event. A size the program did not ask for (another program's)
// below the minimum is read as the minimum, so nothing is ever laid out smaller, and the window is
// asked to take that size: the minimum a window manager keeps, the larger of the program's and
// the toolkit's own (the menu bar's width, say). The event's sizes are the X server's pixels; the
// toolkit's and the program's are scaled ones (GDK_SCALE): compared and written back as such.
int KeepMinimumOnConfigure(void* xEvent, void* data) {
    auto* configure = static_cast<XConfigureNotify*>(xEvent);
    if (configure->type != kConfigureNotify)
        return kFilterContinue;
    const GdkCalls& gdk = Calls();
    const auto& window = *static_cast<wxTopLevelWindow*>(data);
    auto* widget = static_cast<GtkWidget*>(window.GetHandle());
    void* gdkWindow = widget != nullptr && gdk.Ok() ? gdk.widgetWindow(widget) : nullptr;
    if (gdkWindow == nullptr)
        return kFilterContinue;
    Requisition toolkit{0, 0};
    gdk.preferredSize(widget, &toolkit, nullptr);
    const wxSize program = window.GetMinSize();
    const int scale = std::max(gdk.scale(gdkWindow), 1);
    const wxSize seen(configure->width / scale, configure->height / scale);
    // The usual size (moves, the user's resizes) is let through before the borders are asked for,
    // which takes a round trip to the X server.
    if (seen.x >= std::max(program.x, toolkit.width) && seen.y >= std::max(program.y, toolkit.height))
        return kFilterContinue;
    // wx's sizes are outer ones: a window manager's borders (if any) are not the toolkit's.
    Rectangle frame{0, 0, 0, 0};
    gdk.frameExtents(gdkWindow, &frame);
    const wxSize borders(std::max(frame.width - gdk.width(gdkWindow), 0),
                         std::max(frame.height - gdk.height(gdkWindow), 0));
    const wxSize asked = window.GetSize() - borders;
    if (seen == asked)
        return kFilterContinue;
    const wxSize minimum(std::max(program.x - borders.x, toolkit.width),
                         std::max(program.y - borders.y, toolkit.height));
    if (seen.x >= minimum.x && seen.y >= minimum.y)
        return kFilterContinue;
    const wxSize kept(std::max(seen.x, minimum.x), std::max(seen.y, minimum.y));
    configure->width = kept.x * scale;
    configure->height = kept.y * scale;
    gdk.resize(gdkWindow, kept.x, kept.y);
    return kFilterContinue;
}

// The toolkit calls the filter from C: no exception may leave it. A failure lets the event pass
// as it came.
int OnXEvent(void* xEvent, void*, void* data) {
    try {
        return KeepMinimumOnConfigure(xEvent, data);
    } catch (...) {
        return kFilterContinue;
    }
}

// Also the "realize" handler: called from C.
void AddFilterTo(GtkWidget* widget, void* data) noexcept {
    static const auto addFilter = GtkCall<AddFilter>("gdk_window_add_filter");
    if (addFilter != nullptr && Calls().Ok())
        if (void* gdkWindow = Calls().widgetWindow(widget))
            addFilter(gdkWindow, &OnXEvent, data);
}
#endif

}  // namespace

void KeepAtLeastMinimumSize(wxTopLevelWindow& window) {
#ifdef __WXGTK__
    auto* widget = static_cast<GtkWidget*>(window.GetHandle());
    if (widget == nullptr)
        return;
    static const auto connect = GtkCall<SignalConnect>("g_signal_connect_data");
    // The toolkit's window exists once the widget is realized; it goes with the widget.
    if (Calls().Ok() && Calls().widgetWindow(widget) != nullptr)
        AddFilterTo(widget, &window);
    else if (connect != nullptr)
        connect(widget, "realize", reinterpret_cast<void (*)()>(&AddFilterTo), &window, nullptr, 0);
#else
    (void)window;
#endif
}
