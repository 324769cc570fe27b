/*
 * Draws the node pictures into a wxImageList and swaps in library pictures as they arrive.
 * GetImageIndex has Compose build a bitmap once per image and overlay pair; Compose asks DrawIcon,
 * which tries LoadLibraryIcon before its own drawing. While a library file is being drawn, the
 * pair is noted in m_Waiting under the file's name. TakeDrawnIcon later stores the result and has
 * the lists of that pixel size recompose their waiting pairs under the same indexes. The cache,
 * its counters and the set of live lists are shared without a lock, so all of this belongs on the
 * window thread.
 */
#include "explorer/ui/node_pictures.h"

#include <wx/bmpbndl.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "celltree/icon_files.h"
#include "explorer/icon_drawing.h"
#include "foundation/process_state.h"
#include "foundation/trace_log.h"
#include "foundation/ui/image_readers.h"

namespace {

// The order within a pair matters: DrawIcon takes a match on secondIcon as the selected picture
// and lightens its fill. In {212, 211} it is therefore 211 that comes out lighter.
struct IconLook {
    int firstIcon;
    int secondIcon;
    wxColour colour;
    const char* letter;
};

// The built-in icon pairs by node kind, as the image lists number them.
const IconLook kLooks[] = {
    {207, 208, wxColour(60, 90, 140), "R"},   {189, 195, wxColour(120, 90, 60), "B"},
    {190, 196, wxColour(70, 120, 70), "G"},   {198, 191, wxColour(50, 110, 160), "M"},
    {193, 199, wxColour(150, 110, 30), "S"},  {194, 200, wxColour(110, 110, 110), "i"},
    {201, 202, wxColour(40, 140, 130), "C"},  {203, 204, wxColour(200, 160, 50), "F"},
    {205, 206, wxColour(130, 130, 150), "f"}, {192, 197, wxColour(100, 70, 140), "P"},
    {212, 211, wxColour(100, 70, 140), "P"},  {255, 256, wxColour(40, 100, 190), "U"},
    {251, 252, wxColour(150, 110, 30), "s"},  {247, 248, wxColour(200, 130, 40), "L"},
    {249, 250, wxColour(130, 130, 150), "l"}, {309, 310, wxColour(160, 120, 60), "Z"},
    {311, 312, wxColour(130, 130, 150), "z"},
};

// The constructor adds the marks in this order, so reordering the colours changes what each
// display state looks like.
const wxColour kStateColours[9] = {
    wxColour(40, 160, 60),  wxColour(230, 160, 20),  wxColour(210, 50, 40),
    wxColour(60, 120, 210), wxColour(150, 150, 150), wxColour(120, 60, 170),
    wxColour(20, 150, 150), wxColour(90, 90, 90),    wxColour(240, 200, 0),
};

// The picture lists alive (window thread only): a drawing that arrives goes to those that wait for it.
std::set<CNodePictures*>& LivePictures() {
    // Never destroyed: lists held by static owners go at exit, in no order with this one.
    static auto* pictures = new std::set<CNodePictures*>;
    return *pictures;
}

wxBitmap Blank(int size) {
    wxBitmap bitmap(size, size, 32);
    bitmap.UseAlpha();
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    return bitmap;
}

}  // namespace

int CNodePictures::SizeFor(bool largeIcons) { return GetViewIconSize(largeIcons); }

// A scale below 1 counts as 1. Size 16 at scale 1.5 gives m_Pixels 24, and state marks 12 pixels
// wide and 24 high. m_Pixels is computed from m_Scale, so m_Scale must stay declared before it.
CNodePictures::CNodePictures(int size, CCellImageLists* lists, double scale)
    : m_Lists(lists != nullptr ? *lists : GetCellImageLists()),
      m_Size(size),
      m_Scale(scale >= 1.0 ? scale : 1.0),
      m_Pixels(std::max(1, static_cast<int>(std::lround(size * m_Scale)))),
      m_Images(size, size, false),
      m_States(size / 2, size, false) {
    LivePictures().insert(this);
    for (int state = 0; state < 9; ++state) {
        wxBitmap bitmap(m_Pixels / 2, m_Pixels);
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetBrush(wxBrush(kStateColours[state]));
        dc.SetPen(wxPen(kStateColours[state].ChangeLightness(70)));
        // At 24 pixels the dot is 8 across and starts at (2, 8), the middle of the 12 by 24 mark.
        const int d = m_Pixels / 3;
        dc.DrawEllipse((m_Pixels / 2 - d) / 2, (m_Pixels - d) / 2, d, d);
        // The bitmap has to leave the DC before it is changed or handed to the image list.
        dc.SelectObject(wxNullBitmap);
        bitmap.SetScaleFactor(m_Scale);
        m_States.Add(bitmap);
    }
}

// Drawings under way need no cancelling: their callbacks hold a file name and a size, not a
// pointer to this list.
CNodePictures::~CNodePictures() { LivePictures().erase(this); }

namespace {

// A library picture decoded this run at one size, with the identity of the file it came from; an
// invalid picture for a file that was refused or could not be decoded, or while it is drawn.
struct DecodedLibraryIcon {
    IconFileIdentity identity;
    wxImage picture;
    // While set, the picture is invalid and further requests for this file and size wait instead
    // of queueing another drawing.
    bool drawing = false;
};
// Counts files handed to the drawing queue, including those whose drawing then fails.
int g_LibraryIconDecodes = 0;
int g_LibraryIconsDrawing = 0;

// By file and size: every view, and Properties each time it opens, draws them without decoding again.
std::map<std::pair<std::string, int>, DecodedLibraryIcon>& DecodedLibraryIcons() {
    static std::map<std::pair<std::string, int>, DecodedLibraryIcon> icons;
    return icons;
}

// A drawing whose result was dropped with the waiting user-interface actions would otherwise stay
// under way for good, and the picture with it.
const ProcessStateReset g_ResetDecodedLibraryIcons("decoded library icons", [] {
    // A result that still arrives for a cleared entry finds nothing under its key, unless the file
    // was asked for again, so TakeDrawnIcon returns before it would count below 0.
    DecodedLibraryIcons().clear();
    g_LibraryIconDecodes = 0;
    g_LibraryIconsDrawing = 0;
});

bool IsSvgFile(const std::string& file) { return wxString::FromUTF8(file).Lower().EndsWith(".svg"); }

}  // namespace

int CNodePictures::GetLibraryIconDecodeCount() { return g_LibraryIconDecodes; }

int CNodePictures::GetLibraryIconsDrawing() { return g_LibraryIconsDrawing; }

// Sets waitingFor only while a drawing is under way. An invalid bitmap with waitingFor left empty
// means there is no picture to wait for, and the caller's own drawing stays.
wxBitmap CNodePictures::LoadLibraryIcon(const CellImage& image, std::string* waitingFor) const {
    const std::string file = m_Lists.GetIconFile(image);
    if (file.empty())
        return wxNullBitmap;
    auto [entry, isNew] = DecodedLibraryIcons().try_emplace(std::make_pair(file, m_Pixels));
    DecodedLibraryIcon& decoded = entry->second;
    if (decoded.drawing) {
        *waitingFor = file;
        return wxNullBitmap;
    }
    // Passing the known identity lets the reader answer kUnchanged; the cached result then stands,
    // even an invalid one, so a file that failed is not drawn again until it changes.
    IconFileContent content = ReadIconFile(file, isNew ? nullptr : &decoded.identity);
    if (content.outcome != IconFileContent::Outcome::kUnchanged) {
        // Must be worked out before the identity is overwritten. It keeps a file refused again
        // under the same identity from being traced each time.
        const bool sameFile = !isNew && content.identity == decoded.identity;
        decoded.identity = content.identity;
        decoded.picture = wxImage();
        if (content.outcome == IconFileContent::Outcome::kRead) {
            ++g_LibraryIconDecodes;
            ++g_LibraryIconsDrawing;
            decoded.drawing = true;
            const int pixels = m_Pixels;
            // The callback copies the file name and size and calls a static method, because this
            // list may be gone when the drawing arrives.
            CIconDrawingQueue::Get().Draw(
                std::move(content.bytes), IsSvgFile(file), pixels,
                [file, pixels](DrawnIcon icon) { TakeDrawnIcon(file, pixels, std::move(icon)); });
            *waitingFor = file;
            return wxNullBitmap;
        }
        if (!sameFile)
            WriteTrace(RefusedIconFileText(file, content.refusal));
    }
    if (!decoded.picture.IsOk())
        return wxNullBitmap;
    // On the white ground of the other pictures, so the list's images all look alike.
    wxBitmap bitmap = Blank(m_Pixels);
    wxMemoryDC dc(bitmap);
    dc.DrawBitmap(wxBitmap(decoded.picture), 0, 0, true);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

void CNodePictures::TakeDrawnIcon(const std::string& file, int pixels, DrawnIcon icon) {
    const auto entry = DecodedLibraryIcons().find(std::make_pair(file, pixels));
    if (entry == DecodedLibraryIcons().end() || !entry->second.drawing)
        return;
    // Cleared before the lists are told: they come back through LoadLibraryIcon, which would
    // otherwise report the drawing as still under way and make them wait again.
    entry->second.drawing = false;
    --g_LibraryIconsDrawing;
    if (icon.IsDrawn())
        entry->second.picture = ImageOfRgba(icon.side, icon.side, icon.pixels);
    else
        WriteTrace(RefusedIconFileText(file, icon.refusal));
    // A list made or gone meanwhile is in the set as it is now.
    const std::set<CNodePictures*> live = LivePictures();
    // ShowDrawnIcon runs a window's callback, which may create or destroy lists. So the loop walks
    // a copy and looks each pointer up in the live set before using it.
    for (CNodePictures* pictures : live)
        if (LivePictures().count(pictures) != 0 && pictures->m_Pixels == pixels)
            pictures->ShowDrawnIcon(file);
}

void CNodePictures::ShowDrawnIcon(const std::string& file) {
    const auto [first, last] = m_Waiting.equal_range(file);
    if (first == last)
        return;
    std::vector<std::pair<int, int>> keys;
    for (auto it = first; it != last; ++it)
        keys.push_back(it->second);
    // Erased before recomposing, since the loop may add the same file again: if it changed
    // meanwhile, Compose starts a new drawing and the pair has to wait once more.
    m_Waiting.erase(first, last);
    for (const auto& [cellImage, overlay] : keys) {
        std::string waitingFor;
        // Replacing in place keeps the indexes the tree already holds valid. The lookup cannot
        // miss, as GetImageIndex records a pair's index before its waiting entry.
        m_Images.Replace(m_Indexes.at({cellImage, overlay}), Compose(cellImage, overlay, &waitingFor));
        if (!waitingFor.empty())
            m_Waiting.emplace(waitingFor, std::make_pair(cellImage, overlay));
    }
    if (m_OnChanged)
        m_OnChanged();
}

wxBitmap CNodePictures::DrawIcon(const CellImage& image, bool selected, std::string* waitingFor) const {
    if (!image.library.empty()) {
        if (wxBitmap picture = LoadLibraryIcon(image, waitingFor); picture.IsOk())
            return picture;
    }
    // Used for an icon number that is in no pair: a grey square with a question mark.
    IconLook look{0, 0, wxColour(90, 90, 90), "?"};
    for (const IconLook& l : kLooks)
        if (l.firstIcon == image.iconId || l.secondIcon == image.iconId) {
            look = l;
            // For a number in the table, the match overrides the caller's selected argument.
            selected = l.secondIcon == image.iconId;
        }
    // A library image without its picture keeps the colour of its icon number but shows a star
    // instead of the letter.
    if (!image.library.empty())
        look.letter = "*";
    wxBitmap bitmap = Blank(m_Pixels);
    wxMemoryDC dc(bitmap);
    const wxColour fill = selected ? look.colour.ChangeLightness(130) : look.colour;
    dc.SetBrush(wxBrush(fill));
    dc.SetPen(wxPen(look.colour.ChangeLightness(60), 1));
    // At 24 pixels the inset is 3, which leaves a square of 18 with a corner radius of 4 and a 12
    // point letter.
    const int inset = m_Pixels / 8;
    dc.DrawRoundedRectangle(inset, inset, m_Pixels - 2 * inset, m_Pixels - 2 * inset, m_Pixels / 6.0);
    wxFont font(wxFontInfo(std::max(6, m_Pixels / 2)).Bold());
    dc.SetFont(font);
    dc.SetTextForeground(*wxWHITE);
    const wxSize extent = dc.GetTextExtent(look.letter);
    dc.DrawText(look.letter, (m_Pixels - extent.x) / 2, (m_Pixels - extent.y) / 2);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// Each new pair adds one image and keeps its index for the life of the list; later calls only look
// it up.
int CNodePictures::GetImageIndex(int cellImage, int overlay) {
    const auto key = std::make_pair(cellImage, overlay);
    if (auto it = m_Indexes.find(key); it != m_Indexes.end())
        return it->second;
    std::string waitingFor;
    const int index = m_Images.Add(Compose(cellImage, overlay, &waitingFor));
    m_Indexes.emplace(key, index);
    if (!waitingFor.empty())
        m_Waiting.emplace(waitingFor, key);
    return index;
}

wxBitmap CNodePictures::Compose(int cellImage, int overlay, std::string* waitingFor) const {
    const std::vector<CellImage>& list = m_Lists.GetImageList(1);
    // An index that is negative or past the end gets an empty CellImage rather than reading
    // outside the list.
    const CellImage image =
        cellImage >= 0 && static_cast<size_t>(cellImage) < list.size() ? list[cellImage] : CellImage{};
    wxBitmap bitmap = DrawIcon(image, false, waitingFor);
    // Other overlay values leave the picture unmarked. DrawIcon returns a fresh bitmap, so the
    // mark does not touch the cached library picture.
    if (overlay >= 1 && overlay <= 3) {
        wxMemoryDC dc(bitmap);
        // At 24 pixels the mark is a 12 pixel box from (0, 12) in the lower left corner with a 2
        // pixel pen; the cross runs from (2, 14) to (10, 22) and from (2, 22) to (10, 14).
        const int d = m_Pixels / 2;
        const wxColour colour = overlay == 2   ? wxColour(210, 40, 40)
                                : overlay == 1 ? wxColour(40, 40, 40)
                                               : wxColour(240, 170, 0);
        dc.SetBrush(wxBrush(*wxWHITE));
        dc.SetPen(wxPen(colour, std::max(1, m_Pixels / 12)));
        dc.DrawRectangle(0, m_Pixels - d, d, d);
        if (overlay == 2) {  // a missing protocol: a cross
            dc.DrawLine(2, m_Pixels - d + 2, d - 2, m_Pixels - 2);
            dc.DrawLine(2, m_Pixels - 2, d - 2, m_Pixels - d + 2);
        } else {  // a link arrow
            dc.DrawLine(2, m_Pixels - 2, d - 2, m_Pixels - d + 2);
        }
        dc.SelectObject(wxNullBitmap);
    }
    // Drawn in screen pixels, shown at the list's size in toolkit units.
    bitmap.SetScaleFactor(m_Scale);
    return bitmap;
}
