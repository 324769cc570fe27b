#include "screen_pixels.h"

#include <wx/utils.h>
// After every wx and test header: Xlib defines macros (None, Status, Bool) they use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct ScreenPixels::Connection {
    Display* display = nullptr;
};

ScreenPixels::ScreenPixels() : m_Connection(std::make_unique<Connection>()) {
    m_Connection->display = XOpenDisplay(nullptr);
}

ScreenPixels::~ScreenPixels() {
    if (m_Connection->display != nullptr)
        XCloseDisplay(m_Connection->display);
}

bool ScreenPixels::Ok() const { return m_Connection->display != nullptr; }

ScreenPicture ScreenPixels::Read(const wxRect& area) {
    ScreenPicture picture{area, {}};
    Display* display = m_Connection->display;
    if (display == nullptr)
        return picture;
    // Xlib ends the program on a rectangle that leaves the screen.
    picture.area.Intersect(
        wxRect(0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))));
    if (picture.area.IsEmpty())
        return picture;
    // The program's own connection: its drawing is on the server before this one asks.
    if (Display* own = wxGetX11Display())
        XSync(own, False);
    const wxRect& read = picture.area;
    XImage* image = XGetImage(display, DefaultRootWindow(display), read.x, read.y, static_cast<unsigned>(read.width),
                              static_cast<unsigned>(read.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return picture;
    picture.pixels.reserve(static_cast<size_t>(read.width) * static_cast<size_t>(read.height));
    for (int y = 0; y < read.height; ++y)
        for (int x = 0; x < read.width; ++x)
            picture.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFu));
    XDestroyImage(image);
    return picture;
}
