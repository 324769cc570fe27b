/*
 * Runs a real CTextEdit inside a shown wxFrame and checks it through the wxStyledTextCtrl it
 * creates: the text on show, the mode, the font size and the scroll position. The viewer's model
 * keeps the content and a window of lines, and the control has text only for the lines in that
 * window. Scrolling moves the window later, from a timer, so the tests run events until the
 * expected state is reached before they read lines. Each test starts with the control already
 * focused, because a late focus would scroll it.
 */
#include <gtest/gtest.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/stc/stc.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "explorer/text_viewer_model.h"
#include "explorer/ui/text_edit.h"
#include "foundation/registry_settings.h"
#include "gui_test_support.h"
#include "real_input.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "support/scoped_process_state.h"
#include "support/temp_dir.h"
#include "x_test_connection.h"

namespace {

std::string NumberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "\r\n" : "") + std::string("line ") + std::to_string(i);
    return text;
}

class TextViewerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(CreateRegistryKey(registry_settings::kDncKey), 0);
        frame = new wxFrame(nullptr, wxID_ANY, "viewer", wxDefaultPosition, wxSize(600, 400));
        viewer = std::make_unique<CTextEdit>();
        control = dynamic_cast<wxStyledTextCtrl*>(viewer->Create(frame));
        ASSERT_NE(control, nullptr);
        // Skip passes the event on to the control's other handlers; without it the viewer's own
        // reaction to the focus would be cut off.
        control->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
            ++focusEvents;
            event.Skip();
        });
        frame->Show();
        // Gaining the focus renders the text again and shows its end: the control takes it now, as
        // a user's click gives it, so that no late focus (whatever window an earlier test left the
        // X focus with) undoes a test's scrolling.
        frame->Raise();
        control->SetFocus();
        ASSERT_TRUE(RunUntil([&] { return focusEvents > 0; })) << "the viewer has the focus";
        ProcessPendingEvents();
    }
    // Also runs when SetUp stopped early, so frame may still be null. Destroying a frame only
    // queues its deletion; the event pass carries it out before the next test.
    void TearDown() override {
        viewer.reset();
        if (frame != nullptr)
            frame->Destroy();
        ProcessPendingEvents();
    }

    std::string Shown() const { return std::string(control->GetText().utf8_str()); }

    // Hands the character straight to the control's handlers, without the X server or the focus.
    // The call returns after handling, so expectations can follow at once.
    void Type(int character) {
        wxKeyEvent event(wxEVT_CHAR);
        event.m_uniChar = static_cast<wxChar>(character);
        event.m_keyCode = character;
        event.SetEventObject(control);
        control->GetEventHandler()->ProcessEvent(event);
    }

    template <typename Condition>
    bool RunUntil(Condition done) {
        return RunEventsUntil(done);
    }

    // Declared before the viewer, so these two are destroyed after it.
    test_support::ScopedProcessState state;
    test_support::ScopedRegistryDir registry;
    // Owned by wxWidgets and released with Destroy. A test that destroys it itself must set this
    // to null, or TearDown does so again.
    wxFrame* frame = nullptr;
    std::unique_ptr<CTextEdit> viewer;
    // A child of the frame, so the pointer dangles once the frame is deleted.
    wxStyledTextCtrl* control = nullptr;
    int focusEvents = 0;
};

TEST_F(TextViewerWindowTest, ShowsTextHexAndLogReadOnly) {
    // The result counts the six bytes given, not the characters shown. The lone CR and the lone LF
    // are each shown as CR LF, and byte 01 as a backslash and a b.
    EXPECT_EQ(viewer->SetText("A\rB\n\x01\xc8"), 6);
    EXPECT_EQ(Shown(), "A\r\nB\r\n\\b\xc3\x88") << "byte 200 is the Western character it stands for";
    EXPECT_TRUE(control->GetReadOnly());
    EXPECT_EQ(control->StyleGetForeground(wxSTC_STYLE_DEFAULT), *wxBLACK);
    EXPECT_EQ(control->StyleGetBackground(wxSTC_STYLE_DEFAULT), *wxWHITE);

    viewer->SetBinaryMode();
    EXPECT_TRUE(viewer->IsBinaryMode());
    // A row starts with a four-digit offset and two spaces. The 0d is the original lone CR, so the
    // dump comes from the stored bytes and not from the converted text.
    EXPECT_EQ(Shown().substr(0, 12), "0000  41 0d ");
    viewer->AddLogLine("first");
    viewer->AddLogLine("second");
    viewer->SetLogMode();
    // The lines were added in hex mode and are kept apart from the text; the newest comes first.
    EXPECT_EQ(Shown(), "second\r\nfirst");
    viewer->SetTextMode();
    EXPECT_EQ(Shown().substr(0, 4), "A\r\nB");
}

TEST_F(TextViewerWindowTest, HotKeysZoomAndSwitchModesOnlyWhenPlainKeysAreOff) {
    viewer->SetText("ABC");
    Type('b');
    EXPECT_TRUE(viewer->IsTextMode()) << "plain keys: typed characters are not hot keys";

    viewer->SetPlainKeys(false);
    viewer->SetFontSize(40);
    viewer->Refresh(true, true);
    // The control gives sizes in hundredths of a point: at 96 dpi, font size 40 is 5.33 points and
    // reads about 533.
    const int before = control->StyleGetSizeFractional(wxSTC_STYLE_DEFAULT);
    EXPECT_NEAR(before, 40.0 * wxScreenDC().GetPPI().y / 720 * 100, 1.0) << "font size 40 is 40 * dpi / 720 points";
    Type('+');
    EXPECT_EQ(viewer->GetFontSize(), 46);
    EXPECT_EQ(GetFontSizeSetting(), 46);
    EXPECT_GT(control->StyleGetSizeFractional(wxSTC_STYLE_DEFAULT), before);
    Type('-');
    Type('-');
    // The steps are not a fixed 6: two of those would take 46 to 34.
    EXPECT_EQ(viewer->GetFontSize(), 36);

    Type('B');
    EXPECT_TRUE(viewer->IsBinaryMode());
    EXPECT_EQ(Shown().substr(0, 6), "0000  ");
    Type('l');
    EXPECT_TRUE(viewer->IsLogMode());
    EXPECT_EQ(Shown(), "") << "no log lines yet";
    Type('x');
    EXPECT_TRUE(viewer->IsLogMode()) << "other characters are ignored";
    Type('t');
    EXPECT_EQ(Shown(), "ABC");
}

TEST_F(TextViewerWindowTest, TimerMovesTheWindowOverLongTexts) {
    viewer->SetText(NumberedLines(1500));
    EXPECT_EQ(control->GetLineCount(), 1500);
    EXPECT_EQ(std::string(control->GetLine(1499).utf8_str()), "line 1499");
    control->ScrollToLine(600);
    // The window starts 25 lines above the first visible line: 600 - 25 = 575. Lines outside it
    // keep only their breaks, so line numbers and the scroll position stay valid when it moves.
    ASSERT_TRUE(RunUntil([&] { return viewer->GetModel().WindowStart() == 575; }));
    EXPECT_EQ(std::string(control->GetLine(575).utf8_str()), "line 575\r\n");
    EXPECT_EQ(std::string(control->GetLine(574).utf8_str()), "\r\n");
    EXPECT_EQ(control->GetFirstVisibleLine(), 600);
}

// A 2,000-line NC program is read with the keys and the wheel alone, through the viewer's moving
// 200-line window: each key moves the cursor from where the last one left it, the line under the
// cursor shows its text, and a key after the wheel goes on from the lines the wheel brought up.
TEST_F(TextViewerWindowTest, ALongProgramIsReadWithTheKeysAlone) {
    test_support::ScopedTempDir folder;
    const std::string path = folder.Join("O2000.NC");
    {
        std::string program;
        for (int i = 0; i < 2000; ++i)
            program += "N" + std::to_string(i) + " G01 X" + std::to_string(i) + "\n";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(program.data(), 1, program.size(), file);
        std::fclose(file);
    }
    viewer->OpenFile(path);
    // 2,000 line breaks make 2,001 lines, the last one empty.
    ASSERT_EQ(control->GetLineCount(), 2001);
    RealInput input(*frame);
    control->SetFocus();
    ProcessPendingEvents();
    const auto caretLine = [&] { return control->LineFromPosition(control->GetCurrentPos()); };
    // Without its line break. A line outside the window comes back empty, so comparing it with
    // programLine also proves that the window covers it.
    const auto lineText = [&](int line) {
        std::string text(control->GetLine(line).utf8_str());
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
            text.pop_back();
        return text;
    };
    const auto programLine = [](int line) { return "N" + std::to_string(line) + " G01 X" + std::to_string(line); };
    // The window has followed the lines on screen (the timer moved it where it had to).
    const auto settled = [&] {
        // Read once before waiting, so the condition also fails if moving the window scrolls the
        // view. With first at 600, any start from 525 to 600 is accepted.
        const int first = control->GetFirstVisibleLine();
        return RunUntil([&] {
            const int start = viewer->GetModel().WindowStart();
            return first >= start && first <= start + 75 && control->GetFirstVisibleLine() == first;
        });
    };

    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(input.Key(WXK_DOWN));
        ASSERT_TRUE(settled());
        EXPECT_EQ(caretLine(), i);
    }
    // Page by page past the first window and far beyond.
    int pages = 0;
    while (caretLine() < 1200 && pages < 400) {
        const int before = caretLine();
        ASSERT_TRUE(input.Key(WXK_PAGEDOWN));
        ASSERT_TRUE(settled());
        ++pages;
        ASSERT_GT(caretLine(), before) << "PageDown " << pages << " went back";
        ASSERT_EQ(lineText(caretLine()), programLine(caretLine())) << "PageDown " << pages;
    }
    EXPECT_GE(caretLine(), 1200);

    ASSERT_TRUE(input.Key(WXK_END, wxMOD_CONTROL));
    ASSERT_TRUE(settled());
    EXPECT_EQ(caretLine(), 2000) << "the empty line after the last line break";
    EXPECT_EQ(lineText(1999), programLine(1999));
    ASSERT_TRUE(input.Key(WXK_UP));
    ASSERT_TRUE(settled());
    EXPECT_EQ(caretLine(), 1999);

    ASSERT_TRUE(input.Key(WXK_HOME, wxMOD_CONTROL));
    ASSERT_TRUE(settled());
    EXPECT_EQ(caretLine(), 0);
    EXPECT_EQ(control->GetFirstVisibleLine(), 0);
    EXPECT_EQ(lineText(0), programLine(0));

    // The wheel down to about line 600, then one Down: the view stays there.
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    const wxSize size = control->GetClientSize();
    // The wheel acts on the window under the pointer.
    x.MoveTo(control->ClientToScreen(wxPoint(size.x / 2, size.y / 2)));
    while (control->GetFirstVisibleLine() < 600) {
        const int before = control->GetFirstVisibleLine();
        x.TurnWheel(true);
        ASSERT_TRUE(RunUntil([&] { return control->GetFirstVisibleLine() > before; })) << "at line " << before;
    }
    ASSERT_TRUE(settled());
    const int wheeled = control->GetFirstVisibleLine();
    ASSERT_EQ(lineText(wheeled), programLine(wheeled));
    ASSERT_TRUE(input.Key(WXK_DOWN));
    ASSERT_TRUE(settled());
    const int first = control->GetFirstVisibleLine();
    EXPECT_GE(first, wheeled - 1);
    EXPECT_LE(first, wheeled + 1);
    EXPECT_GE(caretLine(), first);
    EXPECT_LT(caretLine(), first + control->LinesOnScreen());
    EXPECT_EQ(lineText(caretLine()), programLine(caretLine()));
}

// With the fixture's own viewer there are 17, then 16 after the erase, then 17 again. The one
// created last must still have its window moved.
TEST_F(TextViewerWindowTest, OneTimerServesEveryViewerBeyondSixteen) {
    std::vector<std::unique_ptr<CTextEdit>> others;
    for (int i = 0; i < 16; ++i) {
        others.push_back(std::make_unique<CTextEdit>());
        others.back()->Create(frame);
    }
    others.erase(others.begin() + 3);  // one leaves in the middle
    others.push_back(std::make_unique<CTextEdit>());
    auto* last = dynamic_cast<wxStyledTextCtrl*>(others.back()->Create(frame));
    ASSERT_NE(last, nullptr);
    // A frame fits only a sole child to its client area; among several, this control needs a size
    // of its own to scroll in.
    last->SetSize(0, 0, 400, 300);
    others.back()->SetText(NumberedLines(1500));
    last->ScrollToLine(600);
    ASSERT_TRUE(RunUntil([&] { return others.back()->GetModel().WindowStart() == 575; }));
    EXPECT_EQ(std::string(last->GetLine(600).utf8_str()), "line 600\r\n");
}

TEST_F(TextViewerWindowTest, LoadsALargeFileInTheBackground) {
    test_support::ScopedTempDir folder;
    const std::string path = folder.Join("large.nc");
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "N" + std::to_string(i) + " G01 X1.0\n";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    const auto& store = platform::DefaultRegistryStore();
    ASSERT_EQ(store->WriteValue(platform::RegistryRoot::CurrentUser, registry_settings::kDncKey, "FileViewMaxSize_K",
                                platform::RegistryValue::Dword(1024)),
              0u);
    // Makes the viewer read the value just written instead of a cached one.
    ResetRegistrySettingsCacheForTesting();
    viewer->OpenFile(path);
    EXPECT_FALSE(control->IsEnabled());
    // rfind from position 0 tests only the start of the text, so whatever follows the prefix does
    // not matter.
    EXPECT_EQ(Shown().rfind("Loading... ", 0), 0u);
    // This waits for the model alone; PollLoad then brings the loaded text into the control and
    // enables it again.
    ASSERT_TRUE(viewer->GetModel().WaitForLoad(std::chrono::seconds(60)));
    EXPECT_EQ(viewer->PollLoad(), 1);
    EXPECT_TRUE(control->IsEnabled());
    EXPECT_EQ(control->GetLineCount(), 20001);
    // The file has bare LF breaks; the control shows them as CR LF.
    EXPECT_EQ(std::string(control->GetLine(0).utf8_str()), "N0 G01 X1.0\r\n");
    EXPECT_EQ(control->GetFirstVisibleLine(), 0) << "a file stays at its top";
}

TEST_F(TextViewerWindowTest, OutlivesItsControl) {
    viewer->SetText("abc");
    frame->Destroy();
    frame = nullptr;
    // The control is deleted here, so from now on only the viewer may be used.
    ProcessPendingEvents();
    EXPECT_EQ(viewer->GetWindow(), nullptr);
    // Without a control the calls still reach the model, and Content gives the plain text even in
    // hex mode.
    viewer->SetText("def");
    viewer->SetBinaryMode();
    viewer->ZoomIn();
    EXPECT_EQ(viewer->GetModel().Content(), "def");
}

}  // namespace
