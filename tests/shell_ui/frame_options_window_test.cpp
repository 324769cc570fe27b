// The main frame's View > Status Bar toggle, given by real clicks on the menu, and the toolbar's
// images on the menu items of the same commands.

#include <wx/menu.h>
#include <wx/uiaction.h>

#include "engine/engine_node_classes.h"
#include "gtk_geometry.h"
#include "gui_test_support.h"
#include "shell/toolbar_layout.h"
#include "shell/ui/cell_frame.h"
#include "shell/ui/command_images.h"
#include "shell/ui/status_bar.h"

namespace {

using gtk_geometry::IsMapped;
using gtk_geometry::ScreenCentre;

constexpr uint32_t kCmdShowStatusBar = 59393;

class FrameOptionsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        RegisterEngineNodeClasses();
    }
    // A real click on a GTK menu widget, then until open() holds.
    template <class Condition>
    bool ClickMenuWidget(GtkWidget* widget, Condition open) {
        wxPoint target = wxDefaultPosition;
        if (!RunEventsUntil([&] { return (target = ScreenCentre(widget)) != wxDefaultPosition; }))
            return false;
        input.MouseMove(target);
        input.MouseClick();
        const bool done = RunEventsUntil(open, std::chrono::seconds(10));
        ProcessPendingEvents();
        return done;
    }

    wxUIActionSimulator input;
};

// View > Status Bar hides the bar (the settings object keeps it off, the document area takes its
// place, the item shows no check mark) and shows it again, each from a real click on the menu.
TEST_F(FrameOptionsTest, ViewStatusBarHidesAndShowsTheBarFromTheMenu) {
    ASSERT_NE(OpenSample(), nullptr);
    CCellSplitterWnd* child = ActiveCellFrame();
    ASSERT_NE(child, nullptr);
    wxMenuBar* bar = child->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    const int index = bar->FindMenu("View");
    ASSERT_NE(index, wxNOT_FOUND);
    wxMenu* view = bar->GetMenu(static_cast<size_t>(index));
    wxMenuItem* item = view->FindItem(ToWxId(kCmdShowStatusBar));
    ASSERT_NE(item, nullptr) << "View offers no Status Bar";
    ASSERT_TRUE(item->IsCheckable());
    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(status->IsShown());
    frame->Raise();
    ProcessPendingEvents();

    struct Step {
        bool checkedWhenOpened;
        int setting;
        const char* why;
    };
    const Step steps[] = {{true, 0, "hidden"}, {false, 1, "shown again"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        const int clientHeight = frame->GetClientSize().y;
        ASSERT_TRUE(ClickMenuWidget(view->m_owner, [&] { return IsMapped(view->m_menu); })) << "View did not open";
        EXPECT_TRUE(item->IsEnabled());
        EXPECT_EQ(item->IsChecked(), step.checkedWhenOpened);
        ASSERT_TRUE(ClickMenuWidget(item->GetMenuItem(), [&] { return theGlobal.GetShowStatusBar() == step.setting; }));
        EXPECT_EQ(status->IsShown(), step.setting != 0);
        EXPECT_TRUE(RunEventsUntil([&] {
            return step.setting ? frame->GetClientSize().y < clientHeight : frame->GetClientSize().y > clientHeight;
        })) << "the document area kept its height";
        EXPECT_FALSE(IsMapped(view->m_menu));
    }
}

// Every menu command that has a toolbar button carries the button's image, in the main menu and
// in a document's menu.
TEST_F(FrameOptionsTest, MenuItemsOfToolbarCommandsShowTheToolbarImages) {
    ASSERT_NE(OpenSample(), nullptr);
    CCellSplitterWnd* child = ActiveCellFrame();
    ASSERT_NE(child, nullptr);
    std::vector<uint32_t> toolbar = ToolbarItems();
    for (wxMenuBar* bar : {frame->GetMenuBar(), child->GetMenuBar()}) {
        ASSERT_NE(bar, nullptr);
        int withImages = 0;
        std::function<void(const wxMenu&)> walk = [&](const wxMenu& menu) {
            for (const wxMenuItem* item : menu.GetMenuItems()) {
                if (item->IsSubMenu()) {
                    walk(*item->GetSubMenu());
                    continue;
                }
                if (item->IsSeparator() || item->IsCheckable())
                    continue;
                const uint32_t id = FromWxId(item->GetId());
                const bool onToolbar = std::find(toolbar.begin(), toolbar.end(), id) != toolbar.end();
                SCOPED_TRACE(Text(item->GetItemLabelText()));
                EXPECT_EQ(item->GetBitmap().IsOk(), onToolbar && HasCommandImage(id));
                withImages += item->GetBitmap().IsOk() ? 1 : 0;
            }
        };
        for (size_t i = 0; i < bar->GetMenuCount(); ++i)
            walk(*bar->GetMenu(i));
        EXPECT_GE(withImages, 3);
    }
    // File > New, as a user opens the menu: the picture shows, whatever the desktop's setting for
    // menu images.
    wxMenuBar* bar = child->GetMenuBar();
    const int index = bar->FindMenu("File");
    ASSERT_NE(index, wxNOT_FOUND);
    wxMenu* file = bar->GetMenu(static_cast<size_t>(index));
    wxMenuItem* fileNew = file->FindItem(ToWxId(57600));
    ASSERT_NE(fileNew, nullptr);
    ASSERT_TRUE(fileNew->GetBitmap().IsOk());
    static const auto imageOf = GtkCall<GtkWidget* (*)(GtkWidget*)>("gtk_image_menu_item_get_image");
    ASSERT_NE(imageOf, nullptr);
    GtkWidget* picture = imageOf(fileNew->GetMenuItem());
    ASSERT_NE(picture, nullptr);
    frame->Raise();
    ProcessPendingEvents();
    ASSERT_TRUE(ClickMenuWidget(file->m_owner, [&] { return IsMapped(file->m_menu); })) << "File did not open";
    EXPECT_TRUE(RunEventsUntil([&] { return IsMapped(picture); }, std::chrono::seconds(5)))
        << "File > New shows no picture";
    input.Char(WXK_ESCAPE);
    RunEventsUntil([&] { return !IsMapped(file->m_menu); }, std::chrono::seconds(5));
}

}  // namespace
