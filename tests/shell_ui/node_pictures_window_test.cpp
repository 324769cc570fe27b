// The node pictures the cell views and the name page show: icons of a node icon library drawn
// from their SVG and PNG files at the size asked, and the icon sizes of the run taken from the
// desktop's menu height that the main window measures.

#include <wx/image.h>
#include <wx/imagpng.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <utility>

#include "celltree/node_images.h"
#include "engine/engine_node_classes.h"
#include "explorer/ui/cell_list_view.h"
#include "explorer/ui/cell_tree_view.h"
#include "explorer/ui/node_pictures.h"
#include "gui_test_support.h"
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
    for (const auto& [size, scale] : {std::pair{24, 1}, std::pair{48, 1}, std::pair{24, 2}, std::pair{48, 2}}) {
        CNodePictures pictures(size, &lists, scale);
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
// often a view or Properties makes its pictures again.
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
        const wxBitmap refused =
            pictures.GetImageList().GetBitmap(pictures.GetImageIndex(lists.GetImageIndex(CELLNODE_ROOT, 0, 1), 0));
        ASSERT_TRUE(refused.IsOk());
        EXPECT_EQ(refused.GetLogicalSize(), wxSize(48, 48));
        const wxBitmap svg =
            pictures.GetImageList().GetBitmap(pictures.GetImageIndex(lists.GetImageIndex(CELLNODE_MACHINE, 0, 1), 0));
        EXPECT_EQ(CentreColour(svg), wxColour(255, 0, 0));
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

}  // namespace
