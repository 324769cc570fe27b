// Node images: the icon-size rule, the combined image lists with and without icon libraries,
// what each node kind shows, and the machine pictures.

#include "celltree/node_images.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "celltree/icon_files.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "celltree_test_helpers.h"
#include "foundation/trace_log.h"
#include "support/fifo_rescue.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

// Stands in for the icon libraries: a name missing from counts has no icons, which is how a test
// says that the library does not exist. Every name asked for is kept in asked, so a test can also
// check which libraries were never looked up.
class FakeLibraries : public ICellIconLibraries {
public:
    int CountIcons(const std::string& name) override {
        asked.push_back(name);
        auto it = counts.find(name);
        return it != counts.end() ? it->second : 0;
    }
    std::map<std::string, int> counts;
    std::vector<std::string> asked;
};

// Sets the desktop's menu height for one scope. The old value is read in the initialiser, before
// the body overwrites it, and the destructor puts it back, so an early return from a failed ASSERT
// does not leak the height into other tests. Objects of this kind must nest.
class MenuHeight {
public:
    explicit MenuHeight(int height) : m_Previous(GetDesktopMenuHeight()) { SetDesktopMenuHeight(height); }
    ~MenuHeight() { SetDesktopMenuHeight(m_Previous); }

private:
    int m_Previous;
};

TEST(IconSizeTest, MenuHeightPicksTheSizesAndToolbarBitmaps) {
    struct Case {
        int menuHeight;
        int base;
        int size;
        uint32_t bitmap;
    };
    // The sizes form a ladder of 24, 32, 48, 64 and 96. A menu height of 40 keeps the base, 29
    // goes one step down, 45 to 59 one step up, and 60 or more two steps up: at 59 a base of 32
    // gives 48, at 60 a base of 24 also gives 48. A height of -1 keeps the base. The bitmap
    // follows the resulting size and not the base.
    const Case cases[] = {
        {40, 32, 32, 12002}, {40, 48, 48, 12005}, {40, 24, 24, 12001}, {65, 32, 64, 12006},
        {65, 48, 96, 12007}, {29, 48, 32, 12002}, {29, 32, 24, 12001}, {45, 24, 32, 12002},
        {59, 32, 48, 12005}, {60, 24, 48, 12005}, {-1, 48, 48, 12005}, {-1, 32, 32, 12002},
    };
    for (const Case& c : cases) {
        uint32_t bitmap = 0;
        EXPECT_EQ(ScaleIconSize(c.base, c.menuHeight, &bitmap), c.size) << c.menuHeight << "/" << c.base;
        EXPECT_EQ(bitmap, c.bitmap) << c.menuHeight << "/" << c.base;
    }
    // The calls below take the height from the desktop setting instead of an argument. At 65 both
    // bases go up two steps, 32 to 64 for the small lists and 48 to 96 for the large ones.
    MenuHeight desktop(65);
    EXPECT_EQ(GetScaledIconSize(48), 96);
    CCellImageLists lists;
    EXPECT_EQ(lists.GetSmallSize(), 64);
    EXPECT_EQ(lists.GetLargeSize(), 96);
}

// Does for the desktop scale what MenuHeight does for the menu height, with the same need to nest.
class DesktopScale {
public:
    explicit DesktopScale(double scale) : m_Previous(GetDesktopScale()) { SetDesktopScale(scale); }
    ~DesktopScale() { SetDesktopScale(m_Previous); }

private:
    double m_Previous;
};

// The menu height and the rule's sizes are screen pixels; the views get toolkit units. An ordinary
// desktop at scale 2 (a menu of 80 screen pixels) shows 64-pixel icons for base 32, which are 32 units,
// from the 64-pixel bitmap. Without the metrics the base stands in toolkit units.
TEST(IconSizeTest, TheSizesAreScreenPixelsHandedOnInToolkitUnits) {
    struct Case {
        int menuHeight;
        double scale;
        int base;
        int units;
        uint32_t bitmap;
    };
    // The size in pixels is chosen first and then divided by the scale. For a menu of 120 at scale
    // 3, base 48 becomes 96 pixels, so the bitmap is 12007, and 96 / 3 gives 32 units. With a
    // height of -1 nothing is divided: base 32 stays 32 at scale 2.
    const Case cases[] = {
        {80, 2.0, 32, 32, 12006}, {80, 2.0, 48, 48, 12007}, {80, 2.0, 24, 24, 12005},  {40, 1.0, 32, 32, 12002},
        {65, 1.0, 32, 64, 12006}, {50, 1.0, 48, 64, 12006}, {120, 3.0, 48, 32, 12007}, {-1, 2.0, 32, 32, 12002},
    };
    for (const Case& c : cases) {
        // Both settings last for one round of the loop and are put back before the next case sets
        // its own.
        MenuHeight desktop(c.menuHeight);
        DesktopScale scale(c.scale);
        uint32_t bitmap = 0;
        EXPECT_EQ(GetScaledIconSize(c.base, &bitmap), c.units) << c.menuHeight << "/" << c.scale << "/" << c.base;
        EXPECT_EQ(bitmap, c.bitmap) << c.menuHeight << "/" << c.scale << "/" << c.base;
    }
    // At scale 2 a menu of 80 pixels doubles the pixel sizes to 64 and 96, and the division by 2
    // brings them back to the bases, 32 for the small size and 48 for the large one.
    MenuHeight desktop(80);
    DesktopScale scale(2.0);
    EXPECT_EQ(GetViewIconSize(false), 32);
    EXPECT_EQ(GetViewIconSize(true), 48);
    CCellImageLists lists;
    EXPECT_EQ(lists.GetSmallSize(), 32);
    EXPECT_EQ(lists.GetLargeSize(), 48);
}

TEST(IconSizeTest, MachineBitmapBySize) {
    // The sizes stand on both sides of the limits: 29 and 30, 71 and 72, 111 and 112. The ids do
    // not rise with the size, as 2065 serves 72 to 111 while 2069 serves the smaller 56 to 71, so
    // the choice cannot be replaced by arithmetic on the id.
    const std::pair<int, uint32_t> cases[] = {{24, 2066}, {29, 2066}, {30, 2067}, {39, 2067},  {48, 2068}, {56, 2069},
                                              {71, 2069}, {72, 2065}, {96, 2065}, {111, 2065}, {112, 325}, {256, 325}};
    for (const auto& [size, id] : cases)
        EXPECT_EQ(GetMachineBitmapId(size), id) << size;
}

TEST(ImageListsTest, BuiltInImagesGiveEveryTypeItsSlot) {
    FakeLibraries none;
    CCellImageLists lists(&none);
    struct Case {
        int type;
        int slot;
        int firstImage;
        std::array<int, 2> pair;
    };
    // Slots do not follow the type numbers: type 5 has slot 7 and type 11 has slot 15. Eight
    // images stand before the first pair, so slot n starts at 8 + 2n up to slot 6. That slot, for
    // type 10, holds two pairs, 20 to 23, and each later one starts two further on: slot 7 at 24,
    // slot 15 at 40.
    const Case cases[] = {
        {1, 0, 8, {207, 208}},    {2, 1, 10, {189, 195}},   {3, 2, 12, {190, 196}},   {4, 3, 14, {198, 191}},
        {6, 4, 16, {194, 200}},   {7, 5, 18, {201, 202}},   {10, 6, 20, {192, 197}},  {5, 7, 24, {193, 199}},
        {12, 8, 26, {251, 252}},  {8, 9, 28, {203, 204}},   {9, 10, 30, {205, 206}},  {13, 11, 32, {247, 248}},
        {14, 12, 34, {249, 250}}, {15, 13, 36, {309, 310}}, {16, 14, 38, {311, 312}}, {11, 15, 40, {255, 256}},
    };
    const std::vector<CellImage>& combined = lists.GetImageList(1);
    for (const Case& c : cases) {
        EXPECT_EQ(CCellImageLists::GetTypeSlot(c.type), c.slot) << c.type;
        EXPECT_EQ(lists.GetFirstImage(c.slot), c.firstImage) << c.type;
        // The arguments are the type, which image of the pair, and which pair. The index found
        // here is then looked up in the combined list, so the numbering and the list's contents
        // are checked against each other.
        const int first = lists.GetImageIndex(c.type, 0, 0);
        EXPECT_EQ(first, c.firstImage) << c.type;
        EXPECT_EQ(lists.GetImageIndex(c.type, 1, 0), c.firstImage + 1) << c.type;
        EXPECT_EQ(combined.at(static_cast<size_t>(first)).iconId, c.pair[0]) << c.type;
        EXPECT_EQ(combined.at(static_cast<size_t>(first) + 1).iconId, c.pair[1]) << c.type;
        EXPECT_EQ(lists.GetIcon(c.type, 1, true, 0)->iconId, c.pair[1]) << c.type;
    }
    // The protocol's second pair, the overlays and the list view's rows.
    EXPECT_EQ(lists.GetIcon(10, 0, false, 1)->iconId, 212);
    // Type 9 has a single pair, so asking for its second one gives no icon, where type 10 above
    // has one.
    EXPECT_FALSE(lists.GetIcon(9, 0, true, 1).has_value());
    EXPECT_EQ(combined[0].iconId, 213);
    EXPECT_EQ(lists.GetFirstImage(16), 1);
    EXPECT_EQ(combined[1].iconId, 214);
    EXPECT_EQ(lists.GetFirstImage(17), 4);
    EXPECT_EQ(combined[4].iconId, 630);
    // Type 30 leads to the image that slot 16 starts with, one of those standing before the first
    // pair.
    EXPECT_EQ(lists.GetImageIndex(30, 0, 0), 1);
    // Counted from 0, the third pair starts at 4 and its second image is 5. The result is a number
    // and not an error, so a caller cannot tell from it that the type is unknown.
    EXPECT_EQ(lists.GetImageIndex(99, 1, 2), 5) << "unknown types count from image 0";
    EXPECT_EQ(lists.GetImageIndex(9, 1, 0), lists.GetFirstImage(10) + 1);
    // Type 0 shares slot 0 with type 1, so a slot of 0 does not prove that the type is a known
    // one.
    EXPECT_EQ(CCellImageLists::GetTypeSlot(0), 0);
    // 8 images in front, 16 slots of 2, and 2 more for the second pair of type 10 make 42.
    EXPECT_EQ(combined.size(), 42u);
}

TEST(ImageListsTest, IconLibrariesAddPairsOnlyForTheTypesThatHaveThem) {
    FakeLibraries libraries;
    // The odd count for the root tests a half-filled pair. The building's four icons are there to
    // be ignored: if they were used, the slots after it would move.
    libraries.counts = {{"ZCRoot.dll", 3}, {"ZCBuilding.dll", 4}};
    CCellImageLists lists(&libraries);
    EXPECT_EQ(lists.GetImageIndex(1, 0, 0), 8);
    // Pair 0 is the built-in one, and the library's icons follow two by two, numbered from 1: pair
    // 1 holds icons 1 and 2, pair 2 starts with icon 3 and has no second.
    EXPECT_EQ(lists.GetIcon(1, 0, true, 1), (CellImage{1, "ZCRoot.dll"}));
    EXPECT_EQ(lists.GetIcon(1, 1, true, 1), (CellImage{2, "ZCRoot.dll"}));
    EXPECT_EQ(lists.GetIcon(1, 0, true, 2), (CellImage{3, "ZCRoot.dll"}));
    EXPECT_FALSE(lists.GetIcon(1, 1, true, 2).has_value());
    const std::vector<CellImage>& combined = lists.GetImageList(0);
    // The lone third icon repeats as its own second image.
    EXPECT_EQ(combined[12], (CellImage{3, "ZCRoot.dll"}));
    // GetIcon reports the missing second icon as absent, but the combined list fills its place, so
    // every pair takes two images and the index arithmetic holds for the slots that follow.
    EXPECT_EQ(combined[13], (CellImage{3, "ZCRoot.dll"}));
    EXPECT_EQ(lists.GetFirstImage(1), 14) << "the building comes after the root's three pairs";
    EXPECT_EQ(lists.GetFirstImage(17), 4) << "the loading row does not move";
    for (const std::string& name : libraries.asked)
        EXPECT_NE(name, "ZCBuilding.dll") << "buildings have no icon library";
    // The building takes only its built-in pair, 14 and 15, so slot 2 starts at 16.
    EXPECT_EQ(lists.GetFirstImage(2), 16);
}

TEST(NodeImageTest, WhatEachNodeShows) {
    FakeLibraries none;
    CCellImageLists lists(&none);
    // Each case holds a function that makes its node, not the node itself: a vector copies its
    // elements out of the initialiser list, and a unique_ptr cannot be copied. The expected values
    // are the node's two images, its state and its overlay.
    struct Case {
        const char* what;
        std::function<std::unique_ptr<CCellNodeBase>()> make;
        NodeImage expected;
    };
    const std::vector<Case> cases = {
        {"cell", [] { return std::make_unique<CCellNode>(); }, {12, 13, 0, 0}},
        {"machine running, several tasks",
         [] {
             auto node = std::make_unique<celltree_test::FakeMachineNode>();
             node->SetState(9);
             return node;
         },
         {14, 15, 9, 0}},
        {"command with a missing protocol",
         [] {
             auto node = std::make_unique<celltree_test::FakeTaskNode>(CELLNODE_COMMAND);
             node->SetState(5);
             node->SetOverlayState(2);
             return node;
         },
         {18, 19, 5, 2}},
        {"second icon of a schedule",
         [] {
             auto node = std::make_unique<CScheduleNode>();
             node->SetIconNumber(1);
             return node;
         },
         {26, 27, 0, 0}},
        {"error row",
         [] {
             // A name that starts with a star marks an error row. Only the first image changes, to
             // the overlay row at 1; the second is still the folder's own 29. A question mark in
             // the same place gives the loading image at 4.
             auto node = std::make_unique<CFolderNode>();
             node->SetName("* unreachable");
             return node;
         },
         {1, 29, 0, 0}},
        {"loading row",
         [] {
             auto node = std::make_unique<CFolderNode>();
             node->SetName("? listing");
             return node;
         },
         {4, 29, 0, 0}},
        {"state and overlay outside their ranges",
         [] {
             auto node = std::make_unique<CFileNode>();
             // A number out of range falls back to 0 and is not cut down to the nearest valid one.
             // State 9 and overlay 2 in the cases above do come through.
             node->SetState(12);
             node->SetOverlayState(4);
             return node;
         },
         {30, 31, 0, 0}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CCellNodeBase> node = c.make();
        EXPECT_EQ(GetNodeTreeImage(*node, lists), c.expected) << c.what;
        // The list view shows the first of the two images, including the replaced one of an error
        // or loading row.
        EXPECT_EQ(GetNodeListImage(*node, lists), c.expected.image) << c.what;
    }
    CScheduleFileNode file;
    file.SetOverlayState(3);
    EXPECT_EQ(GetNodeListOverlay(file), 0) << "the list keeps only marks 1 and 2";
    file.SetOverlayState(2);
    EXPECT_EQ(GetNodeListOverlay(file), 2);
}

// Counts its loads in an int that belongs to the test, because the object itself is moved into the
// library under test and can no longer be reached. That int must outlive the library.
class FakePictures : public IMachinePictureLibrary {
public:
    explicit FakePictures(bool present, int* loads) : m_Present(present), m_Loads(loads) {}
    bool Load() override {
        ++*m_Loads;
        return m_Present;
    }
    std::string GetString(int id) override { return id == 15 ? "Lathe" : id == 16 ? "Mill" : ""; }
    bool HasBitmap(int id) override { return id == 100 || id == 1; }

private:
    bool m_Present;
    int* m_Loads;
};

TEST(MachinePicturesTest, LibraryIsTriedOnceAndTheBuiltInPicturesServeWithoutIt) {
    MenuHeight desktop(40);
    int loads = 0;
    CMachineImageLibrary with(std::make_unique<FakePictures>(true, &loads));
    EXPECT_EQ(with.GetFirstPictureIndex(), 15);
    std::string name;
    with.GetPictureName(16, &name);
    EXPECT_EQ(name, "Mill");
    with.GetPictureName(14, &name);
    // The name still held "Mill" from the call before, so this shows that an id without a text
    // clears the string instead of leaving it.
    EXPECT_EQ(name, "");
    MachineImageListSource list;
    ASSERT_TRUE(with.CreateLargeImageList(list));
    // The three values say whether the picture comes from the library, its bitmap id and its size.
    // The library's large pictures are 64 wide, the built-in ones further down only 48.
    EXPECT_EQ(list, (MachineImageListSource{true, 100, 64}));
    ASSERT_TRUE(with.CreateSmallImageList(list));
    EXPECT_EQ(list, (MachineImageListSource{true, 1, 48}));
    // Two names, two image lists and the first index have been asked for by now, and the library
    // was loaded a single time.
    EXPECT_EQ(loads, 1);

    int missingLoads = 0;
    CMachineImageLibrary without(std::make_unique<FakePictures>(false, &missingLoads));
    without.GetPictureName(15, &name);
    EXPECT_EQ(name, "");
    ASSERT_TRUE(without.CreateLargeImageList(list));
    EXPECT_EQ(list, (MachineImageListSource{false, 163, 48}));
    ASSERT_TRUE(without.CreateSmallImageList(list));
    // Without a library the small list takes the built-in bitmap for size 48, the same 2068 that
    // MachineBitmapBySize expects.
    EXPECT_EQ(list, (MachineImageListSource{false, 2068, 48}));
    EXPECT_EQ(without.GetFirstPictureIndex(), 15);
    // A failed load is remembered too, so a missing library is not looked for again at each
    // request.
    EXPECT_EQ(missingLoads, 1);
}

// The machine library's texts come from strings.txt beside the program; a FIFO put there in place
// of the file is no file of texts and never holds the window thread.
TEST(MachinePicturesTest, TheLibrarysTextsAreReadFromAFileAndAFifoIsNoFile) {
    // Resets the global state on the way in and, through the destructor, on every way out, so a
    // failed ASSERT does not leave the paths of this test's folder behind for others.
    struct Global {
        Global() { theGlobal.Reset(); }
        ~Global() { theGlobal.Reset(); }
    } global;
    test_support::ScopedTempDir folder;
    theGlobal.InitPaths(folder.Join("Vexa"));
    std::string libraryName;
    ASSERT_TRUE(theGlobal.GetMachineLibraryName(libraryName));
    // The folder is named like the library without the last four characters of its name.
    const std::string library = folder.Join(libraryName.substr(0, libraryName.size() - 4));
    ASSERT_EQ(mkdir(library.c_str(), 0700), 0);
    const std::string strings = library + "/strings.txt";

    // The middle line has no number and no tab. It is passed over without ending the reading, as
    // the text for 16 after it still arrives.
    test_support::WriteFile(strings, "15\tLathe\nnot a line\n16\tMill\n");
    auto texts = MakeProgramMachinePictureLibrary();
    ASSERT_TRUE(texts->Load());
    EXPECT_EQ(texts->GetString(15), "Lathe");
    EXPECT_EQ(texts->GetString(16), "Mill");

    ASSERT_EQ(unlink(strings.c_str()), 0);
    ASSERT_EQ(mkfifo(strings.c_str(), 0600), 0);
    // A new object is needed, because the first one has already loaded its texts and would answer
    // from them.
    auto fromFifo = MakeProgramMachinePictureLibrary();
    // Load runs under a helper that notices when it waits for a writer, so a blocking open becomes
    // a failed check. Its result is not looked at; the empty text below shows that nothing was
    // taken from the FIFO.
    EXPECT_TRUE(test_support::ReturnsWithoutAFifoWriter(strings, [&] { fromFifo->Load(); }));
    EXPECT_EQ(fromFifo->GetString(15), "");
}

// A names file holds a few names: one of a gibibyte (sparse, so it costs no disk) is refused unread,
// with a trace line saying why, and the library with it; the process never holds the gigabyte.
TEST(MachinePicturesTest, ANamesFileTooLargeForAFewNamesRefusesTheLibraryUnread) {
    struct Global {
        Global() { theGlobal.Reset(); }
        ~Global() { theGlobal.Reset(); }
    } global;
    test_support::ScopedTempDir folder;
    theGlobal.InitPaths(folder.Join("Vexa"));
    const std::string library = folder.Join("ZMachine");
    ASSERT_EQ(mkdir(library.c_str(), 0700), 0);
    const std::string strings = library + "/strings.txt";
    test_support::WriteFile(strings, "15\tLathe\n");
    // Growing the file leaves its first line in place, so it still begins with a valid name for
    // 15. The empty name checked further down therefore means the file was refused, not that it
    // held no names.
    ASSERT_EQ(truncate(strings.c_str(), off_t{1} << 30), 0);

    ResetTraceStateForTesting();
    VEXA_debug_settracemode(1);
    const std::string traceFile = VEXA_debug_gettracefilename();
    // The trace file may already hold lines from earlier, so its length is noted and only what
    // comes after it is searched.
    const size_t traceStart = test_support::ReadFile(traceFile).size();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    CMachineImageLibrary pictures(MakeProgramMachinePictureLibrary());
    EXPECT_FALSE(pictures.IsLibraryLoaded());
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Tracing is switched off before the checks, so that a failing one does not leave it on for
    // the tests that follow.
    VEXA_debug_settracemode(0);
    ResetTraceStateForTesting();
    std::string name;
    pictures.GetPictureName(15, &name);
    EXPECT_EQ(name, "");
    MachineImageListSource list;
    pictures.CreateLargeImageList(list);
    EXPECT_FALSE(list.fromLibrary);
    // On Linux ru_maxrss is the peak in units of 1024 bytes, hence the factor. The allowance of
    // 200 MiB leaves room for ordinary growth and is far below the 1024 MiB that reading the whole
    // file would add.
    EXPECT_LT((after.ru_maxrss - before.ru_maxrss) * 1024L, 200L << 20) << "the names file was read";
    // The limit in the message is built from the constant, so changing the limit needs no change
    // here, but a change to the wording does.
    EXPECT_NE(test_support::ReadFile(traceFile)
                  .substr(traceStart)
                  .find("Machine pictures: " + strings + " not used: it is larger than " +
                        std::to_string(kLibraryTextMaxBytes) + " bytes; the program's own pictures are shown"),
              std::string::npos);
}

}  // namespace
