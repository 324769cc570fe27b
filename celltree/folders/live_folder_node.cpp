/*
 * Lists and walks live folders, and copies single files into the temporary copy folder.
 * ListContents hands a remote folder to RefreshListing, and sorts a local one's entries before
 * spreading them over parallel lists; GetFileNames walks a whole tree. CLiveFileNode passes its
 * owner's listing and mode to a CLiveFileSource, which fetches through the private command or
 * copies locally. Each new copy gets its name from NextTemporaryCopyName, which empties the copy
 * folder, so a returned path holds only until the next call.
 */
#include "celltree/folders/live_folder_node.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>

#include "celltree/folders/file_time_texts.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/registry_settings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "platform/event.h"
#include "platform/file_replacement.h"
#include "platform/result_codes.h"

namespace {

// The dot does not count: 16 characters are kept, while 17 drop the extension whole instead of
// cutting it.
constexpr size_t kMaxCopyExtension = 16;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = LowerAscii(c);
    return lower;
}

// One entry of a listing with its sort key: names compare without regard to ASCII case, and
// names equal that way by their bytes, so the order never depends on the directory.
struct SortedName {
    std::string key;
    std::string name;
    bool operator<(const SortedName& other) const {
        // "B" and "a" have the keys "b" and "a", so "a" comes first; "A" and "a" share a key and
        // fall to their bytes, 65 before 97.
        const int byKey = key.compare(other.key);
        return byKey != 0 ? byKey < 0 : name < other.name;
    }
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The sizes come first because std::equal reads as many characters of b as a has. The casts
    // keep bytes above 127 from reaching tolower as negative values, which is undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsZipName(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && EqualsNoCase(name.substr(dot + 1), "zip");
}

struct ListedFile {
    SortedName sort;
    std::string date;
    std::string time;
    std::string size;
};

class DirHandle {
public:
    explicit DirHandle(DIR* dir) : m_Dir(dir) {}
    ~DirHandle() {
        if (m_Dir != nullptr)
            closedir(m_Dir);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    DIR* Get() const { return m_Dir; }

private:
    DIR* m_Dir;
};

}  // namespace

// ---- CLiveFolderNode ------------------------------------------------------------------------

CLiveFolderNode::~CLiveFolderNode() {
    if (auto command = GetPrivateCommand())
        command->CancelProtocol();
}

void CLiveFolderNode::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU32(kLiveFolderRecordVersion);
        SerializeDynamicFolderRecord(ar);
        return;
    }
    // Storing writes the version first, so loading must read it before anything else; version 1
    // records have another layout and go to the older loader.
    const uint32_t version = ReadRecordVersion(ar, kLiveFolderRecordVersion);
    if (version >= 2)
        SerializeDynamicFolderRecord(ar);
    else
        LoadOlderLiveFolderRecord(ar);
}

int BeginListContents(unsigned flags, std::vector<std::string>* folders, std::vector<std::string>* files,
                      std::vector<std::string>* dates, std::vector<std::string>* times,
                      std::vector<std::string>* sizes) {
    // Checked before any list is emptied, so refused arguments leave the caller's lists as they
    // were. The three detail lists are optional.
    if (((flags & kListFolders) && folders == nullptr) || ((flags & kListFiles) && files == nullptr))
        return static_cast<int>(platform::kErrorInvalidParameter);
    for (std::vector<std::string>* list : {folders, files, dates, times, sizes})
        if (list != nullptr)
            list->clear();
    return 0;
}

void CLiveFolderNode::WriteXmlTypeLines(std::FILE* file, int depth) const {
    std::fprintf(file, "%sGUID = \"%s\"\n", MakeIndent(depth).c_str(), EscapeExportText(GetId()).c_str());
}

int CLiveFolderNode::ListContents(unsigned flags, std::vector<std::string>* folders, std::vector<std::string>* files,
                                  std::vector<std::string>* dates, std::vector<std::string>* times,
                                  std::vector<std::string>* sizes, int* count) {
    if (const int result = BeginListContents(flags, folders, files, dates, times, sizes); result != 0)
        return result;
    // The lists are already emptied here and count is not written: a remote caller gets only the
    // refresh's result.
    if (IsDynamic() && GetMode() == kDynamicFolderRemote)
        return RefreshListing(nullptr, kRemoteListingIntervalMs);

    const std::string path = GetPath();
    if (!IsDirectory(path))
        return static_cast<int>(platform::kErrorPathNotFound);
    DirHandle dir(opendir(path.c_str()));
    if (dir.Get() == nullptr) {
        const int error = errno;
        return static_cast<int>(error == ENOENT ? platform::kErrorFileNotFound
                                                : platform::ResultCodeFromErrno(error, platform::ErrnoContext::Path));
    }
    std::string prefix = path;
    AddTrailingBackslash(prefix, false);
    // The descriptor belongs to the DIR and is closed with it, so it must not be closed
    // separately.
    const int dirFd = dirfd(dir.Get());

    std::vector<SortedName> foundFolders;
    std::vector<ListedFile> foundFiles;
    const bool wantsDetails = dates != nullptr || times != nullptr || sizes != nullptr;
    CFileTimeTexts timeTexts;
    errno = 0;
    while (const dirent* entry = readdir(dir.Get())) {
        const char* name = entry->d_name;
        if (name[0] == '.')
            continue;  // hidden, "." and ".."
        struct stat info {};
        bool known = false;
        bool directory = entry->d_type == DT_DIR;
        // For a link the directory entry does not tell what it points to, and some file systems
        // report no type at all; both need a stat to tell folders from files.
        const bool needsType = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
        if (needsType || ((flags & kListFiles) && wantsDetails && entry->d_type != DT_DIR)) {
            // The first call follows links, so a link to a folder counts as a folder and a link to
            // a file shows its target's time and size. When that fails, as for a dangling link,
            // the link itself is described and is no folder.
            known = fstatat(dirFd, name, &info, 0) == 0 || fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
            if (known)
                directory = S_ISDIR(info.st_mode);
        }
        if (directory) {
            if (flags & kListFolders)
                foundFolders.push_back({LowerAscii(name), name});
            continue;
        }
        // A non-directory with a zip name belongs to the folders; when only files are asked for it
        // is left out rather than listed as a file.
        if (IsZipName(name)) {
            if ((flags & kListFolders) && IsExtensionAccepted(name))
                foundFolders.push_back({LowerAscii(name), name});
            continue;
        }
        if (!(flags & kListFiles) || !IsExtensionAccepted(name))
            continue;
        ListedFile file;
        file.sort = {LowerAscii(name), name};
        if (known) {
            if (dates != nullptr || times != nullptr)
                timeTexts.Of(info.st_mtime, file.date, file.time);
            if (sizes != nullptr)
                file.size = std::to_string(static_cast<long long>(info.st_size));
        }
        foundFiles.push_back(std::move(file));
    }
    std::sort(foundFolders.begin(), foundFolders.end());
    // Sorting positions moves far less than sorting the entries with their texts.
    std::vector<uint32_t> order(foundFiles.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return foundFiles[a].sort < foundFiles[b].sort; });
    if (folders != nullptr) {
        folders->reserve(foundFolders.size());
        for (const SortedName& folder : foundFolders)
            folders->push_back(prefix + folder.name);
    }
    if (files != nullptr) {
        files->reserve(foundFiles.size());
        // Each detail list given gets an entry for every file, if only an empty text for one that
        // could not be read, so position i means the same file in all of them.
        for (uint32_t index : order) {
            ListedFile& file = foundFiles[index];
            files->push_back(prefix + file.sort.name);
            if (dates != nullptr)
                dates->push_back(std::move(file.date));
            if (times != nullptr)
                times->push_back(std::move(file.time));
            if (sizes != nullptr)
                sizes->push_back(std::move(file.size));
        }
    }
    if (count != nullptr)
        *count = static_cast<int>((folders != nullptr ? folders->size() : 0) + (files != nullptr ? files->size() : 0));
    return 0;
}

void CLiveFolderNode::GetFileNames(std::vector<std::string>* names) {
    if (names == nullptr)
        return;
    names->clear();
    // Depth first, each folder's entries in sorted order; linked folders are not entered and a
    // folder met twice (bind mounts) is walked once.
    std::set<std::pair<dev_t, ino_t>> visited;
    std::vector<std::string> pending{GetPath()};
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        struct stat info {};
        // lstat reports a link as a link, so a linked folder fails S_ISDIR. The insert comes last,
        // so only real directories are remembered; a second meeting of the same device and inode
        // stops here.
        if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            !visited.insert({info.st_dev, info.st_ino}).second)
            continue;
        std::string prefix = folder;
        AddTrailingBackslash(prefix, false);
        // Gathered first and pushed in reverse: with a, b and c the stack receives c, b, a, so a
        // and everything below it is walked before b.
        std::vector<std::string> subfolders;
        for (const FolderEntry& entry : ListFolderEntries(folder, "*")) {
            if (entry.isHidden)
                continue;
            if (entry.isDirectory) {
                subfolders.push_back(prefix + entry.name);
                continue;
            }
            struct stat entryInfo {};
            // A linked folder not marked as a directory would otherwise be named as a file; links
            // to files and dangling links go on to the extension test.
            if (lstat((prefix + entry.name).c_str(), &entryInfo) == 0 && S_ISLNK(entryInfo.st_mode) &&
                IsDirectory(prefix + entry.name))
                continue;  // a link to a folder
            if (IsExtensionAccepted(entry.name))
                names->push_back(prefix + entry.name);
        }
        // Files of a folder come before its sub-folders' files would on Windows only by
        // enumeration order; here each sub-folder is walked right after its folder's files.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
            pending.push_back(std::move(*it));
    }
}

// ---- CLiveFileNode --------------------------------------------------------------------------

CLiveFileNode::CLiveFileNode(CCellNodeBase* owner) {
    // An owner that is null or of another class gives null, which leaves the listing empty and the
    // mode 0, so LoadToTempFile then copies locally.
    m_Owner = dynamic_cast<CDynamicFolderNode*>(owner);
    if (m_Owner != nullptr) {
        m_OwnerListing = m_Owner->GetListing();
        m_OwnerMode = m_Owner->GetMode();
    }
}

// "report.tar.gz" gives ".gz"; "notes." and "a.b c" give an empty text, the first for having
// nothing after the dot, the second for the space.
std::string SafeCopyExtension(const std::string& name) {
    const std::string leaf = GetPathFileName(name);
    const auto dot = leaf.rfind('.');
    if (dot == std::string::npos)
        return {};
    const std::string extension = leaf.substr(dot + 1);
    if (extension.empty() || extension.size() > kMaxCopyExtension)
        return {};
    for (unsigned char c : extension)
        if (!std::isalnum(c) && c != '_' && c != '-')
            return {};
    return "." + extension;
}

std::string NextTemporaryCopyName(const std::string& name) {
    const std::string copyFolder = theGlobal.GetUnzipCopyFolder();
    if (copyFolder.empty())
        return {};
    // Emptied before the number is chosen, so copies handed out earlier are gone; without a copy
    // folder the function has already returned and nothing is deleted.
    theGlobal.DeleteUnzipFiles(true);
    std::string newName;
    GetNextNumberedFileName(copyFolder, "", SafeCopyExtension(name), newName, 0);
    return newName;
}

int CopyLiveFileOver(const std::string& from, const std::string& to) {
    const int in = platform::OpenNamedFileForReading(from.c_str());
    if (in < 0)
        return static_cast<int>(platform::ResultCodeFromErrno(errno));
    std::string folderPath;
    std::string name;
    platform::SplitFolderAndName(to, folderPath, name);
    platform::FolderHandle folder;
    const int opened = folder.Open(folderPath);
    // ReplaceWithCopy runs only with the folder open; otherwise copied stays 0 and the error is
    // taken from opened below. The source is closed before either return.
    const int copied = opened == 0 ? platform::ReplaceWithCopy(in, folder, name) : 0;
    ::close(in);
    if (opened != 0)
        return static_cast<int>(platform::ResultCodeFromErrno(opened, platform::ErrnoContext::Path));
    return static_cast<int>(platform::ResultCodeFromErrno(copied));
}

int CLiveFileNode::LoadToTempFile(const char* name, std::string* localPath, const platform::Event* stop) {
    return GetSource().LoadToTempFile(name, localPath, stop);
}

int CLiveFileSource::LoadToTempFile(const char* name, std::string* localPath, const platform::Event* stop) const {
    // Tested before the copy folder is emptied, so a call already cancelled costs no earlier copy
    // and leaves localPath untouched.
    if (stop != nullptr && stop->IsSet())
        return static_cast<int>(platform::kErrorCancelled);
    if (name == nullptr || localPath == nullptr)
        return static_cast<int>(platform::kErrorInvalidData);
    localPath->clear();
    const std::string newName = NextTemporaryCopyName(name);
    if (newName.empty())
        return static_cast<int>(platform::kErrorPathNotFound);

    const auto command = m_Listing ? m_Listing->GetPrivateCommand() : nullptr;
    // A fetch needs a listing that is connected, has a command and is in mode 2. A disconnected
    // remote folder therefore falls through to the local copy, where name is taken as a local
    // path.
    if (m_Listing && m_Listing->IsConnected() && command && m_Mode == kDynamicFolderRemote) {
        const std::string text = name;
        if (text.find('*') != std::string::npos)
            return static_cast<int>(platform::kErrorFileNotFound);
        const std::string ownerPath = m_Listing->GetPath();
        const std::string remoteName = ownerPath.empty() ? text : JoinPath(ownerPath, text);
        const int result = command->ReadRemoteFile(newName, remoteName, stop, GetFileViewMaxSizeK() * 1024);
        if (result != 0)
            return result;
        *localPath = newName;
        return 0;
    }
    const int result = CopyLiveFileOver(name, newName);
    if (result == 0)
        *localPath = newName;
    return result;
}

int CLiveFileNode::MoveToTempFile(const char* path, std::string* newPath) {
    if (path == nullptr || newPath == nullptr)
        return static_cast<int>(platform::kErrorInvalidData);
    newPath->clear();
    // This empties the copy folder first, so path must not name a file in there.
    const std::string newName = NextTemporaryCopyName(path);
    if (newName.empty())
        return static_cast<int>(platform::kErrorPathNotFound);
    int result = CopyLiveFileOver(path, newName);
    if (result != 0)
        return result;
    // The source goes only after its copy is complete, and only from the unzip folder. If the
    // delete fails, its code is returned and newPath stays empty, though the copy exists.
    if (theGlobal.IsInUnzipFolder(path) && unlink(path) != 0)
        return static_cast<int>(platform::ResultCodeFromErrno(errno));
    *newPath = newName;
    return 0;
}
