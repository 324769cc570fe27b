#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/timer.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "app_start_test.h"
#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "explorer/ui/cell_info_view.h"
#include "explorer/ui/cell_list_view.h"
#include "explorer/ui/cell_tree_view.h"
#include "explorer/ui/small_dialogs.h"
#include "foundation/call_after.h"
#include "foundation/resource_strings.h"
#include "foundation/ui/gtk_call.h"
#include "glib_criticals.h"
#include "held_startup_folder.h"
#include "scoped_openbox.h"
#include "shell/account_check.h"
#include "shell/directory_settings.h"
#include "shell/single_instance.h"
#include "shell/startup_sequence.h"
#include "shell/ui/cancel_process_dialog.h"
#include "shell/ui/cell_frame.h"
#include "shell/ui/dnc_app.h"
#include "shell/ui/doc_manager.h"
#include "shell/ui/web_document.h"
#include "shell/ui/work_area_fit.h"
#include "shell/ui/wx_user_interface.h"
#include "shell/workspace.h"
#include "shopfloor/machine_pictures.h"
#include "shopfloor/ui/machine_pictures.h"
#include "support/file_contents.h"
#include "support/private_slapd.h"
#include "trace_capture.h"
#include "x_test_connection.h"
#if VEXA_HAVE_WEBVIEW
#include <wx/webview.h>
#endif

namespace {

using ApplicationStart = AppStartTest;

// The whole start of the window program on the bundled sample, a refused second instance while
// it runs, and the end.
TEST_F(ApplicationStart, StartsOnTheSampleDrivesItFromTheTimerAndEndsCleanly) {
    UseProgramFolder();
    const std::string sample = SampleCopy();
    CDNCApp& app = *program;
    app.SetArguments({sample});
    bool started = false;
    // No plug-ins beside the program, and the sample's four commands name plug-ins that are not
    // installed: five boxes say so.
    wxTEST_DIALOG(started = app.OnInit(), wxExpectModal<wxMessageDialog>(wxID_OK),
                  wxExpectModal<wxMessageDialog>(wxID_OK), wxExpectModal<wxMessageDialog>(wxID_OK),
                  wxExpectModal<wxMessageDialog>(wxID_OK), wxExpectModal<wxMessageDialog>(wxID_OK));
    ASSERT_TRUE(started);
    EXPECT_EQ(app.GetStartupResult().outcome, StartupOutcome::Running);
    EXPECT_TRUE(app.GetStartupResult().passedInstanceTest);
    ASSERT_NE(app.GetMainFrame(), nullptr);
    EXPECT_TRUE(app.GetMainFrame()->IsShown());
    ASSERT_EQ(GetOpenCellDocuments().size(), 1u);
    EXPECT_EQ(GetOpenCellDocuments()[0]->GetPathName(), sample);

    // The installed web engine decides the browser: with one, the web template is there.
#if VEXA_HAVE_WEBVIEW
    const bool engine = wxWebView::IsBackendAvailable(wxWebViewBackendDefault);
#else
    const bool engine = false;
#endif
    EXPECT_EQ(theGlobal.IsBrowserDisabled(), engine ? 0 : 1);
    ASSERT_NE(app.GetDocManager(), nullptr);
    int webTemplates = 0;
    for (wxDocTemplate* docTemplate : app.GetDocManager()->GetTemplatesVector())
        webTemplates += dynamic_cast<CWebDocTemplate*>(docTemplate) != nullptr ? 1 : 0;
    EXPECT_EQ(webTemplates, engine ? 1 : 0);
    EXPECT_EQ(CanOpenWebDocument(), engine);

    // A hint queued by a worker reaches the views through the timer routine, behind the marker
    // of the automatic start-up that the tree's first fill queued (the start-up then runs with
    // the processing dialog, which its job ends).
    CCellDoc& model = *GetOpenCellDocuments()[0];
    model.QueueStateHint(model.GetRootNode(), 0);
    EXPECT_EQ(model.GetQueuedHintCount(), 2u);
    app.GetTimerRoutine().Timer(0);
    EXPECT_EQ(model.GetQueuedHintCount(), 0u);

    // A second start is refused while this one runs.
    CSingleInstance second(folder.Path());
    EXPECT_FALSE(second.TryAcquire());

    // Closing asks every document, then the program ends.
    EXPECT_TRUE(app.GetMainFrame()->Close(false));
    ProcessPendingEvents();
    EXPECT_TRUE(GetOpenCellDocuments().empty());
    app.OnExit();
    CSingleInstance after(folder.Path());
    EXPECT_TRUE(after.TryAcquire());
}

// Calls `act` inside the loop of the first processing dialog shown while it lives.
class OnProcessingDialog : public wxModalDialogHook {
public:
    explicit OnProcessingDialog(std::function<void(wxDialog*)> act) : m_Act(std::move(act)) { Register(); }
    ~OnProcessingDialog() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override {
        if (m_Act && dynamic_cast<CCancelProcessWindow*>(dialog) != nullptr)
            dialog->CallAfter([dialog, act = std::move(m_Act)] { act(dialog); });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    std::function<void(wxDialog*)> m_Act;
};

// Answers the save question with `answer` and counts it; every other box is answered OK.
class SaveQuestionCounter : public FakeUserInterface {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override {
        const int given = FakeUserInterface::ShowMessageBox(request);
        if (request.text.rfind("Save changes to ", 0) != 0)
            return given;
        ++questions;
        return answer;
    }
    int answer = IDCANCEL;
    int questions = 0;
};

// A close of the main window (forced, as a session end or a tool closes it) while the first
// timer pass runs the document's start-up in its processing dialog: the close waits until the
// start-up has ended, never closing the document under it; then the program closes it and ends.
// No answer could keep the program, so nothing is asked and the changes not saved are dropped,
// never written to the user's file.
TEST_F(ApplicationStart, ACloseDuringTheStartupDialogWaitsForTheStartupThenEndsCleanly) {
    UseProgramFolder();
    const std::string sample = SampleCopy();
    const std::string before = test_support::ReadFile(sample);
    CDNCApp& app = *program;
    SaveQuestionCounter boxes;
    boxes.answer = IDYES;  // were it asked, the document would be written
    ASSERT_NO_FATAL_FAILURE(StartOn({sample}, &boxes));
    ASSERT_EQ(GetOpenCellDocuments().size(), 1u);
    CCellDoc& model = *GetOpenCellDocuments()[0];
    auto held = std::make_unique<HeldStartupFolder>();
    HeldStartupFolder* holder = held.get();
    held->SetName("Held");
    std::unique_ptr<CCellNodeBase> node = std::move(held);
    ASSERT_TRUE(model.InsertChildNode(model.GetRootNode(), nullptr, node, false));
    ASSERT_EQ(app.GetDocManager()->GetDocumentsVector().size(), 1u);
    // Modified: the kept close stays forced, else the document's question would keep the window.
    app.GetDocManager()->GetDocumentsVector()[0]->Modify(true);

    bool closeAsked = false;
    bool stayedOpen = false;
    OnProcessingDialog closeThen([&](wxDialog* dialog) {
        closeAsked = dialog->IsModal();
        app.GetMainFrame()->Close(true);
        stayedOpen = app.GetMainFrame() != nullptr && GetOpenCellDocuments().size() == 1u;
        holder->release.Set();
    });
    app.GetTimerRoutine().Timer(0);  // the first pass: the start-up, in its processing dialog
    holder->release.Set();
    ASSERT_TRUE(closeAsked) << "the close came while the processing dialog was up";
    EXPECT_TRUE(stayedOpen) << "the close waits for the start-up";
    EXPECT_TRUE(RunEventsUntil([&] {
        ProcessPendingEvents();
        return app.GetMainFrame() == nullptr;
    })) << "then the window closes";
    EXPECT_TRUE(GetOpenCellDocuments().empty());
    EXPECT_EQ(boxes.questions, 0) << "a forced close asks nothing";
    EXPECT_TRUE(test_support::ReadFile(sample) == before) << "nothing is written unasked";
    app.OnExit();
    EXPECT_EQ(boxes.questions, 0);
}

// A close that may be refused, kept during the start-up's dialog, asks about the modified
// document once the start-up has ended: No closes without writing; Cancel keeps the program, and
// its end later asks nothing more.
struct KeptPlainCloseCase {
    const char* name;
    int answer;
    bool closes;
};

void PrintTo(const KeptPlainCloseCase& row, std::ostream* out) { *out << row.name; }

class KeptPlainClose : public AppStartTest, public testing::WithParamInterface<KeptPlainCloseCase> {};

TEST_P(KeptPlainClose, AsksOnceTheStartupHasEnded) {
    UseProgramFolder();
    const std::string sample = SampleCopy();
    const std::string before = test_support::ReadFile(sample);
    CDNCApp& app = *program;
    SaveQuestionCounter boxes;
    boxes.answer = GetParam().answer;
    ASSERT_NO_FATAL_FAILURE(StartOn({sample}, &boxes));
    ASSERT_EQ(GetOpenCellDocuments().size(), 1u);
    CCellDoc& model = *GetOpenCellDocuments()[0];
    auto held = std::make_unique<HeldStartupFolder>();
    HeldStartupFolder* holder = held.get();
    held->SetName("Held");
    std::unique_ptr<CCellNodeBase> node = std::move(held);
    ASSERT_TRUE(model.InsertChildNode(model.GetRootNode(), nullptr, node, false));
    app.GetDocManager()->GetDocumentsVector()[0]->Modify(true);

    int askedDuringStartup = -1;
    OnProcessingDialog closeThen([&](wxDialog*) {
        app.GetMainFrame()->Close(false);
        askedDuringStartup = boxes.questions;
        holder->release.Set();
    });
    app.GetTimerRoutine().Timer(0);
    holder->release.Set();
    EXPECT_EQ(askedDuringStartup, 0) << "nothing is asked while the start-up runs";
    ASSERT_TRUE(RunEventsUntil([&] {
        ProcessPendingEvents();
        return boxes.questions > 0;
    })) << "the kept close asks once the start-up has ended";
    ProcessPendingEvents();
    EXPECT_EQ(boxes.questions, 1);
    EXPECT_EQ(app.GetMainFrame() == nullptr, GetParam().closes);
    EXPECT_EQ(GetOpenCellDocuments().empty(), GetParam().closes);
    app.OnExit();
    EXPECT_EQ(boxes.questions, 1) << "the end after a refused close asks nothing more";
    EXPECT_TRUE(test_support::ReadFile(sample) == before) << "nothing is written unasked";
}

INSTANTIATE_TEST_SUITE_P(Answers, KeptPlainClose,
                         testing::Values(KeptPlainCloseCase{"No", IDNO, true},
                                         KeptPlainCloseCase{"Cancel", IDCANCEL, false}),
                         [](const testing::TestParamInfo<KeptPlainCloseCase>& info) {
                             return std::string(info.param.name);
                         });

// The kept close runs once the start-up's dialog has gone by either of two ways, each enough
// alone: the modal tracker's call once the last dialog has closed (queued behind it), and the
// next idle pass.
enum class KeptCloseRunsOn { TheTrackersCall, AnIdlePass };

class KeptClose : public AppStartTest, public testing::WithParamInterface<KeptCloseRunsOn> {};

TEST_P(KeptClose, RunsOnEitherWayAlone) {
    UseProgramFolder();
    const std::string sample = SampleCopy();
    CDNCApp& app = *program;
    ASSERT_NO_FATAL_FAILURE(StartOn({sample}));
    ASSERT_EQ(GetOpenCellDocuments().size(), 1u);
    CCellDoc& model = *GetOpenCellDocuments()[0];
    auto held = std::make_unique<HeldStartupFolder>();
    HeldStartupFolder* holder = held.get();
    held->SetName("Held");
    std::unique_ptr<CCellNodeBase> node = std::move(held);
    ASSERT_TRUE(model.InsertChildNode(model.GetRootNode(), nullptr, node, false));

    bool closeAsked = false;
    OnProcessingDialog closeThen([&](wxDialog* dialog) {
        closeAsked = dialog->IsModal();
        app.GetMainFrame()->Close(true);
        holder->release.Set();
    });
    app.GetTimerRoutine().Timer(0);
    holder->release.Set();
    ASSERT_TRUE(closeAsked);
    ASSERT_EQ(GetOpenCellDocuments().size(), 1u) << "the close is still kept";
    if (GetParam() == KeptCloseRunsOn::TheTrackersCall)
        wxTheApp->ProcessPendingEvents();  // no idle pass
    else
        wxTheApp->ProcessIdle();  // nothing queued is served
    EXPECT_TRUE(GetOpenCellDocuments().empty()) << "the kept close has run";
    EXPECT_TRUE(RunEventsUntil([&] {
        ProcessPendingEvents();
        return app.GetMainFrame() == nullptr;
    }));
    app.OnExit();
}

INSTANTIATE_TEST_SUITE_P(Ways, KeptClose,
                         testing::Values(KeptCloseRunsOn::TheTrackersCall, KeptCloseRunsOn::AnIdlePass),
                         [](const testing::TestParamInfo<KeptCloseRunsOn>& info) {
                             return info.param == KeptCloseRunsOn::TheTrackersCall ? std::string("TrackersCall")
                                                                                   : std::string("IdlePass");
                         });

// Where a title stands in the server's stacking order, bottom first; -1 when not shown.
int StackedAt(const std::vector<XTestConnection::StackedWindow>& stack, const wxString& title) {
    for (size_t i = 0; i < stack.size(); ++i)
        if (stack[i].title == title.utf8_string())
            return static_cast<int>(i);
    return -1;
}

// Every request GTK made has reached the X server.
void SyncWithXServer() {
    ProcessPendingEvents();
    static const auto display = GtkCall<void* (*)()>("gdk_display_get_default");
    static const auto sync = GtkCall<void (*)(void*)>("gdk_display_sync");
    if (display != nullptr && sync != nullptr)
        sync(display());
}

// A second start's raise request brings the main window forward and then the modal sheet or box
// that holds the input, over it (which nothing else does without a window manager): the dialog
// stays usable.
TEST_F(ApplicationStart, ASecondStartsRaiseRequestLeavesTheOpenDialogOrBoxOverTheMainWindow) {
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    UseProgramFolder();
    const std::string sample = SampleCopy();
    CDNCApp& app = *program;
    app.SetUserInterface(&quietBoxes);
    // The sample's start-up would show its processing dialog from a timer pass inside the sheet's
    // loop below, and a dialog's loop ends only while it is the innermost one.
    app.SetArguments({"-Ignorestartup", sample});
    ASSERT_TRUE(app.OnInit());
    CMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    ITimerRoutineWork& step = app;
    const wxString frameTitle = frame->GetTitle();
    // The request a refused start sends, then the pass that serves it; the stack as it is then.
    const auto raiseFromASecondStart = [&] {
        CSingleInstance second(folder.Path());
        EXPECT_FALSE(second.TryAcquire());
        EXPECT_TRUE(second.AskRunningInstanceToRaise());
        step.RunMainFrameStep(0);
        SyncWithXServer();
        return x.StackedWindows();
    };

    // A sheet up over the main window.
    const wxString sheetTitle = "Sheet holding the input";
    auto* sheet = new wxDialog(frame, wxID_ANY, sheetTitle);
    sheet->SetSize(360, 240);
    std::vector<XTestConnection::StackedWindow> withSheet;
    // Asked from the sheet's own loop once it runs: a call queued before ShowModal may be served
    // before the sheet is modal, and its EndModal would then end nothing.
    wxTimer asker;
    asker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!sheet->IsModal())
            return;
        asker.Stop();
        SyncWithXServer();
        withSheet = raiseFromASecondStart();
        sheet->EndModal(wxID_OK);
    });
    asker.Start(50);
    sheet->ShowModal();
    asker.Stop();
    sheet->Destroy();
    ASSERT_GE(StackedAt(withSheet, frameTitle), 0);
    EXPECT_GT(StackedAt(withSheet, sheetTitle), StackedAt(withSheet, frameTitle)) << "the main window covers the sheet";

    // A box of the program's up over the main window.
    const wxString boxCaption = "Box holding the input";
    CWxUserInterface boxes;
    std::vector<XTestConnection::StackedWindow> withBox;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (const XTestConnection::StackedWindow& window : x.StackedWindows())
            if (window.title == boxCaption.utf8_string()) {
                closer.Stop();
                withBox = raiseFromASecondStart();
                const wxRect at = window.rect;
                x.MoveTo(at.GetPosition() + wxPoint(at.width / 2, at.height / 2));
                x.PressKey(0xff1b);  // Escape
                return;
            }
    });
    closer.Start(50);
    MessageBoxRequest request;
    request.text = "Unable to locate protocol.";
    request.caption = boxCaption.utf8_string();
    boxes.ShowMessageBox(request);
    closer.Stop();
    ASSERT_GE(StackedAt(withBox, frameTitle), 0);
    EXPECT_GT(StackedAt(withBox, boxCaption), StackedAt(withBox, frameTitle)) << "the main window covers the box";

    // A box opened from inside a sheet: the raise brings every open dialog forward, oldest first:
    // the sheet over the main window, the box over the sheet it came from.
    auto* holder = new wxDialog(frame, wxID_ANY, sheetTitle);
    holder->SetSize(360, 240);
    std::vector<XTestConnection::StackedWindow> withBoth;
    wxTimer boxCloser;
    boxCloser.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (const XTestConnection::StackedWindow& window : x.StackedWindows())
            if (window.title == boxCaption.utf8_string()) {
                boxCloser.Stop();
                withBoth = raiseFromASecondStart();
                const wxRect at = window.rect;
                x.MoveTo(at.GetPosition() + wxPoint(at.width / 2, at.height / 2));
                x.PressKey(0xff1b);  // Escape
                return;
            }
    });
    wxTimer boxOpener;
    boxOpener.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!holder->IsModal())
            return;
        boxOpener.Stop();
        boxCloser.Start(50);
        boxes.ShowMessageBox(request);
        boxCloser.Stop();
        holder->EndModal(wxID_OK);
    });
    boxOpener.Start(50);
    holder->ShowModal();
    boxOpener.Stop();
    holder->Destroy();
    ASSERT_GE(StackedAt(withBoth, frameTitle), 0);
    ASSERT_GE(StackedAt(withBoth, sheetTitle), 0);
    EXPECT_GT(StackedAt(withBoth, boxCaption), StackedAt(withBoth, frameTitle)) << "the main window covers the box";
    EXPECT_GT(StackedAt(withBoth, sheetTitle), StackedAt(withBoth, frameTitle)) << "the main window covers the sheet";
    EXPECT_GT(StackedAt(withBoth, boxCaption), StackedAt(withBoth, sheetTitle)) << "the sheet covers its box";

    EXPECT_TRUE(frame->Close(false));
    ProcessPendingEvents();
    app.OnExit();
}

// The start opens its document before the main window first shows: the window shows without a
// GTK critical (a pane shown at a size its parts do not fit in), and each pane of the document
// gets a fair share of its window.
TEST_F(ApplicationStart, TheDocumentOpenedAtStartShowsWithoutGtkCriticalsInPanesOfFairSize) {
    UseProgramFolder();
    const std::string sample = SampleCopy();
    CDNCApp& app = *program;
    app.SetUserInterface(&quietBoxes);
    app.SetArguments({sample});
    const int before = glib_log::CriticalCount();
    ASSERT_GE(before, 0) << "no GLib log writer";
    ASSERT_TRUE(app.OnInit());
    ASSERT_NE(app.GetMainFrame(), nullptr);
    auto* child = dynamic_cast<CCellSplitterWnd*>(app.GetMainFrame()->GetActiveChild());
    ASSERT_NE(child, nullptr);
    bool painted = false;
    child->GetTreePane()->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        painted = true;
        event.Skip();
    });
    EXPECT_TRUE(RunEventsUntil([&] { return painted; }));
    ProcessPendingEvents();
    EXPECT_EQ(glib_log::CriticalCount() - before, 0);

    const wxSize area = child->GetClientSize();
    for (const wxWindow* pane :
         {static_cast<wxWindow*>(child->GetTreePane()), static_cast<wxWindow*>(child->GetListPane()),
          static_cast<wxWindow*>(child->GetInfoPane())}) {
        SCOPED_TRACE(Text(pane->GetClassInfo()->GetClassName()));
        EXPECT_GE(pane->GetSize().x, area.x / 4);
        EXPECT_GE(pane->GetSize().y, area.y / 4);
    }
    EXPECT_TRUE(app.GetMainFrame()->Close(false));
    ProcessPendingEvents();
    app.OnExit();
}

// "Verify current user on start up" set, and the directory holds the user's account disabled: the
// start shows message 925 and ends before any window is made.
TEST_F(ApplicationStart, ADisabledDirectoryAccountShowsMessage925AndEnds) {
    test_support::PrivateSlapd server;
    ASSERT_TRUE(server.Running());
    auto store = platform::DefaultRegistryStore();
    const auto machine = platform::RegistryRoot::LocalMachine;
    ASSERT_EQ(store->CreateKey(machine, kDirectorySettingsKey), 0u);
    ASSERT_EQ(store->WriteValue(machine, kDirectorySettingsKey, "URI", platform::RegistryValue::String(server.Uri())),
              0u);
    ASSERT_EQ(store->WriteValue(machine, kDirectorySettingsKey, "Base",
                                platform::RegistryValue::String(test_support::PrivateSlapd::Base("AdDisabled"))),
              0u);
    // The option as the options dialog leaves it in the workspace.
    ASSERT_EQ(store->CreateKey(platform::RegistryRoot::CurrentUser, kWorkspaceOptionsKey), 0u);
    ASSERT_EQ(store->WriteValue(platform::RegistryRoot::CurrentUser, kWorkspaceOptionsKey, "ValidateUser",
                                platform::RegistryValue::Dword(1)),
              0u);
    UseProgramFolder();

    CDNCApp& app = *program;
    app.SetArguments({});
    bool started = true;
    wxString told;
    wxTEST_DIALOG(started = app.OnInit(), Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                      told = box->GetMessage();
                      return wxID_OK;
                  }));
    EXPECT_FALSE(started);
    // The program's own backend reached the configured directory (a local-only backend would
    // end the start the same way).
    EXPECT_TRUE(CurrentDirectoryAccounts().CanConfirmAccounts());
    EXPECT_EQ(told, "The current user does not have an account in the active directory.");
    EXPECT_EQ(app.GetStartupResult().outcome, StartupOutcome::Ended);
    EXPECT_EQ(app.GetStartupResult().failedStep, kStepValidateUser);
    EXPECT_EQ(app.GetMainFrame(), nullptr);
}

// A document named on the command line whose kind no template knows is refused in a box of the
// program's own, naming the file with its line break and right-to-left override shown, not obeyed.
TEST_F(ApplicationStart, ADocumentOfAnUnknownKindOnTheCommandLineIsNamedAsShownAndTheStartEnds) {
    UseProgramFolder();
    CDNCApp& app = *program;
    app.SetUserInterface(&quietBoxes);
    const std::string path = folder.Join(
        "Mill\n1\xE2\x80\xAE"
        "cn.exe");
    app.SetArguments({path});
    // The toolkit's own warnings, which would show the name raw in a box of their own.
    struct ToolkitWarnings : wxLog {
        int count = 0;
        void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override {
            if (level <= wxLOG_Warning)
                ++count;
        }
    } warnings;
    wxLog* before = wxLog::SetActiveTarget(&warnings);
    EXPECT_FALSE(app.OnInit());
    wxLog::SetActiveTarget(before);
    EXPECT_EQ(warnings.count, 0);
    EXPECT_EQ(app.GetStartupResult().outcome, StartupOutcome::Ended);
    EXPECT_EQ(app.GetStartupResult().failedStep, kStepDocuments);
    const std::vector<std::string> told = quietBoxes.Texts();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(),
              "Unable to open " + folder.Join("Mill\\x0A1\\u202Ecn.exe") + ": Vexa does not know files of this kind.");
    app.OnExit();  // as the test harness's end does; the run has ended already
}

// A start that ends half way (its document cannot be opened, after the frame and the templates
// were made) leaves nothing behind: the lock is free, and a second start in the same process runs.
TEST_F(ApplicationStart, AStartThatEndsHalfWayReleasesAllItMadeAndTheNextStartRuns) {
    UseProgramFolder();
    CDNCApp& app = *program;
    app.SetUserInterface(&quietBoxes);
    app.SetArguments({folder.Join("Missing.zxp")});
    EXPECT_FALSE(app.OnInit());
    EXPECT_EQ(app.GetStartupResult().outcome, StartupOutcome::Ended);
    EXPECT_EQ(app.GetStartupResult().failedStep, kStepDocuments);
    EXPECT_EQ(app.GetMainFrame(), nullptr);
    EXPECT_EQ(app.GetDocManager(), nullptr);
    {
        CSingleInstance another(folder.Path());
        EXPECT_TRUE(another.TryAcquire());
    }
    app.OnExit();  // as the test harness's end does; the run has ended already

    const std::string sample = SampleCopy();
    app.SetArguments({sample});
    ASSERT_TRUE(app.OnInit());
    EXPECT_EQ(app.GetStartupResult().outcome, StartupOutcome::Running);
    ASSERT_NE(app.GetMainFrame(), nullptr);
    EXPECT_TRUE(app.GetMainFrame()->IsShown());
    ASSERT_EQ(GetOpenCellDocuments().size(), 1u);
    EXPECT_EQ(GetOpenCellDocuments()[0]->GetPathName(), sample);
    EXPECT_TRUE(app.GetMainFrame()->Close(false));
    ProcessPendingEvents();
    app.OnExit();
}

// File > Exit asks about every modified document before it closes any: Cancel at any answer, or a
// Yes whose save fails, leaves every document open as it was (those answered No still modified)
// and the workspace's document list as it was; only when the last question is answered do they
// all close.
TEST_F(ApplicationStart, ExitAsksAboutEveryModifiedDocumentBeforeClosingAny) {
    UseProgramFolder();
    const std::string unmodified = SampleCopy();
    const std::string modified = folder.Join("W.zxp");
    {
        CCellDoc doc;
        ASSERT_TRUE(doc.OnNewDocument());
        auto cell = std::make_unique<CCellNode>();
        cell->SetName("Cell");
        std::unique_ptr<CCellNodeBase> node = std::move(cell);
        ASSERT_TRUE(doc.InsertChildNode(doc.GetRootNode(), nullptr, node, false));
        ASSERT_TRUE(doc.OnSaveDocument(modified));
    }
    CDNCApp& app = *program;
    ASSERT_NO_FATAL_FAILURE(StartOn({unmodified}));
    ASSERT_TRUE(app.OpenDocumentFile(modified));
    wxDocTemplate* jobTemplate = nullptr;
    for (wxDocTemplate* docTemplate : app.GetDocManager()->GetTemplatesVector())
        if (docTemplate->GetDefaultExtension() == "zjb")
            jobTemplate = docTemplate;
    ASSERT_NE(jobTemplate, nullptr);
    wxDocument* job = jobTemplate->CreateDocument(wxString(), wxDOC_NEW);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(job->OnNewDocument());
    ProcessPendingEvents();
    const wxDocVector open = app.GetDocManager()->GetDocumentsVector();
    ASSERT_EQ(open.size(), 3u);
    wxDocument* cell = open[1];
    ASSERT_EQ(cell->GetFilename(), wxString::FromUTF8(modified));
    ASSERT_EQ(open[2], job);
    ASSERT_TRUE(app.SaveWorkspaceNow());
    const std::vector<WorkspaceDocument> entries = CWorkspace::ReadDocumentEntries();
    ASSERT_EQ(entries.size(), 2u);
    const std::string savedBytes = test_support::ReadFile(modified);

    const std::string cellQuestion = "Save changes to " + modified + "?";
    const std::string jobQuestion = "Save changes to " + job->GetUserReadableName().utf8_string() + "?";
    // The box a save of a read-only file shows (root writes any file: the mode alone refuses it).
    const std::string readOnlyBox = FormatResourceString(921, {modified});
    struct Case {
        std::vector<int> answers;
        std::vector<std::string> questions;
        bool cellSaved;
        bool readOnly;
        const char* why;
    };
    const Case cancelled[] = {
        {{IDCANCEL}, {cellQuestion}, false, false, "Cancel to the first question"},
        {{IDNO, IDCANCEL}, {cellQuestion, jobQuestion}, false, false, "No, then Cancel"},
        // The box saying so takes OK; the exit stops there, with the job not asked about.
        {{IDYES}, {cellQuestion, readOnlyBox}, false, true, "Yes, but the file cannot be written"},
        {{IDYES, IDCANCEL}, {cellQuestion, jobQuestion}, true, false, "Yes (the cell document is saved), then Cancel"},
    };
    // The questions the next File > Exit asks.
    auto exitCommand = [&] {
        const size_t before = quietBoxes.Texts().size();
        wxCommandEvent exit(wxEVT_MENU, ToWxId(57665));
        exit.SetEventObject(app.GetMainFrame());
        app.GetMainFrame()->ProcessWindowEvent(exit);
        ProcessPendingEvents();
        const std::vector<std::string> texts = quietBoxes.Texts();
        return std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end());
    };
    for (const Case& c : cancelled) {
        SCOPED_TRACE(c.why);
        cell->Modify(true);
        job->Modify(true);
        for (int answer : c.answers)
            quietBoxes.ScriptAnswers({answer});
        if (c.readOnly)
            std::filesystem::permissions(modified, std::filesystem::perms::owner_read);
        EXPECT_EQ(exitCommand(), c.questions);
        std::filesystem::permissions(modified,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        ASSERT_NE(app.GetMainFrame(), nullptr);
        ASSERT_EQ(app.GetDocManager()->GetDocumentsVector(), open);
        EXPECT_EQ(cell->IsModified(), !c.cellSaved);
        EXPECT_TRUE(job->IsModified());
        EXPECT_EQ(CWorkspace::ReadDocumentEntries().size(), entries.size());
        if (!c.cellSaved) {
            EXPECT_EQ(test_support::ReadFile(modified), savedBytes);
        }
    }

    // No to both: every document closes, and the workspace keeps the two files for the next start.
    cell->Modify(true);
    job->Modify(true);
    quietBoxes.ScriptAnswers({IDNO, IDNO});
    EXPECT_EQ(exitCommand(), (std::vector<std::string>{cellQuestion, jobQuestion}));
    EXPECT_EQ(app.GetMainFrame(), nullptr);
    std::vector<std::string> reopened;
    for (const WorkspaceDocument& entry : CWorkspace::ReadDocumentEntries())
        reopened.push_back(entry.pathName);
    EXPECT_EQ(reopened, (std::vector<std::string>{unmodified, modified}));
    app.OnExit();
}

// File > Exit writes the settings file once, whatever the close saves (toolbar, recent files,
// workspace): each write replaces the whole file, so one per setting multiplied its cost.
TEST_F(ApplicationStart, ExitWritesTheSettingsFileOnce) {
    UseProgramFolder();
    const std::string sample = SampleCopy();
    CDNCApp& app = *program;
    ASSERT_NO_FATAL_FAILURE(StartOn({sample}));
    ProcessPendingEvents();

    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, registry.Folder().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    wxCommandEvent exit(wxEVT_MENU, ToWxId(57665));
    exit.SetEventObject(app.GetMainFrame());
    app.GetMainFrame()->ProcessWindowEvent(exit);
    ProcessPendingEvents();
    EXPECT_EQ(app.GetMainFrame(), nullptr);

    // Every version of the file is a finished temporary file renamed over it.
    int writes = 0;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && std::string(event->name) == "HKCU.reg")
                ++writes;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    EXPECT_EQ(writes, 1);
    // What the close saved is there for the next start.
    std::vector<std::string> reopened;
    for (const WorkspaceDocument& entry : CWorkspace::ReadDocumentEntries())
        reopened.push_back(entry.pathName);
    EXPECT_EQ(reopened, std::vector<std::string>{sample});
    app.OnExit();
}

// A second start: its "Multiple instances" box has no window to stand over (nor, on a bare display,
// a window manager to place it), and still shows in the middle of the screen, with its frame and
// title bar where a manager gives it those.
TEST_F(ApplicationStart, TheMultipleInstancesBoxShowsInTheMiddleOfTheScreen) {
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    UseProgramFolder();
    CSingleInstance first(folder.Path());
    ASSERT_TRUE(first.TryAcquire());
    CDNCApp& app = *program;
    const std::string caption = "Multiple instances are not allowed";
    wxRect box;
    int ticks = 0;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (const XTestConnection::StackedWindow& window : x.StackedWindows())
            if (window.title == caption && window.rect.width > 1) {
                // The box maps in the corner and is moved once mapped, which a loaded machine may
                // delay past a few ticks: it has settled once it stays put away from the corner
                // (or after a while anywhere, and the checks below say where).
                const bool moved = window.rect.GetPosition() != wxPoint(0, 0) || ++ticks >= 100;
                if (box == window.rect && moved) {  // placed and settled
                    closer.Stop();
                    x.MoveTo(box.GetPosition() + wxPoint(box.width / 2, box.height / 2));
                    x.PressKey(0xff1b);  // Escape
                    return;
                }
                box = window.rect;
            }
    });
    closer.Start(100);
    EXPECT_FALSE(app.OnInit());
    closer.Stop();
    ASSERT_GT(box.width, 1) << "no box came";
    // The display's size and the stacked windows' rectangles are both in the program's
    // coordinates (XTestConnection takes the scale out of the server's pixels).
    const wxSize screen = wxGetDisplaySize();
    EXPECT_NEAR(box.x + box.width / 2, screen.x / 2, 4) << box.x << "," << box.y;
    EXPECT_NEAR(box.y + box.height / 2, screen.y / 2, 4) << box.x << "," << box.y;
}

}  // namespace

namespace {

// The language catalogue the settings name, beside the program: loaded at start-up, the main
// window's title, its menus, a document's menu, message texts and a dialog with an id come from
// it; the texts the program always takes from its own table do not; at the end it is freed.
TEST_F(ApplicationStart, TheLanguageCatalogueBesideTheProgramGivesMenusDialogsAndTexts) {
    UseProgramFolder();
    std::filesystem::copy_file(std::string(VEXA_TEST_FIXTURES) + "/language/ZLangRes.txt", folder.Join("ZLangRes.txt"));
    const std::string sample = SampleCopy();
    const std::string ownText = LoadResourceString(20074);
    CDNCApp& app = *program;
    app.SetUserInterface(&quietBoxes);
    app.SetArguments({"-Ignorestartup", sample});
    ASSERT_TRUE(app.OnInit());
    CMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Text(frame->GetTitle()), "Zorvanta DNC Magnus (essai)");

    // The main menu and the document's menu: the catalogue's texts, the others as they were.
    ASSERT_NE(frame->GetMenuBar(), nullptr);
    EXPECT_EQ(Text(frame->GetMenuBar()->GetMenuLabel(0)), "&Fichier");
    EXPECT_EQ(Text(frame->GetMenuBar()->GetMenuLabel(1)), "&Options");
    auto* child = dynamic_cast<CCellSplitterWnd*>(frame->GetActiveChild());
    ASSERT_NE(child, nullptr);
    wxMenuBar* documentMenus = child->GetMenuBar();
    ASSERT_NE(documentMenus, nullptr);
    EXPECT_EQ(Text(documentMenus->GetMenuLabel(0)), "&Fichier");
    wxMenuItem* fileNew = documentMenus->FindItem(ToWxId(57600));
    ASSERT_NE(fileNew, nullptr);
    EXPECT_EQ(Text(fileNew->GetItemLabelText()), "Nouveau document...");
    const std::unique_ptr<wxAcceleratorEntry> accelerator(fileNew->GetAccel());  // the caller's to delete
    EXPECT_EQ(Text(accelerator != nullptr ? accelerator->ToString() : wxString()), "Ctrl+N");
    wxMenuItem* statusBar = documentMenus->FindItem(ToWxId(59393));
    ASSERT_NE(statusBar, nullptr);
    EXPECT_EQ(Text(statusBar->GetItemLabelText()), "Barre d'état");
    // An entry with an empty text is refused: the item keeps the program's text (an empty label
    // would stop the start with the toolkit's assertion).
    wxMenuItem* fileOpen = documentMenus->FindItem(ToWxId(57601));
    ASSERT_NE(fileOpen, nullptr);
    EXPECT_EQ(Text(fileOpen->GetItemLabelText()), "Open...");

    // A message by its id; the program's own table is left as it is.
    theGlobal.MessageBoxById(20074, MB_OK);
    ASSERT_FALSE(quietBoxes.Texts().empty());
    EXPECT_EQ(quietBoxes.Texts().back(), "Fichier %1 introuvable.");
    EXPECT_EQ(CResourceStringCache::GetInstance().GetString(20074), ownText);

    // A dialog with an id takes its title and its buttons' labels as it shows.
    {
        CCellFind find(frame);
        find.Show();
        ProcessPendingEvents();
        EXPECT_EQ(Text(find.GetTitle()), "Rechercher");
        auto* ok = find.FindWindow(wxID_OK);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(Text(ok->GetLabel()), "Chercher");
        find.Hide();
    }

    // A worker that took the catalogue as its module before the end may still read it after.
    const ResourceModule* held = GetCurrentResourceModule();
    EXPECT_TRUE(frame->Close(false));
    ProcessPendingEvents();
    app.OnExit();
    // Put aside at the end: the program's own texts again.
    EXPECT_EQ(LoadResourceString(20074), ownText);
    EXPECT_EQ(GetCurrentResourceModule(), &ProgramResourceModule());
    EXPECT_EQ(held->FindString(20074), "Fichier %1 introuvable.");
}

// A user interface that notes whether the wait cursor shows when the splash is asked for.
class SplashUnderWaitCursor : public FakeUserInterface {
public:
    bool ShowSplash(uint32_t milliseconds) override {
        busyAtSplash = wxIsBusy();
        return FakeUserInterface::ShowSplash(milliseconds);
    }
    bool busyAtSplash = false;
};

// The start-up shows the wait cursor from the menu permissions on, and takes it away before the
// program waits for the user.
TEST_F(ApplicationStart, TheWaitCursorShowsDuringTheStartAndGoesWhenItHasRun) {
    UseProgramFolder();
    const std::string sample = SampleCopy();
    SplashUnderWaitCursor ui;
    CDNCApp& app = *program;
    app.SetUserInterface(&ui);
    app.SetArguments({"-Ignorestartup", sample});
    ASSERT_FALSE(wxIsBusy());
    ASSERT_TRUE(app.OnInit());
    EXPECT_EQ(ui.SplashShows().size(), 1u);
    EXPECT_TRUE(ui.busyAtSplash);
    EXPECT_FALSE(wxIsBusy());
    EXPECT_TRUE(app.GetMainFrame()->Close(false));
    ProcessPendingEvents();
    app.OnExit();
}

}  // namespace

namespace {

// -FullSize under a window manager: the whole window, its frame and title bar included, covers the
// work area, so the status bar at its bottom is on the screen. The manager's borders become known
// only after the window shows.
TEST_F(ApplicationStart, FullSizeFitsTheWholeFramedWindowToTheWorkArea) {
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    ScopedOpenbox manager;
    if (!manager.Running())
        GTEST_SKIP() << "openbox is not installed: no window manager to frame the window";
    ASSERT_TRUE(manager.FramesWindows(x)) << "the window manager framed no window";
    UseProgramFolder();
    const std::string sample = SampleCopy();
    CDNCApp& app = *program;
    app.SetUserInterface(&quietBoxes);
    app.SetArguments({"-FullSize", "-Ignorestartup", sample});
    ASSERT_TRUE(app.OnInit());
    CMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    const unsigned long window = WindowXid(*frame);
    ASSERT_NE(window, 0u);
    const wxRect area = WorkAreaOf(*frame);
    ASSERT_TRUE(RunEventsUntil([&] { return x.GetFrameExtents(window).has_value(); }, std::chrono::seconds(10)))
        << "the window manager did not frame the window";
    // The window with its borders, as X holds it in screen pixels, in the toolkit's units (a border
    // of one screen pixel on a doubled screen is half of one: it rounds away).
    const double scale = frame->GetContentScaleFactor();
    const auto outer = [&] {
        const wxRect inner = x.ScreenRect(window);
        const XTestConnection::FrameExtents borders =
            x.GetFrameExtents(window).value_or(XTestConnection::FrameExtents{});
        const auto logical = [scale](int pixels) { return static_cast<int>(pixels / scale); };
        return wxRect(logical(inner.x) - logical(borders.left), logical(inner.y) - logical(borders.top),
                      logical(inner.width) + logical(borders.left) + logical(borders.right),
                      logical(inner.height) + logical(borders.top) + logical(borders.bottom));
    };
    const auto statusBarBottom = [&] { return frame->GetStatusBar()->GetScreenRect().GetBottom(); };
    EXPECT_TRUE(RunEventsUntil([&] { return outer() == area && statusBarBottom() <= area.GetBottom(); },
                               std::chrono::seconds(10)))
        << "outer " << outer().x << "," << outer().y << " " << outer().width << "x" << outer().height << ", area "
        << area.width << "x" << area.height << ", status bar bottom " << statusBarBottom();
    ProcessPendingEvents();
    EXPECT_EQ(outer(), area);
    EXPECT_TRUE(frame->GetStatusBar()->IsShown());
    EXPECT_LE(statusBarBottom(), area.GetBottom());
    EXPECT_TRUE(frame->Close(false));
    ProcessPendingEvents();
    app.OnExit();
}

// The machine picture library beside the program is decoded in an ordinary run: the start
// registers the picture readers, so the strip is read although no picture was drawn before it,
// once for the whole run.
TEST_F(ApplicationStart, TheMachinePictureLibraryIsDecodedWithNothingDrawnBeforeIt) {
    UseProgramFolder();
    // Sixteen 64-pixel images: the program's fifteen first, then one green picture.
    const std::string library = folder.Join("ZMachine");
    std::filesystem::create_directories(library);
    wxImage strip(64 * 16, 64);
    strip.SetRGB(wxRect(0, 0, 64 * 16, 64), 255, 255, 255);
    strip.SetRGB(wxRect(64 * kFirstMachinePicture, 0, 64, 64), 0, 160, 0);
    ASSERT_TRUE(strip.SaveFile(wxString::FromUTF8(library + "/bitmap100.png"), wxBITMAP_TYPE_PNG));
    test_support::WriteFile(library + "/strings.txt", "15\tPress Brake\n");
    // A fresh process has no picture reader until its start registers one.
    if (wxImageHandler* png = wxImage::FindHandler(wxBITMAP_TYPE_PNG)) {
        ASSERT_TRUE(wxImage::RemoveHandler(png->GetName()));
    }

    CDNCApp& app = *program;
    app.SetUserInterface(&quietBoxes);
    app.SetArguments({});
    ASSERT_TRUE(app.OnInit());
    ASSERT_NE(wxImage::FindHandler(wxBITMAP_TYPE_PNG), nullptr);
    const CMachinePictures pictures(32);
    // Drawn apart: the window thread runs its events until it arrives.
    ASSERT_TRUE(RunEventsUntil(
        [] {
            DrainCallAfters();
            return !CMachinePictures::IsLibraryDrawing();
        },
        std::chrono::minutes(3)));
    ASSERT_EQ(pictures.GetCount(), kFirstMachinePicture + 1);
    EXPECT_EQ(pictures.GetName(kFirstMachinePicture), "Press Brake");
    const wxImage shown = pictures.GetPicture(kFirstMachinePicture).ConvertToImage();
    EXPECT_EQ(shown.GetRed(16, 16), 0);
    EXPECT_EQ(shown.GetGreen(16, 16), 160);
    // Read once per run: a strip changed meanwhile is not read again.
    std::filesystem::remove(library + "/bitmap100.png");
    EXPECT_EQ(CMachinePictures(48).GetName(kFirstMachinePicture), "Press Brake");
    app.OnExit();
}

// A strip that cannot be decoded leaves the program's own pictures and says so in the trace.
TEST_F(ApplicationStart, AMachinePictureStripThatCannotBeDecodedIsTracedAndTheProgramsPicturesShow) {
    UseProgramFolder();
    const std::string library = folder.Join("ZMachine");
    std::filesystem::create_directories(library);
    // A PNG signature and header over a body that is not one.
    test_support::WriteFile(
        library + "/bitmap100.png",
        std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\4\0\0\0\0\x40\x08\x02\0\0\0", 29) + std::string(64, 'x'));
    ScopedTraceCapture trace;
    const CMachinePictures pictures(32);
    ASSERT_TRUE(RunEventsUntil(
        [] {
            DrainCallAfters();
            return !CMachinePictures::IsLibraryDrawing();
        },
        std::chrono::minutes(3)));
    trace.Stop();
    EXPECT_EQ(pictures.GetCount(), kFirstMachinePicture + static_cast<int>(BuiltinMachinePictures().size()));
    EXPECT_EQ(pictures.GetName(kFirstMachinePicture), BuiltinMachinePictureName(BuiltinMachinePictures()[0]));
    EXPECT_NE(trace.Text().find(library + "/bitmap100.png not used: it could not be decoded"), std::string::npos)
        << trace.Text();
}

// A strip that holds no picture after the program's own fifteen leaves the program's pictures and
// says so in the trace.
TEST_F(ApplicationStart, AMachinePictureStripTooShortForTheLibraryIsTracedAndTheProgramsPicturesShow) {
    UseProgramFolder();
    const std::string library = folder.Join("ZMachine");
    std::filesystem::create_directories(library);
    wxImage strip(64 * kFirstMachinePicture, 64);
    strip.SetRGB(wxRect(0, 0, 64 * kFirstMachinePicture, 64), 255, 255, 255);
    ASSERT_TRUE(strip.SaveFile(wxString::FromUTF8(library + "/bitmap100.png"), wxBITMAP_TYPE_PNG));
    test_support::WriteFile(library + "/strings.txt", "15\tPress Brake\n");
    ScopedTraceCapture trace;
    const CMachinePictures pictures(32);
    ASSERT_TRUE(RunEventsUntil(
        [] {
            DrainCallAfters();
            return !CMachinePictures::IsLibraryDrawing();
        },
        std::chrono::minutes(3)));
    trace.Stop();
    EXPECT_EQ(pictures.GetCount(), kFirstMachinePicture + static_cast<int>(BuiltinMachinePictures().size()));
    EXPECT_EQ(pictures.GetName(kFirstMachinePicture), BuiltinMachinePictureName(BuiltinMachinePictures()[0]));
    EXPECT_NE(trace.Text().find(library + "/bitmap100.png holds 15 pictures"), std::string::npos) << trace.Text();
}

}  // namespace
