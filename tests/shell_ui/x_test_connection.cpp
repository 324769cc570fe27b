#include "x_test_connection.h"

#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>

#include "foundation/ui/gtk_call.h"
// After every wx header: Xlib defines macros (None, Status, Bool) wx uses as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

// libXtst (which wxWidgets itself links) comes without its development header here: the calls
// used are declared as the library exports them.
extern "C" {
int XTestFakeMotionEvent(Display* display, int screen, int x, int y, unsigned long delay);
int XTestFakeButtonEvent(Display* display, unsigned int button, Bool isPress, unsigned long delay);
int XTestFakeKeyEvent(Display* display, unsigned int keycode, Bool isPress, unsigned long delay);
}

namespace {

// The toolkit's scale (GDK_SCALE): the server's pixels are the program's coordinates times this.
int ToolkitScale() {
    static const auto root = GtkCall<void* (*)()>("gdk_get_default_root_window");
    static const auto factor = GtkCall<int (*)(void*)>("gdk_window_get_scale_factor");
    void* window = root != nullptr ? root() : nullptr;
    const int scale = window != nullptr && factor != nullptr ? factor(window) : 1;
    return scale > 0 ? scale : 1;
}

// One colour channel of a true-colour pixel, scaled to 0..255.
unsigned char Channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    while ((mask & 1) == 0) {
        mask >>= 1;
        pixel >>= 1;
    }
    return static_cast<unsigned char>((pixel & mask) * 255 / mask);
}

}  // namespace

XTestConnection::XTestConnection() : m_Display(XOpenDisplay(nullptr)) {}

XTestConnection::~XTestConnection() {
    if (m_Display != nullptr)
        XCloseDisplay(m_Display);
}

void XTestConnection::MoveTo(const wxPoint& screen) {
    if (m_Display == nullptr)
        return;
    // The corner of the program's pixel: the toolkit rounds the server's position, so the middle
    // would read as the next pixel.
    const int scale = ToolkitScale();
    XTestFakeMotionEvent(m_Display, -1, screen.x * scale, screen.y * scale, CurrentTime);
    XSync(m_Display, False);
}

void XTestConnection::PressLeft() {
    if (m_Display == nullptr)
        return;
    XTestFakeButtonEvent(m_Display, 1, True, CurrentTime);
    XSync(m_Display, False);
}

void XTestConnection::ReleaseLeft() {
    if (m_Display == nullptr)
        return;
    XTestFakeButtonEvent(m_Display, 1, False, CurrentTime);
    XSync(m_Display, False);
}

void XTestConnection::TurnWheel(bool down) {
    if (m_Display == nullptr)
        return;
    const unsigned int button = down ? 5 : 4;
    XTestFakeButtonEvent(m_Display, button, True, CurrentTime);
    XTestFakeButtonEvent(m_Display, button, False, CurrentTime);
    XSync(m_Display, False);
}

void XTestConnection::HoldControl(bool down) {
    if (m_Display == nullptr)
        return;
    XTestFakeKeyEvent(m_Display, XKeysymToKeycode(m_Display, XK_Control_L), down ? True : False, CurrentTime);
    XSync(m_Display, False);
}

double XTestConnection::ShareInColour(const wxRect& area, const wxColour& colour) {
    const wxImage seen = ReadScreen(area);
    if (!seen.IsOk())
        return 0;
    long same = 0;
    for (int y = 0; y < seen.GetHeight(); ++y)
        for (int x = 0; x < seen.GetWidth(); ++x)
            if (std::abs(seen.GetRed(x, y) - colour.Red()) <= 8 &&
                std::abs(seen.GetGreen(x, y) - colour.Green()) <= 8 &&
                std::abs(seen.GetBlue(x, y) - colour.Blue()) <= 8)
                ++same;
    return static_cast<double>(same) / (static_cast<double>(seen.GetWidth()) * seen.GetHeight());
}

wxImage XTestConnection::ReadScreen(const wxRect& area) {
    if (m_Display == nullptr)
        return {};
    const int screen = DefaultScreen(m_Display);
    const int scale = ToolkitScale();
    // A rectangle reaching off the screen would be an X error, which ends the process.
    const wxRect shown =
        wxRect(area.x * scale, area.y * scale, area.width * scale, area.height * scale)
            .Intersect(wxRect(0, 0, DisplayWidth(m_Display, screen), DisplayHeight(m_Display, screen)));
    if (shown.IsEmpty())
        return {};
    // The program's own connection: its drawing is on the server before this one asks.
    if (Display* own = wxGetX11Display())
        XSync(own, False);
    XImage* shot =
        XGetImage(m_Display, RootWindow(m_Display, screen), shown.x, shown.y, static_cast<unsigned>(shown.width),
                  static_cast<unsigned>(shown.height), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};
    wxImage image(shown.width, shown.height);
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            image.SetRGB(x, y, Channel(pixel, shot->red_mask), Channel(pixel, shot->green_mask),
                         Channel(pixel, shot->blue_mask));
        }
    XDestroyImage(shot);
    // In the program's pixels.
    if (scale > 1)
        image.Rescale(std::max(1, shown.width / scale), std::max(1, shown.height / scale));
    return image;
}

void XTestConnection::PressKey(unsigned long keysym) {
    if (m_Display == nullptr)
        return;
    const unsigned int code = XKeysymToKeycode(m_Display, keysym);
    XTestFakeKeyEvent(m_Display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_Display, code, False, CurrentTime);
    XSync(m_Display, False);
}

namespace {

// The window a manager's frame holds: the one under it that has WM_STATE (the manager sets it on
// every window it manages); the window itself when nothing under it has (no manager runs).
Window ClientWindow(Display* display, Window window, int depth = 0) {
    const Atom state = XInternAtom(display, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, state, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success) {
        if (data != nullptr)
            XFree(data);
        if (type != 0)
            return window;
    }
    if (depth >= 3)  // a frame holds its client a level or two down
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int number = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &number) != 0)
        for (unsigned int i = number; i-- > 0 && found == 0;)
            found = ClientWindow(display, children[i], depth + 1);
    if (children != nullptr)
        XFree(children);
    return found;
}

}  // namespace

std::vector<XTestConnection::StackedWindow> XTestConnection::StackedWindows() {
    std::vector<StackedWindow> stack;
    if (m_Display == nullptr)
        return stack;
    if (Display* own = wxGetX11Display())
        XSync(own, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(m_Display, DefaultRootWindow(m_Display), &root, &parent, &children, &count) == 0)
        return stack;
    for (unsigned int i = 0; i < count; ++i) {  // XQueryTree lists the children bottom first
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_Display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        // Under a window manager the root's children are its frames: each is placed as the frame
        // (the whole window the user sees, as wx counts a top-level window's size), titled and
        // named by the window it holds.
        const Window client = ClientWindow(m_Display, children[i]);
        const Window shown = client != 0 ? client : children[i];
        StackedWindow window;
        if (char* name = nullptr; XFetchName(m_Display, shown, &name) != 0 && name != nullptr) {
            window.title = name;
            XFree(name);
        }
        const int scale = ToolkitScale();
        window.rect =
            wxRect(attributes.x / scale, attributes.y / scale, attributes.width / scale, attributes.height / scale);
        window.id = shown;
        stack.push_back(std::move(window));
    }
    if (children != nullptr)
        XFree(children);
    return stack;
}

void XTestConnection::ResizeWindow(unsigned long id, const wxSize& size) {
    if (m_Display == nullptr)
        return;
    const int scale = ToolkitScale();
    XResizeWindow(m_Display, id, static_cast<unsigned int>(size.x * scale), static_cast<unsigned int>(size.y * scale));
    XSync(m_Display, False);
}

namespace {

// The CARDINAL values of a window's property; empty when it has none.
std::vector<long> CardinalProperty(Display* display, Window window, const char* name) {
    std::vector<long> values;
    const Atom atom = XInternAtom(display, name, True);
    if (atom == 0)
        return values;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom, 0, 64, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 32)
        values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data != nullptr)
        XFree(data);
    return values;
}

}  // namespace

bool XTestConnection::WindowManagerRunning() {
    if (m_Display == nullptr)
        return false;
    // A manager that ended leaves its name on the root; its check window, which names itself,
    // went with it (an error on this connection is no toolkit's: GDK passes over it).
    const std::vector<long> check =
        CardinalProperty(m_Display, DefaultRootWindow(m_Display), "_NET_SUPPORTING_WM_CHECK");
    return check.size() == 1 &&
           CardinalProperty(m_Display, static_cast<Window>(check[0]), "_NET_SUPPORTING_WM_CHECK") == check;
}

unsigned long XTestConnection::MapPlainWindow() {
    if (m_Display == nullptr)
        return 0;
    const Window window = XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 0, 0, 100, 100, 0, 0, 0);
    XMapWindow(m_Display, window);
    XSync(m_Display, False);
    return window;
}

void XTestConnection::DestroyPlainWindow(unsigned long id) {
    if (m_Display == nullptr || id == 0)
        return;
    XDestroyWindow(m_Display, id);
    XSync(m_Display, False);
}

wxRect XTestConnection::ScreenRect(unsigned long id) {
    if (m_Display == nullptr)
        return {};
    if (Display* own = wxGetX11Display())
        XSync(own, False);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(m_Display, id, &attributes) == 0)
        return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(m_Display, id, DefaultRootWindow(m_Display), 0, 0, &x, &y, &child);
    return wxRect(x, y, attributes.width, attributes.height);
}

std::optional<XTestConnection::FrameExtents> XTestConnection::GetFrameExtents(unsigned long id) {
    if (m_Display == nullptr)
        return std::nullopt;
    const std::vector<long> values = CardinalProperty(m_Display, id, "_NET_FRAME_EXTENTS");
    if (values.size() != 4)
        return std::nullopt;
    return FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                        static_cast<int>(values[3])};
}

void XTestConnection::SetFrameExtents(unsigned long id, const FrameExtents& extents) {
    if (m_Display == nullptr)
        return;
    long values[] = {extents.left, extents.right, extents.top, extents.bottom};
    XChangeProperty(m_Display, id, XInternAtom(m_Display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(values), 4);
    XSync(m_Display, False);
}

std::vector<std::string> XTestConnection::WindowStates(unsigned long id) {
    std::vector<std::string> states;
    if (m_Display == nullptr)
        return states;
    for (const long atom : CardinalProperty(m_Display, id, "_NET_WM_STATE"))
        if (char* name = XGetAtomName(m_Display, static_cast<Atom>(atom)); name != nullptr) {
            states.emplace_back(name);
            XFree(name);
        }
    return states;
}
