#pragma once
// What the X server shows, read through a connection of the test's own: the pixels a user sees,
// whatever the toolkit believes it drew. Xlib stays in the .cpp (its macros clash with wx and
// GoogleTest).

#include <wx/gdicmn.h>

#include <cstdint>
#include <memory>
#include <vector>

// A rectangle of the screen as the server holds it, 0xRRGGBB row by row.
struct ScreenPicture {
    wxRect area;
    std::vector<uint32_t> pixels;

    bool operator==(const ScreenPicture&) const = default;
};

class ScreenPixels {
public:
    // Opens a connection to the display DISPLAY names.
    ScreenPixels();
    ~ScreenPixels();
    ScreenPixels(const ScreenPixels&) = delete;
    ScreenPixels& operator=(const ScreenPixels&) = delete;

    bool Ok() const;
    // The part of the rectangle (screen coordinates) on the screen, once every drawing request the
    // program has made has reached the server; no pixels when it cannot be read.
    ScreenPicture Read(const wxRect& area);

private:
    struct Connection;
    std::unique_ptr<Connection> m_Connection;
};
