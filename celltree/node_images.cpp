/*
 * Turns a node's type, icon number, name and state into picture numbers, and tells which built-in
 * image or library file stands behind a picture. The desktop's menu height and scale, kept as
 * process-wide atomics, decide the icon sizes, which the list objects read when they are made. The
 * cell image lists fill themselves at the first request under one lock: a slot of images per type,
 * then one flat list with the start of each slot noted. The machine picture library is also tried
 * at the first request, and built-in bitmaps stand in when it does not load.
 */
#include "celltree/node_images.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "celltree/cell_node_base.h"
#include "celltree/icon_files.h"
#include "foundation/path_utils.h"
#include "foundation/process_state.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"

namespace {

// Below 0 means not measured: ScaleIconSize then returns the base size unchanged.
std::atomic<int> g_MenuHeight{-1};
// A fresh run has not measured the desktop yet.
const ProcessStateReset g_ResetMenuHeight("desktop menu height", [] { g_MenuHeight.store(-1); });
std::atomic<double> g_Scale{1.0};
const ProcessStateReset g_ResetScale("desktop scale", [] { g_Scale.store(1.0); });

// Toolbar bitmaps by icon size.
uint32_t ToolbarBitmapFor(int size) {
    // Sizes without a case of their own, 64 among them, share the default bitmap.
    switch (size) {
    case 24: return 12001;
    case 32: return 12002;
    case 48: return 12005;
    case 96: return 12007;
    default: return 12006;
    }
}

// Fixed images of the combined lists.
constexpr int kIconOverlayFirst = 213;
constexpr int kIconErrorRow = 214;
constexpr int kIconLoadingRow = 630;
constexpr int kIconAfterRows = 220;
constexpr int kErrorImageType = 30;

// Types in the order their slots are loaded, and the types whose libraries are consulted.
constexpr std::array<int, 16> kLoadOrder = {1, 2, 3, 4, 6, 7, 10, 5, 12, 8, 9, 13, 14, 15, 16, 11};
// Types 2, 6, 11, 14 and 16 have built-in images only, so LoadLocked asks for no library for them.
bool HasIconLibrary(int type) {
    switch (type) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
    case 15: return true;
    default: return false;
    }
}

// Follows symbolic links, so a link to a regular file counts; a folder, a pipe or a missing path
// does not.
bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "ZCRoot.dll" -> the folder "ZCRoot" beside the program.
std::string LibraryFolder(const std::string& libraryName) {
    std::string stem = libraryName;
    if (stem.size() > 4 && EqualsNoCase(stem.substr(stem.size() - 4), ".dll"))
        stem.resize(stem.size() - 4);
    // The name has to stay a single folder name below the program's own folder. One with a slash
    // or two dots in a row gives an empty path, which the callers take as no library.
    if (stem.empty() || stem.find('/') != std::string::npos || stem.find("..") != std::string::npos)
        return {};
    std::string folder;
    if (!theGlobal.GetAppFolder(folder))
        return {};
    return JoinPath(folder, stem);
}

class ProgramIconLibraries : public ICellIconLibraries {
public:
    int CountIcons(const std::string& libraryName) override {
        const std::string folder = LibraryFolder(libraryName);
        if (folder.empty() || !IsFolder(folder))
            return 0;
        int count = 0;
        // Counts upwards from 1 and stops at the first gap: with files for 1, 2 and 4 the count is
        // 2, and icon 4 never enters a slot.
        while (!IconFileIn(folder, count + 1).empty())
            ++count;
        return count;
    }
    std::string GetIconFile(const std::string& libraryName, int id) override {
        const std::string folder = LibraryFolder(libraryName);
        return folder.empty() || id < 1 ? std::string() : IconFileIn(folder, id);
    }

private:
    // "<id>.svg", else "<id>.png"; empty when neither is a file.
    static std::string IconFileIn(const std::string& folder, int id) {
        const std::string base = JoinPath(folder, std::to_string(id));
        // The order decides: when both files exist, the SVG is used.
        for (const char* extension : {".svg", ".png"})
            if (IsFile(base + extension))
                return base + extension;
        return {};
    }
};

class ProgramMachinePictureLibrary : public IMachinePictureLibrary {
public:
    bool Load() override {
        std::string name;
        if (!theGlobal.GetMachineLibraryName(name))
            return false;
        m_Folder = LibraryFolder(name);
        if (m_Folder.empty() || !IsFolder(m_Folder))
            return false;
        // Read as any file a library names: a FIFO put there fails at once instead of holding
        // the window. A missing file gives no texts; one refused (too large for a few names,
        // unreadable) refuses the library.
        const std::string path = JoinPath(m_Folder, "strings.txt");
        struct stat info {};
        std::istringstream strings;
        if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) {
            IconFileContent content = ReadLibraryTextFile(path, kLibraryTextMaxBytes);
            if (content.outcome != IconFileContent::Outcome::kRead) {
                WriteTrace(RefusedMachineLibraryText(path, content.refusal));
                return false;
            }
            strings.str(std::move(content.bytes));
        }
        std::string line;
        while (std::getline(strings, line)) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos)
                continue;
            // The number must reach right up to the tab: "12", a tab and "Drill" stores "Drill"
            // under 12, while "12 x" before the tab stops strtol early and the line is skipped. A
            // later line with the same number replaces the earlier text.
            char* end = nullptr;
            const long id = std::strtol(line.c_str(), &end, 10);
            if (end == line.c_str() + tab)
                m_Strings[static_cast<int>(id)] = line.substr(tab + 1);
        }
        return true;
    }
    std::string GetString(int id) override {
        auto it = m_Strings.find(id);
        return it != m_Strings.end() ? it->second : std::string();
    }
    // Looks in the folder that Load found, so it is meaningful only after a successful Load;
    // CMachineImageLibrary tests m_Loaded before asking.
    bool HasBitmap(int id) override { return IsFile(JoinPath(m_Folder, "bitmap" + std::to_string(id) + ".png")); }

private:
    std::string m_Folder;
    std::map<int, std::string> m_Strings;
};

}  // namespace

// ---- Icon sizes -----------------------------------------------------------------------------------

void SetDesktopMenuHeight(int height) { g_MenuHeight.store(height); }

int GetDesktopMenuHeight() { return g_MenuHeight.load(); }

// Anything below 1 is stored as 1, and so is a NaN, since it fails the comparison.
void SetDesktopScale(double scale) { g_Scale.store(scale >= 1.0 ? scale : 1.0); }

double GetDesktopScale() { return g_Scale.load(); }

// Converts screen pixels to toolkit units, rounded to the nearest: 48 at scale 1.5 gives 32, and
// 32 gives 21. The result is at least 1, so an icon never vanishes. The negated test also catches
// a NaN scale.
int ToToolkitIconSize(int screenSize, double scale) {
    if (!(scale >= 1.0))
        scale = 1.0;
    return std::max(1, static_cast<int>(std::lround(screenSize / scale)));
}

// Picks the size from a table by base and menu height: base 32 at height 46 falls in column 2 and
// gives 48; base 48 at height 20 shrinks to 32. A base other than 24 or 48 uses the third table.
// The toolbar bitmap is chosen from the resulting size, not from the base.
int ScaleIconSize(int base, int menuHeight, uint32_t* bitmapId) {
    int size = base;
    if (menuHeight >= 0) {
        int column;  // 0: below 30, 1: 30-44, 2: 45-59, 3: 60 or more
        if (menuHeight < 30)
            column = 0;
        else if (menuHeight < 45)
            column = 1;
        else if (menuHeight < 60)
            column = 2;
        else
            column = 3;
        static constexpr int kBase24[] = {24, 24, 32, 48};
        static constexpr int kBase48[] = {32, 48, 64, 96};
        static constexpr int kOther[] = {24, 32, 48, 64};
        size = base == 24 ? kBase24[column] : base == 48 ? kBase48[column] : kOther[column];
    }
    if (bitmapId != nullptr)
        *bitmapId = ToolbarBitmapFor(size);
    return size;
}

// The bitmap is chosen by the size in screen pixels, before the division by the scale. Base 48 at
// menu height 46 and scale 2 picks the bitmap for 64 but returns 32.
int GetScaledIconSize(int base, uint32_t* bitmapId) {
    const int menuHeight = GetDesktopMenuHeight();
    const int size = ScaleIconSize(base, menuHeight, bitmapId);
    // Without the desktop's metrics the base stands as it is, in toolkit units.
    return menuHeight >= 0 ? ToToolkitIconSize(size, GetDesktopScale()) : size;
}

int GetViewIconSize(bool large) { return GetScaledIconSize(large ? 48 : 32); }

// The tests climb from small to large, so each needs only its upper bound. Sizes 72 to 111, such
// as 96, pass them all and get the last bitmap.
uint32_t GetMachineBitmapId(int size) {
    if (size < 30)
        return 2066;
    if (size < 40)
        return 2067;
    if (size < 56)
        return 2068;
    if (size < 72)
        return 2069;
    if (size >= 112)
        return 325;
    return 2065;
}

// ---- Image lists ----------------------------------------------------------------------------------

ICellIconLibraries& GetProgramIconLibraries() {
    static ProgramIconLibraries libraries;
    return libraries;
}

// Both sizes are computed here from the menu height and scale of the moment, so those must be set
// before the object is made. The images themselves wait for the first request.
CCellImageLists::CCellImageLists(ICellIconLibraries* libraries)
    : m_Libraries(libraries != nullptr ? libraries : &GetProgramIconLibraries()),
      m_SmallSize(GetScaledIconSize(32)),
      m_LargeSize(GetScaledIconSize(48)) {}

// Maps a type number to its position in kLoadOrder, which differs from the number: type 10 has
// slot 6 and type 5 has slot 7. An unknown type gets slot 0, the root's.
int CCellImageLists::GetTypeSlot(int nType) {
    for (size_t i = 0; i < kLoadOrder.size(); ++i) {
        // The slots follow the clipboard table: root, building, cell, machine, status, command,
        // protocol, schedule, schedule file, folder, file, live folder, live file, zip folder,
        // zip file, URL.
        if (kLoadOrder[i] == nType)
            return static_cast<int>(i);
    }
    return 0;
}

// Each pair is one icon: the image for variant 0, then the one for variant 1. Type 10 has two
// pairs, so its library icons start at icon 2; for the other types they start at icon 1.
std::vector<std::array<int, 2>> CCellImageLists::GetBuiltinPairs(int nType) {
    switch (nType) {
    case 1: return {{207, 208}};
    case 2: return {{189, 195}};
    case 3: return {{190, 196}};
    case 4: return {{198, 191}};
    case 5: return {{193, 199}};
    case 6: return {{194, 200}};
    case 7: return {{201, 202}};
    case 8: return {{203, 204}};
    case 9: return {{205, 206}};
    case 10: return {{192, 197}, {212, 211}};
    case 11: return {{255, 256}};
    case 12: return {{251, 252}};
    case 13: return {{247, 248}};
    case 14: return {{249, 250}};
    case 15: return {{309, 310}};
    case 16: return {{311, 312}};
    default: return {};
    }
}

bool CCellImageLists::IsLoaded() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Loaded;
}

// The next request loads everything afresh. Image numbers obtained earlier must then be asked for
// again, since a library with another count of icons shifts the slots behind it.
void CCellImageLists::Unload() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Loaded = false;
    for (std::vector<CellImage>& slot : m_Slots)
        slot.clear();
    m_FirstImage = {};
    m_Combined.clear();
}

// The caller must hold m_Lock. This method must not take it itself, because std::mutex cannot be
// locked twice by one thread.
void CCellImageLists::LoadLocked() {
    if (m_Loaded)
        return;
    for (int type : kLoadOrder) {
        std::vector<CellImage>& slot = m_Slots[static_cast<size_t>(GetTypeSlot(type))];
        for (const auto& pair : GetBuiltinPairs(type)) {
            slot.push_back({pair[0], {}});
            slot.push_back({pair[1], {}});
        }
        if (!HasIconLibrary(type))
            continue;
        std::string library;
        if (!theGlobal.GetNodeLibraryName(library, type) || library.empty())
            continue;
        const int count = m_Libraries->CountIcons(library);
        // Library images follow the built-in ones and pair up in file order. Type 4 with four
        // files gets 198, 191, 1, 2, 3, 4, so its icon 2 is made of files 3 and 4.
        for (int id = 1; id <= count; ++id)
            slot.push_back({id, library});
    }
    m_Loaded = true;
    BuildCombinedLists();
}

// Lays out the flat list. Images 0 and 1 are fixed, 2 and 3 are the root's built-in pair, 4 is the
// loading row, 5 and 6 the root's pair again, and 7 is fixed. Slot 0 therefore starts at 8 and,
// without a root library, slot 1 at 10. Adding an image before the slots moves the fixed numbers
// too.
void CCellImageLists::BuildCombinedLists() {
    m_Combined.clear();
    // Icon k of a slot: its first image, then its second (the first again when it has none).
    auto copyPairs = [this](const std::vector<CellImage>& slot, size_t pairLimit) {
        // Every icon takes two places, which the "first + 2 * icon" sum in GetImageIndex relies
        // on. A slot of three images a, b, c is therefore copied as a, b, c, c.
        for (size_t k = 0; 2 * k < slot.size() && k < pairLimit; ++k) {
            m_Combined.push_back(slot[2 * k]);
            m_Combined.push_back(2 * k + 1 < slot.size() ? slot[2 * k + 1] : slot[2 * k]);
        }
    };
    // Images 0 to 2 are also the overlays 1 to 3.
    m_Combined.push_back({kIconOverlayFirst, {}});
    m_Combined.push_back({kIconErrorRow, {}});
    m_FirstImage[kErrorRowEntry] = 1;
    // The root's built-in pair only, so that the loading row stays at image 4 whatever the root's
    // library brings.
    copyPairs(m_Slots[0], 1);
    m_FirstImage[kLoadingRowEntry] = static_cast<int>(m_Combined.size());
    m_Combined.push_back({kIconLoadingRow, {}});
    copyPairs(m_Slots[0], 1);
    m_Combined.push_back({kIconAfterRows, {}});
    for (int slot = 0; slot < 16; ++slot) {
        // Noted before the copy, so that it names the slot's first image.
        m_FirstImage[static_cast<size_t>(slot)] = static_cast<int>(m_Combined.size());
        // The slot's size is more than its number of pairs, so the limit never cuts anything off
        // here.
        copyPairs(m_Slots[static_cast<size_t>(slot)], m_Slots[static_cast<size_t>(slot)].size());
    }
}

// The argument is ignored: the same list is returned for every value. The reference is used after
// the lock is released, so a caller must not read it while another thread may call Unload.
const std::vector<CellImage>& CCellImageLists::GetImageList(int) {
    std::lock_guard<std::mutex> lock(m_Lock);
    LoadLocked();
    return m_Combined;
}

// For a type whose images start at 10, icon 1 with variant 1 is image 10 + 2 + 1 = 13. The icon
// number is not compared with the slot's size, so the caller must pass one the type has; GetIcon
// is the method that checks. A type outside the range counts from image 0.
int CCellImageLists::GetImageIndex(int nType, int variant, int nIcon) {
    std::lock_guard<std::mutex> lock(m_Lock);
    LoadLocked();
    int first = 0;
    if (nType == kErrorImageType)
        first = m_FirstImage[kErrorRowEntry];
    else if (nType >= CELLNODE_ROOT && nType <= CELLNODE_ZIPFILE)
        first = m_FirstImage[static_cast<size_t>(GetTypeSlot(nType))];
    return first + 2 * nIcon + (variant == 1 ? 1 : 0);
}

// Takes a slot or one of the special row entries, not a node type; a type has to go through
// GetTypeSlot first. An entry out of range gives 0.
int CCellImageLists::GetFirstImage(int entry) {
    if (entry < 0 || entry >= kSlotCount)
        return 0;
    std::lock_guard<std::mutex> lock(m_Lock);
    LoadLocked();
    return m_FirstImage[static_cast<size_t>(entry)];
}

// Reads the type's own slot rather than the flat list and returns a copy, which stays good after
// an Unload. An icon past the slot's end gives nothing; an unknown type is looked up among the
// root's images.
std::optional<CellImage> CCellImageLists::GetIcon(int nType, int variant, bool, int nIcon) {
    if (nIcon < 0)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(m_Lock);
    LoadLocked();
    const std::vector<CellImage>& slot = m_Slots[static_cast<size_t>(GetTypeSlot(nType))];
    const size_t index = 2 * static_cast<size_t>(nIcon) + (variant == 1 ? 1 : 0);
    if (index >= slot.size())
        return std::nullopt;
    return slot[index];
}

// Built-in images carry no library name and so have no file. No lock is needed, as only the
// caller's image and the library object are used.
std::string CCellImageLists::GetIconFile(const CellImage& image) {
    if (image.library.empty())
        return {};
    return m_Libraries->GetIconFile(image.library, image.iconId);
}

CCellImageLists& GetCellImageLists() {
    static CCellImageLists lists;
    return lists;
}

// ---- Node images ----------------------------------------------------------------------------------

NodeImage GetNodeTreeImage(const CCellNodeBase& node, CCellImageLists& lists) {
    NodeImage image;
    const std::string name = node.GetName();
    const int type = node.GetNodeType();
    const int icon = node.GetIconNumber();
    // The mark counts only at the very start and with its blank: "* Press" gets the error image,
    // "*Press" its ordinary one.
    if (name.rfind("* ", 0) == 0)
        image.image = lists.GetFirstImage(CCellImageLists::kErrorRowEntry);
    else if (name.rfind("? ", 0) == 0)
        image.image = lists.GetFirstImage(CCellImageLists::kLoadingRowEntry);
    else
        image.image = lists.GetImageIndex(type, 0, icon);
    // Marked rows keep their type's image when selected; only the unselected image changes.
    image.selectedImage = lists.GetImageIndex(type, 1, icon);
    const int state = node.GetState();
    // A state outside 1 to 9 shows no state image.
    image.stateImage = state >= 1 && state <= 9 ? state : 0;
    const int overlay = node.GetOverlayState();
    image.overlay = overlay >= 1 && overlay <= 3 ? overlay : 0;
    return image;
}

// Must choose as GetNodeTreeImage does for an unselected node, or a node would look different in
// tree and list.
int GetNodeListImage(const CCellNodeBase& node, CCellImageLists& lists) {
    const std::string name = node.GetName();
    if (name.rfind("* ", 0) == 0)
        return lists.GetFirstImage(CCellImageLists::kErrorRowEntry);
    if (name.rfind("? ", 0) == 0)
        return lists.GetFirstImage(CCellImageLists::kLoadingRowEntry);
    return lists.GetImageIndex(node.GetNodeType(), 0, node.GetIconNumber());
}

int GetNodeListOverlay(const CCellNodeBase& node) {
    const int overlay = node.GetOverlayState();
    // Lists show overlays 1 and 2 only, whereas the tree also shows 3.
    return overlay == 1 || overlay == 2 ? overlay : 0;
}

// ---- Machine pictures -----------------------------------------------------------------------------

std::unique_ptr<IMachinePictureLibrary> MakeProgramMachinePictureLibrary() {
    return std::make_unique<ProgramMachinePictureLibrary>();
}

// Takes ownership of the library given; null selects the program's own. Nothing is read from disk
// until TryOnce runs.
CMachineImageLibrary::CMachineImageLibrary(std::unique_ptr<IMachinePictureLibrary> library)
    : m_Library(library ? std::move(library) : MakeProgramMachinePictureLibrary()),
      m_SmallSize(GetScaledIconSize(32)),
      m_LargeSize(GetScaledIconSize(48)) {}

namespace {

std::mutex g_MachineLibraryLock;
std::unique_ptr<CMachineImageLibrary> g_MachineLibrary;
const ProcessStateReset g_ResetMachineLibrary("machine picture library", [] {
    std::lock_guard lock(g_MachineLibraryLock);
    g_MachineLibrary.reset();
});

}  // namespace

// The lock makes two first callers share one object. The reference holds until the reset above
// drops that object; the next call then makes a new one, which measures its sizes and tries its
// library again.
CMachineImageLibrary& GetMachineImageLibrary() {
    std::lock_guard lock(g_MachineLibraryLock);
    if (!g_MachineLibrary)
        g_MachineLibrary = std::make_unique<CMachineImageLibrary>();
    return *g_MachineLibrary;
}

// Callers arriving together wait for the one attempt. A Load that returns false is not repeated
// for this object, but one that throws leaves the flag unset, so the next call tries again.
void CMachineImageLibrary::TryOnce() {
    std::call_once(m_Tried, [this] { m_Loaded = m_Library->Load(); });
}

bool CMachineImageLibrary::IsLibraryLoaded() {
    TryOnce();
    return m_Loaded;
}

int CMachineImageLibrary::GetFirstPictureIndex() {
    TryOnce();
    return kFirstPictureIndex;
}

void CMachineImageLibrary::GetPictureName(int n, std::string* out) {
    TryOnce();
    if (out == nullptr)
        return;
    // Cleared first, so a number below the first picture, a library that did not load or a missing
    // text leaves an empty name instead of the caller's old one.
    out->clear();
    if (n >= kFirstPictureIndex && m_Loaded)
        *out = m_Library->GetString(n);
}

// The library's bitmap comes with the fixed size 64, the built-in one with the measured large
// size. The result is true either way, since the built-in bitmap stands in.
bool CMachineImageLibrary::CreateLargeImageList(MachineImageListSource& list) {
    TryOnce();
    if (m_Loaded && m_Library->HasBitmap(100))
        list = {true, 100, 64};
    else
        list = {false, 163, m_LargeSize};
    return true;
}

bool CMachineImageLibrary::CreateSmallImageList(MachineImageListSource& list) {
    TryOnce();
    if (m_Loaded && m_Library->HasBitmap(1))
        list = {true, 1, m_LargeSize};
    else
        list = {false, GetMachineBitmapId(m_LargeSize), m_LargeSize};
    return true;
}
