// The recent-file list of File, for every document kind: every document window's File menu offers
// it; a file moved away since is told as missing and no longer offered; a document read from an
// older version, opened from the list or through File > Open, lists the copy it was saved as, not
// the original that would only be converted again.

#include <wx/filedlg.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "celltree/cell_doc.h"
#include "foundation/text_utils.h"
#include "gui_test_support.h"
#include "shell/ui/doc_manager.h"
#include "support/file_contents.h"
#include "support/recording_file_dialogs.h"

namespace {

class RecentFilesWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        manager->CreateJobTemplate();
        manager->CreateShopTemplate();
    }

    std::vector<std::string> Recent() const {
        std::vector<std::string> files;
        for (size_t i = 0; i < manager->GetHistoryFilesCount(); ++i)
            files.push_back(manager->GetHistoryFile(i).utf8_str().data());
        return files;
    }
    // File > the recent file at index, as the menu sends it.
    void OpenRecent(size_t index) {
        wxCommandEvent event(wxEVT_MENU, ToWxId(kRecentFileBaseId + static_cast<int>(index)));
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
        ProcessPendingEvents();
    }

    // File > Open, as the menu sends it.
    void OpenThroughFileMenu() {
        wxCommandEvent event(wxEVT_MENU, ToWxId(kCmdFileOpen));
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
        ProcessPendingEvents();
    }

    FakeUserInterface boxes;
    ScopedUserInterface boxScope{boxes};
    RecordingFileDialogs files;
    ScopedFileDialogFactory fileScope{files};
};

struct Kind {
    const char* extension;
    const char* name;
};
const Kind kKinds[] = {{"zxp", "cell document"}, {"zjb", "job"}, {"zsf", "shop floor"}};

// A new document of the kind, in its own window.
wxDocument* NewDocument(CDNCDocManager& manager, const Kind& kind) {
    for (wxDocTemplate* candidate : manager.GetTemplatesVector())
        if (candidate->GetDefaultExtension() == kind.extension) {
            wxDocument* document = candidate->CreateDocument("", wxDOC_NEW);
            if (document != nullptr)
                document->OnNewDocument();
            return document;
        }
    return nullptr;
}

TEST_F(RecentFilesWindowTest, EveryDocumentWindowsFileMenuOffersTheRecentFiles) {
    const std::string sample = SampleCopy();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        manager->AddFileToHistory(wxString::FromUTF8(sample));
        wxDocument* document = NewDocument(*manager, kind);
        ASSERT_NE(document, nullptr);
        ProcessPendingEvents();
        auto* window = dynamic_cast<wxFrame*>(document->GetFirstView()->GetFrame());
        ASSERT_NE(window, nullptr);
        ASSERT_NE(window->GetMenuBar(), nullptr);
        const wxMenuItem* entry = window->GetMenuBar()->FindItem(ToWxId(kRecentFileBaseId));
        ASSERT_NE(entry, nullptr);
        EXPECT_NE(entry->GetItemLabelText().utf8_string().find(std::filesystem::path(sample).filename().string()),
                  std::string::npos)
            << entry->GetItemLabelText();

        // Chosen there, the entry goes to the main window's open of a recent file, enabled.
        const RoutedCommandState routed = frame->QueryRoutedCommand(kRecentFileBaseId, entry->GetMenu());
        EXPECT_TRUE(routed.handled);
        EXPECT_TRUE(routed.state.enabled);

        // The window's menu goes with the window; the list then reaches the remaining menus only.
        document->Modify(false);
        ASSERT_TRUE(manager->CloseDocuments(true));
        ProcessPendingEvents();
        manager->AddFileToHistory(wxString::FromUTF8(folder.Join(std::string("later.") + kind.extension)));
        for (size_t i = manager->GetHistoryFilesCount(); i > 0; --i)
            manager->RemoveFileFromHistory(i - 1);
    }
}

// The File menu's items as shown, a separator as "-".
std::vector<std::string> FileMenuShown(wxMenuBar* bar) {
    std::vector<std::string> shown;
    if (bar == nullptr || bar->GetMenuCount() == 0)
        return shown;
    for (const wxMenuItem* item : bar->GetMenu(0)->GetMenuItems())
        shown.push_back(item->IsSeparator() ? std::string("-") : Text(item->GetItemLabelText()));
    return shown;
}

// Every window's File menu lists the recent files where the main window's does, right above Exit,
// under the same names: Up from the top of the menu reaches Exit, never a file.
TEST_F(RecentFilesWindowTest, TheListStandsAboveExitAlikeInEveryWindow) {
    const std::string first = folder.Join("plant.zxp");
    const std::string second = folder.Join("jobs/turning.zjb");
    const std::string third = folder.Join("shop/floor.zsf");
    manager->AddFileToHistory(wxString::FromUTF8(first));
    manager->AddFileToHistory(wxString::FromUTF8(second));
    const std::vector<std::string> tail = {"-", "1 turning.zjb", "2 plant.zxp", "-", "Exit"};
    auto endsWith = [](const std::vector<std::string>& shown, const std::vector<std::string>& end) {
        return shown.size() >= end.size() && std::equal(end.begin(), end.end(), shown.end() - end.size());
    };
    const std::vector<std::string> main = FileMenuShown(frame->GetMenuBar());
    EXPECT_TRUE(endsWith(main, tail)) << testing::PrintToString(main);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        wxDocument* document = NewDocument(*manager, kind);
        ASSERT_NE(document, nullptr);
        ProcessPendingEvents();
        auto* window = dynamic_cast<wxFrame*>(document->GetFirstView()->GetFrame());
        ASSERT_NE(window, nullptr);
        const std::vector<std::string> shown = FileMenuShown(window->GetMenuBar());
        EXPECT_TRUE(endsWith(shown, tail)) << testing::PrintToString(shown);
        // A file added while the window is open joins the list in its place.
        manager->AddFileToHistory(wxString::FromUTF8(third));
        const std::vector<std::string> later = FileMenuShown(window->GetMenuBar());
        EXPECT_TRUE(endsWith(later, {"-", "1 floor.zsf", "2 turning.zjb", "3 plant.zxp", "-", "Exit"}))
            << testing::PrintToString(later);
        manager->RemoveFileFromHistory(0);
        document->Modify(false);
        ASSERT_TRUE(manager->CloseDocuments(true));
        ProcessPendingEvents();
    }
    EXPECT_EQ(FileMenuShown(frame->GetMenuBar()), main);
}

TEST_F(RecentFilesWindowTest, AFileMovedAwayIsToldMissingAndDroppedFromTheList) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::string kept = folder.Join(std::string("kept.") + kind.extension);
        const std::string moved = folder.Join(std::string("moved.") + kind.extension);
        manager->AddFileToHistory(wxString::FromUTF8(kept));
        manager->AddFileToHistory(wxString::FromUTF8(moved));
        ASSERT_EQ(Recent().front(), moved);
        const size_t shown = boxes.Texts().size();

        OpenRecent(0);
        EXPECT_TRUE(manager->GetDocumentsVector().empty());
        ASSERT_EQ(boxes.Texts().size(), shown + 1);
        const std::string text = boxes.Texts().back();
        EXPECT_EQ(text.rfind("cannot read " + moved + ": ", 0), 0u) << text;
        EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
        EXPECT_EQ(text.find("damaged"), std::string::npos) << text;
        const std::vector<std::string> recent = Recent();
        EXPECT_EQ(std::count(recent.begin(), recent.end(), moved), 0);
        EXPECT_EQ(recent.front(), kept);
    }
}

// An empty document of each kind as an older version wrote it.
void WriteOldDocument(const Kind& kind, const std::string& path) {
    const std::string extension = kind.extension;
    if (extension == "zjb") {
        test_support::WriteFile(path, std::string("\0\0\0\0\0\0\1\0\0\0\x08Untitled\1\0\0\0", 23));
    } else if (extension == "zsf") {
        test_support::WriteFile(path, std::string("\0\0\0\0\0\0", 6));
    } else {
        // The current file's tree behind the four-byte header of version 1.
        CCellDoc doc;
        doc.OnNewDocument();
        ASSERT_TRUE(doc.OnSaveDocument(path));
        const std::string current = test_support::ReadFile(path);
        ASSERT_GT(current.size(), 16u);
        test_support::WriteFile(path, std::string("\1\0\0\0", 4) + current.substr(16));
    }
}

TEST_F(RecentFilesWindowTest, AConvertedDocumentListsItsCopyInPlaceOfTheOriginal) {
    for (const bool throughOpen : {false, true})
        for (const Kind& kind : kKinds) {
            SCOPED_TRACE(std::string(kind.name) + (throughOpen ? ", File > Open" : ", the recent list"));
            const std::string old = folder.Join(std::string("old.") + kind.extension);
            const std::string copy = folder.Join(std::string(throughOpen ? "opened." : "copy.") + kind.extension);
            WriteOldDocument(kind, old);
            const std::string other = folder.Join(std::string("other.") + kind.extension);
            manager->AddFileToHistory(wxString::FromUTF8(other));
            manager->AddFileToHistory(wxString::FromUTF8(old));
            files.chosen = {copy};

            if (throughOpen) {
                wxTEST_DIALOG(OpenThroughFileMenu(), Answer<wxFileDialog>([&](wxFileDialog* dialog) {
                                  dialog->SetPath(wxString::FromUTF8(old));
                                  // The chooser takes the file once it has read its folder.
                                  RunEventsUntil([&] { return dialog->GetPath() == wxString::FromUTF8(old); },
                                                 std::chrono::seconds(10));
                                  return wxID_OK;
                              }));
            } else {
                OpenRecent(0);
            }
            ASSERT_EQ(manager->GetDocumentsVector().size(), 1u);
            ASSERT_TRUE(std::filesystem::exists(copy)) << (boxes.Texts().empty() ? "no box" : boxes.Texts().back());
            EXPECT_EQ(Recent(), (std::vector<std::string>{copy, other}));

            for (wxDocument* document : manager->GetDocumentsVector())
                document->Modify(false);
            ASSERT_TRUE(manager->CloseDocuments(true));
            ProcessPendingEvents();
            for (size_t i = manager->GetHistoryFilesCount(); i > 0; --i)
                manager->RemoveFileFromHistory(i - 1);
        }
}

// A recent file's name is shown, never obeyed: U+202E would reverse what follows, a line break
// split the item and a single '&' underline the next letter.
TEST_F(RecentFilesWindowTest, TheFileMenuShowsRecentFileNamesAsTheyAreDisplayed) {
    const std::string names[] = {"RLO\u202Egnp.exe\u202C.zxp", "Line1\nLine2.zxp", "Amp & Co.zxp"};
    for (const std::string& name : names)
        manager->AddFileToHistory(wxString::FromUTF8(folder.Join(name)));
    const wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    for (size_t i = 0; i < std::size(names); ++i) {
        const std::string& name = names[std::size(names) - 1 - i];  // the newest first
        SCOPED_TRACE(DisplayName(name));
        const wxMenuItem* entry = bar->FindItem(ToWxId(kRecentFileBaseId + static_cast<int>(i)));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::string(entry->GetItemLabelText().utf8_str()), std::to_string(i + 1) + " " + DisplayName(name));
    }
    for (size_t i = manager->GetHistoryFilesCount(); i > 0; --i)
        manager->RemoveFileFromHistory(i - 1);
}

}  // namespace
