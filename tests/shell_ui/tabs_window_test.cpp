// The node tabs in a real cell frame: the tab follows the selection (folder, machine information,
// command transfer tab) and keeps itself up to date from the hints; the transfer tab follows a
// run of a command through the test plug-in and stays as the run left it.
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cell_frame_test.h"
#include "celltree/cell_doc.h"
#include "celltree/cell_hint.h"
#include "celltree/document_view.h"
#include "celltree/node_images.h"
#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/engine_node_classes.h"
#include "engine/engine_services.h"
#include "engine/machine/machine_node.h"
#include "engine/plugin/protocol_library.h"
#include "engine/protocol_chain_test_helpers.h"
#include "engine/run/command_run.h"
#include "explorer/text_viewer_model.h"
#include "explorer/ui/cell_info_view.h"
#include "explorer/ui/cell_tab_factory.h"
#include "explorer/ui/cell_tab_folder_dlg.h"
#include "explorer/ui/cell_tab_minfo_dlg.h"
#include "explorer/ui/cell_tab_parts.h"
#include "explorer/ui/cell_tab_plink_dlg.h"
#include "explorer/ui/cell_tab_web_dlg.h"
#include "explorer/ui/cell_tab_xtext_dlg.h"
#include "explorer/ui/cell_tree_view.h"
#include "foundation/command_ids.h"
#include "foundation/process_state.h"
#include "foundation/text_utils.h"
#include "real_input.h"
#include "support/poll_until.h"

namespace {

constexpr int kRunTimeoutMs = 30000;

class TabsWindowTest : public CellFrameTest {
protected:
    void TearDown() override {
        CellFrameTest::TearDown();
        ResetProcessState();
    }

    // building > cell > machine > command; a folder beside the building.
    std::string WriteFixture() {
        CCellDoc doc;
        doc.OnNewDocument();
        CRootNode& root = *doc.GetRootNode();
        auto building = std::make_unique<CBuildingNode>();
        building->SetName("Plant");
        building->SetMemoText("North hall");
        auto cell = std::make_unique<CCellNode>();
        cell->SetName("Cell A");
        auto machine = std::make_unique<CMachineNode>();
        machine->SetName("Mill 1");
        machine->SetMemoText("Five-axis mill");
        auto command = std::make_unique<CProtocolHeaderNode>();
        command->SetName("Send part");
        machine->AddTail(std::move(command));
        cell->AddTail(std::move(machine));
        building->AddTail(std::move(cell));
        root.AddTail(std::move(building));
        auto folder = std::make_unique<CFolderNode>();
        folder->SetName("Programs");
        root.AddTail(std::move(folder));
        doc.AttachNodes(&root);
        const std::string path = temp.Join("Tabs.zxp");
        EXPECT_TRUE(doc.OnSaveDocument(path));
        return path;
    }

    CCellSplitterWnd* OpenFixture() { return OpenDocument(WriteFixture()); }

    void Deliver() {
        DrainCellDocumentHints();
        ProcessPendingEvents();
    }

    template <typename T>
    T* Control(int id) {
        wxWindow* tab = info->GetTabWindow();
        return tab != nullptr ? dynamic_cast<T*>(tab->FindWindow(id)) : nullptr;
    }
    std::string Label(int id) {
        auto* label = Control<wxStaticText>(id);
        return label != nullptr ? Text(label->GetLabel()) : "<none>";
    }

    test_support::ScopedTempDir temp;
    CWxTabDialogFactory tabs;
    ScopedTabDialogFactory tabsScope{tabs};
};

TEST_F(TabsWindowTest, TheTabFollowsTheSelection) {
    ASSERT_NE(OpenFixture(), nullptr);
    auto* machine = dynamic_cast<CMachineNode*>(FindNode("Mill 1"));
    ASSERT_NE(machine, nullptr);
    for (const char* line : {"m1", "m2", "m3"})
        machine->AddMessage(line);

    // The root shows the machine information tab.
    EXPECT_NE(dynamic_cast<CCellTabMInfoDlg*>(info->GetTab()), nullptr);

    Select("Plant");
    ASSERT_NE(dynamic_cast<CCellTabFolderDlg*>(info->GetTab()), nullptr);
    EXPECT_EQ(Label(cell_tab::kNameId), "Plant");
    ASSERT_NE(Control<wxTextCtrl>(CCellTabFolderDlg::kDescriptionId), nullptr);
    EXPECT_EQ(Text(Control<wxTextCtrl>(CCellTabFolderDlg::kDescriptionId)->GetValue()), "North hall");
    ASSERT_NE(Control<wxStaticBitmap>(cell_tab::kIconId), nullptr);
    EXPECT_TRUE(Control<wxStaticBitmap>(cell_tab::kIconId)->GetBitmap().IsOk());
    EXPECT_EQ(Control<wxTextCtrl>(CCellTabMInfoDlg::kLogId), nullptr);

    Select("Mill 1");
    ASSERT_NE(dynamic_cast<CCellTabMInfoDlg*>(info->GetTab()), nullptr);
    EXPECT_EQ(Label(cell_tab::kNameId), "Mill 1");
    EXPECT_EQ(Text(Control<wxTextCtrl>(CCellTabMInfoDlg::kDescriptionId)->GetValue()), "Five-axis mill");
    auto* log = Control<wxTextCtrl>(CCellTabMInfoDlg::kLogId);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(Text(log->GetValue()), "m3\nm2\nm1\n");

    // A new log line goes on top; a rename shows at once.
    machine->LogMessage("m4", 0);
    machine->SetName("Mill 2");
    Model().UpdateNode(machine, HINT_NAME_CHANGED, nullptr);
    Deliver();
    const std::string shown = Text(log->GetValue());
    EXPECT_NE(shown.find("m4\nm3\nm2\nm1\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n'), shown.find("m4\n") + 2) << shown;
    EXPECT_EQ(Label(cell_tab::kNameId), "Mill 2");

    Select("Send part");
    auto* transfer = dynamic_cast<CCellTabPLinkDlg*>(info->GetTab());
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(Label(cell_tab::kNameId), "Send part");
    EXPECT_EQ(Label(CCellTabPLinkDlg::kMachineMemoId), "Five-axis mill");
    ASSERT_NE(Control<wxGauge>(CCellTabPLinkDlg::kProgressId), nullptr);
    EXPECT_EQ(Control<wxGauge>(CCellTabPLinkDlg::kProgressId)->GetRange(), 10000);
    EXPECT_EQ(Text(Control<wxButton>(CCellTabPLinkDlg::kZoomInId)->GetLabel()), "A+");
    EXPECT_EQ(Text(Control<wxButton>(CCellTabPLinkDlg::kZoomOutId)->GetLabel()), "A-");
    int checked = 0;
    for (int id : {CCellTabPLinkDlg::kTextModeId, CCellTabPLinkDlg::kBinaryModeId, CCellTabPLinkDlg::kLogModeId}) {
        ASSERT_NE(Control<wxRadioButton>(id), nullptr) << id;
        checked += Control<wxRadioButton>(id)->GetValue() ? 1 : 0;
    }
    EXPECT_EQ(checked, 1);
    EXPECT_NE(info->GetTabWindow()->FindWindow(CCellTabPLinkDlg::kViewerId), nullptr);

    Select("Programs");
    EXPECT_NE(dynamic_cast<CCellTabFolderDlg*>(info->GetTab()), nullptr);
    EXPECT_EQ(Label(cell_tab::kNameId), "Programs");
    Select("Cell A");
    EXPECT_NE(dynamic_cast<CCellTabMInfoDlg*>(info->GetTab()), nullptr);

    // File contents and web pages have tab windows of their own.
    std::unique_ptr<CCellTabDialog> fileTab = tabs.CreateTab(CellTabKind::FileText, FindNode("Programs"), nullptr);
    EXPECT_NE(dynamic_cast<CCellTabXTextDlg*>(fileTab.get()), nullptr);
    std::unique_ptr<CCellTabDialog> webTab = tabs.CreateTab(CellTabKind::Web, FindNode("Programs"), nullptr);
    EXPECT_NE(dynamic_cast<CCellTabWebDlg*>(webTab.get()), nullptr);
}

// The pixels of a bitmap, to tell two pictures apart.
std::vector<unsigned char> Pixels(const wxBitmap& bitmap) {
    const wxImage image = bitmap.ConvertToImage();
    if (!image.IsOk())
        return {};
    const unsigned char* data = image.GetData();
    return {data, data + static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight()) * 3};
}

// The Properties sheet that gives the shown node another icon tells the views the way it tells a
// rename: the information tab's title picture changes at once, drawn at the desktop's small size.
TEST_F(TabsWindowTest, TheInformationTabShowsANewIconAtOnce) {
    ASSERT_NE(OpenFixture(), nullptr);
    struct Case {
        const char* node;  // null: the root, shown when the document opens
        bool folderTab;
    };
    for (const Case& c : {Case{nullptr, false}, Case{"Plant", true}}) {
        SCOPED_TRACE(c.node != nullptr ? c.node : "root");
        CCellNodeBase* node = c.node != nullptr ? FindNode(c.node) : Model().GetRootNode();
        ASSERT_NE(node, nullptr);
        if (c.node != nullptr)
            Select(c.node);
        EXPECT_EQ(dynamic_cast<CCellTabFolderDlg*>(info->GetTab()) != nullptr, c.folderTab);
        auto* icon = Control<wxStaticBitmap>(cell_tab::kIconId);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->GetBitmap().GetLogicalSize(), wxSize(GetScaledIconSize(32), GetScaledIconSize(32)));
        const std::vector<unsigned char> before = Pixels(icon->GetBitmap());
        ASSERT_EQ(before, Pixels(cell_tab::NodeIcon(*node, 0)));
        const std::vector<unsigned char> other = Pixels(cell_tab::NodeIcon(*node, 1));
        ASSERT_NE(other, before) << "icon 1 draws like icon 0";

        node->SetIconNumber(1);
        Model().UpdateNode(node, HINT_NAME_CHANGED, nullptr);
        Deliver();
        ASSERT_EQ(Control<wxStaticBitmap>(cell_tab::kIconId), icon) << "the tab was made again";
        EXPECT_EQ(Pixels(icon->GetBitmap()), other) << "the tab kept the old picture";
        node->SetIconNumber(0);
        Model().UpdateNode(node, HINT_NAME_CHANGED, nullptr);
        Deliver();
        EXPECT_EQ(Pixels(icon->GetBitmap()), before);
    }
}

// A command's Log pane shows its newest line in view: when the tab opens (the block rebuilt from
// the machine's messages) and when a line is logged after, even with more lines than it shows.
TEST_F(TabsWindowTest, TheLogPaneShowsItsNewestLine) {
    ASSERT_NE(OpenFixture(), nullptr);
    auto* machine = dynamic_cast<CMachineNode*>(FindNode("Mill 1"));
    ASSERT_NE(machine, nullptr);
    for (int n = 1; n <= 80; ++n)
        machine->AddMessage("line " + std::to_string(n));
    Select("Send part");
    auto* tab = dynamic_cast<CCellTabPLinkDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    const bool wasLog = tab->GetViewer().IsLogMode();
    tab->GetViewer().SetLogMode();
    Deliver();
    auto* pane = dynamic_cast<wxStyledTextCtrl*>(tab->GetViewer().GetWindow());
    ASSERT_NE(pane, nullptr);
    ASSERT_GT(pane->GetLineCount(), pane->LinesOnScreen()) << "the pane shows every line";
    const auto inView = [&](const std::string& text) {
        for (int line = pane->GetFirstVisibleLine(); line < pane->GetFirstVisibleLine() + pane->LinesOnScreen(); ++line)
            if (Text(pane->GetLine(line)).find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(inView("line 80")) << "the newest line is out of view";
    EXPECT_FALSE(inView("line 1\r")) << "the oldest line is in view";
    machine->LogMessage("The protocol was cancelled before opening", 0);
    Deliver();
    EXPECT_TRUE(inView("The protocol was cancelled before opening"));
    if (!wasLog)
        tab->GetViewer().SetTextMode();
}

// Sees the menu commands that reach the windows; File > Open is seen and stopped there (its
// dialog would wait for a user).
class MenuCommandsSeen : public wxEventFilter {
public:
    MenuCommandsSeen() { wxEvtHandler::AddFilter(this); }
    ~MenuCommandsSeen() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() != wxEVT_MENU)
            return Event_Skip;
        ids.push_back(event.GetId());
        return event.GetId() == ToWxId(kCmdFileOpen) ? Event_Processed : Event_Skip;
    }
    int Count(uint32_t id) const { return static_cast<int>(std::count(ids.begin(), ids.end(), ToWxId(id))); }
    std::vector<int> ids;
};

// In a command's Text or Log pane the viewer keeps its own keys (a plain "-" makes the font
// smaller); the program's keys reach the program's commands: Ctrl+O opens, Ctrl+Minus refreshes
// the pane without touching its font.
TEST_F(TabsWindowTest, TheViewerLeavesTheProgramsKeysToTheProgram) {
    ASSERT_NE(OpenFixture(), nullptr);
    Select("Send part");
    auto* tab = dynamic_cast<CCellTabPLinkDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    wxWindow* pane = tab->GetViewer().GetWindow();
    ASSERT_NE(pane, nullptr);
    const int font = tab->GetViewer().GetFontSize();
    RealInput input(*frame);
    ASSERT_TRUE(input.Click(*pane, wxPoint(pane->GetClientSize().x / 2, pane->GetClientSize().y / 2)));
    ASSERT_EQ(wxWindow::FindFocus(), pane);
    MenuCommandsSeen seen;
    ASSERT_TRUE(input.Key('O', wxMOD_CONTROL));
    EXPECT_EQ(seen.Count(kCmdFileOpen), 1) << "Ctrl+O did not reach File > Open";
    ASSERT_TRUE(input.Key('-', wxMOD_CONTROL));
    EXPECT_EQ(seen.Count(CCellTabPLinkDlg::kCmdRefreshMinus), 1) << "Ctrl+Minus did not refresh";
    EXPECT_EQ(tab->GetViewer().GetFontSize(), font) << "a program's key changed the font";
    ASSERT_TRUE(input.Key('-'));
    EXPECT_LT(tab->GetViewer().GetFontSize(), font) << "the viewer's own key";
    tab->GetViewer().SetFontSize(font);
}

// Reads the transfer tab's bar each time a file hint has reached it.
class ProgressSpy : public IDocumentView {
public:
    explicit ProgressSpy(std::function<int()> read) : m_Read(std::move(read)) {}
    void OnUpdate(IDocumentView*, uint32_t, CMFCCellHint* hint) override {
        if (hint == nullptr || hint->GetHint() == nullptr)
            return;
        const int type = hint->GetHint()->m_Type;
        if (type >= HINT_READ_FILE_START && type <= HINT_WRITE_FILE_DONE)
            seen.emplace_back(type, m_Read());
    }
    std::vector<std::pair<int, int>> seen;

private:
    std::function<int()> m_Read;
};

TEST_F(TabsWindowTest, TheTransferTabFollowsARunAndStaysAsItEnded) {
    ScopedEngineServices engine;
    engine_test::ProtocolsFolder protocols;
    protocols.Add(engine_test::kLoop.file);
    ASSERT_TRUE(theProtocolLibrary.LoadProtocolsFrom(protocols.Path()));
    ASSERT_NE(OpenFixture(), nullptr);
    auto* machine = dynamic_cast<CMachineNode*>(FindNode("Mill 1"));
    auto* command = dynamic_cast<CProtocolHeaderNode*>(FindNode("Send part"));
    ASSERT_NE(command, nullptr);
    machine->Delay = 0;
    const std::string device = temp.Join("device");
    const std::string nc = temp.Join("nc");
    std::filesystem::create_directories(device);
    std::filesystem::create_directories(nc);
    command->StartupDirectory = nc;
    command->AddTail(engine_test::MakeProtocolNode(engine_test::kLoop,
                                                   "dir=" + device + ";end=threadcomplete;idle_write=threadcomplete"));
    const std::string file = nc + "/O1000.NC";
    std::ofstream(file, std::ios::binary) << std::string(10000, 'G');

    Select("Send part");
    ASSERT_NE(dynamic_cast<CCellTabPLinkDlg*>(info->GetTab()), nullptr);
    auto* gauge = Control<wxGauge>(CCellTabPLinkDlg::kProgressId);
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->GetValue(), 0);
    EXPECT_EQ(Label(CCellTabPLinkDlg::kPathId), "");
    ProgressSpy spy([gauge] { return gauge->GetValue(); });
    ViewConnection connection = Model().AddView(&spy);

    // Runs the command on names; the views get the hints while it goes on, as the timer routine
    // delivers them.
    auto run = [&](uint32_t flags, const std::vector<std::string>& names) {
        spy.seen.clear();
        command->SetInitialTransferFlags(flags);
        ASSERT_TRUE(command->m_Run->StartRunWithFiles(&names));
        test_support::PollUntil(
            [&] {
                Deliver();
                return command->m_Run->WaitForIdle(nullptr, 0) == 0;
            },
            std::chrono::milliseconds(kRunTimeoutMs));
        ASSERT_EQ(command->m_Run->WaitForIdle(nullptr, kRunTimeoutMs), 0);
        Deliver();
    };

    // Where the file hints of one kind begin: its start hint, which must have emptied the bar.
    auto startOf = [&](int startType) {
        const auto it =
            std::find_if(spy.seen.begin(), spy.seen.end(), [&](const auto& e) { return e.first == startType; });
        EXPECT_NE(it, spy.seen.end()) << startType;
        if (it != spy.seen.end()) {
            EXPECT_EQ(it->second, 0) << startType;
        }
        return it;
    };

    // A send of a FIFO sends nothing: the bar stays empty.
    const std::string fifo = nc + "/fifo.nc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    run(kTransferSend, {fifo});
    EXPECT_EQ(
        std::count_if(spy.seen.begin(), spy.seen.end(),
                      [](const auto& e) { return e.first == HINT_WRITE_FILE_DONE || e.first == HINT_READ_FILE_DONE; }),
        0);
    EXPECT_EQ(gauge->GetValue(), 0);

    // A send: the file's start empties the bar, its end fills it; the labels describe the file.
    run(kTransferSend, {file});
    ASSERT_EQ(std::filesystem::file_size(device + "/O1000.NC"), 10000u);
    const auto sendStart = startOf(HINT_WRITE_FILE_START);
    ASSERT_NE(std::find(sendStart, spy.seen.end(), std::make_pair(static_cast<int>(HINT_WRITE_FILE_DONE), 10000)),
              spy.seen.end());
    EXPECT_EQ(gauge->GetValue(), 10000);
    EXPECT_EQ(Label(CCellTabPLinkDlg::kPathId), file);
    EXPECT_EQ(Label(CCellTabPLinkDlg::kSizeId), "Size: 10000 ");
    EXPECT_EQ(Label(CCellTabPLinkDlg::kDateId).rfind("Date: ", 0), 0u);
    EXPECT_EQ(Label(CCellTabPLinkDlg::kTimeId).rfind("Time: ", 0), 0u);
    EXPECT_EQ(Label(cell_tab::kNameId).rfind("Send part", 0), 0u);

    // A receive: the bar moves with every hint as the run sends them (the run's sides may end
    // with a done hint of their own between the data): a start empties it, data step it by 100
    // (from a full bar back to 0), a done fills it.
    std::ofstream(device + "/R1.NC", std::ios::binary) << std::string(9000, 'X');
    run(kTransferReceive, {"R1.NC"});
    ASSERT_EQ(std::filesystem::file_size(nc + "/R1.NC"), 9000u);
    int bar = 10000;
    int steps = 0;
    for (auto it = startOf(HINT_READ_FILE_START); it != spy.seen.end(); ++it) {
        switch (it->first) {
        case HINT_READ_FILE_START:
        case HINT_WRITE_FILE_START: bar = 0; break;
        case HINT_READ_DATA:
            bar = bar == 10000 ? 0 : bar + 100;
            ++steps;
            break;
        case HINT_READ_FILE_DONE:
        case HINT_WRITE_FILE_DONE: bar = 10000; break;
        default: continue;
        }
        EXPECT_EQ(it->second, bar) << "hint " << it->first << " at " << (it - spy.seen.begin());
    }
    EXPECT_GE(steps, 1);
    EXPECT_EQ(gauge->GetValue(), 10000);
    EXPECT_EQ(Label(CCellTabPLinkDlg::kPathId), "R1.NC");

    // Once the run is over nothing moves: queued updates leave the tab as the run left it.
    const std::string nameLine = Label(cell_tab::kNameId);
    const std::string transferred = Label(CCellTabPLinkDlg::kTransferredId);
    spy.seen.clear();
    for (int i = 0; i < 3; ++i) {
        Model().PostHint(std::make_unique<CCellHint>(command, HINT_UPDATE, 0), true);
        Deliver();
    }
    EXPECT_TRUE(spy.seen.empty());
    EXPECT_EQ(gauge->GetValue(), 10000);
    EXPECT_EQ(Label(CCellTabPLinkDlg::kTransferredId), transferred);
    EXPECT_EQ(Label(cell_tab::kNameId), nameLine);
    connection.Disconnect();
}

}  // namespace

namespace {

TEST_F(TabsWindowTest, TheViewerShowsTheNewestBytesTheMachineLogAndFollowsItsButtons) {
    ASSERT_NE(OpenFixture(), nullptr);
    auto* machine = dynamic_cast<CMachineNode*>(FindNode("Mill 1"));
    auto* command = dynamic_cast<CProtocolHeaderNode*>(FindNode("Send part"));
    ASSERT_NE(command, nullptr);
    for (const char* line : {"m1", "m2", "m3"})
        machine->AddMessage(line);
    Select("Send part");
    auto* tab = dynamic_cast<CCellTabPLinkDlg*>(info->GetTab());
    ASSERT_NE(tab, nullptr);
    const TextViewerModel& model = tab->GetViewer().GetModel();
    // Opened for the selection: the log block holds the machine's messages, newest on top.
    EXPECT_EQ(model.LogBlock(), "m3\r\nm2\r\nm1");

    // The newest 32768 bytes of a 100000-byte transfer: the viewer keeps 32767, numbered from
    // the transfer offset of the first one kept.
    std::string data(100000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('A' + i % 26);
    command->RingBuffer().Reset();
    command->RingBuffer().Write(data.data(), static_cast<unsigned>(data.size()));
    Model().PostHint(std::make_unique<CCellHint>(command, HINT_UPDATE, 0), true);
    Deliver();
    EXPECT_EQ(model.ContentLength(), 32767);
    EXPECT_EQ(model.HexBaseOffset(), 100000 - 32767);
    EXPECT_EQ(model.Content(), std::string_view(data).substr(100000 - 32767));

    // A log line of the machine goes on top of the block.
    machine->LogMessage("m4", 0);
    Deliver();
    const std::string block = model.LogBlock();
    const std::string tail = "m4\r\nm3\r\nm2\r\nm1";  // the new line carries its time in front
    EXPECT_TRUE(block.ends_with(tail)) << block;
    EXPECT_EQ(block.find("\r\n"), block.size() - tail.size() + 2) << block;

    // The mode buttons choose the view, one checked at a time; the zoom buttons change the font.
    const bool wasText = model.IsTextMode();
    const bool wasBinary = model.IsBinaryMode();
    auto click = [&](wxWindow* control, wxEventType type) {
        wxCommandEvent event(type, control->GetId());
        event.SetEventObject(control);
        control->GetEventHandler()->ProcessEvent(event);
        ProcessPendingEvents();
    };
    auto* binary = Control<wxRadioButton>(CCellTabPLinkDlg::kBinaryModeId);
    auto* logMode = Control<wxRadioButton>(CCellTabPLinkDlg::kLogModeId);
    click(binary, wxEVT_RADIOBUTTON);
    EXPECT_TRUE(model.IsBinaryMode());
    EXPECT_TRUE(binary->GetValue());
    click(logMode, wxEVT_RADIOBUTTON);
    EXPECT_TRUE(model.IsLogMode());
    EXPECT_TRUE(logMode->GetValue());
    EXPECT_FALSE(binary->GetValue());
    // The viewer's keys t, b and l move the buttons with the mode.
    auto* textMode = Control<wxRadioButton>(CCellTabPLinkDlg::kTextModeId);
    wxWindow* viewer = tab->GetViewer().GetWindow();
    ASSERT_NE(viewer, nullptr);
    for (const auto& [key, button] : {std::pair{'b', binary}, std::pair{'t', textMode}, std::pair{'l', logMode}}) {
        wxKeyEvent typed(wxEVT_CHAR);
        typed.m_uniChar = static_cast<wxChar>(key);
        typed.m_keyCode = key;
        typed.SetEventObject(viewer);
        viewer->GetEventHandler()->ProcessEvent(typed);
        EXPECT_TRUE(button->GetValue()) << key;
        for (wxRadioButton* other : {binary, textMode, logMode}) {
            if (other != button) {
                EXPECT_FALSE(other->GetValue()) << key;
            }
        }
    }
    EXPECT_TRUE(model.IsLogMode());
    const int font = model.GetFontSize();
    click(Control<wxButton>(CCellTabPLinkDlg::kZoomInId), wxEVT_BUTTON);
    const int larger = model.GetFontSize();
    EXPECT_GT(larger, font);
    click(Control<wxButton>(CCellTabPLinkDlg::kZoomOutId), wxEVT_BUTTON);
    EXPECT_LT(model.GetFontSize(), larger);
    tab->GetViewer().SetFontSize(font);

    // Ctrl+Plus in the tab refreshes the viewer: the log block is read again from the machine.
    machine->AddMessage("m5");
    wxCommandEvent refresh(wxEVT_MENU, ToWxId(CCellTabPLinkDlg::kCmdRefreshPlus));
    info->GetTabWindow()->GetEventHandler()->ProcessEvent(refresh);
    EXPECT_EQ(model.LogBlock().substr(0, 4), "m5\r\n");
    EXPECT_NE(model.LogBlock().find("m5"), std::string::npos);

    // The view mode is one for the whole process: put it back.
    click(wasText     ? Control<wxRadioButton>(CCellTabPLinkDlg::kTextModeId)
          : wasBinary ? binary
                      : logMode,
          wxEVT_RADIOBUTTON);
}

// The machine's description on a command's transfer tab is shown, never obeyed: a '&' is no mark
// of a key and U+202E reverses nothing; its own line breaks stay.
TEST_F(TabsWindowTest, TheTransferTabShowsTheMachinesDescriptionAsItIsDisplayed) {
    ASSERT_NE(OpenFixture(), nullptr);
    auto* machine = dynamic_cast<CMachineNode*>(FindNode("Mill 1"));
    ASSERT_NE(machine, nullptr);
    const std::string memo = "Amp & Co &&x &\u202Eevil\nsecond";
    machine->SetMemoText(memo);
    Select("Send part");
    ASSERT_NE(dynamic_cast<CCellTabPLinkDlg*>(info->GetTab()), nullptr);
    auto* label = Control<wxStaticText>(CCellTabPLinkDlg::kMachineMemoId);
    ASSERT_NE(label, nullptr);
    // The label wraps at the tab's width, turning blanks into line breaks.
    const auto unwrapped = [](std::string text) {
        std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
        return text;
    };
    EXPECT_EQ(unwrapped(Text(label->GetLabelText())), unwrapped(DisplayText(memo)));
}

}  // namespace
