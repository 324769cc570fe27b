// A message box asks its question in a moment however long the text put together for it: a
// language catalogue's text of a million placeholders, filled with a document's name, reaches the
// window as the start of that text cut where a box ends. However long a run without a blank in
// it, the box shown fits the screen's work area with its default button on it.

#include <wx/display.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <string>

#include "foundation/language_catalogue.h"
#include "foundation/message_box_text.h"
#include "foundation/resource_strings.h"
#include "foundation/save_question.h"
#include "foundation/ui/gtk_call.h"
#include "foundation/user_interface.h"
#include "gtk_geometry.h"
#include "gui_test_support.h"
#include "resources/window_strings.h"

namespace {

class BoxTextTest : public WindowTest {};

std::string RepeatedText(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Where a GTK widget is on the screen once it is mapped and laid out; empty before.
wxRect BoxWidgetOnScreen(GtkWidget* widget) {
    static const auto window = GtkCall<GdkWindow* (*)(GtkWidget*)>("gtk_widget_get_window");
    static const auto origin = GtkCall<int (*)(GdkWindow*, int*, int*)>("gdk_window_get_origin");
    static const auto allocation = GtkCall<void (*)(GtkWidget*, gtk_geometry::GtkRect*)>("gtk_widget_get_allocation");
    static const auto hasWindow = GtkCall<int (*)(GtkWidget*)>("gtk_widget_get_has_window");
    if (widget == nullptr || window == nullptr || origin == nullptr || allocation == nullptr || hasWindow == nullptr ||
        !gtk_geometry::IsMapped(widget))
        return {};
    int x = 0, y = 0;
    gtk_geometry::GtkRect rect{};
    origin(window(widget), &x, &y);
    allocation(widget, &rect);
    if (rect.width <= 1 || rect.height <= 1)
        return {};
    // A widget drawing in its own window is at that window's origin; one without, at its
    // allocation inside its parent's window.
    if (hasWindow(widget) != 0)
        return {x, y, rect.width, rect.height};
    return {x + rect.x, y + rect.y, rect.width, rect.height};
}

// Shows each message box for real and, once it is on the screen, records where the box and its
// default button are, then presses that button.
class BoxOnScreen : public wxModalDialogHook {
public:
    BoxOnScreen() { Register(); }
    ~BoxOnScreen() override { Unregister(); }
    BoxOnScreen(const BoxOnScreen&) = delete;
    BoxOnScreen& operator=(const BoxOnScreen&) = delete;

    wxRect box;
    wxRect defaultButton;
    wxString text;

protected:
    int Enter(wxDialog* dialog) override {
        auto* shown = dynamic_cast<wxMessageDialog*>(dialog);
        if (shown == nullptr)
            return wxID_CANCEL;
        text = shown->GetMessage();
        dialog->CallAfter([this, shown] {
            static const auto defaultWidget = GtkCall<GtkWidget* (*)(GtkWidget*)>("gtk_window_get_default_widget");
            static const auto click = GtkCall<void (*)(GtkWidget*)>("gtk_button_clicked");
            static const auto respond = GtkCall<void (*)(GtkWidget*, int)>("gtk_dialog_response");
            GtkWidget* button = nullptr;
            RunEventsUntil([&] {
                button = defaultWidget != nullptr ? defaultWidget(shown->m_widget) : nullptr;
                box = BoxWidgetOnScreen(shown->m_widget);
                defaultButton = BoxWidgetOnScreen(button);
                return !box.IsEmpty() && !defaultButton.IsEmpty();
            });
            if (button != nullptr && click != nullptr)
                click(button);
            else if (respond != nullptr)
                respond(shown->m_widget, -6);  // GTK_RESPONSE_CANCEL: the box is never left open
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

TEST_F(BoxTextTest, ABoxOfALongRunWithoutBlanksFitsTheScreenWithItsDefaultButtonOnIt) {
    struct Case {
        const char* why;
        std::string text;
        uint32_t type;
        bool overTheWindow;  // false: a box of the start, before the main window shows
        int answer;          // the default button's
    };
    const Case kCases[] = {
        {"deleting a cell named with 4,000 characters", FormatResourceString(111, {std::string(4000, 'N')}),
         MB_YESNO | MB_ICONQUESTION, true, IDYES},
        {"a plug-in file name of 3,000 characters at the start",
         FormatResourceString(20093, {"/opt/vexa/" + std::string(3000, 'p') + ".so"}), MB_OK | MB_ICONERROR, false,
         IDOK},
        {"a catalogue's save question of 2,000 characters", std::string(2000, 'W'), MB_YESNOCANCEL | MB_ICONWARNING,
         true, IDYES},
        {"a name of wide characters", "Delete " + RepeatedText("\xEF\xB7\xBD", 400) + "?", MB_YESNO, true, IDYES},
        {"a name of shown controls", "Delete " + std::string(1000, '\x01') + "?", MB_YESNO, true, IDYES},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        if (!c.overTheWindow)
            frame->Hide();
        ProcessPendingEvents();
        MessageBoxRequest request;
        request.text = c.text;
        request.type = c.type;
        BoxOnScreen seen;
        CWxUserInterface ui;
        EXPECT_EQ(ui.ShowMessageBox(request), c.answer) << "the default button pressed";
        frame->Show();
        ProcessPendingEvents();
        const wxRect area = wxDisplay(0u).GetClientArea();
        EXPECT_FALSE(seen.box.IsEmpty());
        EXPECT_LE(seen.box.width, area.width) << "a box " << seen.box.width << " pixels wide";
        EXPECT_TRUE(area.Contains(seen.box))
            << "the box at " << seen.box.x << "," << seen.box.y << " " << seen.box.width << "x" << seen.box.height;
        EXPECT_FALSE(seen.defaultButton.IsEmpty());
        EXPECT_TRUE(area.Contains(seen.defaultButton))
            << "its default button at " << seen.defaultButton.x << "," << seen.defaultButton.y;
        // The text as it was but for the breaks (and a cut where the breaks made too many lines).
        wxString unbroken = seen.text;
        unbroken.Replace("\n", "");
        unbroken.EndsWith(wxString::FromUTF8("\xE2\x80\xA6"), &unbroken);
        EXPECT_FALSE(unbroken.empty());
        EXPECT_TRUE(wxString::FromUTF8(MessageBoxShownText(c.text)).StartsWith(unbroken))
            << "the text kept but for its line breaks";
    }
}

TEST_F(BoxTextTest, TheSaveQuestionOfAMillionPlaceholdersIsCutBeforeTheWindowLaysItOut) {
    std::string line = std::to_string(window_string::kSaveChanges) + "\t";
    for (int i = 0; i < 1000000; ++i)
        line += "%1";
    std::unique_ptr<CLanguageCatalogue> catalogue = CLanguageCatalogue::Parse(line + "\n");
    ASSERT_NE(catalogue, nullptr);
    ASSERT_EQ(catalogue->GetEntryCount(), 1u);
    struct ProgramTextsAfter {
        ~ProgramTextsAfter() { SetProcessResourceModule(nullptr); }
    } restore;
    SetProcessResourceModule(catalogue.get());

    wxString asked;
    int answer = 0;
    wxTEST_DIALOG(answer = AskSaveChanges("Workshop.zxp"), Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                      asked = box->GetMessage();
                      return wxID_CANCEL;
                  }));
    EXPECT_EQ(answer, IDCANCEL);
    asked.Replace("\n", "");  // the breaks that keep the box on the screen
    EXPECT_EQ(asked.length(), kMaxBoxTextCharacters + 1) << "cut where a box ends, with an ellipsis";
    EXPECT_TRUE(asked.StartsWith("Workshop.zxpWorkshop.zxp"));
    EXPECT_TRUE(asked.EndsWith(wxString::FromUTF8("\xE2\x80\xA6")));
}

}  // namespace
