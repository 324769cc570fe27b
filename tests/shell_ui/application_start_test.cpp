#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "app_start_test.h"
#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "explorer/ui/cell_info_view.h"
#include "explorer/ui/cell_list_view.h"
#include "explorer/ui/cell_tree_view.h"
#include "glib_criticals.h"
#include "shell/account_check.h"
#include "shell/directory_settings.h"
#include "shell/single_instance.h"
#include "shell/startup_sequence.h"
#include "shell/ui/cell_frame.h"
#include "shell/ui/dnc_app.h"
#include "shell/ui/doc_manager.h"
#include "shell/ui/web_document.h"
#include "shell/workspace.h"
#include "support/private_slapd.h"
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

}  // namespace
