#pragma once
// Node images as data: which icon each node kind shows (by its type, its icon number and a
// two-image variant), the display-state and overlay marks, the icon-size rule, and the machine
// pictures of the shop-floor pages. The window program draws the pictures (our own images under
// resources/images/, named by the icon ids here); the views ask this module for indexes.
//
// The combined image lists are built once, on first use: images 0 to 2 double as the overlays
// 1 to 3, then the list view's error and loading rows, then every node type's slot of icon
// pairs (image 2k is icon k, 2k + 1 its second variant). A node type can bring extra icons from
// an optional icon library: a folder named like the library (without ".dll") beside the program,
// holding 1.svg (or .png), 2.svg, ... without gaps.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CCellNodeBase;

// ---- Icon sizes -----------------------------------------------------------------------------------

// The desktop's menu height in screen pixels, which picks the icon sizes; the window program sets
// it at start-up. Negative: not known (sizes stay at their bases).
void SetDesktopMenuHeight(int height);
int GetDesktopMenuHeight();
// The screen pixels per toolkit unit of the main window (GDK_SCALE); 1 until the window program
// sets it. The icon rule's sizes are screen pixels, as its menu height is.
void SetDesktopScale(double scale);
double GetDesktopScale();
// An icon size in screen pixels as toolkit units at a scale (never below 1 unit).
int ToToolkitIconSize(int screenSize, double scale);
// The base size 24, 32 or 48 scaled for a menu height, in screen pixels; bitmapId (when given)
// receives the toolbar bitmap of the resulting size.
int ScaleIconSize(int base, int menuHeight, uint32_t* bitmapId);
// The same for the desktop's menu height, in toolkit units at the desktop's scale (what image
// lists and bitmaps are given); bitmapId receives the bitmap of the size in screen pixels.
int GetScaledIconSize(int base, uint32_t* bitmapId = nullptr);
// The icon size of the tree, list and job views: the small (base 32) or large (base 48) size for
// the desktop's menu height; toolbar, trees, lists and job views all follow that one height.
int GetViewIconSize(bool large);
// The built-in machine picture bitmap for an icon size.
uint32_t GetMachineBitmapId(int size);

// ---- Image lists ----------------------------------------------------------------------------------

// One image of a list: a built-in icon (resource id) or icon n of a node icon library.
struct CellImage {
    int iconId = 0;
    std::string library;  // empty for a built-in icon
    friend bool operator==(const CellImage&, const CellImage&) = default;
};

// How many icons a node icon library holds (1..n without gaps); 0 when it is missing.
class ICellIconLibraries {
public:
    virtual ~ICellIconLibraries() = default;
    virtual int CountIcons(const std::string& libraryName) = 0;
    // The picture file of icon id (an SVG or PNG file); empty when there is none.
    virtual std::string GetIconFile(const std::string& /*libraryName*/, int /*id*/) { return {}; }
};
// Libraries as icon folders beside the program.
ICellIconLibraries& GetProgramIconLibraries();

class CCellImageLists {
public:
    static constexpr int kSlotCount = 20;
    static constexpr int kErrorRowEntry = 16;
    static constexpr int kLoadingRowEntry = 17;

    // libraries null: the icon folders beside the program.
    explicit CCellImageLists(ICellIconLibraries* libraries = nullptr);

    // The slot of a node type, in the clipboard table's order; 0 for any other code.
    static int GetTypeSlot(int nType);
    // The built-in icon pairs of a node type (two for the protocol).
    static std::vector<std::array<int, 2>> GetBuiltinPairs(int nType);

    // which 1: the small list; any other value the large one. Both hold the same images.
    const std::vector<CellImage>& GetImageList(int which);
    int GetImageIndex(int nType, int variant, int nIcon);
    int GetFirstImage(int entry);
    // Image 2 × nIcon (+1 for variant 1) of the type's own slot list; nothing past its end.
    std::optional<CellImage> GetIcon(int nType, int variant, bool bSmall, int nIcon);
    // The picture file of a library image; empty for a built-in icon or a missing file.
    std::string GetIconFile(const CellImage& image);
    int GetSmallSize() const { return m_SmallSize; }
    int GetLargeSize() const { return m_LargeSize; }
    bool IsLoaded();
    // Forgets what was read: the next use reads the settings' libraries again.
    void Unload();

private:
    void LoadLocked();
    void BuildCombinedLists();

    ICellIconLibraries* m_Libraries;
    int m_SmallSize;
    int m_LargeSize;
    std::mutex m_Lock;
    bool m_Loaded = false;
    std::array<std::vector<CellImage>, kSlotCount> m_Slots;
    std::array<int, kSlotCount> m_FirstImage{};
    std::vector<CellImage> m_Combined;
};

// The program's image lists.
CCellImageLists& GetCellImageLists();

// What a tree item of a node shows.
struct NodeImage {
    int image = 0;          // the node's icon, or the error / loading row image
    int selectedImage = 0;  // its second variant
    int stateImage = 0;     // display state 1..9, else 0
    int overlay = 0;        // overlay 1..3, else 0
    friend bool operator==(const NodeImage&, const NodeImage&) = default;
};
NodeImage GetNodeTreeImage(const CCellNodeBase& node, CCellImageLists& lists);
// The image of a node's row in the list view.
int GetNodeListImage(const CCellNodeBase& node, CCellImageLists& lists);
// The overlay mark of a node's row in the list view: 1 and 2 kept, anything else 0.
int GetNodeListOverlay(const CCellNodeBase& node);

// ---- Machine pictures -----------------------------------------------------------------------------

// The optional machine picture library: its strings and bitmaps.
class IMachinePictureLibrary {
public:
    virtual ~IMachinePictureLibrary() = default;
    // Tried once; false when the library is missing.
    virtual bool Load() = 0;
    virtual std::string GetString(int id) = 0;
    virtual bool HasBitmap(int id) = 0;
};
// The library as a folder "ZMachine" beside the program: strings.txt with "id<TAB>text" lines and
// bitmap<id>.png files.
std::unique_ptr<IMachinePictureLibrary> MakeProgramMachinePictureLibrary();

// Where an image list's pictures come from.
struct MachineImageListSource {
    bool fromLibrary = false;
    uint32_t bitmapId = 0;
    int imageWidth = 0;
    friend bool operator==(const MachineImageListSource&, const MachineImageListSource&) = default;
};

class CMachineImageLibrary {
public:
    static constexpr int kFirstPictureIndex = 15;
    // library null: the folder beside the program.
    explicit CMachineImageLibrary(std::unique_ptr<IMachinePictureLibrary> library = nullptr);

    int GetFirstPictureIndex();
    // String n of the library for n >= 15 when it is loaded; else empty.
    void GetPictureName(int n, std::string* out);
    bool CreateLargeImageList(MachineImageListSource& list);
    bool CreateSmallImageList(MachineImageListSource& list);
    bool IsLibraryLoaded();

private:
    void TryOnce();

    std::unique_ptr<IMachinePictureLibrary> m_Library;
    int m_SmallSize;
    int m_LargeSize;
    std::once_flag m_Tried;
    bool m_Loaded = false;
};

// The program's machine picture library: the folder beside the program, tried once per run.
CMachineImageLibrary& GetMachineImageLibrary();
