#include "shopfloor/ui/machine_pictures.h"

#include <wx/bmpbndl.h>
#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "celltree/icon_files.h"
#include "celltree/node_images.h"
#include "foundation/path_utils.h"
#include "foundation/process_state.h"
#include "foundation/settings.h"
#include "foundation/trace_log.h"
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

// The library's pictures as its strip holds them, decoded once per run on the window thread;
// empty when there is no library or its strip cannot be used.
struct LibraryPictures {
    bool read = false;
    std::vector<wxImage> pictures;  // from the first picture index on
    std::vector<std::string> names;
};

LibraryPictures g_Library;
const ProcessStateReset g_ResetLibrary("machine picture strip", [] { g_Library = LibraryPictures(); });

void ReadLibraryPictures(LibraryPictures& out) {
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
    const IconFileContent content = ReadIconFile(path);
    if (content.outcome != IconFileContent::Outcome::kRead) {
        WriteTrace(RefusedIconFileText(path, content.refusal));
        return;
    }
    wxImage strip;
    {
        wxLogNull quiet;  // a damaged strip leaves the built-in pictures and a trace line, not a box
        wxMemoryInputStream stream(content.bytes.data(), content.bytes.size());
        if (!strip.LoadFile(stream, wxBITMAP_TYPE_PNG) || !strip.IsOk()) {
            WriteTraceText("Machine pictures: %s cannot be decoded, the program's own pictures are shown", path);
            return;
        }
    }
    // The strip holds the program's images first; pictures start at the first picture index.
    const int count = strip.GetWidth() / source.imageWidth;
    if (count <= kFirstMachinePicture) {
        WriteTraceTextInt(
            "Machine pictures: %s holds %d pictures, none after the program's own: the program's own "
            "pictures are shown",
            path, count);
        return;
    }
    for (int index = kFirstMachinePicture; index < count; ++index) {
        out.pictures.push_back(strip.GetSubImage(
            wxRect(index * source.imageWidth, 0, source.imageWidth, std::min(strip.GetHeight(), source.imageWidth))));
        std::string text;
        library.GetPictureName(index, &text);
        out.names.push_back(text);
    }
}

const LibraryPictures& GetLibraryPictures() {
    if (!g_Library.read) {
        g_Library.read = true;
        ReadLibraryPictures(g_Library);
    }
    return g_Library;
}

}  // namespace

CMachinePictures::CMachinePictures(int size) : m_Size(size), m_RowImages(size, size, false) {
    LoadLibrary();
    if (m_Pictures.empty())
        LoadBuiltins();
}

void CMachinePictures::LoadLibrary() {
    const LibraryPictures& library = GetLibraryPictures();
    for (const wxImage& picture : library.pictures)
        m_Pictures.emplace_back(picture.Scale(m_Size, m_Size, wxIMAGE_QUALITY_HIGH));
    m_Names = library.names;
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
