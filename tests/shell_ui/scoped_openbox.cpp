#include "scoped_openbox.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/frame.h>

#include <chrono>

#include "foundation/ui/gtk_call.h"
#include "gui_test_support.h"
#include "x_test_connection.h"

namespace {

// wx keeps the borders a window manager gave the first window of a kind for every later window of
// that kind (top-level windows count them in their size). On the bare server that follows, no
// manager ever corrects them: each kind is told, as a manager would, that it has none.
void ForgetWindowManagerBorders() {
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    const long kinds[] = {wxDEFAULT_FRAME_STYLE,
                          wxRESIZE_BORDER,
                          wxDEFAULT_FRAME_STYLE | wxFRAME_TOOL_WINDOW,
                          wxRESIZE_BORDER | wxFRAME_TOOL_WINDOW,
                          wxDEFAULT_DIALOG_STYLE,
                          wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER};
    for (const long style : kinds) {
        wxFrame probe(nullptr, wxID_ANY, "probe", wxDefaultPosition, wxDefaultSize, style);
        probe.Show();
        ProcessPendingEvents();
        const unsigned long window = WindowXid(probe);
        ASSERT_NE(window, 0u);
        x.SetFrameExtents(window, {});
        EXPECT_TRUE(RunEventsUntil([&] { return probe.GetSize() == probe.GetClientSize(); }))
            << "the toolkit still counts borders around a window of style " << style;
    }
    ProcessPendingEvents();
}

}  // namespace

unsigned long WindowXid(wxWindow& window) {
    static const auto gdkWindow = GtkCall<void* (*)(GtkWidget*)>("gtk_widget_get_window");
    static const auto xid = GtkCall<unsigned long (*)(void*)>("gdk_x11_window_get_xid");
    if (gdkWindow == nullptr || xid == nullptr)
        return 0;
    void* gdk = gdkWindow(window.GetHandle());
    return gdk != nullptr ? xid(gdk) : 0;
}

ScopedOpenbox::ScopedOpenbox() {
    if (XTestConnection x; x.WindowManagerRunning()) {
        m_Given = true;
        return;
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    char name[] = "openbox";
    char* arguments[] = {name, nullptr};
    if (posix_spawnp(&m_Pid, name, &quiet, nullptr, arguments, environ) != 0)
        m_Pid = 0;
    posix_spawn_file_actions_destroy(&quiet);
}

ScopedOpenbox::~ScopedOpenbox() {
    if (m_Pid <= 0)
        return;
    kill(m_Pid, SIGTERM);
    waitpid(m_Pid, nullptr, 0);
    ProcessPendingEvents();
    ForgetWindowManagerBorders();
}

bool ScopedOpenbox::Running() const { return m_Given || (m_Pid > 0 && waitpid(m_Pid, nullptr, WNOHANG) == 0); }

bool ScopedOpenbox::FramesWindows(XTestConnection& x) {
    if (!RunEventsUntil([&] { return x.WindowManagerRunning(); }, std::chrono::seconds(10)))
        return false;
    // Map a plain X window (no toolkit waits to show it) until the manager frames one. Each try
    // waits twice as long as the one before, so a slow manager gets its time too.
    bool framed = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (std::chrono::milliseconds wait(250); !framed && std::chrono::steady_clock::now() < until; wait *= 2) {
        const unsigned long probe = x.MapPlainWindow();
        if (probe == 0)
            return false;
        framed = RunEventsUntil([&] { return x.GetFrameExtents(probe).has_value(); }, wait);
        x.DestroyPlainWindow(probe);
    }
    ProcessPendingEvents();
    return framed;
}

wxRect SettledFrameOf(XTestConnection& x, const std::string& title, SettlesAt where) {
    wxRect placed;
    int unchanged = 0;
    RunEventsUntil(
        [&] {
            for (const XTestConnection::StackedWindow& window : x.StackedWindows())
                if (window.title == title && window.rect.width > 1) {
                    unchanged = window.rect == placed ? unchanged + 1 : 0;
                    placed = window.rect;
                }
            return unchanged >= 5 && (where == SettlesAt::kAnywhere || placed.GetPosition() != wxPoint(0, 0));
        },
        std::chrono::seconds(10));
    return placed;
}
