/*
 * Lists and extracts zip archives for the cell tree through one shared reader. Each operation
 * takes the reader's lock, sets its properties, starts an action, reads the error code and then
 * steps through the items one by one. ListContents asks for a password itself while it lists,
 * whereas ReadZipListing shows no box and leaves the failure to TakeZipListingFailure, which
 * returns a password to try again with. Extraction unpacks below the unzip folder, then lists the
 * same pattern again to learn which paths came out. While a box is open the reader is unlocked, so
 * settings are saved around it and nodes are found again by handle afterwards.
 */
#include "celltree/folders/zip_folder_node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "celltree/folders/file_time_texts.h"
#include "celltree/folders/unzip_control.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "platform/result_codes.h"
#include "resources/window_strings.h"

template <>
IUnzipPasswordPrompt& NullServiceOf<IUnzipPasswordPrompt>() {
    // A function-local static, so the returned reference stays valid after the call.
    static NullUnzipPasswordPrompt prompt;
    return prompt;
}

namespace {

constexpr int kListFailed = kZipListingFailed;
// Caps the refused names HandleUnzipError adds to its message, so an archive with many bad entries
// still gives a readable box.
constexpr size_t kRefusedNamesShown = 5;

// Holds the reader's lock; the reader itself, or null when none was created.
class ZipReaderLock {
public:
    // The lock is taken even when the cast gives null, and the destructor releases it in either
    // case. Callers must test Get() before use, because a reader of another type also ends up as
    // null.
    ZipReaderLock() : m_Control(dynamic_cast<Cduzactxctrl*>(theGlobal.LockUnzipControl())) {}
    ~ZipReaderLock() { theGlobal.UnlockUnzipControl(); }
    // A copy would unlock a second time for a single lock.
    ZipReaderLock(const ZipReaderLock&) = delete;
    ZipReaderLock& operator=(const ZipReaderLock&) = delete;
    Cduzactxctrl* Get() const { return m_Control; }

private:
    Cduzactxctrl* m_Control;
};

// Lets the reader go while the user is asked something (the caller holds its lock once), and
// puts back the settings of the interrupted operation when it takes the reader again.
class ReaderReleasedForUser {
public:
    // The settings are copied in the initializer list, before the body unlocks, because another
    // user of the reader may overwrite them as soon as the lock is gone. The password and the
    // listed items are not saved, so the caller has to set the password and run its action again
    // after the box.
    explicit ReaderReleasedForUser(Cduzactxctrl& control)
        : m_Control(control),
          m_ZipFile(control.GetZipFile()),
          m_FileSpec(control.GetFileSpec()),
          m_SpecIsEntryName(control.GetSpecIsEntryName()),
          m_Destination(control.GetDestination()),
          m_Recurse(control.GetRecurse()),
          m_Overwrite(control.GetOverwrite()) {
        theGlobal.UnlockUnzipControl();
    }
    ~ReaderReleasedForUser() {
        // The lock comes back before the first setter runs, so the settings are not written while
        // someone else works with the reader.
        theGlobal.LockUnzipControl();
        m_Control.SetZipFile(m_ZipFile);
        // Each setter also sets the flag that tells a name from a mask. An entry called "a*.nc"
        // put back through SetFileSpec would turn into a mask matching "ab.nc" as well.
        if (m_SpecIsEntryName)
            m_Control.SetEntryName(m_FileSpec);
        else
            m_Control.SetFileSpec(m_FileSpec);
        m_Control.SetDestination(m_Destination);
        m_Control.SetRecurse(m_Recurse);
        m_Control.SetOverwrite(m_Overwrite);
    }
    ReaderReleasedForUser(const ReaderReleasedForUser&) = delete;
    ReaderReleasedForUser& operator=(const ReaderReleasedForUser&) = delete;

private:
    Cduzactxctrl& m_Control;
    std::string m_ZipFile;
    std::string m_FileSpec;
    bool m_SpecIsEntryName;
    std::string m_Destination;
    bool m_Recurse;
    bool m_Overwrite;
};

// These codes lead to the password box and a retry; other codes go straight to a message.
bool IsPasswordCode(int code) { return code == kUnzipErrorEncrypted || code == kUnzipErrorBadPassword || code == 49; }

// With these codes the reader may have refused some entries and still written others, so
// ExtractZipEntries goes on to collect results after them.
bool IsRefusalCode(int code) { return code == kUnzipErrorUnsafeName || code == kUnzipErrorTooLarge; }

// An entry name that stays inside the folder it is extracted to.
bool IsConfinedEntryName(const std::string& name) {
    // The test looks at the text alone and does not touch the disk. An empty name, a leading
    // separator of either kind or a drive form such as "C:x" fails at once.
    if (name.empty() || name.front() == '/' || name.front() == '\\' || (name.size() >= 2 && name[1] == ':'))
        return false;
    size_t begin = 0;
    for (;;) {
        // Both separators split the name, since NativeEntryName later turns '\\' into '/'. A name
        // like "a\\..\\b" would otherwise pass here as one harmless-looking part.
        const size_t end = name.find_first_of("/\\", begin);
        const std::string part = name.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // The whole part is compared: "..a/b" passes, while "a/../b" is refused even though it
        // would resolve to a place inside the folder.
        if (part == "..")
            return false;
        if (end == std::string::npos)
            return true;
        // After a trailing separator begin equals the length, substr gives an empty part and the
        // next turn returns true, so "a/" is accepted.
        begin = end + 1;
    }
}

std::string NativeEntryName(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Lists the archive's entries: folders alone ("*.") or everything.
void StartListing(Cduzactxctrl& control, const std::string& zipPath, unsigned flags, const std::string& password) {
    control.SetZipFile(zipPath);
    // Folders alone are asked for only when kListFolders is set without kListFiles; both flags, or
    // neither, list everything.
    control.SetFileSpec((flags & (kListFolders | kListFiles)) == kListFolders ? "*." : "*.*");
    // Entries at every level are listed here; ReadListedItems narrows them to the wanted folder by
    // name.
    control.SetRecurse(true);
    control.SetPassword(password);
    control.SetActionCode(kUnzipActionList);
}

// Where the listed items go; a null list is not wanted.
struct ListedItemLists {
    // The files, dates, times and sizes lists run in parallel: one accepted file adds one element
    // to each list that is wanted. Folders go only into their own list.
    std::vector<std::string>* folders;
    std::vector<std::string>* files;
    std::vector<std::string>* dates;
    std::vector<std::string>* times;
    std::vector<std::string>* sizes;
};

// Reads the items of a listing: folders (flag 1) and accepted files with their date, time and size
// (flag 2); how many names were kept.
int ReadListedItems(Cduzactxctrl& control, unsigned flags, const FolderExtensionFilter& filter,
                    const std::string& entryFolder, const ListedItemLists& out) {
    const long items = control.GetItemCount();
    int found = 0;
    CFileTimeTexts timeTexts;
    // The added '/' keeps neighbours apart. For "jobs" the prefix is "jobs/", so "jobs/a.nc"
    // matches while "jobs2/a.nc" and "jobs" itself do not.
    const std::string within = entryFolder.empty() ? std::string() : entryFolder + "/";
    for (long i = 0; i < items; ++i) {
        // This has to run in each turn, also for items skipped below, because it is what moves the
        // reader to the next item. The name reference after it shows the current item only and
        // must not be kept across turns.
        control.SetActionCode(kUnzipActionNext);
        const std::string& name = control.GetItemName();
        if (name.compare(0, within.size(), within) != 0 || name.size() == within.size())
            continue;  // outside the folder listed
        if (control.GetItemAttributes() & kUnzipAttributeFolder) {
            if ((flags & kListFolders) && out.folders != nullptr) {
                // The full name inside the archive is stored, not the part below entryFolder.
                out.folders->push_back(name);
                ++found;
            }
            continue;
        }
        if (!(flags & kListFiles) || !filter.Accepts(name))
            continue;
        // Files are counted only when their names are kept, so a caller passing no files list gets
        // a count without them.
        if (out.files != nullptr) {
            out.files->push_back(name);
            ++found;
        }
        // Dates and times as a live folder shows them.
        std::string date;
        std::string time;
        timeTexts.Of(static_cast<std::time_t>(control.GetItemTime()), date, time);
        if (out.dates != nullptr)
            out.dates->push_back(date);
        if (out.times != nullptr)
            out.times->push_back(time);
        if (out.sizes != nullptr)
            out.sizes->push_back(std::to_string(control.GetItemSize()));
    }
    return found;
}

void ShowMessage(Cduzactxctrl& control, const std::string& text) {
    // The caller must hold the lock; it is taken back, with the settings restored, when this
    // object goes out of scope after the box closes.
    ReaderReleasedForUser released(control);
    theGlobal.MessageBoxByText(text, MB_OK);
}

// The reader's message for a code, naming the archive it came from (an explorer may show
// several archives).
std::string ArchiveErrorText(int code, const std::string& zipPath) {
    // The archive line is left out when no path is known.
    std::string text = UnzipErrorText(code);
    if (!zipPath.empty())
        text += "\n" + DisplayName(zipPath);
    return text;
}

}  // namespace

std::string UnzipErrorText(int code) {
    // The table covers more codes than the reader's named constants, and codes without a text of
    // their own fall to the default.
    switch (code) {
    case 2: return "Unzip error: unexpected end of zip file!";
    case 3: return "Unzip error: structure error in zip file!";
    case 4:
    case 5: return "Unzip error: out of memory!";
    case 9: return "Unzip error: file not found!";
    case 11: return "Unzip error: nothing to do!";
    case 12: return "Unzip error: same volume for src and dest not allowed for multi-volume!";
    case 25: return "Unzip error: index out of bounds!";
    case 28: return "Unzip error: creating output file!";
    case 29: return "Unzip error: opening output file!";
    case 39: return "Unzip error: crc error!";
    case 40: return "Unzip error: application cancelled operation!";
    case 41: return "Unzip error: file skipped, encrypted!";
    case 42: return "Unzip error: unknown compression method!";
    case 44: return "Unzip error: bad or missing decrypt code!";
    case 45: return "Unzip error: re-entry not permitted!";
    case 46: return "Unzip error: can't unzip a volume item!";
    case 47: return "Unzip error: bad command structure!";
    case 48: return "Unzip error: user cancelled this operation!";
    case 49: return "Unzip error: user skipped this operation!";
    case 50: return "Unzip error: disk full!";
    case kUnzipErrorUnsafeName:
        return "Unzip error: entry refused, its name leads outside the unzip folder or is a link!";
    case kUnzipErrorTooLarge: return "Unzip error: entry refused, it expands beyond the size limit!";
    case kUnzipErrorTooManyEntries: return "Unzip error: archive refused, it holds too many entries to list!";
    case kUnzipErrorTooManyFiles: return "Unzip error: archive refused, it holds too many files to unzip!";
    case kUnzipErrorTooDeep: return "Unzip error: archive refused, its folders nest too deep!";
    default: return "Unzip error: unknow!";
    }
}

// Returns 0 only when code is 0 or a retry with an entered password succeeded; otherwise the user
// has seen a message. The caller must hold the reader's lock once, as both boxes release it. A
// successful retry leaves the reader with the results of retryAction, so that has to be the action
// that failed.
int HandleUnzipError(Cduzactxctrl* control, int code, std::string* password, short retryAction) {
    if (control == nullptr)
        return static_cast<int>(platform::kErrorInvalidParameter);
    // Kept for a cancelled box: if the archive first gave 41 and a wrong password then gave 44,
    // Cancel reports 41, the original reason.
    const int firstCode = code;
    if (IsPasswordCode(code)) {
        for (;;) {
            std::string entered;
            bool confirmed;
            {
                // The inner scope ends the release before the retry, so the lock is held and the
                // archive, pattern and destination are back when the action starts.
                ReaderReleasedForUser released(*control);
                confirmed = InstalledService<IUnzipPasswordPrompt>::Get().AskPassword(entered);
            }
            if (!confirmed) {
                code = firstCode;
                break;
            }
            // The caller receives the latest entry even if it proves wrong, and keeps it when the
            // user cancels the next box.
            if (password != nullptr)
                *password = entered;
            // Set after the release has ended, because ReaderReleasedForUser does not restore the
            // password and the reader may have been used with another one meanwhile.
            control->SetPassword(entered);
            control->SetActionCode(retryAction);
            code = control->GetErrorCode();
            // Overwrites the local text once the retry no longer needs it.
            std::fill(entered.begin(), entered.end(), '\0');
            // A different error, such as a full disk, also ends the loop, since asking again for a
            // password would not help.
            if (code == 0 || !IsPasswordCode(code))
                break;
            ShowMessage(*control, LoadResourceString(window_string::kWrongPassword));
        }
    }
    if (code == 0)
        return 0;
    std::string text = ArchiveErrorText(code, control->GetZipFile());
    if (IsRefusalCode(code)) {
        const auto& refused = control->RefusedEntries();
        // The first name starts a new line and the rest follow after commas. With seven refused
        // names the message shows five and then ", ...".
        for (size_t i = 0; i < refused.size() && i < kRefusedNamesShown; ++i)
            text += (i == 0 ? "\n" : ", ") + refused[i];
        if (refused.size() > kRefusedNamesShown)
            text += ", ...";
    }
    ShowMessage(*control, text);
    // The reader's own code is not passed on; each failure returns this one value.
    return static_cast<int>(platform::kErrorInvalidParameter);
}

// ---- CZipFolderNode -------------------------------------------------------------------------

void CZipFolderNode::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        // Version, archive path and base record are written in this order, and the reading branch
        // below must follow it exactly.
        ar.WriteU32(kZipFolderRecordVersion);
        ar.WriteString(m_ZipPath);
        SerializeDynamicFolderRecord(ar);
        return;
    }
    ReadRecordVersion(ar, kZipFolderRecordVersion);
    m_ZipPath = ar.ReadString();
    SerializeDynamicFolderRecord(ar);
    // A zip folder lists its archive and nothing else, whatever the record says.
    SetMode(kDynamicFolderZip);
    // Drops a command the base record may have brought along, for the same reason as the mode.
    SetPrivateCommand(nullptr);
}

int CZipFolderNode::GetFileNames(std::vector<std::string>* names) {
    if (names == nullptr)
        return static_cast<int>(platform::kErrorInvalidParameter);
    names->clear();
    // Goes through the full listing, so an encrypted archive may open the password box here too.
    return ListContents(kListFiles, nullptr, names, nullptr, nullptr, nullptr, nullptr);
}

// Gathers what ReadZipListing needs, so that the listing works from the request and does not touch
// this node.
ZipListingRequest CZipFolderNode::MakeListingRequest(unsigned flags) const {
    ZipListingRequest request;
    request.flags = flags;
    request.zipPath = m_ZipPath;
    request.password = m_Password;
    request.filter = GetExtensionFilter();
    request.entryFolder = m_EntryFolder;
    return request;
}

int CZipFolderNode::ListContents(unsigned flags, std::vector<std::string>* folders, std::vector<std::string>* files,
                                 std::vector<std::string>* dates, std::vector<std::string>* times,
                                 std::vector<std::string>* sizes, int* count) {
    if (const int result = BeginListContents(flags, folders, files, dates, times, sizes); result != 0)
        return result;
    if (!FileExists(m_ZipPath))
        return static_cast<int>(platform::kErrorFileNotFound);

    // The password box runs a modal loop in which this folder may go (a listed sub-folder listed
    // anew): from here on the listing works on copies and finds the folder again after the box.
    const NodeHandle self = GetHandle();
    const FolderExtensionFilter filter = GetExtensionFilter();
    const std::string entryFolder = m_EntryFolder;
    std::string password = m_Password;
    ZipReaderLock lock;
    Cduzactxctrl* control = lock.Get();
    if (control == nullptr)
        return kListFailed;
    // Members may still be used here, as no box has been shown yet; after HandleUnzipError only
    // the local copies are.
    StartListing(*control, m_ZipPath, flags, password);
    if (control->GetErrorCode() != 0) {
        // A listing that needs a password lists again with it (never extracts).
        const int resolved = HandleUnzipError(control, control->GetErrorCode(), &password, kUnzipActionList);
        // The folder is looked up again because it may have gone while the box was open. The
        // password is stored even when the listing failed, so the next attempt starts with the
        // last one entered.
        if (auto* folder = self.ResolveAs<CZipFolderNode>())
            folder->m_Password = password;
        std::fill(password.begin(), password.end(), '\0');
        if (resolved != 0) {
            // Both ways out after the listing clear the password, as the reader is shared and
            // would carry it into the next operation.
            control->SetPassword({});
            return kListFailed;
        }
    }
    const int found = ReadListedItems(*control, flags, filter, entryFolder, {folders, files, dates, times, sizes});
    control->SetPassword({});
    if (count != nullptr)
        *count = found;
    return 0;
}

// Shows no box and uses no node. A reader error travels in readerCode, which TakeZipListingFailure
// turns into a question or a message.
ZipListing ReadZipListing(const ZipListingRequest& request) {
    ZipListing listing;
    if (!FileExists(request.zipPath)) {
        listing.result = static_cast<int>(platform::kErrorFileNotFound);
        return listing;
    }
    ZipReaderLock lock;
    Cduzactxctrl* control = lock.Get();
    if (control == nullptr) {
        listing.result = kListFailed;
        return listing;
    }
    StartListing(*control, request.zipPath, request.flags, request.password);
    // The code is read before anything else is done with the reader, while it still belongs to
    // this listing.
    if (const int code = control->GetErrorCode(); code != 0) {
        control->SetPassword({});
        listing.result = kListFailed;
        listing.readerCode = code;
        return listing;
    }
    DynamicFolderLists& lists = listing.lists;
    listing.count = ReadListedItems(*control, request.flags, request.filter, request.entryFolder,
                                    {&lists.folders, &lists.files, &lists.dates, &lists.times, &lists.sizes});
    control->SetPassword({});
    return listing;
}

// Returns a password when the listing should be run again with it, and nothing when there is no
// reader error or the user has been told. A missing archive or a missing reader carries no reader
// code and is passed over silently.
std::optional<std::string> TakeZipListingFailure(const ZipListingRequest& request, const ZipListing& listing) {
    if (listing.result != kListFailed || listing.readerCode == 0)
        return std::nullopt;
    int code = listing.readerCode;
    if (IsPasswordCode(code)) {
        // A non-zero firstCode marks a repeated listing, so the password just tried was wrong and
        // the user hears that before being asked again.
        if (request.firstCode != 0)
            theGlobal.MessageBoxByText(LoadResourceString(window_string::kWrongPassword), MB_OK);
        std::string entered;
        if (InstalledService<IUnzipPasswordPrompt>::Get().AskPassword(entered))
            return entered;
        // On Cancel the message gives the reason of the first attempt, as HandleUnzipError does:
        // 41 rather than the 44 of a later wrong password.
        if (request.firstCode != 0)
            code = request.firstCode;
    }
    theGlobal.MessageBoxByText(ArchiveErrorText(code, request.zipPath), MB_OK);
    return std::nullopt;
}

// ---- CZipFileNode ---------------------------------------------------------------------------

CZipFileNode::CZipFileNode(CCellNodeBase* owner) : m_Owner(owner) {
    // With a null owner, or one that is not a zip folder, the cast gives null and the path is left
    // unset here.
    if (auto* folder = dynamic_cast<CZipFolderNode*>(owner))
        m_ZipPath = folder->GetZipPath();
}

void CZipFileNode::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        // The reading branch must take the version, path and file record in this same order.
        ar.WriteU32(kZipFileRecordVersion);
        ar.WriteString(m_ZipPath);
        SerializeFileRecord(ar);
        return;
    }
    ReadRecordVersion(ar, kZipFileRecordVersion);
    m_ZipPath = ar.ReadString();
    SerializeFileRecord(ar);
}

void CZipFileNode::GetSendPaths(CellFileList* paths) {
    if (paths == nullptr)
        return;
    paths->clear();
    const std::string entry = GetPath();
    // The paths sent are those of the extracted copies, so each call unpacks the entry anew. The
    // list stays empty when nothing came out.
    Extract(kListFiles, entry.c_str(), paths);
}

int CZipFileNode::Extract(unsigned flags, const char* entry, std::vector<std::string>* out) {
    // The password box runs a modal loop in which this node may go (a list row made anew): the
    // extraction works on copies and the node, found again after it, keeps the password.
    const NodeHandle self = GetHandle();
    const std::string zipPath = m_ZipPath;
    const std::string name = entry != nullptr ? entry : "";
    std::string password = m_Password;
    const int extracted =
        ExtractZipEntries(flags, zipPath.c_str(), entry != nullptr ? name.c_str() : nullptr, &password, out);
    // The entered password goes back to the node only if it still exists; the local copy is
    // overwritten either way.
    if (auto* file = self.ResolveAs<CZipFileNode>())
        file->m_Password = password;
    std::fill(password.begin(), password.end(), '\0');
    return extracted;
}

// Returns the number of paths put into out, and 0 for any failure. A password entered on the way
// is handed back through the password argument, which may be null.
int ExtractZipEntries(unsigned flags, const char* zipPath, const char* entry, std::string* password,
                      std::vector<std::string>* out) {
    if (out == nullptr)
        return 0;
    out->clear();
    if (zipPath == nullptr || !FileExists(zipPath))
        return 0;

    // Held to the end of the function, because the extraction and the listing after it depend on
    // the same reader settings; only a message or password box lets it go for a while.
    ZipReaderLock lock;
    Cduzactxctrl* control = lock.Get();
    if (control == nullptr)
        return 0;
    const std::string name = entry != nullptr ? entry : "";
    // A named entry is that entry alone, whatever characters its name holds; no name is every entry.
    const bool named = !name.empty();
    // Used for the extraction and again for the listing, so both work on the same pattern.
    const auto setSpec = [&] {
        if (named)
            control->SetEntryName(name);
        else
            control->SetFileSpec("*.*");
    };
    const std::string unzipFolder = theGlobal.GetUnzipFolder();
    if (named) {
        // Checked before the removal below, which must not build its path from an empty folder.
        if (unzipFolder.empty())
            return 0;
        // The earlier copy goes first, but only inside the unzip folder and never a folder.
        if (IsConfinedEntryName(name)) {
            // Folder and name are joined without a separator, so the unzip folder's path has to
            // end with one.
            const std::string earlier = unzipFolder + NativeEntryName(name);
            struct stat info {};
            // Results are later recognised by the file being there, so an old copy would be
            // reported as new after a failed extraction. lstat and unlink act on a link itself,
            // not on its target.
            if (lstat(earlier.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
                unlink(earlier.c_str());
        }
    }
    if (unzipFolder.empty())
        return 0;
    control->SetZipFile(zipPath);
    setSpec();
    control->SetDestination(unzipFolder);
    control->SetOverwrite(true);
    control->SetPassword(password != nullptr ? *password : std::string());
    // An entry the node names comes out alone, not every entry of that name in other folders.
    control->SetRecurse(!named);
    control->SetProp03(-1);
    control->SetActionCode(kUnzipActionExtract);
    const int code = control->GetErrorCode();
    if (code != 0) {
        // A refusal still shows its message, but the entries that were not refused may have been
        // written and are collected below. Other failures end here unless a retry succeeded.
        const bool refusedOnly = IsRefusalCode(code);
        if (HandleUnzipError(control, code, password) != 0 && !refusedOnly) {
            control->SetPassword({});
            return 0;
        }
    }
    // A copy, so the comparison below does not depend on what the next actions do to the reader's
    // list.
    const std::vector<std::string> refused = control->RefusedEntries();

    // What came out is found by listing the pattern again. The extraction read every entry and
    // wrote no more files than its count limit, so the listing's limits on the archive's names
    // would only lose the paths of what an archive over them gave.
    const uint64_t entryLimit = control->GetListingEntryLimit();
    const uint64_t nameBytesLimit = control->GetListingNameBytesLimit();
    control->SetListingLimits(UINT64_MAX, UINT64_MAX);
    setSpec();
    control->SetActionCode(kUnzipActionList);
    // Put back straight after the action, before anything can return, because later users of the
    // shared reader rely on these bounds.
    control->SetListingLimits(entryLimit, nameBytesLimit);
    const long items = control->GetItemCount();
    int reported = 0;
    for (long i = 0; i < items; ++i) {
        control->SetActionCode(kUnzipActionNext);
        const std::string item = control->GetItemName();
        // A refused entry may have a file of the same name from an earlier extraction, since only
        // a named entry has its old copy removed. Without this test that file would pass as a
        // result.
        if (!IsConfinedEntryName(item) || std::find(refused.begin(), refused.end(), item) != refused.end())
            continue;
        const std::string path = unzipFolder + NativeEntryName(item);
        const bool folder = (control->GetItemAttributes() & kUnzipAttributeFolder) != 0;
        // The reader gave each file and folder it wrote the user's write bit; nothing changes by path here.
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode))
            continue;  // not extracted (skipped after an error)
        // Items of a kind the caller did not ask for are extracted all the same, but neither
        // reported nor counted.
        if ((folder && (flags & kListFolders)) || (!folder && (flags & kListFiles))) {
            out->push_back(path);
            ++reported;
        }
    }
    control->SetPassword({});
    return reported;
}

void InstallZipReaderFactory() {
    // ZipReaderLock casts the reader back to Cduzactxctrl, so a factory making another type would
    // leave the listings and extractions here without a reader.
    theGlobal.SetUnzipControlFactory([] { return std::unique_ptr<IUnzipControl>(new Cduzactxctrl()); });
}
