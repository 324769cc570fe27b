// The processing dialog on screen: every progress text it can show is shown whole, centred in a
// window that stays on the screen, whatever the kind, the count or the node's name.

#include <wx/display.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "celltree/cancel_dialog.h"
#include "gui_test_support.h"
#include "shell/ui/cancel_process_dialog.h"
#include "x_test_connection.h"

namespace {

class CancelProcessWindowTest : public WindowTest {};

TEST_F(CancelProcessWindowTest, EveryProgressTextShowsWholeOnTheScreen) {
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    const std::string longName = "Lathe 2 - spindle head with the long automatic start-up";
    struct Case {
        int kind;
        int count;
        bool cancelRequested;
        const std::string* node;
        const char* why;
    };
    const std::vector<Case> cases = {
        {kCancelKindCloseAll, 12, false, nullptr, "closing, several tasks left"},
        {kCancelKindCloseTask, 1, false, &longName, "closing one named node"},
        {kCancelKindCloseAll, 3, true, nullptr, "closing after Cancel"},
        {kCancelKindStartAll, 7, false, nullptr, "starting, several tasks left"},
        {kCancelKindStartGroup, 1, false, &longName, "starting one named group"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CCancelProcessDialog model(platform::Event(platform::EventReset::Manual, false));
        model.SetKind(c.kind);
        const std::string text = MakeCancelProgressText(c.kind, c.count, c.cancelRequested, c.node);
        CCancelProcessWindow window(frame, model);
        model.OnInitDialog();
        model.SetText(text);
        window.ShowModelState();
        window.Show();
        const std::string title =
            IsStartingKind(c.kind) ? "Starting background tasks ..." : "Closing background tasks ...";
        wxRect shown;
        ASSERT_TRUE(RunEventsUntil([&] {
            for (const XTestConnection::StackedWindow& w : x.StackedWindows())
                if (w.title == title && w.rect.width > 1)
                    shown = w.rect;
            return !shown.IsEmpty();
        })) << "the dialog never showed";

        // Each line of the text, as the control holds it, fits the control's width, and all of its
        // lines fit its height: nothing of the text is cut.
        const wxStaticText* control = window.GetTextControl();
        wxString expected = wxString::FromUTF8(text.c_str());
        expected.Replace("\r\n", " ");
        wxString held = control->GetLabel();
        held.Replace("\n", " ");
        EXPECT_EQ(held, expected) << "the whole text, broken into lines at most";
        const wxSize needed = control->GetBestSize();
        const wxRect placed = control->GetRect();
        EXPECT_GE(placed.width, needed.x) << "a line is cut";
        EXPECT_GE(placed.height, needed.y) << "a line is cut off below";
        EXPECT_TRUE(window.GetClientRect().Contains(placed)) << "the text lies outside the window";
        EXPECT_TRUE(wxDisplay(0u).GetGeometry().Contains(shown))
            << shown.x << "," << shown.y << " " << shown.width << "x" << shown.height;
        window.Hide();
        model.OnDestroy();
    }
}

}  // namespace
