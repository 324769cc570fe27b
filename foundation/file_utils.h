#pragma once
// File-system and desktop helpers: existence tests, folder creation, listings (always sorted by
// name without regard to case, so "the first match" never depends on directory order), numbered
// file names, program-relative look-ups through one case-insensitive resolver, opening a file
// with its associated program (xdg-open), shortcuts (symbolic links named "*.lnk"), file-type
// questions from the shared MIME database, drag-and-drop file lists and a buffered byte reader.
// Hidden entries are those whose name begins with '.'.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// --- Search masks ----------------------------------------------------------------------------

// A file-system search mask on one name: '*' any run, '?' one character, ASCII case ignored;
// "*.*" matches every name and a trailing ".*" also matches a name without extension.
bool MatchFileMask(std::string_view mask, std::string_view name);

// --- Tests, sizes, times -------------------------------------------------------------------

bool IsDirectory(const std::string& path);
// True when the first match of path (wildcards allowed in its last component) is not a directory.
bool FileExists(const std::string& path);
// Size of the file; false when it cannot be opened.
bool GetFileSizeByName(const std::string& path, uint32_t& low, uint32_t* high = nullptr);
// Last-write time of the first match of path (wildcards allowed); a symbolic link's own time, not
// its target's. False when nothing matches.
bool GetFileWriteTime(const std::string& path, std::chrono::system_clock::time_point& time);
// A file that exists and that nobody may write (the read-only attribute of this system).
bool IsReadOnlyFile(const std::string& path);

// --- Folders and listings ------------------------------------------------------------------

// Creates every missing folder level; levels that already exist or refuse with access denied are
// passed over. False for a path without any separator or when a level cannot be created.
bool CreateDirectoryPath(const std::string& path);
// Appends every non-hidden file under folder (recursively, hidden folders skipped, symbolic
// links to folders not followed) as folder + relative name; gives folder a trailing separator.
void ListFolderFiles(std::string& folder, std::vector<std::string>& list);
// list := every non-hidden file (not folder) matching pattern (wildcards in its last component,
// matched without regard to case), as folder-of-pattern + name, sorted without regard to case.
// Returns the number of files.
int ListMatchingFiles(const std::string& pattern, std::vector<std::string>& list);
// The entries of a folder matching mask ("*" for all), '.' and '..' excluded, sorted by name
// without regard to case. Hidden entries are included.
struct FolderEntry {
    std::string name;
    bool isDirectory = false;
    bool isHidden = false;
};
std::vector<FolderEntry> ListFolderEntries(const std::string& folder, std::string_view mask);

// path := folder/base<n>extension with n one above the highest numbered file present (a name
// taken by anything else, a folder for one, is passed over); when
// maximum > 0 and at least maximum numbered files exist, the lowest numbered one goes: deleted
// first, or, when oldest is given, named there for the caller to delete once the new file is in
// place (a single one is not named: path is then its own name, which the new file replaces).
// Creates the folder; a folder that cannot be created falls back to the current directory.
void GetNextNumberedFileName(const std::string& folder, std::string_view base, std::string_view extension,
                             std::string& path, int maximum, std::string* oldest = nullptr);
// Deletes the lowest numbered files folder/base<n>extension (as counted above) until at most keep
// remain. Returns how many went.
int RemoveOldestNumberedFiles(const std::string& folder, std::string_view base, std::string_view extension, int keep);
// The highest numbered file folder/base<n>extension (as counted above); empty when there is none.
std::string NewestNumberedFile(const std::string& folder, std::string_view base, std::string_view extension);
// Whether both are regular files (links not followed) holding the same bytes.
bool SameFileContents(const std::string& first, const std::string& second);

// --- Program-relative look-ups -------------------------------------------------------------

// The folder of the running executable (no trailing separator).
std::string GetProgramFolder();
// The one rule for a name looked up without regard to case: the exact spelling wins; without one,
// a single spelling in another case is taken; several are ambiguous and none is taken, since in a
// shared folder one of them may be another user's file.
enum class SpellingPick { kNone, kExact, kOtherCase, kAmbiguous };
// Picks among spellings (names equal without regard to case), isExact telling the exact one(s);
// chosen gets the pick (empty unless kExact or kOtherCase).
SpellingPick PickSpelling(const std::vector<std::string>& spellings,
                          const std::function<bool(const std::string&)>& isExact, std::string& chosen);
// The same with the exact spelling being name itself.
SpellingPick PickSpelling(const std::vector<std::string>& spellings, std::string_view name, std::string& chosen);
// The entries of folder (any kind) whose names equal name without regard to case, sorted.
std::vector<std::string> SpellingsInFolder(const std::string& folder, std::string_view name);
// Resolves relative (components separated by '/' or '\') under base, each component by the rule
// above. Empty when some component is missing or ambiguous, or relative holds a ".." component.
std::string ResolvePathNoCase(const std::string& base, std::string_view relative);
// The file `name` in folder by the rule above (a file copied from a system that ignores case),
// else folder + "/" + name.
std::string FileInFolderNoCase(const std::string& folder, std::string_view name);
// The file name of path relocated into subFolder of the program folder ("PROTOCOLS" finds
// "Protocols"); empty unless it is a readable regular file.
std::string FindInProgramSubfolder(std::string_view subFolder, std::string_view path);
// The same rule with an explicit program folder.
std::string FindInSubfolderOf(const std::string& programFolder, std::string_view subFolder, std::string_view path);

// --- Opening with the associated program ---------------------------------------------------

// Opens an absolute path with the desktop's associated program and answers a shell-style result:
// above 32 for success, else one of 0, 2, 3, 5, 8, 31 (no associated program), ... .
using ShellOpenLauncher = std::function<uint32_t(const std::string& absolutePath)>;
// The launcher that runs "xdg-open <path>" (argument list, no shell).
uint32_t LaunchWithXdgOpen(const std::string& absolutePath);
// Replaces the launcher for its lifetime (tests, the GUI's own launcher).
class ScopedShellOpenLauncher {
public:
    explicit ScopedShellOpenLauncher(ShellOpenLauncher launcher);
    ~ScopedShellOpenLauncher();
    ScopedShellOpenLauncher(const ScopedShellOpenLauncher&) = delete;
    ScopedShellOpenLauncher& operator=(const ScopedShellOpenLauncher&) = delete;

private:
    ShellOpenLauncher m_Previous;
};
// The message string id for a shell-style failure result (0 for the fixed "Invalid EXE file").
uint32_t ShellOpenErrorStringId(uint32_t result);
// Missing file: message 20074 and false. Otherwise opens it; a failure is shown as a message and
// the answer is still true.
bool ShellOpenFile(const std::string& path);

// --- Drag-and-drop file lists (text/uri-list on this desktop) ------------------------------

struct DropFileList {
    int x = 0;
    int y = 0;
    bool nonClient = false;
    std::vector<std::string> names;
};
DropFileList CreateDropFiles(int x, int y, bool nonClient);
void AppendToDropFiles(DropFileList& block, std::string_view name);
// Appends every dropped name (expandFolders: a folder is replaced by the files under it, as
// ListFolderFiles gives them); returns the number of dropped items.
int GetDroppedFiles(const DropFileList& block, bool expandFolders, std::vector<std::string>& list);
// "file://" URIs, one per line ending in CR LF, bytes outside the unreserved set percent-encoded.
std::string DropFilesToUriList(const DropFileList& block);
// Reads the local file names of a text/uri-list (comments and non-file URIs skipped).
DropFileList DropFilesFromUriList(std::string_view uriList);

// --- Shortcuts -----------------------------------------------------------------------------

// A shortcut is a symbolic link whose name contains ".lnk". target := where it points (relative
// targets resolved against the link's folder). False for other names or when it is not a link.
bool GetShortcutTarget(const std::string& shortcutPath, std::string& target);
// An existing non-shortcut path stays; otherwise the shortcut path (or path + ".lnk") is followed
// and path becomes its target when that exists. False, path unchanged, when it cannot resolve.
bool ResolveShortcutPath(std::string& path);

// --- File-type questions (shared MIME database) --------------------------------------------

// True when the MIME database knows the extension (with its dot, any case). Reads
// $XDG_DATA_HOME/mime/globs2 and each $XDG_DATA_DIRS/mime/globs2, else /etc/mime.types.
bool IsKnownMimeExtension(std::string_view extension);
// The file name's extension is known to the MIME database (false without an extension).
bool IsMimeFileType(std::string_view fileName);
// Embeddable document types do not exist on this desktop: the same answer as IsMimeFileType.
bool IsInsertableFileType(std::string_view fileName);
// True when file is a globs2 ("weight:type:glob") or mime.types ("type ext...") file listing the
// extension (with its dot, any case).
bool MimeFileListsExtension(const std::string& file, std::string_view extension);

// --- Buffered byte reader ------------------------------------------------------------------

class CBufferedFileReader {
public:
    static constexpr size_t kBlockSize = 1024;

    CBufferedFileReader() = default;
    ~CBufferedFileReader();
    CBufferedFileReader(const CBufferedFileReader&) = delete;
    CBufferedFileReader& operator=(const CBufferedFileReader&) = delete;

    // Opens an existing file for reading and empties the buffer. A file open before is closed.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_Fd >= 0; }
    // The next byte (0..255); -1 at the end, after a read error, or when not open.
    int ReadByte();
    // Stores bytes until the end of the file or maximum bytes; count := bytes stored.
    bool Read(void* buffer, size_t maximum, size_t& count);
    // Low 32 bits of the file size; 0 when not open.
    uint32_t GetSize() const;
    // Number of block reads made since Open (diagnostics).
    size_t BlockReads() const { return m_BlockReads; }

private:
    int m_Fd = -1;
    size_t m_Next = 0;
    size_t m_Count = 0;
    size_t m_BlockReads = 0;
    bool m_Failed = false;
    unsigned char m_Buffer[kBlockSize] = {};
};
