#pragma once
// Shared pieces of the window tests: the main window over a document manager with the cell
// template, the services the documents call, and helpers to read what the user would see.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/testing.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "celltree/cell_doc_host.h"
#include "foundation/command_ids.h"
#include "foundation/settings.h"
#include "shell/shell_cell_doc_host.h"
#include "shell/stop_all.h"
#include "shell/timer_routine.h"
#include "shell/ui/cell_document.h"
#include "shell/ui/cell_frame.h"
#include "shell/ui/doc_manager.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/wx_user_interface.h"
#include "support/fake_user_interface.h"
#include "support/poll_until.h"
#include "support/scoped_env.h"
#include "support/scoped_process_state.h"
#include "support/temp_dir.h"

// The folder main() made for this process (XDG folders live below it).
const std::string& GuiTestFolder();

// A modal dialog of type T answered by a test action; the action's result is ShowModal's.
template <class T>
class Answer : public wxExpectModalBase<T, Answer<T>> {
public:
    explicit Answer(std::function<int(T*)> act) : m_Act(std::move(act)) {}

protected:
    int OnInvoked(T* dialog) const override { return m_Act(dialog); }

private:
    std::function<int(T*)> m_Act;
};

// Runs the event loop until done() holds or the generous deadline passes.
template <typename Condition>
bool RunEventsUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return test_support::PollUntil(
        [&] {
            wxTheApp->Yield(true);
            return done();
        },
        limit, std::chrono::milliseconds(10));
}

inline void ProcessPendingEvents() {
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxTheApp->Yield(true);
    }
}

// Every command id of a menu, submenus included.
inline void CollectMenuIds(const wxMenu& menu, std::vector<int>& ids) {
    for (const wxMenuItem* item : menu.GetMenuItems()) {
        if (item->IsSubMenu())
            CollectMenuIds(*item->GetSubMenu(), ids);
        else if (!item->IsSeparator())
            ids.push_back(static_cast<int>(FromWxId(item->GetId())));
    }
}

inline std::vector<int> MenuBarIds(const wxMenuBar& bar) {
    std::vector<int> ids;
    for (size_t i = 0; i < bar.GetMenuCount(); ++i)
        CollectMenuIds(*bar.GetMenu(i), ids);
    return ids;
}

// Focuses and selects the list row labelled name.
inline void SelectRow(wxListCtrl* list, const wxString& name) {
    ASSERT_NE(list, nullptr);
    const long row = list->FindItem(-1, name);
    ASSERT_GE(row, 0) << name;
    list->SetItemState(row, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
}

inline std::string Text(const wxString& text) { return text.utf8_str().data(); }

inline bool Contains(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The tree pane's labels, depth first.
inline void CollectTreeLabels(const wxTreeCtrl& tree, const wxTreeItemId& item, std::vector<std::string>& labels) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk(); child = tree.GetNextChild(item, cookie)) {
        labels.push_back(tree.GetItemText(child).utf8_str().data());
        CollectTreeLabels(tree, child, labels);
    }
}

// A copy of the bundled sample, "Workshop.zxp" in folder; its path.
inline std::string CopySampleInto(const test_support::ScopedTempDir& folder) {
    const std::string copy = folder.Join("Workshop.zxp");
    std::ifstream in(VEXA_SAMPLE_DOCUMENT, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
    return copy;
}

class EmptyDocumentList : public IShellDocumentList, public ITimerRoutineWork, public IStopAllHost {
public:
    std::vector<std::vector<IShellDocument*>> GetDocumentsByTemplate() override { return {}; }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        theGlobal.Reset();
        theGlobal.InitPaths();
        manager = new CDNCDocManager;
        manager->CreateCellTemplate();
        frame = new CMainFrame(manager);
        wxTheApp->SetTopWindow(frame);
        manager->SetStatusSink([this](const wxString& text) { frame->SetStatusPaneText(0, text); });
        frame->Show(true);
        ProcessPendingEvents();
    }
    void TearDown() override {
        for (wxDocument* document : manager->GetDocumentsVector())
            document->Modify(false);
        manager->CloseDocuments(true);
        frame->Destroy();
        wxTheApp->SetTopWindow(nullptr);
        ProcessPendingEvents();
        delete manager;
        theGlobal.Reset();
    }

    // A copy of the bundled sample in a folder of the test's own.
    std::string SampleCopy() { return CopySampleInto(folder); }

    // The sample's protocol plug-ins are not installed: the boxes saying so are recorded by a
    // fake user interface while the document opens.
    CCellDocument* OpenSample() {
        ScopedUserInterface quiet(openUi);
        auto* document =
            dynamic_cast<CCellDocument*>(manager->CreateDocument(wxString::FromUTF8(SampleCopy()), wxDOC_SILENT));
        ProcessPendingEvents();
        return document;
    }

    CCellSplitterWnd* ActiveCellFrame() { return dynamic_cast<CCellSplitterWnd*>(frame->GetActiveChild()); }

    // First: every test starts from the process state a fresh program has (the plug-in library
    // unloaded, caches empty), so the program run whole behaves as one test at a time does.
    test_support::ScopedProcessState processState;
    test_support::ScopedTempDir folder;
    test_support::ScopedRegistryDir registry;
    CWxUserInterface ui;
    FakeUserInterface openUi;
    ScopedUserInterface uiScope{ui};
    EmptyDocumentList none;
    CTimerRoutine timer{none, none, nullptr};
    CStopAll stopAll{none, none};
    CShellCellDocHost host{stopAll, timer, nullptr};
    ScopedCellDocWindowHost hostScope{host};
    CDNCDocManager* manager = nullptr;
    CMainFrame* frame = nullptr;
};
