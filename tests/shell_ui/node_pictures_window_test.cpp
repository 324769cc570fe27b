// The node pictures the cell views and the name page show: icons of a node icon library drawn
// from their SVG and PNG files at the size asked, and the icon sizes of the run taken from the
// desktop's menu height that the main window measures.

#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/listctrl.h>
#include <wx/testing.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include "cell_frame_test.h"
#include "celltree/node_images.h"
#include "celltree/node_menu_ids.h"
#include "engine/engine_node_classes.h"
#include "expect_sheet.h"
#include "explorer/node_pages.h"
#include "explorer/tree_commands.h"
#include "explorer/ui/cell_list_view.h"
#include "explorer/ui/cell_tree_view.h"
#include "explorer/ui/icon_grid.h"
#include "explorer/ui/node_pictures.h"
#include "explorer/ui/wizard_sheet_dialog.h"
#include "explorer/wizard_sheet.h"
#include "foundation/call_after.h"
#include "gui_test_support.h"
#include "real_input.h"
#include "shell/ui/cell_frame.h"
#include "trace_capture.h"

namespace {

// The colour in the middle of a drawn picture.
wxColour CentreColour(const wxBitmap& bitmap) {
    const wxImage image = bitmap.ConvertToImage();
    const int x = image.GetWidth() / 2;
    const int y = image.GetHeight() / 2;
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Runs the window thread's events until every library picture asked for has arrived (drawn or
// refused); the drawer works in a process of its own.
bool WaitForLibraryPictures() {
    return RunEventsUntil(
        [] {
            DrainCallAfters();
            return CNodePictures::GetLibraryIconsDrawing() == 0;
        },
        std::chrono::minutes(3));
}

class NodePicturesTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        RegisterEngineNodeClasses();
    }
    // An icon library folder beside the program, as the settings name it ("ZCRoot.dll": ZCRoot/).
    std::string LibraryFolder(const std::string& name) {
        const std::string path = folder.Join(name);
        std::filesystem::create_directories(path);
        return path;
    }
    void UseProgramFolder() {
        theGlobal.Reset();
        theGlobal.InitPaths(folder.Join("Vexa"));
    }
};

// A root given library icon 1 (an SVG file) and a machine given library icon 1 (a small PNG file):
// each shows its own picture, scaled to the size the view asked for, never a placeholder.
TEST_F(NodePicturesTest, LibraryIconsAreDrawnFromTheirSvgAndPngFilesAtTheSizeAsked) {
    UseProgramFolder();
    std::ofstream(LibraryFolder("ZCRoot") + "/1.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
           "<rect width=\"16\" height=\"16\" fill=\"#ff0000\"/></svg>\n";
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
    // Blue PNGs: a small square, and two of the larger picture size in one dimension only.
    for (const auto& [file, width, height] :
         {std::tuple{"ZCMachine/1.png", 8, 8}, std::tuple{"ZCRoot/2.png", 48, 8}, std::tuple{"ZCRoot/3.png", 8, 48}}) {
        wxImage blue(width, height);
        blue.SetRGB(wxRect(0, 0, width, height), 0, 0, 255);
        LibraryFolder("ZCMachine");
        ASSERT_TRUE(blue.SaveFile(wxString::FromUTF8(folder.Join(file)), wxBITMAP_TYPE_PNG));
    }

    CCellImageLists lists;
    // A library's files follow the type's built-in pair one by one: icon 1 is 1.svg with 2.png as
    // its second variant, icon 2 is 3.png.
    struct Case {
        int type;
        int variant;
        int icon;
        wxColour colour;
        const char* why;
    };
    const Case cases[] = {
        {CELLNODE_ROOT, 0, 1, wxColour(255, 0, 0), "the root library's SVG icon"},
        {CELLNODE_MACHINE, 0, 1, wxColour(0, 0, 255), "the machine library's PNG icon, scaled up"},
        {CELLNODE_ROOT, 1, 1, wxColour(0, 0, 255), "a PNG as wide as the large picture, and too low"},
        {CELLNODE_ROOT, 0, 2, wxColour(0, 0, 255), "a PNG as high as the large picture, and too narrow"},
    };
    // The size asked is in toolkit units; on a scaled screen the pictures have its pixels.
    std::set<int> pixelSizes;
    for (const auto& [size, scale] : {std::pair{24, 1}, std::pair{48, 1}, std::pair{24, 2}, std::pair{48, 2}}) {
        CNodePictures pictures(size, &lists, scale);
        int changes = 0;
        pictures.SetOnChanged([&] { ++changes; });
        for (const Case& c : cases)
            pictures.GetImageIndex(lists.GetImageIndex(c.type, c.variant, c.icon), 0);
        ASSERT_TRUE(WaitForLibraryPictures());
        // A size drawn before shows its pictures at once; a new one is told when they arrive.
        const bool drawnBefore = !pixelSizes.insert(size * scale).second;
        EXPECT_EQ(changes > 0, !drawnBefore);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.why);
            SCOPED_TRACE(testing::Message() << size << " at scale " << scale);
            const int index = pictures.GetImageIndex(lists.GetImageIndex(c.type, c.variant, c.icon), 0);
            const wxBitmap drawn = pictures.GetImageList().GetBitmap(index);
            ASSERT_TRUE(drawn.IsOk());
            EXPECT_EQ(drawn.GetLogicalSize(), wxSize(size, size));
            EXPECT_EQ(drawn.GetSize(), wxSize(size * scale, size * scale));
            EXPECT_EQ(CentreColour(drawn), c.colour);
            // The type's built-in icon stays its own drawing.
            const int builtIn = pictures.GetImageIndex(lists.GetImageIndex(c.type, 0, 0), 0);
            EXPECT_NE(CentreColour(pictures.GetImageList().GetBitmap(builtIn)), c.colour);
        }
    }
}

// A PNG whose header claims 16000 x 16000 pixels is refused before it is decoded: the placeholder
// is drawn and one trace line names the file. Each library picture is decoded once per run, however
// often a view or Properties makes its pictures again; a list that asks for a picture already being
// drawn for another shows it when that drawing arrives.
TEST_F(NodePicturesTest, AnIconOverTheBoundsIsRefusedUndecodedAndEachIsDecodedOncePerRun) {
    UseProgramFolder();
    // The header of a 16000 x 16000 picture: no decoder may see it.
    const std::string huge("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x3e\x80\0\0\x3e\x80\x08\x06\0\0\0", 29);
    const std::string hugeFile = LibraryFolder("ZCRoot") + "/1.png";
    std::ofstream(hugeFile, std::ios::binary) << huge;
    std::ofstream(LibraryFolder("ZCMachine") + "/1.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
           "<rect width=\"16\" height=\"16\" fill=\"#ff0000\"/></svg>\n";

    ScopedTraceCapture trace;
    const int decodesBefore = CNodePictures::GetLibraryIconDecodeCount();
    CCellImageLists lists;
    for (int opening = 0; opening < 3; ++opening) {  // as Properties makes its pictures each time it opens
        SCOPED_TRACE(opening);
        CNodePictures pictures(48, &lists);
        CNodePictures beside(48, &lists);  // a view's beside Properties'
        const wxBitmap refused =
            pictures.GetImageList().GetBitmap(pictures.GetImageIndex(lists.GetImageIndex(CELLNODE_ROOT, 0, 1), 0));
        ASSERT_TRUE(refused.IsOk());
        EXPECT_EQ(refused.GetLogicalSize(), wxSize(48, 48));
        const int svgIndex = pictures.GetImageIndex(lists.GetImageIndex(CELLNODE_MACHINE, 0, 1), 0);
        // The first time the stand-in shows until the drawing arrives; then it is the picture at once.
        EXPECT_EQ(CentreColour(pictures.GetImageList().GetBitmap(svgIndex)) == wxColour(255, 0, 0), opening > 0);
        const int besideIndex = beside.GetImageIndex(lists.GetImageIndex(CELLNODE_MACHINE, 0, 1), 0);
        ASSERT_TRUE(WaitForLibraryPictures());
        EXPECT_EQ(CentreColour(pictures.GetImageList().GetBitmap(svgIndex)), wxColour(255, 0, 0));
        EXPECT_EQ(CentreColour(beside.GetImageList().GetBitmap(besideIndex)), wxColour(255, 0, 0));
    }
    // The SVG once; the refused PNG never.
    EXPECT_EQ(CNodePictures::GetLibraryIconDecodeCount(), decodesBefore + 1);
    trace.Stop();
    const std::string traced = trace.Text();
    std::istringstream lines(traced);
    size_t refusals = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("not drawn") == std::string::npos)
            continue;
        ++refusals;
        EXPECT_NE(line.find(hugeFile), std::string::npos) << line;
        EXPECT_NE(line.find("16000 x 16000 pixels"), std::string::npos) << line;
    }
    EXPECT_EQ(refusals, 1u) << traced;
}

// 165 bytes that cost minutes to draw: a line dashed into millions of pieces.
const char* const kDashedLineSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
    "<line x1=\"0\" y1=\"8\" x2=\"2000\" y2=\"8\" stroke=\"#000\" stroke-dasharray=\"0.01\"/></svg>";

class NodePicturesFrameTest : public CellFrameTest {
protected:
    void TearDown() override {
        CellFrameTest::TearDown();
        GetCellImageLists().Unload();  // the next test reads its own libraries
    }
    test_support::ScopedTempDir programFolder;
    CWxSheetRunner runner;
    ScopedSheetRunner runnerScope{runner};
};

// A document whose root shows a picture that costs minutes to draw opens at once with the stand-in;
// its Properties opens at once too, and the window thread runs its events while the drawer works
// apart. Each drawing is ended for its cost and traced once, naming the file.
TEST_F(NodePicturesFrameTest, APictureCostlyToDrawNeverHoldsTheWindowThreadAndIsRefusedForItsCost) {
    theGlobal.Reset();
    theGlobal.InitPaths(programFolder.Join("Vexa"));
    std::filesystem::create_directories(programFolder.Join("ZCRoot"));
    const std::string svgFile = programFolder.Join("ZCRoot/1.svg");
    std::ofstream(svgFile) << kDashedLineSvg;
    GetCellImageLists().Unload();
    CCellDoc doc;
    doc.OnNewDocument();
    doc.GetRootNode()->SetIconNumber(1);
    const std::string path = programFolder.Join("Costly.zxp");
    ASSERT_TRUE(doc.OnSaveDocument(path));

    ScopedTraceCapture trace;
    const int decodesBefore = CNodePictures::GetLibraryIconDecodeCount();
    ASSERT_NE(OpenDocument(path), nullptr);
    EXPECT_GE(CNodePictures::GetLibraryIconsDrawing(), 1) << "the tree's picture is drawn apart, not waited for";
    Select(Model().GetRootNode()->GetName());
    bool shown = false;
    wxTEST_DIALOG(Command(tree_cmd::kProperties), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      shown = true;
                      auto* icons = Control<CIconGrid>(dialog, CCellNamePage::kIconsId);
                      ASSERT_NE(icons, nullptr);
                      EXPECT_GE(icons->GetItemCount(), 2);
                      EXPECT_GE(CNodePictures::GetLibraryIconsDrawing(), 1);
                      // The sheet stays up and its events run until every drawing has been ended.
                      ASSERT_TRUE(WaitForLibraryPictures());
                  }));
    EXPECT_TRUE(shown);
    trace.Stop();
    const int decodes = CNodePictures::GetLibraryIconDecodeCount() - decodesBefore;
    EXPECT_GE(decodes, 1);
    std::istringstream lines(trace.Text());
    int refusals = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("not drawn") == std::string::npos)
            continue;
        ++refusals;
        EXPECT_NE(line.find(svgFile), std::string::npos) << line;
        EXPECT_NE(line.find("s of processor time"), std::string::npos) << line;
    }
    EXPECT_EQ(refusals, decodes) << trace.Text();
}

// The main window measures the desktop's menu height and scale when it is made; the toolbar, the
// cell tree and list and the job views then all take their sizes from that one height, unhalved,
// in screen pixels: the views get them in toolkit units.
TEST_F(NodePicturesTest, TheMainWindowFeedsTheMenuHeightThatEveryViewSizeFollows) {
    const int height = GetDesktopMenuHeight();
    ASSERT_GT(height, 0) << "the main window did not feed the desktop's menu height";
    RecordProperty("menuHeight", height);
    EXPECT_EQ(height, MeasureDesktopMenuHeight(*frame));
    EXPECT_EQ(frame->GetToolbarIconSize(), SelectToolbarIconSizes(height, GetDesktopScale()).small);
    const double scale = GetDesktopScale();
    EXPECT_EQ(scale, frame->GetContentScaleFactor());
    const int small = ToToolkitIconSize(ScaleIconSize(32, height, nullptr), scale);
    EXPECT_EQ(CNodePictures::SizeFor(false), small);
    EXPECT_EQ(CNodePictures::SizeFor(true), ToToolkitIconSize(ScaleIconSize(48, height, nullptr), scale));
    // The rule's own table at an ordinary desktop: 32 and 48, as the toolbar's 32; the same
    // desktop at scale 2 has a menu of 80 screen pixels and shows them at twice the resolution.
    for (const double desktopScale : {1.0, 2.0}) {
        const int previous = GetDesktopMenuHeight();
        SetDesktopMenuHeight(static_cast<int>(40 * desktopScale));
        SetDesktopScale(desktopScale);
        EXPECT_EQ(CNodePictures::SizeFor(false), 32) << desktopScale;
        EXPECT_EQ(CNodePictures::SizeFor(true), 48) << desktopScale;
        SetDesktopMenuHeight(previous);
        SetDesktopScale(scale);
    }

    theGlobal.SetLargeIcons(0);
    ASSERT_NE(OpenSample(), nullptr);
    CCellSplitterWnd* child = ActiveCellFrame();
    ASSERT_NE(child, nullptr);
    int width = 0;
    int tall = 0;
    EXPECT_EQ(child->GetTreePane()->GetIconSize(), small);
    child->GetTreePane()->GetImageList()->GetSize(0, width, tall);
    EXPECT_EQ(width, small);
    wxImageList* rows = child->GetListPane()->GetImageList(wxIMAGE_LIST_SMALL);
    ASSERT_NE(rows, nullptr);
    rows->GetSize(0, width, tall);
    EXPECT_EQ(width, small);
}

// The name page's icons form an icon view arranged in rows: left to right, wrapped at the box's
// width, one a place twice the icon size wide and high, each labelled with its number. The node's
// own icon (the last, rows below the first) is selected and in view; Home and a click choose
// another, which Finish gives to the node.
TEST_F(NodePicturesFrameTest, NamePageIconsLieInRowsWithTheNodesOwnSelectedAndInView) {
    theGlobal.Reset();
    theGlobal.InitPaths(programFolder.Join("Vexa"));
    std::filesystem::create_directories(programFolder.Join("ZCRoot"));
    for (int n = 1; n <= 60; ++n)
        std::ofstream(programFolder.Join("ZCRoot/" + std::to_string(n) + ".svg"))
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"16\" "
               "height=\"16\" fill=\"#0000ff\"/></svg>\n";
    GetCellImageLists().Unload();
    const int count = CountTypeIcons(CELLNODE_ROOT);
    ASSERT_GE(count, 30);  // two library pictures make an icon
    CCellDoc doc;
    doc.OnNewDocument();
    doc.GetRootNode()->SetIconNumber(count - 1);
    const std::string path = programFolder.Join("Icons.zxp");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    ASSERT_NE(OpenDocument(path), nullptr);
    Select(Model().GetRootNode()->GetName());

    const int cell = 2 * GetScaledIconSize(48);
    int chosen = -1;
    wxTEST_DIALOG(Command(tree_cmd::kProperties), ExpectSheet([&](CWizardSheetDialog& dialog) {
                      dialog.Show();
                      auto* icons = Control<CIconGrid>(dialog, CCellNamePage::kIconsId);
                      ASSERT_NE(icons, nullptr);
                      ASSERT_TRUE(RunEventsUntil([&] { return icons->GetClientSize().x >= 2 * cell; }));
                      ProcessPendingEvents();
                      ASSERT_EQ(icons->GetItemCount(), count);
                      const int columns = icons->GetClientSize().x / cell;
                      EXPECT_EQ(icons->GetColumnCount(), columns);
                      const wxRect first = icons->GetItemRect(0);
                      for (int n = 0; n < count; ++n) {
                          SCOPED_TRACE(n);
                          EXPECT_EQ(Text(icons->GetItemText(n)), std::to_string(n));
                          const wxRect place = icons->GetItemRect(n);
                          EXPECT_EQ(place.GetSize(), wxSize(cell, cell));
                          EXPECT_EQ(place.x - first.x, (n % columns) * cell);
                          EXPECT_EQ(place.y - first.y, (n / columns) * cell);
                          EXPECT_EQ(icons->HitTest(place.GetPosition() + wxPoint(cell / 2, cell / 2)), n);
                      }
                      // The node's own icon, rows below the first: selected and wholly in view.
                      EXPECT_EQ(icons->GetSelection(), count - 1);
                      const wxRect own = icons->GetItemRect(count - 1);
                      EXPECT_GT(own.y - first.y, icons->GetClientSize().y);
                      EXPECT_TRUE(wxRect(icons->GetClientSize()).Contains(own)) << own.y;
                      // Home (a real key) goes to the first icon, in view; a real click beside it
                      // chooses the second.
                      RealInput input(dialog);
                      icons->SetFocus();
                      ASSERT_TRUE(input.Key(WXK_HOME));
                      EXPECT_EQ(icons->GetSelection(), 0);
                      EXPECT_TRUE(wxRect(icons->GetClientSize()).Contains(icons->GetItemRect(0)));
                      const wxRect second = icons->GetItemRect(1);
                      ASSERT_TRUE(input.Click(*icons, second.GetPosition() + wxPoint(cell / 2, cell / 2)));
                      EXPECT_EQ(icons->GetSelection(), 1);
                      chosen = icons->GetSelection();
                      dialog.Press(wizard::kFinishId);
                  }));
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(Model().GetRootNode()->GetIconNumber(), 1);
}

// The tree's rows are the icon size and a fifth, truncated (32 gives 38, 48 gives 57), when the
// document opens and after every View > Large Icons and Small Icons: on screen the rows lie that
// far apart, and a click in the middle of each row where it should lie selects that row.
TEST_F(NodePicturesTest, TreeRowsAreTheIconSizeAndAFifthAfterEverySwitch) {
    theGlobal.SetLargeIcons(0);
    ASSERT_NE(OpenSample(), nullptr);
    CCellSplitterWnd* child = ActiveCellFrame();
    ASSERT_NE(child, nullptr);
    CCellTreeView* tree = child->GetTreePane();
    tree->DoCommand(tree_cmd::kExpandAll);
    ProcessPendingEvents();
    RealInput input(*frame);
    for (const bool large : {false, true, false}) {
        SCOPED_TRACE(large ? "large" : "small");
        if (large != (tree->GetIconSize() == CNodePictures::SizeFor(true))) {
            wxCommandEvent event(wxEVT_MENU,
                                 ToWxId(large ? cell_doc_commands::kLargeIcons : cell_doc_commands::kSmallIcons));
            event.SetEventObject(frame);
            frame->ProcessWindowEvent(event);
            ProcessPendingEvents();
        }
        const int size = CNodePictures::SizeFor(large);
        ASSERT_EQ(tree->GetIconSize(), size);
        const int pitch = size * 6 / 5;
        tree->Update();
        std::vector<wxTreeItemId> rows;
        for (wxTreeItemId item = tree->GetFirstVisibleItem(); item.IsOk() && rows.size() < 8;
             item = tree->GetNextVisible(item))
            rows.push_back(item);
        ASSERT_GE(rows.size(), 3u);
        wxRect first;
        ASSERT_TRUE(tree->GetBoundingRect(rows[0], first));
        EXPECT_EQ(first.height, pitch);
        const int clientHeight = tree->GetClientSize().y;
        tree->UnselectAll();
        ProcessPendingEvents();
        int clicked = 0;
        for (size_t k = 0; k < rows.size(); ++k) {
            SCOPED_TRACE(k);
            wxRect row;
            ASSERT_TRUE(tree->GetBoundingRect(rows[k], row));
            EXPECT_EQ(row.y - first.y, static_cast<int>(k) * pitch);
            wxRect label;
            ASSERT_TRUE(tree->GetBoundingRect(rows[k], label, true));
            const int middle = first.y + static_cast<int>(k) * pitch + pitch / 2;
            if (middle + pitch / 2 > clientHeight)
                continue;
            ASSERT_TRUE(input.Click(*tree, wxPoint(label.x + label.width / 2, middle)));
            EXPECT_TRUE(tree->GetSelection() == rows[k]) << Text(tree->GetItemText(rows[k]));
            ++clicked;
        }
        EXPECT_GE(clicked, 3);
    }
}

}  // namespace
