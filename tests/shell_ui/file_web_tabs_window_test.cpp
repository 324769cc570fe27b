// The file content tab and the web views in real windows: a large file's first screen and end, a
// zip entry shown from a temporary copy that goes with its tab, a local page in the web tab, its
// browser commands through the command route, and the web document whose title follows the page.
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/stc/stc.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#if VEXA_HAVE_WEBVIEW
#include <wx/webview.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "cell_frame_test.h"
#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/folders/zip_folder_node.h"
#include "celltree/plain_nodes.h"
#include "celltree/zip_test_archive.h"
#include "explorer/text_viewer_model.h"
#include "explorer/ui/cell_info_view.h"
#include "explorer/ui/cell_list_view.h"
#include "explorer/ui/cell_tab_factory.h"
#include "explorer/ui/cell_tab_parts.h"
#include "explorer/ui/cell_tab_web_dlg.h"
#include "explorer/ui/cell_tab_xtext_dlg.h"
#include "explorer/ui/web_view_host.h"
#include "explorer/ui/wx_file_dialog.h"
#include "explorer/web_address.h"
#include "foundation/call_after.h"
#include "foundation/process_state.h"
#include "foundation/registry_settings.h"
#include "foundation/trace_log.h"
#include "foundation/ui/gtk_call.h"
#include "platform/registry_store.h"
#include "real_input.h"
#include "shell/ui/web_document.h"
#include "support/file_contents.h"
#include "support/loopback_http_server.h"
#include "support/poll_until.h"
#include "support/recording_file_dialogs.h"
#include "trace_capture.h"
#include "x_test_connection.h"

namespace {

bool WebEngineInstalled() {
#if VEXA_HAVE_WEBVIEW
    return wxWebView::IsBackendAvailable(wxWebViewBackendDefault);
#else
    return false;
#endif
}

class FileWebTabsWindowTest : public CellFrameTest {
protected:
    void TearDown() override {
        CellFrameTest::TearDown();
        ResetProcessState();
    }

    template <typename Condition>
    bool RunUntil(Condition done) {
        return RunEventsUntil(done, std::chrono::seconds(60));
    }

    // Shows a node's tab as a selection in the list would (the tree lists no files).
    void ShowNode(const std::string& name) {
        CCellNodeBase* node = FindNode(name);
        ASSERT_NE(node, nullptr) << name;
        Model().SetSelectedNode(node);
        Model().UpdateNode(node, HINT_SELECT_CHILD_ITEM, nullptr);
        DrainCellDocumentHints();
        ProcessPendingEvents();
    }

    // A folder "Files" holding one file node per (name, path) and a URL node "Site" at url.
    std::string WriteFixture(const std::vector<std::pair<std::string, std::string>>& files, const std::string& url) {
        CCellDoc doc;
        doc.OnNewDocument();
        CRootNode& root = *doc.GetRootNode();
        auto folderNode = std::make_unique<CFolderNode>();
        folderNode->SetName("Files");
        for (const auto& [name, path] : files) {
            auto file = std::make_unique<CFileNode>();
            file->SetName(name);
            file->SetPath(path);
            folderNode->AddTail(std::move(file));
        }
        auto site = std::make_unique<CUrlNode>();
        site->SetName("Site");
        site->SetPath(url);
        folderNode->AddTail(std::move(site));
        root.AddTail(std::move(folderNode));
        doc.AttachNodes(&root);
        const std::string path = temp.Join("Files.zxp");
        EXPECT_TRUE(doc.OnSaveDocument(path));
        return path;
    }

    static int CountFiles(const std::string& folder) {
        int count = 0;
        for (const auto& item : std::filesystem::directory_iterator(folder))
            count += item.is_regular_file() ? 1 : 0;
        return count;
    }

    std::string Label(int id) {
        wxWindow* tab = info->GetTabWindow();
        auto* label = tab != nullptr ? dynamic_cast<wxStaticText*>(tab->FindWindow(id)) : nullptr;
        return label != nullptr ? Text(label->GetLabel()) : "<none>";
    }

    void SetViewerLimitK(uint32_t kib) {
        ASSERT_NE(CreateRegistryKey(registry_settings::kDncKey), 0);
        ASSERT_EQ(platform::DefaultRegistryStore()->WriteValue(platform::RegistryRoot::CurrentUser,
                                                               registry_settings::kDncKey, "FileViewMaxSize_K",
                                                               platform::RegistryValue::Dword(kib)),
                  0u);
        ResetRegistrySettingsCacheForTesting();
    }

    std::string WritePage(const std::string& name, const std::string& title) {
        const std::string path = temp.Join(name);
        std::ofstream(path) << "<html><head><title>" << title << "</title></head><body><p>" << title
                            << "</p></body></html>\n";
        return path;
    }
    static std::string UrlOf(const std::string& path) {
        return Text(wxFileName::FileNameToURL(wxFileName(wxString::FromUTF8(path))));
    }
    // A document holding the page first (titled "First page") as a file node and a URL node that
    // leads to a second page (titled secondTitle), opened; the second page's URL.
    std::string OpenTwoPages(const std::string& first, const std::string& second, const std::string& secondTitle) {
        const std::string firstPath = WritePage(first, "First page");
        const std::string secondUrl = UrlOf(WritePage(second, secondTitle));
        EXPECT_NE(OpenDocument(WriteFixture({{first, firstPath}}, secondUrl)), nullptr);
        return secondUrl;
    }

    test_support::ScopedTempDir temp;
    CWxTabDialogFactory tabs;
    ScopedTabDialogFactory tabsScope{tabs};
};

TEST_F(FileWebTabsWindowTest, TheFileTabShowsALargeFilesFirstScreenAndItsEndAfterTheLoad) {
    // 10 MiB of numbered blocks; the viewer may show all of it.
    const std::string big = temp.Join("big.nc");
    int lines = 0;
    {
        std::FILE* file = std::fopen(big.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        long written = 0;
        char line[64];
        while (written < 10L * 1024 * 1024) {
            const int length = std::snprintf(line, sizeof line, "N%d G01 X%d.0\n", lines, lines % 1000);
            written += static_cast<long>(std::fwrite(line, 1, static_cast<size_t>(length), file));
            ++lines;
        }
        std::fclose(file);
    }
    SetViewerLimitK(16 * 1024);
    theGlobal.SetFullPath(0);
    ASSERT_NE(OpenDocument(WriteFixture({{"big.nc", big}}, "")), nullptr);
    ShowNode("big.nc");
    auto* tab = dynamic_cast<CCellTabXTextDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    auto* control = dynamic_cast<wxStyledTextCtrl*>(info->GetTabWindow()->FindWindow(CCellTabXTextDlg::kViewerId));
    ASSERT_NE(control, nullptr);
    // At once: the labels, and the viewer saying it loads.
    EXPECT_EQ(Label(cell_tab::kPathId), "big.nc");
    EXPECT_EQ(Label(CCellTabXTextDlg::kSizeId), "Size: " + std::to_string(std::filesystem::file_size(big)) + " ");
    EXPECT_EQ(Label(cell_tab::kNameId), "Data Viewer");
    EXPECT_EQ(Label(CCellTabXTextDlg::kDateId).rfind("Date: ", 0), 0u);

    // The tab's own timer ends the load: the first screen shows, the viewer takes input again.
    ASSERT_TRUE(RunUntil([&] { return !tab->GetViewer().GetModel().IsLoading() && control->IsEnabled(); }));
    EXPECT_EQ(Text(control->GetLine(0)), "N0 G01 X0.0\r\n");
    EXPECT_EQ(control->GetFirstVisibleLine(), 0);
    EXPECT_EQ(control->GetLineCount(), lines + 1);
    EXPECT_EQ(tab->GetViewer().GetModel().ContentLength(), static_cast<int64_t>(std::filesystem::file_size(big)));

    // Its end: scrolled down, the window over the text follows.
    const int last = lines - 1;
    control->ScrollToLine(last);
    const std::string expected = "N" + std::to_string(last) + " G01 X" + std::to_string(last % 1000) + ".0\r\n";
    ASSERT_TRUE(RunUntil([&] { return Text(control->GetLine(last)) == expected; })) << Text(control->GetLine(last));
}

// In the file tab of a running document window (its frame, menus and accelerators around it), a
// 2,000-line program is read with the wheel and the keys: a click after the wheel keeps the lines
// in view, the keys go on from there past the viewer's 200-line window, and Ctrl+End and
// Ctrl+Home reach both ends.
TEST_F(FileWebTabsWindowTest, TheFileTabReadsALongProgramWithTheWheelAndTheKeys) {
    const std::string program = temp.Join("O2000.NC");
    {
        std::ofstream out(program, std::ios::binary);
        for (int i = 0; i < 2000; ++i)
            out << "N" << i << " G01 X" << i << "\n";
    }
    ASSERT_NE(OpenDocument(WriteFixture({{"O2000.NC", program}}, "")), nullptr);
    ShowNode("O2000.NC");
    auto* tab = dynamic_cast<CCellTabXTextDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    auto* control = dynamic_cast<wxStyledTextCtrl*>(info->GetTabWindow()->FindWindow(CCellTabXTextDlg::kViewerId));
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(RunUntil([&] { return control->GetLineCount() == 2001; }));
    const auto caretLine = [&] { return control->LineFromPosition(control->GetCurrentPos()); };
    const auto shows = [&](int line) {
        return Text(control->GetLine(line)) == "N" + std::to_string(line) + " G01 X" + std::to_string(line) + "\r\n";
    };
    // The timer has moved the window under the lines in view.
    const auto settled = [&] {
        return RunUntil([&] {
            const int start = tab->GetViewer().GetModel().WindowStart();
            const int first = control->GetFirstVisibleLine();
            return first >= start && first <= start + 75 && shows(first);
        });
    };
    RealInput input(*frame);
    XTestConnection x;
    ASSERT_TRUE(x.Ok());
    const wxPoint middle(control->GetClientSize().x / 2, control->GetClientSize().y / 2);
    ASSERT_TRUE(input.Move(*control, middle));
    while (control->GetFirstVisibleLine() < 600) {
        const int before = control->GetFirstVisibleLine();
        x.TurnWheel(true);
        ASSERT_TRUE(RunUntil([&] { return control->GetFirstVisibleLine() > before; })) << "at line " << before;
    }
    ASSERT_TRUE(settled());
    const int wheeled = control->GetFirstVisibleLine();
    ASSERT_TRUE(input.Click(*control, middle));
    ASSERT_EQ(wxWindow::FindFocus(), control);
    ASSERT_TRUE(settled());
    EXPECT_GE(control->GetFirstVisibleLine(), wheeled - 1) << "the click brought back the top";
    ASSERT_TRUE(input.Key(WXK_DOWN));
    ASSERT_TRUE(settled());
    EXPECT_GE(control->GetFirstVisibleLine(), wheeled - 1);
    EXPECT_GE(caretLine(), control->GetFirstVisibleLine());
    EXPECT_TRUE(shows(caretLine())) << Text(control->GetLine(caretLine()));

    int pages = 0;
    while (caretLine() < 1200 && pages < 300) {
        const int before = caretLine();
        ASSERT_TRUE(input.Key(WXK_PAGEDOWN));
        ++pages;
        ASSERT_TRUE(settled());
        ASSERT_GT(caretLine(), before) << "PageDown " << pages;
        ASSERT_TRUE(shows(caretLine())) << Text(control->GetLine(caretLine()));
    }
    ASSERT_TRUE(input.Key(WXK_END, wxMOD_CONTROL));
    ASSERT_TRUE(RunUntil([&] { return shows(1999); }));
    EXPECT_EQ(caretLine(), 2000);
    ASSERT_TRUE(input.Key(WXK_HOME, wxMOD_CONTROL));
    ASSERT_TRUE(RunUntil([&] { return control->GetFirstVisibleLine() == 0 && shows(0); }));
    EXPECT_EQ(caretLine(), 0);
}

TEST_F(FileWebTabsWindowTest, AZipEntryOpensThroughATemporaryFileThatGoesWithTheTab) {
    ScopedUserInterface quiet(openUi);
    InstallZipReaderFactory();
    ASSERT_TRUE(theGlobal.InitializeUnzip());
    const std::string zip = temp.Join("parts.zip");
    celltree_test::WriteZip(zip, {{"mill/O7.NC", "O7 (ZIPPED)\nG0 Z7\n"}});
    CZipFolderNode zipFolder;
    zipFolder.SetZipPath(zip);
    CZipFileNode entry(&zipFolder);
    entry.SetName("O7.NC");
    entry.SetPath("mill/O7.NC");
    const std::string copyFolder = theGlobal.GetUnzipCopyFolder();
    auto copies = [&] { return CountFiles(copyFolder); };

    std::unique_ptr<CCellTabDialog> tab = entry.CreateTabDialog(nullptr);
    auto* fileTab = dynamic_cast<CCellTabXTextDlg*>(tab.get());
    ASSERT_NE(fileTab, nullptr);
    // As large as the information pane shows a tab: the tab's controls fit.
    auto* window = new wxFrame(frame, wxID_ANY, "zip entry", wxDefaultPosition, wxSize(900, 600));
    wxWindow* panel = fileTab->CreateTab(window);
    ASSERT_NE(panel, nullptr);
    window->Show();
    const std::string copy = fileTab->GetModel().GetTemporaryPath();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.rfind(copyFolder, 0), 0u) << copy;
    EXPECT_EQ(copies(), 1);
    auto* control = dynamic_cast<wxStyledTextCtrl*>(panel->FindWindow(CCellTabXTextDlg::kViewerId));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(Text(control->GetText()), "O7 (ZIPPED)\r\nG0 Z7\r\n");

    // The tab closes as the pane closes it: its window first, then the tab.
    panel->Destroy();
    tab.reset();
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(copies(), 0);
    window->Destroy();
    ProcessPendingEvents();
}

TEST_F(FileWebTabsWindowTest, AZipEntryRowChosenInTheListShowsItsTextInTheFileTab) {
    InstallZipReaderFactory();
    ASSERT_TRUE(theGlobal.InitializeUnzip());
    const std::string zip = temp.Join("parts.zip");
    celltree_test::WriteZip(zip, {{"O8.NC", "O8 (FROM THE LIST)\nG0 Z8\n"}});
    CCellSplitterWnd* child = OpenDocument(WriteFixture({}, "about:blank"));
    ASSERT_NE(child, nullptr);
    auto made = std::make_unique<CZipFolderNode>();
    made->SetName("parts.zip");
    made->SetZipPath(zip);
    CCellNodeBase* zipFolder = made.get();
    std::unique_ptr<CCellNodeBase> node = std::move(made);
    auto* files = static_cast<CCellParentNodeBase*>(FindNode("Files"));
    ASSERT_TRUE(Model().InsertChildNode(files, nullptr, node, false));
    tree->FillTree();
    Model().SetSelectedNode(zipFolder);
    Model().UpdateNode(zipFolder, HINT_SELECT_NODE, nullptr);
    DrainCellDocumentHints();
    ProcessPendingEvents();
    CCellListView* list = child->GetListPane();
    ASSERT_TRUE(RunUntil([&] {
        DrainCallAfters();  // the archive is read on the folder's queue
        DrainCellDocumentHints();
        return list->GetItemCount() == 1 && Text(list->GetItemText(0)) == "O8.NC";
    }));

    // A click on the row: the list focuses it and tells the document, which shows the row's tab.
    list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    wxListEvent focused(wxEVT_LIST_ITEM_FOCUSED, list->GetId());
    focused.SetEventObject(list);
    focused.m_itemIndex = 0;
    list->GetEventHandler()->ProcessEvent(focused);
    DrainCellDocumentHints();
    ProcessPendingEvents();
    ASSERT_NE(info->GetTabWindow(), nullptr);
    auto* control = dynamic_cast<wxStyledTextCtrl*>(info->GetTabWindow()->FindWindow(CCellTabXTextDlg::kViewerId));
    ASSERT_NE(control, nullptr) << "the file tab";
    ASSERT_TRUE(RunUntil([&] { return Text(control->GetText()) == "O8 (FROM THE LIST)\r\nG0 Z8\r\n"; }))
        << Text(control->GetText());
    const std::string copyFolder = theGlobal.GetUnzipCopyFolder();
    auto copies = [&] { return CountFiles(copyFolder); };
    EXPECT_EQ(copies(), 1);
    // Another node's tab replaces it: the temporary copy goes.
    ShowNode("Site");
    EXPECT_TRUE(RunUntil([&] { return copies() == 0; }));
}

TEST_F(FileWebTabsWindowTest, OpeningAFileTabPutsEveryViewerIntoTextMode) {
    const std::string program = temp.Join("O1.nc");
    std::ofstream(program) << "G0 X1\n";
    ASSERT_NE(OpenDocument(WriteFixture({{"O1.nc", program}}, "")), nullptr);
    CTextEdit other;
    other.SetBinaryMode();
    ASSERT_TRUE(other.IsBinaryMode());
    ShowNode("O1.nc");
    auto* tab = dynamic_cast<CCellTabXTextDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(other.IsTextMode());
    wxWindow* tabWindow = info->GetTabWindow();
    auto* text = dynamic_cast<wxRadioButton*>(tabWindow->FindWindow(cell_tab::kTextModeId));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->GetValue());

    // A modified hint reads the file again.
    std::ofstream(program) << "G0 X2\nM30\n";
    Model().UpdateNode(FindNode("O1.nc"), HINT_MODIFIED, nullptr);
    DrainCellDocumentHints();
    ProcessPendingEvents();
    auto* control = dynamic_cast<wxStyledTextCtrl*>(tabWindow->FindWindow(CCellTabXTextDlg::kViewerId));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(Text(control->GetText()), "G0 X2\r\nM30\r\n");
    EXPECT_EQ(Label(CCellTabXTextDlg::kSizeId), "Size: 10 ");
}

TEST_F(FileWebTabsWindowTest, TheWebTabLoadsALocalPageAndItsCommandsActOnIt) {
    if (!WebEngineInstalled())
        GTEST_SKIP() << "no web engine installed";
#if VEXA_HAVE_WEBVIEW
    const std::string secondUrl = OpenTwoPages("first page.html", "second.html", "Second page");
    ASSERT_FALSE(HasFailure());
    CreateWebTemplate(*manager);

    ShowNode("first page.html");
    auto* tab = dynamic_cast<CCellTabWebDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    wxWebView* view = tab->GetWebView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetId(), CCellTabWebDlg::kBrowserId);
    ASSERT_TRUE(RunUntil([&] { return view->GetCurrentTitle() == "First page" && !tab->GetState().IsStopEnabled(); }));
    EXPECT_EQ(Label(cell_tab::kNameId), "Browser");
    EXPECT_FALSE(frame->QueryRoutedCommand(kCmdBrowserBack).state.enabled) << "nothing to go back to yet";
    EXPECT_TRUE(frame->QueryRoutedCommand(kCmdBrowserRefresh).state.enabled);

    // Another page, then Back through the command route.
    view->LoadURL(wxString::FromUTF8(secondUrl));
    ASSERT_TRUE(RunUntil([&] { return view->GetCurrentTitle() == "Second page" && tab->GetState().IsBackEnabled(); }));
    EXPECT_TRUE(frame->QueryRoutedCommand(kCmdBrowserBack).state.enabled);
    EXPECT_TRUE(frame->DispatchCommand(kCmdBrowserBack));
    ASSERT_TRUE(
        RunUntil([&] { return view->GetCurrentTitle() == "First page" && tab->GetState().IsForwardEnabled(); }));

    // Home goes to the home-page setting.
    const std::string home = WritePage("home.html", "Home page");
    ASSERT_NE(CreateRegistryKey(registry_settings::kDncKey), 0);
    const std::string homeUrl = UrlOf(home);
    ASSERT_EQ(
        platform::DefaultRegistryStore()->WriteValue(platform::RegistryRoot::CurrentUser, registry_settings::kDncKey,
                                                     "Home Page", platform::RegistryValue::String(homeUrl)),
        0u);
    EXPECT_TRUE(frame->DispatchCommand(kCmdBrowserHome));
    ASSERT_TRUE(RunUntil([&] { return view->GetCurrentTitle() == "Home page"; }));

    // The URL node shows its address.
    ShowNode("Site");
    tab = dynamic_cast<CCellTabWebDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->GetAddress(), secondUrl);
    ASSERT_NE(tab->GetWebView(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return tab->GetWebView()->GetCurrentTitle() == "Second page"; }));
#endif
}

TEST_F(FileWebTabsWindowTest, FullscreenOpensTheAddressInAWebDocumentTitledByTheLoadedUrl) {
    if (!WebEngineInstalled())
        GTEST_SKIP() << "no web engine installed";
#if VEXA_HAVE_WEBVIEW
    const std::string page = WritePage("sheet.html", "Set-up sheet");
    const std::string url = UrlOf(page);
    ASSERT_NE(OpenDocument(WriteFixture({}, url)), nullptr);
    ShowNode("Site");
    ASSERT_NE(dynamic_cast<CCellTabWebDlg*>(info->GetTab()), nullptr);
    EXPECT_FALSE(frame->QueryRoutedCommand(kCmdBrowserFullscreen).state.enabled) << "no web template yet";

    CreateWebTemplate(*manager);
    ASSERT_TRUE(frame->QueryRoutedCommand(kCmdBrowserFullscreen).state.enabled);
    EXPECT_TRUE(frame->DispatchCommand(kCmdBrowserFullscreen));
    ProcessPendingEvents();
    CWebDoc* web = nullptr;
    for (wxDocument* document : manager->GetDocumentsVector())
        if (auto* found = dynamic_cast<CWebDoc*>(document))
            web = found;
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->GetAddress(), url);
    auto* webView = dynamic_cast<CWebView*>(web->GetFirstView());
    ASSERT_NE(webView, nullptr);
    ASSERT_NE(webView->GetWebView(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return webView->GetWebView()->GetCurrentTitle() == "Set-up sheet"; }));
    // The completed page's URL is the document's title.
    const std::string loaded = Text(webView->GetWebView()->GetCurrentURL());
    ASSERT_TRUE(RunUntil([&] { return Text(web->GetTitle()) == loaded; })) << Text(web->GetTitle());
    auto* webFrame = dynamic_cast<wxTopLevelWindowBase*>(webView->GetFrame());
    EXPECT_EQ(Text(webFrame != nullptr ? webFrame->GetTitle() : wxString()), loaded);
#endif
}

// A permitted page may lead on to another address later (a link, a script, a frame): every
// navigation meets the address rule, and a refused one is stopped and named in the trace.
TEST_F(FileWebTabsWindowTest, APageCannotLeadOnToAnAddressOfAnotherScheme) {
    if (!WebEngineInstalled())
        GTEST_SKIP() << "no web engine installed";
#if VEXA_HAVE_WEBVIEW
    const std::string secondUrl = OpenTwoPages("first.html", "next.html", "Next page");
    ASSERT_FALSE(HasFailure());
    ShowNode("first.html");
    auto* tab = dynamic_cast<CCellTabWebDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    wxWebView* view = tab->GetWebView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(RunUntil([&] { return view->GetCurrentTitle() == "First page" && !tab->GetState().IsStopEnabled(); }));

    ScopedTraceCapture capture;
    const struct {
        const char* address;
        bool allowed;
    } navigations[] = {
        {"javascript:document.title='planted'", false},
        {"data:text/html,<title>planted</title>", false},
        {" JavaScript:alert(1)", false},
        {secondUrl.c_str(), true},
    };
    for (const auto& n : navigations) {
        wxWebViewEvent event(wxEVT_WEBVIEW_NAVIGATING, view->GetId(), wxString::FromUTF8(n.address), wxString());
        event.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(event.IsAllowed(), n.allowed) << n.address;
        // Only a navigation that goes ahead makes the page busy (Stop enabled); it comes last.
        EXPECT_EQ(tab->GetState().IsStopEnabled(), n.allowed) << n.address;
    }
    capture.Stop();
    const std::string trace = capture.Text();
    EXPECT_NE(trace.find(RefusedWebAddressText("javascript:document.title='planted'")), std::string::npos) << trace;
    EXPECT_NE(trace.find(RefusedWebAddressText("data:text/html,<title>planted</title>")), std::string::npos);
    EXPECT_EQ(trace.find("next.html"), std::string::npos);
    EXPECT_EQ(Text(view->GetCurrentTitle()), "First page");
#endif
}

// A URL node of another scheme shows no page: its tab and its web document say why instead.
TEST_F(FileWebTabsWindowTest, AJavascriptAddressIsRefusedWithAMessage) {
    const std::string address = "javascript:document.title='planted'";
    ASSERT_NE(OpenDocument(WriteFixture({}, address)), nullptr);
    CreateWebTemplate(*manager);
    ShowNode("Site");
    auto* tab = dynamic_cast<CCellTabWebDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->GetWebView(), nullptr);
    EXPECT_EQ(Label(CCellTabWebDlg::kBrowserId), RefusedWebAddressText(address));

    ASSERT_TRUE(OpenWebDocument(address));
    ProcessPendingEvents();
    CWebView* view = nullptr;
    for (wxDocument* document : manager->GetDocumentsVector())
        if (dynamic_cast<CWebDoc*>(document) != nullptr)
            view = dynamic_cast<CWebView*>(document->GetFirstView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetWebView(), nullptr);
    auto* note = dynamic_cast<wxStaticText*>(view->GetBrowser());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(Text(note->GetLabel()), RefusedWebAddressText(address));
}

TEST_F(FileWebTabsWindowTest, AWebDocumentWithBlanksInItsPathAndAnUntitledOneGoingHome) {
    if (!WebEngineInstalled())
        GTEST_SKIP() << "no web engine installed";
#if VEXA_HAVE_WEBVIEW
    CreateWebTemplate(*manager);
    const std::string page = WritePage("my set up.html", "Blank names");
    ASSERT_TRUE(OpenWebDocument(page));
    ProcessPendingEvents();
    CWebView* view = nullptr;
    for (wxDocument* document : manager->GetDocumentsVector())
        if (dynamic_cast<CWebDoc*>(document) != nullptr)
            view = dynamic_cast<CWebView*>(document->GetFirstView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetNavigatedAddress(), WebDocumentAddress(page));
    EXPECT_NE(view->GetNavigatedAddress().find("my%20set%20up.html"), std::string::npos);
    ASSERT_TRUE(RunUntil([&] { return view->GetWebView()->GetCurrentTitle() == "Blank names"; }));
    EXPECT_FALSE(view->GetCommands().QueryCommandState(kCmdBrowserBack)->enabled);
    EXPECT_FALSE(view->GetCommands().QueryCommandState(kCmdBrowserStop)->enabled);
    manager->CloseDocuments(true);
    ProcessPendingEvents();

    // An untitled document goes to the home page.
    ASSERT_TRUE(OpenWebDocument(""));
    ProcessPendingEvents();
    for (wxDocument* document : manager->GetDocumentsVector())
        if (dynamic_cast<CWebDoc*>(document) != nullptr)
            view = dynamic_cast<CWebView*>(document->GetFirstView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetNavigatedAddress(), "about:blank");
#endif
}

// The regular files directly in a folder with their contents.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        if (item.is_regular_file())
            files[item.path().filename().string()] = test_support::ReadFile(item.path().string());
    return files;
}

// A page cannot save a file by itself: a download, whether the URL node's own address or one a
// page leads to, waits for the program's save dialog. Cancel leaves the folders WebKit would save
// into as they were (a file already named as the page proposes untouched, nothing new); an
// answered dialog puts the download where the user chose, and only there.
TEST_F(FileWebTabsWindowTest, APageSavesADownloadOnlyWhereTheUserSays) {
    if (!WebEngineInstalled())
        GTEST_SKIP() << "no web engine installed";
#if VEXA_HAVE_WEBVIEW
    const std::string kBody = "%\nO1000\nG0 X0\nM30\n%\n";
    const std::string kAttachment =
        "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=important.nc\r\n";
    test_support::LoopbackHttpServer server({
        {"/important.nc", {kAttachment, kBody}},
        {"/leads-on.html",
         {"Content-Type: text/html\r\n",
          "<html><head><title>Leads on</title><meta http-equiv=\"refresh\" content=\"0; url=/important.nc\">"
          "</head><body></body></html>"}},
    });
    // Where WebKit saves on its own: the desktop's download folder, else the home. Both are the test
    // program's own (its HOME and XDG folders lie in its private folder), never the user's.
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home != nullptr && !GuiTestFolder().empty() && std::string(home).rfind(GuiTestFolder() + "/", 0) == 0)
        << "HOME is not the test program's own folder";
    std::vector<std::string> folders = {home};
    if (const auto specialDir = GtkCall<const char* (*)(int)>("g_get_user_special_dir"))
        if (const char* downloads = specialDir(2); downloads != nullptr && std::string(downloads).rfind(home, 0) == 0)
            folders.emplace_back(downloads);
    for (const std::string& folder : folders) {
        std::filesystem::create_directories(folder);
        test_support::WriteFile(folder + "/important.nc", "the user's own program\n");
    }
    std::vector<std::map<std::string, std::string>> before;
    for (const std::string& folder : folders)
        before.push_back(FolderFiles(folder));
    const auto unchanged = [&] {
        for (size_t i = 0; i < folders.size(); ++i)
            if (FolderFiles(folders[i]) != before[i])
                return false;
        return true;
    };
    const auto expectUnchanged = [&] {
        for (size_t i = 0; i < folders.size(); ++i)
            EXPECT_EQ(FolderFiles(folders[i]), before[i]) << folders[i];
    };

    // The real dialog: it proposes the page's name (the program, not the toolkit, asks before a file
    // is replaced).
    CWxFileDialogFactory realDialogs;
    std::optional<ScopedFileDialogFactory> realScope(std::in_place, realDialogs);
    int asked = 0;
    const auto cancel = Answer<wxFileDialog>([&](wxFileDialog* dialog) {
        ++asked;
        EXPECT_EQ(Text(dialog->GetFilename()), "important.nc");
        EXPECT_TRUE(dialog->HasFlag(wxFD_SAVE));
        return wxID_CANCEL;
    });

    // The URL node's own address is the download.
    ASSERT_NE(OpenDocument(WriteFixture({}, server.Url("/important.nc"))), nullptr);
    wxTEST_DIALOG(ShowNode("Site"); EXPECT_TRUE(RunUntil([&] { return asked == 1 || !unchanged(); })), cancel);
    EXPECT_EQ(asked, 1) << "no save dialog asked where the download goes";
    EXPECT_TRUE(RunUntil([] { return web_view_host::DownloadsUnderway() == 0; }));
    expectUnchanged();
    ASSERT_FALSE(HasFailure());
    auto* tab = dynamic_cast<CCellTabWebDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(tab->GetWebView(), nullptr);

    // A page leads on to it.
    wxTEST_DIALOG(tab->GetWebView()->LoadURL(wxString::FromUTF8(server.Url("/leads-on.html")));
                  EXPECT_TRUE(RunUntil([&] { return asked == 2 || !unchanged(); })), cancel);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(RunUntil([] { return web_view_host::DownloadsUnderway() == 0; }));
    expectUnchanged();
    EXPECT_EQ(server.Served("/important.nc"), 2);

    // Answered with a file: the download lands there, in a web document as in the tab.
    realScope.reset();
    const std::string chosen = temp.Join("saved.nc");
    RecordingFileDialogs dialogs;
    dialogs.chosen = {chosen};
    ScopedFileDialogFactory scope(dialogs);
    CreateWebTemplate(*manager);
    ASSERT_TRUE(OpenWebDocument(server.Url("/important.nc")));
    ASSERT_TRUE(RunUntil([&] { return dialogs.shown == 1 || !unchanged(); }));
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(dialogs.seen.title, "Save Download As");
    EXPECT_TRUE(RunUntil([&] {
        return web_view_host::DownloadsUnderway() == 0 && std::filesystem::exists(chosen) &&
               test_support::ReadFile(chosen) == kBody;
    })) << test_support::ReadFile(chosen);
    expectUnchanged();
    for (const std::string& folder : folders)
        std::filesystem::remove(folder + "/important.nc");
#endif
}

// The browser commands are reached the way browsers reach them: the usual keys while the page has
// the focus (real key presses, which the web engine would otherwise take), each through the command
// path and its rule, in the web tab as in a web document.
TEST_F(FileWebTabsWindowTest, TheBrowserKeysGoBackForwardHomeRefreshAndFullscreen) {
    if (!WebEngineInstalled())
        GTEST_SKIP() << "no web engine installed";
#if VEXA_HAVE_WEBVIEW
    // Each page tells the server when it is clicked: the click has given it the focus.
    const auto page = [](const std::string& title) {
        return test_support::LoopbackHttpServer::Page{"Content-Type: text/html\r\n",
                                                      "<html><head><title>" + title +
                                                          "</title><script>document.onmousedown = function() { "
                                                          "fetch('/clicked'); };</script></head><body>" +
                                                          title + "</body></html>"};
    };
    test_support::LoopbackHttpServer server({
        {"/one.html", page("One")},
        {"/two.html", page("Two")},
        {"/home.html", page("Home")},
        {"/clicked", {"Content-Type: text/plain\r\n", "clicked"}},
    });
    ASSERT_NE(CreateRegistryKey(registry_settings::kDncKey), 0);
    ASSERT_EQ(platform::DefaultRegistryStore()->WriteValue(platform::RegistryRoot::CurrentUser,
                                                           registry_settings::kDncKey, "Home Page",
                                                           platform::RegistryValue::String(server.Url("/home.html"))),
              0u);
    ASSERT_NE(OpenDocument(WriteFixture({}, server.Url("/one.html"))), nullptr);
    CreateWebTemplate(*manager);
    ShowNode("Site");
    auto* tab = dynamic_cast<CCellTabWebDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    wxWebView* view = tab->GetWebView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(RunUntil([&] { return view->GetCurrentTitle() == "One" && !tab->GetState().IsStopEnabled(); }));
    view->LoadURL(wxString::FromUTF8(server.Url("/two.html")));
    ASSERT_TRUE(RunUntil([&] { return view->GetCurrentTitle() == "Two" && tab->GetState().IsBackEnabled(); }));

    RealInput input(*frame);
    // The page takes the focus from a click into it, as the user gives it (the engine takes the
    // click: the window layer sees no button release).
    const auto clickInto = [&](wxWebView* view) {
        const int clicks = server.Served("/clicked");
        return input.ClickUntil(*view, wxPoint(view->GetClientSize().x / 2, view->GetClientSize().y / 2),
                                [&] { return server.Served("/clicked") > clicks; });
    };
    ASSERT_TRUE(clickInto(view));
    const auto title = [&] { return Text(view->GetCurrentTitle()); };
    struct Case {
        int key;
        int modifiers;
        const char* title;  // after the key
        const char* why;
    };
    const Case cases[] = {
        {WXK_LEFT, wxMOD_ALT, "One", "Alt+Left goes back"},
        {WXK_RIGHT, wxMOD_ALT, "Two", "Alt+Right goes forward"},
        {WXK_HOME, wxMOD_ALT, "Home", "Alt+Home goes to the home page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(input.KeyUntil(c.key, c.modifiers, [&] { return title() == c.title; })) << title();
        ASSERT_TRUE(RunUntil([&] { return !tab->GetState().IsStopEnabled(); }));
    }
    const int served = server.Served("/home.html");
    ASSERT_TRUE(input.KeyUntil(WXK_F5, wxMOD_NONE, [&] { return server.Served("/home.html") > served; }))
        << "F5 loads the page again";
    ASSERT_TRUE(RunUntil([&] { return !tab->GetState().IsStopEnabled(); }));

    // F11: the page in a web document of its own, whose page takes the same keys.
    const auto webDocument = [&]() -> CWebView* {
        for (wxDocument* document : manager->GetDocumentsVector())
            if (auto* web = dynamic_cast<CWebDoc*>(document))
                return dynamic_cast<CWebView*>(web->GetFirstView());
        return nullptr;
    };
    ASSERT_TRUE(input.KeyUntil(WXK_F11, wxMOD_NONE, [&] { return webDocument() != nullptr; }));
    CWebView* opened = webDocument();
    ASSERT_NE(opened->GetWebView(), nullptr);
    wxWebView* full = opened->GetWebView();
    ASSERT_TRUE(RunUntil([&] { return full->GetCurrentTitle() == "One"; })) << Text(full->GetCurrentTitle());
    full->LoadURL(wxString::FromUTF8(server.Url("/two.html")));
    ASSERT_TRUE(RunUntil([&] { return full->GetCurrentTitle() == "Two" && full->CanGoBack(); }));
    ASSERT_TRUE(clickInto(full));
    ASSERT_TRUE(input.KeyUntil(WXK_LEFT, wxMOD_ALT, [&] { return full->GetCurrentTitle() == "One"; }))
        << Text(full->GetCurrentTitle());
#endif
}

// The page's context menu offers the browser commands, each enabled by its rule, and runs the
// chosen one through the command path.
TEST_F(FileWebTabsWindowTest, TheWebTabsContextMenuCarriesTheBrowserCommands) {
    if (!WebEngineInstalled())
        GTEST_SKIP() << "no web engine installed";
#if VEXA_HAVE_WEBVIEW
    const std::string secondUrl = OpenTwoPages("first.html", "second.html", "Second page");
    ASSERT_FALSE(HasFailure());
    ShowNode("first.html");
    auto* tab = dynamic_cast<CCellTabWebDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    wxWebView* view = tab->GetWebView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(RunUntil([&] { return view->GetCurrentTitle() == "First page" && !tab->GetState().IsStopEnabled(); }));
    view->LoadURL(wxString::FromUTF8(secondUrl));
    ASSERT_TRUE(RunUntil([&] { return view->GetCurrentTitle() == "Second page" && tab->GetState().IsBackEnabled(); }));
    ASSERT_TRUE(RunUntil([&] { return !tab->GetState().IsStopEnabled(); }));

    // What the menu shows when it opens, then Back chosen from it as the user would.
    std::map<uint32_t, bool> shown;
    std::vector<std::string> texts;
    bool opened = false;
    const auto onOpen = [&](wxMenuEvent& event) {
        wxMenu* menu = event.GetMenu();
        if (menu == nullptr || opened)
            return;
        opened = true;
        menu->UpdateUI();
        for (wxMenuItem* item : menu->GetMenuItems()) {
            if (item->IsSeparator())
                continue;
            shown[FromWxId(item->GetId())] = item->IsEnabled();
            texts.push_back(Text(item->GetItemLabelText()));
        }
        // The first item chosen with the keys, as the user may.
        wxUIActionSimulator keys;
        keys.Char(WXK_DOWN);
        keys.Char(WXK_RETURN);
    };
    view->Bind(wxEVT_MENU_OPEN, onOpen);
    RealInput input(*frame);
    ASSERT_TRUE(input.ClickUntil(
        *view, wxPoint(view->GetClientSize().x / 2, view->GetClientSize().y / 2), [&] { return opened; },
        wxMOUSE_BTN_RIGHT));
    view->Unbind(wxEVT_MENU_OPEN, onOpen);
    EXPECT_EQ(texts, (std::vector<std::string>{"Back", "Forward", "Stop", "Refresh", "Home", "Fullscreen"}));
    EXPECT_EQ(shown, (std::map<uint32_t, bool>{{kCmdBrowserBack, true},
                                               {kCmdBrowserForward, false},
                                               {kCmdBrowserStop, false},
                                               {kCmdBrowserRefresh, true},
                                               {kCmdBrowserHome, true},
                                               {kCmdBrowserFullscreen, false}}))
        << "Fullscreen needs the web document template";
    ASSERT_TRUE(RunUntil([&] { return view->GetCurrentTitle() == "First page"; })) << Text(view->GetCurrentTitle());
#endif
}

// A URL node's web tab follows its address as soon as the node's sheet changes it.
TEST_F(FileWebTabsWindowTest, AUrlNodesTabLoadsTheNewAddressOnceItsSheetChangesIt) {
    if (!WebEngineInstalled())
        GTEST_SKIP() << "no web engine installed";
#if VEXA_HAVE_WEBVIEW
    test_support::LoopbackHttpServer server({
        {"/old.html", {"Content-Type: text/html\r\n", "<html><head><title>Old</title></head><body>o</body></html>"}},
        {"/new.html", {"Content-Type: text/html\r\n", "<html><head><title>New</title></head><body>n</body></html>"}},
    });
    ASSERT_NE(OpenDocument(WriteFixture({}, server.Url("/old.html"))), nullptr);
    ShowNode("Site");
    auto* tab = dynamic_cast<CCellTabWebDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(tab->GetWebView(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return tab->GetWebView()->GetCurrentTitle() == "Old"; }));

    // What the sheet's Finish does: the new path, then the modified notice to every view.
    auto* site = dynamic_cast<CUrlNode*>(FindNode("Site"));
    ASSERT_NE(site, nullptr);
    site->SetPath(server.Url("/new.html"));
    Model().UpdateNode(site, HINT_MODIFIED, tree);
    DrainCellDocumentHints();
    ProcessPendingEvents();
    ASSERT_EQ(dynamic_cast<CCellTabWebDlg*>(info->GetTab()), tab) << "the same tab";
    EXPECT_TRUE(RunUntil([&] {
        return server.Served("/new.html") == 1 && tab->GetWebView() != nullptr &&
               tab->GetWebView()->GetCurrentTitle() == "New";
    }));
    EXPECT_EQ(tab->GetAddress(), server.Url("/new.html"));
#endif
}

// A URL node's address that is a local path (what the URL page's Browse fills in) shows that file's
// page, when the tab opens and when the sheet changes the address, as a web document does.
TEST_F(FileWebTabsWindowTest, AUrlNodeWhoseAddressIsALocalPathShowsThatPage) {
    if (!WebEngineInstalled())
        GTEST_SKIP() << "no web engine installed";
#if VEXA_HAVE_WEBVIEW
    const std::string first = temp.Join("set up sheet.html");
    const std::string second = temp.Join("second.html");
    std::ofstream(first) << "<html><head><title>Set-up sheet</title></head><body>s</body></html>";
    std::ofstream(second) << "<html><head><title>Second page</title></head><body>t</body></html>";
    ASSERT_NE(OpenDocument(WriteFixture({}, first)), nullptr);
    ShowNode("Site");
    auto* tab = dynamic_cast<CCellTabWebDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(tab->GetWebView(), nullptr);
    EXPECT_TRUE(RunUntil([&] { return tab->GetWebView()->GetCurrentTitle() == "Set-up sheet"; }))
        << Text(tab->GetWebView()->GetCurrentURL());

    auto* site = dynamic_cast<CUrlNode*>(FindNode("Site"));
    ASSERT_NE(site, nullptr);
    site->SetPath(second);
    Model().UpdateNode(site, HINT_MODIFIED, tree);
    DrainCellDocumentHints();
    ProcessPendingEvents();
    ASSERT_NE(tab->GetWebView(), nullptr);
    EXPECT_TRUE(RunUntil([&] { return tab->GetWebView()->GetCurrentTitle() == "Second page"; }))
        << Text(tab->GetWebView()->GetCurrentURL());
#endif
}

// A download that the web engine ends while the user is asked where it goes (the page went on,
// the server went away): whatever the answer, it is neither cancelled nor given a destination
// again (the engine does not survive that), nothing is written, the program goes on, and the trace
// says why the download was not saved.
TEST_F(FileWebTabsWindowTest, ADownloadEndedWhileTheUserWasAskedIsLeftAlone) {
    if (!WebEngineInstalled())
        GTEST_SKIP() << "no web engine installed";
#if VEXA_HAVE_WEBVIEW
    test_support::LoopbackHttpServer server({
        {"/first.nc",
         {"Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=first.nc\r\n",
          "%\nO1\nM30\n%\n"}},
    });
    // The downloads as the engine starts them, so that the test can end one as the engine would.
    using Callback = void (*)();
    const auto defaultContext = GtkCall<void* (*)()>("webkit_web_context_get_default");
    const auto connect =
        GtkCall<unsigned long (*)(void*, const char*, Callback, void*, void*, int)>("g_signal_connect_data");
    const auto disconnect = GtkCall<void (*)(void*, unsigned long)>("g_signal_handler_disconnect");
    const auto cancel = GtkCall<void (*)(void*)>("webkit_download_cancel");
    ASSERT_TRUE(defaultContext && connect && disconnect && cancel);
    static void* started = nullptr;
    void (*onStarted)(void*, void*, void*) = [](void*, void* download, void*) { started = download; };
    const unsigned long hook =
        connect(defaultContext(), "download-started", reinterpret_cast<Callback>(onStarted), nullptr, nullptr, 0);

    const std::string chosen = temp.Join("chosen.nc");
    ScopedTraceCapture capture;
    CWxFileDialogFactory realDialogs;
    ScopedFileDialogFactory realScope(realDialogs);
    int asked = 0;
    for (const bool answerWithFile : {false, true}) {
        SCOPED_TRACE(answerWithFile ? "a file chosen" : "Cancel");
        started = nullptr;
        const int before = asked;
        const auto answer = Answer<wxFileDialog>([&](wxFileDialog* dialog) {
            ++asked;
            // While the dialog waits (in a loop of its own, as a shown dialog runs), the engine ends
            // the download.
            EXPECT_NE(started, nullptr);
            if (started != nullptr)
                cancel(started);
            wxGUIEventLoop loop;
            wxTimer check;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                if (web_view_host::DownloadsUnderway() == 0 || std::chrono::steady_clock::now() > until)
                    loop.ScheduleExit();
            });
            check.Start(20);
            loop.Run();
            check.Stop();
            EXPECT_EQ(web_view_host::DownloadsUnderway(), 0);
            if (!answerWithFile)
                return wxID_CANCEL;
            dialog->SetPath(wxString::FromUTF8(chosen));
            return wxID_OK;
        });
        ASSERT_NE(OpenDocument(WriteFixture({}, server.Url("/first.nc"))), nullptr);
        wxTEST_DIALOG(ShowNode("Site"); EXPECT_TRUE(RunUntil([&] { return asked > before; })), answer);
        ProcessPendingEvents();
        EXPECT_EQ(asked, before + 1);
        document->Modify(false);
        document->DeleteAllViews();
        ProcessPendingEvents();
    }
    disconnect(defaultContext(), hook);
    const std::string trace = capture.Text();
    capture.Stop();
    EXPECT_FALSE(std::filesystem::exists(chosen));
    const std::string ended = RefusedWebDownloadText(server.Url("/first.nc"), "it ended before the user answered");
    const size_t first = trace.find(ended);
    EXPECT_NE(first, std::string::npos) << trace;
    EXPECT_NE(trace.find(ended, first + 1), std::string::npos) << "both answers: " << trace;
    EXPECT_EQ(trace.find("is saved to"), std::string::npos) << trace;
#endif
}

// A URL node whose own address is a download, chosen with a real click on its row as the user
// does: the save dialog asks, or the trace says why not.
TEST_F(FileWebTabsWindowTest, AUrlNodeWhoseAddressIsADownloadAsksWhenItsRowIsClicked) {
    if (!WebEngineInstalled())
        GTEST_SKIP() << "no web engine installed";
#if VEXA_HAVE_WEBVIEW
    test_support::LoopbackHttpServer server({
        {"/part.nc",
         {"Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=part.nc\r\n",
          "%\nO7\nM30\n%\n"}},
    });
    ScopedTraceCapture capture;
    CWxFileDialogFactory realDialogs;
    ScopedFileDialogFactory realScope(realDialogs);
    int asked = 0;
    const auto cancel = Answer<wxFileDialog>([&](wxFileDialog*) {
        ++asked;
        return wxID_CANCEL;
    });
    CCellSplitterWnd* child = OpenDocument(WriteFixture({}, server.Url("/part.nc")));
    ASSERT_NE(child, nullptr);
    CCellListView* list = child->GetListPane();
    Select("Files");
    ASSERT_EQ(list->GetItemCount(), 1);
    RealInput input(*frame);
    wxRect row;
    ASSERT_TRUE(list->GetItemRect(0, row));
    const auto refusedInTrace = [&] {
        return capture.Text().find("The download from \"" + server.Url("/part.nc") + "\" is not saved") !=
               std::string::npos;
    };
    wxTEST_DIALOG(input.Click(*list, wxPoint(row.x + 20, row.y + row.height / 2));
                  EXPECT_TRUE(RunUntil([&] { return asked > 0 && web_view_host::DownloadsUnderway() == 0; })), cancel);
    ProcessPendingEvents();
    EXPECT_EQ(Model().GetSelectedNode(), FindNode("Site"));
    EXPECT_EQ(asked, 1) << "the save dialog asked where the download goes";
    EXPECT_TRUE(refusedInTrace()) << "Cancel is named in the trace";
#endif
}

// A local page of a gibibyte would hold the web engine's process at gigabytes for minutes: it is
// not handed to the web view, and the tab says why, for a URL node and a file node alike.
TEST_F(FileWebTabsWindowTest, ALocalPageOverTheBoundIsNotHandedToTheWebView) {
    if (!WebEngineInstalled())
        GTEST_SKIP() << "no web engine installed: the file node gets no web tab";
    const std::string huge = temp.Join("huge.html");
    std::ofstream(huge) << "<html><head><title>Huge</title></head>";
    std::filesystem::resize_file(huge, uint64_t{1} << 30);  // sparse: no disk is spent
    ASSERT_NE(OpenDocument(WriteFixture({{"Huge page", huge}}, huge)), nullptr);
    const std::string said = OversizeWebFileText(huge);
    EXPECT_NE(said.find("1024 MiB"), std::string::npos) << said;
    for (const char* node : {"Site", "Huge page"}) {
        SCOPED_TRACE(node);
        ShowNode(node);
        auto* tab = dynamic_cast<CCellTabWebDlg*>(info->GetTab());
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->GetWebView(), nullptr);
        EXPECT_EQ(Label(CCellTabWebDlg::kBrowserId), said);
    }
}

}  // namespace
