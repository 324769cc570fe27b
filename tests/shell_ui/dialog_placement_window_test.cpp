// Every dialog and box opens centred over the window it belongs to, measured as a user's desktop
// shows them: with the frames a window manager draws around both.

#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <functional>
#include <memory>
#include <string>

#include "explorer/ui/small_dialogs.h"
#include "foundation/ui/dialog_placement.h"
#include "foundation/ui/gtk_call.h"
#include "gui_test_support.h"
#include "scoped_openbox.h"
#include "shell/ui/shell_dialogs.h"
#include "shell/ui/wx_user_interface.h"
#include "shopfloor/ui/com_timeout_dialog.h"
#include "x_test_connection.h"

namespace {

// Where the message box that shows settles; it is then answered.
class SettledBox : public wxModalDialogHook {
public:
    explicit SettledBox(XTestConnection& x) : m_X(x) { Register(); }
    ~SettledBox() override { Unregister(); }
    SettledBox(const SettledBox&) = delete;
    SettledBox& operator=(const SettledBox&) = delete;

    wxRect frame;

protected:
    int Enter(wxDialog* dialog) override {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (box == nullptr)
            return wxID_CANCEL;
        dialog->CallAfter([this, box] {
            static const auto respond = GtkCall<void (*)(GtkWidget*, int)>("gtk_dialog_response");
            frame = SettledFrameOf(m_X, box->GetTitle().utf8_string());
            if (respond != nullptr && box->m_widget != nullptr)
                respond(box->m_widget, -5);  // OK
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    XTestConnection& m_X;
};

class DialogPlacementWindowTest : public WindowTest {
protected:
    CDialogPlacement placement;
};

// Under a window manager: dialogs made in several ways, and a message box, each centred on the
// main window (within a pixel: half of an odd difference rounds), frames included.
TEST_F(DialogPlacementWindowTest, EveryDialogAndBoxOpensCentredOverItsOwnerFramesIncluded) {
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    ScopedOpenbox manager;
    ASSERT_TRUE(manager.Running()) << "openbox is not installed (scripts/install-deps installs it)";
    ASSERT_TRUE(manager.FramesWindows(x)) << "the window manager framed no window";
    frame->SetSize(120, 90, 800, 600);
    const wxRect owner = SettledFrameOf(x, frame->GetTitle().utf8_string());
    ASSERT_EQ(owner.GetSize(), frame->GetSize()) << "the main window's frame is not the size wx counts";
    const wxPoint centre(owner.x + owner.width / 2, owner.y + owner.height / 2);

    ComTimeoutDialogValues timeouts;
    const struct {
        const char* what;
        std::function<std::unique_ptr<wxDialog>()> make;
    } dialogs[] = {
        {"Find", [this] { return std::make_unique<CCellFind>(frame); }},
        {"Communication Timeouts", [&] { return std::make_unique<CComTimeoutDialog>(frame, timeouts); }},
        {"Add Folder", [this] { return std::make_unique<CAddGroup>(frame); }},
        {"About",
         [this] { return std::make_unique<CAboutDlg>(frame, std::vector<std::string>{}, std::vector<std::string>{}); }},
    };
    // Each twice: the first dialog of its kind learns its frame as it shows, a later one knows it.
    for (int round = 0; round < 2; ++round) {
        for (const auto& row : dialogs) {
            SCOPED_TRACE(std::string(row.what) + (round == 0 ? ", first" : ", again"));
            std::unique_ptr<wxDialog> dialog = row.make();
            dialog->Show();
            const wxRect placed = SettledFrameOf(x, dialog->GetTitle().utf8_string());
            dialog->Hide();
            ASSERT_FALSE(placed.IsEmpty());
            EXPECT_GT(placed.height, dialog->GetClientSize().y) << "no frame was drawn around it";
            EXPECT_NEAR(placed.x + placed.width / 2, centre.x, 1) << placed.x << "," << placed.y;
            EXPECT_NEAR(placed.y + placed.height / 2, centre.y, 1) << placed.x << "," << placed.y;
        }
        SCOPED_TRACE(round == 0 ? "a box, first" : "a box, again");
        SettledBox box(x);
        MessageBoxRequest request;
        request.text = "The program is placed over its window.";
        request.caption = "Placed Box";
        CWxUserInterface().ShowMessageBox(request);
        ASSERT_FALSE(box.frame.IsEmpty());
        EXPECT_NEAR(box.frame.x + box.frame.width / 2, centre.x, 1) << box.frame.x << "," << box.frame.y;
        EXPECT_NEAR(box.frame.y + box.frame.height / 2, centre.y, 1) << box.frame.x << "," << box.frame.y;
    }
}

}  // namespace
