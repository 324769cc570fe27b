#include "shopfloor/ui/machine_pictures.h"

#include <wx/bmpbndl.h>
#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/image.h>

#include <set>

#include "celltree/icon_files.h"
#include "celltree/node_images.h"
#include "explorer/icon_drawing.h"
#include "foundation/path_utils.h"
#include "foundation/process_state.h"
#include "foundation/settings.h"
#include "foundation/trace_log.h"
#include "foundation/ui/image_readers.h"
#include "resources/image_table.h"
#include "shopfloor/machine_pictures.h"

namespace {

const wxColour kMarkColours[] = {wxColour(255, 255, 255), wxColour(128, 128, 128), wxColour(30, 100, 220),
                                 wxColour(230, 140, 20),  wxColour(150, 60, 190),  wxColour(40, 160, 60)};

wxBitmap Blank(int size) {
    wxImage image(size, size);
    image.InitAlpha();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.SetAlpha(x, y, 0);
    return wxBitmap(image);
}

// The library's pictures as its strip holds them, drawn once per run by the icon drawer (never on
// the window thread: a strip may cost seconds and gigabytes to decode); the program's own pictures
// stand in while it is drawn, and stay when there is no library or its strip cannot be used.
struct LibraryPictures {
    enum class State { kNotRead, kDrawing, kDrawn, kNone };
    State state = State::kNotRead;
    std::vector<wxImage> pictures;  // from the first picture index on
    std::vector<std::string> names;
};

LibraryPictures g_Library;
int g_LibraryRun = 0;  // a strip asked for before a reset is not taken after it
const ProcessStateReset g_ResetLibrary("machine picture strip", [] {
    g_Library = LibraryPictures();
    ++g_LibraryRun;
});

// The library's pictures taken at most: each is cut and scaled on the window thread for every list
// that shows them, so a strip within every size bound could still hold the window for seconds.
constexpr int kMaxLibraryPictures = 500;

// The picture lists alive (window thread only): the library's pictures, once drawn, go to each.
std::set<CMachinePictures*>& LiveMachinePictures() {
    // Never destroyed: lists held by static owners go at exit, in no order with this one.
    static auto* pictures = new std::set<CMachinePictures*>;
    return *pictures;
}

// The strip arrived (window thread): cut into its pictures, which every list then shows.
void TakeLibraryStrip(const std::string& path, int imageWidth, DrawnStrip strip) {
    if (!strip.IsDrawn()) {
        g_Library.state = LibraryPictures::State::kNone;
        WriteTrace(RefusedMachineLibraryText(path, strip.refusal));
        return;
    }
    const wxImage whole = ImageOfRgba(strip.width, strip.height, strip.pixels);
    CMachineImageLibrary& library = GetMachineImageLibrary();
    // The strip holds the program's images first; pictures start at the first picture index.
    const int count = whole.GetWidth() / imageWidth;
    if (count <= kFirstMachinePicture) {
        g_Library.state = LibraryPictures::State::kNone;
        WriteTraceTextInt(
            "Machine pictures: %s holds %d pictures, none after the program's own: the program's own "
            "pictures are shown",
            path, count);
        return;
    }
    int taken = count;
    if (count - kFirstMachinePicture > kMaxLibraryPictures) {
        taken = kFirstMachinePicture + kMaxLibraryPictures;
        WriteTrace("Machine pictures: " + path + " holds " + std::to_string(count - kFirstMachinePicture) +
                   " pictures after the program's own; the first " + std::to_string(kMaxLibraryPictures) +
                   " are taken");
    }
    for (int index = kFirstMachinePicture; index < taken; ++index) {
        g_Library.pictures.push_back(
            whole.GetSubImage(wxRect(index * imageWidth, 0, imageWidth, std::min(whole.GetHeight(), imageWidth))));
        std::string text;
        library.GetPictureName(index, &text);
        g_Library.names.push_back(text);
    }
    g_Library.state = g_Library.pictures.empty() ? LibraryPictures::State::kNone : LibraryPictures::State::kDrawn;
    if (g_Library.state != LibraryPictures::State::kDrawn)
        return;
    // A list made or gone meanwhile is in the set as it is now.
    const std::set<CMachinePictures*> live = LiveMachinePictures();
    for (CMachinePictures* pictures : live)
        if (LiveMachinePictures().count(pictures) != 0)
            pictures->LibraryArrived();
}

// Reads the strip (bounded as an icon file is) and hands it to the drawer, once per run.
void StartLibraryPictures() {
    g_Library.state = LibraryPictures::State::kNone;
    CMachineImageLibrary& library = GetMachineImageLibrary();
    MachineImageListSource source;
    if (!library.IsLibraryLoaded() || !library.CreateLargeImageList(source) || !source.fromLibrary ||
        source.imageWidth <= 0)
        return;
    // The library is the folder named like it beside the program.
    std::string folder, name;
    if (!theGlobal.GetAppFolder(folder) || !theGlobal.GetMachineLibraryName(name))
        return;
    if (name.size() > 4 && wxString(name.substr(name.size() - 4)).IsSameAs(".dll", false))
        name.resize(name.size() - 4);
    const std::string path = JoinPath(JoinPath(folder, name), "bitmap" + std::to_string(source.bitmapId) + ".png");
    if (!wxFileExists(wxString::FromUTF8(path)))
        return;
    // The same bounds as the node icons: a hostile strip is refused before it is decoded.
    IconFileContent content = ReadIconFile(path);
    if (content.outcome != IconFileContent::Outcome::kRead) {
        WriteTrace(RefusedMachineLibraryText(path, content.refusal));
        return;
    }
    g_Library.state = LibraryPictures::State::kDrawing;
    const int run = g_LibraryRun;
    const int imageWidth = source.imageWidth;
    CIconDrawingQueue::Get().DrawStrip(std::move(content.bytes), [path, imageWidth, run](DrawnStrip strip) {
        if (run == g_LibraryRun && g_Library.state == LibraryPictures::State::kDrawing)
            TakeLibraryStrip(path, imageWidth, std::move(strip));
    });
}

const LibraryPictures& GetLibraryPictures() {
    if (g_Library.state == LibraryPictures::State::kNotRead)
        StartLibraryPictures();
    return g_Library;
}

}  // namespace

CMachinePictures::CMachinePictures(int size) : m_Size(size), m_RowImages(size, size, false) {
    LiveMachinePictures().insert(this);
    LoadLibrary();
    if (m_Pictures.empty())
        LoadBuiltins();
}

CMachinePictures::~CMachinePictures() { LiveMachinePictures().erase(this); }

bool CMachinePictures::IsLibraryDrawing() { return g_Library.state == LibraryPictures::State::kDrawing; }

void CMachinePictures::LoadLibrary() {
    const LibraryPictures& library = GetLibraryPictures();
    for (const wxImage& picture : library.pictures)
        m_Pictures.emplace_back(picture.Scale(m_Size, m_Size, wxIMAGE_QUALITY_HIGH));
    m_Names = library.names;
}

void CMachinePictures::LibraryArrived() {
    m_Pictures.clear();
    m_Names.clear();
    m_RowImages.RemoveAll();
    m_RowIndexes.clear();
    LoadLibrary();
    if (m_Pictures.empty())
        LoadBuiltins();
    if (m_OnChanged)
        m_OnChanged();
}

void CMachinePictures::LoadBuiltins() {
    for (const BuiltinMachinePicture& picture : BuiltinMachinePictures()) {
        const EmbeddedImage* image = FindProgramImage(picture.imageId);
        if (image == nullptr)
            continue;
        m_Pictures.push_back(
            wxBitmapBundle::FromSVG(image->svg, wxSize(m_Size, m_Size)).GetBitmap(wxSize(m_Size, m_Size)));
        m_Names.push_back(BuiltinMachinePictureName(picture));
    }
}

int CMachinePictures::GetCount() const { return kFirstMachinePicture + static_cast<int>(m_Pictures.size()); }

wxBitmap CMachinePictures::GetPicture(int index) const {
    const int at = index - kFirstMachinePicture;
    if (at < 0 || static_cast<size_t>(at) >= m_Pictures.size())
        return Blank(m_Size);
    return m_Pictures[static_cast<size_t>(at)];
}

std::string CMachinePictures::GetName(int index) const {
    const int at = index - kFirstMachinePicture;
    return at >= 0 && static_cast<size_t>(at) < m_Names.size() ? m_Names[static_cast<size_t>(at)] : std::string();
}

int CMachinePictures::GetRowImage(int index, int activity) {
    const auto key = std::make_pair(index, activity);
    if (const auto it = m_RowIndexes.find(key); it != m_RowIndexes.end())
        return it->second;
    wxBitmap bitmap = GetPicture(index);
    if (activity > 0 && activity < static_cast<int>(std::size(kMarkColours))) {
        // The mark: a dot in the lower right corner, ringed in white so it shows on any picture.
        wxImage image = bitmap.ConvertToImage();
        if (!image.HasAlpha())
            image.InitAlpha();
        bitmap = wxBitmap(image);
        wxMemoryDC dc(bitmap);
        const int d = std::max(6, m_Size / 2);
        dc.SetBrush(wxBrush(kMarkColours[activity]));
        dc.SetPen(wxPen(*wxWHITE, std::max(1, m_Size / 16)));
        dc.DrawEllipse(m_Size - d, m_Size - d, d, d);
        dc.SelectObject(wxNullBitmap);
    }
    const int added = m_RowImages.Add(bitmap);
    m_RowIndexes.emplace(key, added);
    return added;
}
