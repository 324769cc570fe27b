// The "Remote Folder not responding" box on screen: two remote folders whose requests hang at once
// show two real boxes where the cascade puts them (the second lower and further right, neither
// over the other), each whole on the screen; when both are gone the next opens at the first place.

#include "explorer/ui/not_responding_box_window.h"

#include <wx/display.h>

#include <memory>
#include <string>
#include <vector>

#include "celltree/command_task_queue.h"
#include "celltree/not_responding_box.h"
#include "foundation/ui/gtk_call.h"
#include "gui_test_support.h"
#include "x_test_connection.h"

namespace {

constexpr const char* kCaption = "Remote Folder not responding";

class RemoteOwner : public ICommandTaskOwner {
public:
    explicit RemoteOwner(std::string name) : m_Name(std::move(name)) {}
    bool IsRemoteConnected() const override { return true; }
    std::string GetOwnerName() const override { return m_Name; }
    void CancelPrivateCommand() override {}
    void ClosePrivateCommand() override {}
    void SetDisconnected() override {}

private:
    std::string m_Name;
};

// The box's font height as the watchdog asks it, and what a test makes of it.
class ScaledBox : public CWxNotRespondingBox {
public:
    int GetMessageFontHeight() override {
        return fontHeight > 0 ? fontHeight : CWxNotRespondingBox::GetMessageFontHeight();
    }
    int fontHeight = 0;  // 0: the box's own
};

class NotRespondingBoxWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        CWxNotRespondingBox::MeasureMessageFont();
    }

    // Every request GTK made has reached the X server.
    static void SyncWithXServer() {
        ProcessPendingEvents();
        static const auto display = GtkCall<void* (*)()>("gdk_display_get_default");
        static const auto sync = GtkCall<void (*)(void*)>("gdk_display_sync");
        if (display != nullptr && sync != nullptr)
            sync(display());
    }

    // A folder whose remote request hangs until its queue stops.
    std::unique_ptr<CCommandTaskQueue> Hang(const std::string& name) {
        auto queue = std::make_unique<CCommandTaskQueue>();
        queue->SetWatchdogTimeout(20);
        EXPECT_TRUE(queue->QueueTask(std::make_shared<RemoteOwner>(name),
                                     [](const CCommandTaskCall& call) { call.stop.Wait(60000); }));
        return queue;
    }

    // The boxes as the X server shows them, in the order they were shown.
    std::vector<wxRect> ShownBoxes() {
        SyncWithXServer();
        std::vector<wxRect> boxes;
        for (const XTestConnection::StackedWindow& window : x.StackedWindows())
            if (window.title == kCaption)
                boxes.push_back(window.rect);
        return boxes;
    }
    bool WaitForBoxes(size_t count) {
        return RunEventsUntil([&] { return ShownBoxes().size() == count; });
    }

    XTestConnection x;
    ScaledBox box;
    ScopedNotRespondingBox boxScope{box};
};

TEST_F(NotRespondingBoxWindowTest, TwoHungRemoteFoldersShowTheirBoxesCascadedAndWhole) {
    ASSERT_TRUE(x.Ok());
    const wxRect screen = wxDisplay(0u).GetClientArea();
    const int h = box.GetMessageFontHeight();
    ASSERT_GT(h, 0);
    std::unique_ptr<CCommandTaskQueue> first = Hang("Remote A");
    ASSERT_TRUE(WaitForBoxes(1)) << "no box for the first folder";
    std::unique_ptr<CCommandTaskQueue> second = Hang("Remote B");
    ASSERT_TRUE(WaitForBoxes(2)) << "no box for the second folder";
    const std::vector<wxRect> boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 2u);

    // The first at 20 font heights from the screen's corner, the second moved on by the cascade's
    // step; the caption of each is on the screen, and neither covers the other's caption.
    const int step = std::max(5, static_cast<int>(0.67 * h));
    EXPECT_EQ(boxes[0].GetPosition(), wxPoint(20 * h, 20 * h)) << "screen " << screen.width << "x" << screen.height;
    EXPECT_EQ(boxes[1].GetPosition(), wxPoint(20 * h + step, 20 * h + step));
    for (const wxRect& shown : boxes)
        EXPECT_TRUE(screen.Contains(shown)) << shown.x << "," << shown.y << " " << shown.width << "x" << shown.height;

    // Both gone: the next opens at the first place again.
    first->Stop(1000);
    second->Stop(1000);
    ASSERT_TRUE(WaitForBoxes(0));
    std::unique_ptr<CCommandTaskQueue> third = Hang("Remote C");
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(ShownBoxes().front().GetPosition(), wxPoint(20 * h, 20 * h));
    third->Stop(1000);
    EXPECT_TRUE(WaitForBoxes(0));
}

// A place the cascade would put beyond the screen's edge (a large message font) is moved back so
// the whole box shows.
TEST_F(NotRespondingBoxWindowTest, ABoxWhosePlaceLiesBeyondTheScreenIsKeptOnIt) {
    ASSERT_TRUE(x.Ok());
    const wxRect screen = wxDisplay(0u).GetClientArea();
    box.fontHeight = std::max(screen.width, screen.height) / 20 + 10;
    std::unique_ptr<CCommandTaskQueue> hung = Hang("Remote A");
    ASSERT_TRUE(WaitForBoxes(1));
    const wxRect shown = ShownBoxes().front();
    EXPECT_TRUE(screen.Contains(shown)) << shown.x << "," << shown.y << " " << shown.width << "x" << shown.height
                                        << " on " << screen.width << "x" << screen.height;
    hung->Stop(1000);
    EXPECT_TRUE(WaitForBoxes(0));
}

}  // namespace
