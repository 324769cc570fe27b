/*
 * Turns a text file of tab-separated entries into lookup tables for strings, menu items and dialog
 * texts, and lays those over the program's own. Load hands the file's bytes to Parse, which passes
 * AddLine one line at a time; AddLine stores the entry in one of three maps or gives the line to
 * Refuse, so a bad line doesn't stop the rest. MakeCurrentForProcess then publishes the finished
 * catalogue as the resource module. The free functions at the end ask whichever module is current,
 * not a particular catalogue.
 */
#include "foundation/language_catalogue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>

#include "foundation/message_box_text.h"
#include "foundation/path_utils.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "platform/safe_file.h"
#include "platform/text_encoding.h"
#include "platform/unique_fd.h"

namespace {

// "\t", "\n", "\\" back to their characters; any other backslash stays.
std::string UnescapeCatalogueText(std::string_view text) {
    // Scans once from left to right and steps over both characters of a known pair, so the second
    // backslash of a pair can't start another escape: two backslashes and an n give one backslash
    // and the letter n, not a line break. A lone backslash at the end is kept.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 't' || next == 'n' || next == '\\') {
                out += next == 't' ? '\t' : next == 'n' ? '\n' : '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Accepts plain decimal digits only. from_chars takes no blank or sign here and reports a value
// above 32 bits, and the end test rejects leftovers such as "12a". Leading zeros vanish, so
// "057600" gives 57600.
std::optional<uint32_t> ParseCatalogueNumber(std::string_view word) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || word.empty())
        return std::nullopt;
    return value;
}

// The words are views into `key` and last only as long as its characters. A run of blanks yields
// no empty word, so doubled blanks don't change the word count that AddLine decides by.
std::vector<std::string_view> SplitCatalogueKey(std::string_view key) {
    std::vector<std::string_view> words;
    size_t start = 0;
    while (start < key.size()) {
        const size_t space = key.find(' ', start);
        const size_t end = space == std::string_view::npos ? key.size() : space;
        if (end > start)
            words.push_back(key.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// "#i.j.k" (numbers separated by dots) as the menus spell it ("#01.2" is "#1.2"); none for any
// other word ("#", "#1.", "#.1", "#1..2").
std::optional<std::string> NormalPopupPath(std::string_view word) {
    // Rebuilds the path number by number: "#01.2" reads "01" as 1, adds the dot, then reads "2",
    // giving "#1.2". A trailing dot leaves an empty last word, which is no number, so the whole
    // path is refused.
    if (word.size() < 2 || word[0] != '#')
        return std::nullopt;
    std::string path = "#";
    size_t start = 1;
    while (true) {
        const size_t dot = word.find('.', start);
        const size_t end = dot == std::string_view::npos ? word.size() : dot;
        const auto number = ParseCatalogueNumber(word.substr(start, end - start));
        if (!number)
            return std::nullopt;
        path += std::to_string(*number);
        if (dot == std::string_view::npos)
            return path;
        path += '.';
        start = dot + 1;
    }
}

// Every character of text well-formed UTF-8 and none a NUL (a window would cut the text there).
bool IsCatalogueText(std::string_view text) {
    size_t pos = 0;
    uint32_t codePoint = 0;
    while (pos < text.size())
        if (!platform::DecodeUtf8(text, pos, codePoint) || codePoint == 0)
            return false;
    return true;
}

// Keeps the first `characters` characters and `lines` lines of UTF-8 text, ended with "…" where cut.
void CutCatalogueText(std::string& text, size_t characters, size_t lines) {
    // Counts only bytes that start a character, so a cut can't split a UTF-8 sequence. A text of
    // exactly `characters` characters stays whole. The line break that reaches the limit goes too:
    // with `lines` 2, "a\nb\nc" becomes "a\nb…".
    size_t end = text.size();
    size_t seen = 0;
    size_t breaks = 0;
    for (size_t pos = 0; pos < text.size(); ++pos) {
        if ((static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
            continue;
        if (seen++ == characters || (text[pos] == '\n' && ++breaks == lines)) {
            end = pos;
            break;
        }
    }
    if (end < text.size())
        text.replace(end, std::string::npos, "\xE2\x80\xA6");
}

// Closes a descriptor when it goes out of scope.

void ApplyMenuTextsAt(const ResourceModule& module, uint32_t menuId, const std::string& path,
                      std::vector<MenuItemDef>& items) {
    // Position counts every item of a level, whatever its kind, so a pop-up that comes third at
    // the top is "#2" and its own first item, if a pop-up, "#2.0". Commands are looked up by id
    // alone: their depth doesn't matter, and a command listed twice gets the same text twice.
    size_t position = 0;
    for (MenuItemDef& item : items) {
        const std::string itemPath =
            path.empty() ? "#" + std::to_string(position) : path + "." + std::to_string(position);
        ++position;
        if (item.IsPopup()) {
            if (auto text = module.FindMenuText(menuId, itemPath))
                item.text = *text;
            // Goes down even when the pop-up itself has no text, since its children may have one.
            ApplyMenuTextsAt(module, menuId, itemPath, item.children);
        } else if (item.kind == MenuItemKind::kCommand) {
            if (auto text = module.FindMenuText(menuId, std::to_string(item.commandId)))
                item.text = *text;
        }
    }
}

}  // namespace

std::unique_ptr<CLanguageCatalogue> CLanguageCatalogue::Load(const std::string& path) {
    if (path.empty())
        return nullptr;
    // The one way a named file is opened to be read: never waits on a FIFO, keeps regular files only.
    const platform::UniqueFd file(platform::OpenNamedFileForReading(path.c_str()));
    struct stat info {};
    // Asks the open descriptor, not the path, so the size belongs to the very file read below. A
    // negative size would turn into a huge one in the cast and be refused too.
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || static_cast<size_t>(info.st_size) > kMaxFileSize)
        return nullptr;
    std::string text;
    // The limit is passed again because the file may have grown since its size was taken.
    if (platform::ReadOpenFileUpTo(file.Get(), kMaxFileSize, text) != 0)
        return nullptr;
    return Parse(text);
}

// Never answers null: a text without a single good line gives an empty catalogue with its
// refusals. Entries are stored as strings of their own, so `text` may go once this returns.
std::unique_ptr<CLanguageCatalogue> CLanguageCatalogue::Parse(std::string_view text) {
    auto catalogue = std::unique_ptr<CLanguageCatalogue>(new CLanguageCatalogue);
    // An editor's UTF-8 byte-order mark is no part of the first key.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    size_t start = 0;
    size_t lineNumber = 0;
    // A last line without a line break is still read, and a text ending in one yields no extra
    // empty line.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Blank and comment lines are numbered as well, so the number in a refusal matches what an
        // editor shows.
        catalogue->AddLine(line, ++lineNumber);
        start = end + 1;
    }
    return catalogue;
}

const CLanguageCatalogue* CLanguageCatalogue::MakeCurrentForProcess(std::unique_ptr<CLanguageCatalogue> catalogue) {
    // Never destroyed: a thread that took the catalogue as its current module may read it at any
    // time, even after the program's own module is current again.
    static std::mutex lock;
    // Held through a plain pointer so that no static destructor frees the catalogues at exit while
    // a thread still reads one.
    static auto* kept = new std::vector<std::unique_ptr<CLanguageCatalogue>>;
    // Taken before the move below empties `catalogue`. It stays good when the vector grows, as
    // only the owning pointers move, not the catalogues.
    const CLanguageCatalogue* current = catalogue.get();
    if (current == nullptr)
        return nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        kept->push_back(std::move(catalogue));
    }
    // Published only after the list owns it, so a reader can't see a catalogue that might still be
    // freed.
    SetProcessResourceModule(current);
    return current;
}

void CLanguageCatalogue::Refuse(size_t lineNumber, const char* why) {
    m_Refused.push_back("line " + std::to_string(lineNumber) + ": " + why);
    WriteTraceText("Language catalogue: %s; the program's own text stays", m_Refused.back());
}

// Order matters: the text is unescaped first, so the empty, UTF-8 and length checks see what will
// be shown. When two lines carry the same key, the later one replaces the earlier without a
// refusal.
void CLanguageCatalogue::AddLine(std::string_view line, size_t lineNumber) {
    if (line.empty() || line[0] == '#')
        return;
    // Only the first tab separates; later ones belong to the text.
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
        return Refuse(lineNumber, "no tab between key and text");
    const std::vector<std::string_view> key = SplitCatalogueKey(line.substr(0, tab));
    std::string text = UnescapeCatalogueText(line.substr(tab + 1));
    if (text.empty())
        return Refuse(lineNumber, "the text is empty");
    if (!IsCatalogueText(text))
        return Refuse(lineNumber, "the text is not valid UTF-8");
    // Cut as a box cuts its text: a window lays out a longer one for seconds and shows no more
    // of it. A menu item or a dialog's title is one line, cut as a caption.
    const bool oneLine = key.size() == 3 ? key[0] == "menu" : key.size() == 2;
    CutCatalogueText(text, oneLine ? kMaxBoxCaptionCharacters : kMaxBoxTextCharacters, kMaxBoxTextLines);
    if (key.size() == 1) {
        if (auto id = ParseCatalogueNumber(key[0])) {
            m_Strings[*id] = std::move(text);
            return;
        }
        return Refuse(lineNumber, "the key is not a text id");
    }
    if (key.size() == 3 && key[0] == "menu") {
        const auto menu = ParseCatalogueNumber(key[1]);
        const auto command = ParseCatalogueNumber(key[2]);
        const auto popup = command ? std::nullopt : NormalPopupPath(key[2]);
        if (!menu || (!command && !popup))
            return Refuse(lineNumber, "the key is no menu item");
        // A menu item needs a label before its keys ("\tCtrl+N" alone is none).
        if (text[0] == '\t')
            return Refuse(lineNumber, "the menu text has no label");
        // Numbers are written back without leading zeros because ApplyMenuTextsAt builds its keys
        // with to_string; "057600" kept as typed would never be found.
        m_Menus[{*menu, command ? std::to_string(*command) : *popup}] = std::move(text);
        return;
    }
    if ((key.size() == 2 || key.size() == 3) && key[0] == "dialog") {
        const auto dialog = ParseCatalogueNumber(key[1]);
        const auto control = key.size() == 3 ? ParseCatalogueNumber(key[2]) : std::optional<uint32_t>(0);
        // Control 0 is where the title is stored, so a line that names control 0 itself is refused
        // rather than overwriting the title.
        if (dialog && control && (key.size() == 2 || *control != 0)) {
            m_Dialogs[{*dialog, *control}] = std::move(text);
            return;
        }
    }
    Refuse(lineNumber, "the key is no text, menu item or dialog text");
}

std::string CLanguageCatalogue::ProgramCataloguePath() {
    std::string name;
    std::string folder;
    if (!theGlobal.GetLanguageLibraryName(name) || !theGlobal.GetAppFolder(folder))
        return {};
    // The length test keeps a name that is nothing but ".dll" from becoming empty. The ending goes
    // before the checks below, so they judge the name that will really be used.
    if (name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), ".dll"))
        name.resize(name.size() - 4);
    // A bare name only: the catalogue lies beside the program.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." ||
        name == "..")
        return {};
    return JoinPath(folder, name + ".txt");
}

std::optional<std::string> CLanguageCatalogue::FindString(uint32_t id) const {
    const auto it = m_Strings.find(id);
    return it != m_Strings.end() ? std::optional<std::string>(it->second) : std::nullopt;
}

// Compares the key character by character, so it must be spelled as AddLine stores it: a decimal
// command id or a path such as "#1.0".
std::optional<std::string> CLanguageCatalogue::FindMenuText(uint32_t menuId, const std::string& itemKey) const {
    const auto it = m_Menus.find({menuId, itemKey});
    return it != m_Menus.end() ? std::optional<std::string>(it->second) : std::nullopt;
}

std::optional<std::string> CLanguageCatalogue::FindDialogText(uint32_t dialogId, uint32_t controlId) const {
    const auto it = m_Dialogs.find({dialogId, controlId});
    return it != m_Dialogs.end() ? std::optional<std::string>(it->second) : std::nullopt;
}

void ApplyLanguageMenuTexts(uint32_t menuId, std::vector<MenuItemDef>& items) {
    ApplyMenuTextsAt(*GetCurrentResourceModule(), menuId, {}, items);
}

std::optional<std::string> FindLanguageDialogText(uint32_t dialogId, uint32_t controlId) {
    return GetCurrentResourceModule()->FindDialogText(dialogId, controlId);
}
