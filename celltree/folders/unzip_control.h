#pragma once
// Cduzactxctrl: the zip reader behind zip folders and zip files, over libzip. It works like the
// control the folders were written for: properties are set, an action code starts an action,
// and the result and the current item are read back as properties.
//
// Actions: 3 lists the entries matching the file pattern (ItemCount), 4 makes the next of
// them current (ItemName, ItemSize, ItemDateTime, ItemAttributes), 8 extracts the matching
// entries below Destination. ErrorCode holds 0 after a successful action.
//
// Extraction never writes outside Destination: an entry whose name is absolute, climbs with
// "..", or is a symbolic link is refused (kUnzipErrorUnsafeName) while the other entries go on;
// an entry whose expanded size passes the limit is refused before anything is written
// (kUnzipErrorTooLarge); an entry whose data disagrees with its stated size or checksum, a full
// disk or a wrong password leaves no file behind (each file is written to a temporary name and
// renamed when complete). Existing folders on the way are never followed through links, and
// nothing is written beneath the name of a refused link entry.
//
// Each extraction has a budget: an archive whose entries share or overlap their data, or that
// fails libzip's consistency checks, is refused as a whole (kUnzipErrorStructure); more matching
// entries than the count limit (kUnzipErrorTooManyFiles), or more expanded bytes in all of them
// than the total limit (kUnzipErrorTooLarge), refuse the extraction before anything is written; an
// entry that expands beyond the ratio limit is refused like one over the size limit.
//
// Listing is bounded by what it costs, not by the extraction's count: an archive that would list
// more names (entries and the folders their paths imply) than the listing's entry limit, or more
// bytes of names than its name limit, is refused as a whole (kUnzipErrorTooManyEntries), and
// reading its entries stops as soon as a limit is passed. An archive with a name of more levels
// than kUnzipDepthLimit is refused as a whole by both actions (kUnzipErrorTooDeep). A name lists
// once: a file entry (a link among them) and a folder of the same name are one item, the file's.
//
// An archive's dates are local times: every action reads them in the reader's zone (the process's
// unless set), from the archive's opening to the last entry extracted.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/unzip_control.h"

namespace platform {
class TimeZone;
}

// Result codes (ErrorCode) this reader reports.
inline constexpr int kUnzipOk = 0;
inline constexpr int kUnzipErrorUnexpectedEnd = 2;
inline constexpr int kUnzipErrorStructure = 3;
inline constexpr int kUnzipErrorOutOfMemory = 4;
inline constexpr int kUnzipErrorFileNotFound = 9;
inline constexpr int kUnzipErrorNothingToDo = 11;
inline constexpr int kUnzipErrorCreatingOutput = 28;
inline constexpr int kUnzipErrorOpeningOutput = 29;
inline constexpr int kUnzipErrorCrc = 39;
inline constexpr int kUnzipErrorEncrypted = 41;
inline constexpr int kUnzipErrorUnknownCompression = 42;
inline constexpr int kUnzipErrorBadPassword = 44;
inline constexpr int kUnzipErrorDiskFull = 50;
inline constexpr int kUnzipErrorUnsafeName = 60;
inline constexpr int kUnzipErrorTooLarge = 61;
inline constexpr int kUnzipErrorTooManyEntries = 62;
inline constexpr int kUnzipErrorTooManyFiles = 63;
inline constexpr int kUnzipErrorTooDeep = 64;

// Action codes.
inline constexpr short kUnzipActionList = 3;
inline constexpr short kUnzipActionNext = 4;
inline constexpr short kUnzipActionExtract = 8;

// Item attribute bit of a folder.
inline constexpr long kUnzipAttributeFolder = 0x10;

// Largest expanded size of one entry that is extracted (1 GiB): a part program is far smaller,
// and an entry above it is far more likely a zip bomb than a program.
inline constexpr uint64_t kDefaultUnzipEntryLimit = uint64_t{1} << 30;
// Largest sum of expanded sizes one extraction writes (2 GiB).
inline constexpr uint64_t kDefaultUnzipTotalLimit = uint64_t{2} << 30;
// Most entries one extraction writes.
inline constexpr uint64_t kDefaultUnzipEntryCountLimit = 10000;
// Most names one listing yields, and most bytes of names it holds (a name may be 64 KiB long, and
// a deep one implies a folder name for every level). A listing runs off the window thread; these
// bound its memory and time, not what a shop keeps in one archive.
inline constexpr uint64_t kDefaultUnzipListingEntryLimit = 1000000;
inline constexpr uint64_t kDefaultUnzipListingNameBytesLimit = uint64_t{64} << 20;
// Largest expansion (expanded : stored size) of an entry above kUnzipRatioFloor bytes: deflate
// reaches about 1030 only on a run of one byte, never on a part program.
inline constexpr uint64_t kDefaultUnzipRatioLimit = 1000;
// Most levels of one entry's name ("a/b/c" has three). Far more than a shop nests its programs; a
// name of thousands of levels implies a folder for each, whose names together grow with the square
// of the depth.
inline constexpr std::size_t kUnzipDepthLimit = 256;
inline constexpr uint64_t kUnzipRatioFloor = uint64_t{1} << 20;

class Cduzactxctrl : public IUnzipControl {
public:
    void SetDefaults() override;

    void SetZipFile(const std::string& path) { m_ZipFile = path; }
    // "*.*" every entry, "*." folders only, else a mask or an entry name (blanks allowed inside
    // double quotes).
    void SetFileSpec(const std::string& pattern) {
        m_FileSpec = pattern;
        m_SpecIsEntryName = false;
    }
    // One entry's own name as the pattern: "*" and "?" in it are characters of the name, never a mask.
    void SetEntryName(const std::string& name) {
        m_FileSpec = name;
        m_SpecIsEntryName = true;
    }
    bool GetSpecIsEntryName() const { return m_SpecIsEntryName; }
    void SetProp03(long value) { m_Prop03 = value; }
    void SetDestination(const std::string& folder) { m_Destination = folder; }
    // Entries in sub-folders match the pattern by their own name too.
    void SetRecurse(bool recurse) { m_Recurse = recurse; }
    void SetOverwrite(bool overwrite) { m_Overwrite = overwrite; }
    void SetPassword(const std::string& password);
    void SetItemCount(long count) { m_ItemCount = count; }
    void SetErrorCode(short code) { m_ErrorCode = code; }
    void SetItemSize(long size) { m_ItemSize = size; }
    void SetItemDateTime(const std::string& text) { m_ItemDateTime = text; }
    void SetItemName(const std::string& name) { m_ItemName = name; }
    void SetItemAttributes(long attributes) { m_ItemAttributes = attributes; }
    // Starts an action (3, 4 or 8); other codes set ErrorCode to kUnzipErrorNothingToDo.
    void SetActionCode(short action);

    const std::string& GetZipFile() const { return m_ZipFile; }
    const std::string& GetFileSpec() const { return m_FileSpec; }
    const std::string& GetDestination() const { return m_Destination; }
    bool GetRecurse() const { return m_Recurse; }
    bool GetOverwrite() const { return m_Overwrite; }
    long GetItemCount() const { return m_ItemCount; }
    short GetErrorCode() const { return m_ErrorCode; }
    long GetItemSize() const { return m_ItemSize; }
    // "YYYY-MM-DD HH:MM" of the entry's modification time: the last six characters are the time.
    const std::string& GetItemDateTime() const { return m_ItemDateTime; }
    // The same time in seconds since 1970 (0 with no time), for texts in the user's locale.
    int64_t GetItemTime() const { return m_ItemTime; }
    // The entry's name inside the archive ('/' separated; folders without the trailing '/').
    const std::string& GetItemName() const { return m_ItemName; }
    long GetItemAttributes() const { return m_ItemAttributes; }

    // The largest expanded entry size extraction accepts.
    void SetEntrySizeLimit(uint64_t bytes) { m_EntryLimit = bytes; }
    // The budget of one extraction: expanded bytes of all entries, entries, expansion ratio.
    void SetTotalSizeLimit(uint64_t bytes) { m_TotalLimit = bytes; }
    void SetEntryCountLimit(uint64_t entries) { m_EntryCountLimit = entries; }
    // The bounds of one listing: names, and bytes of names.
    void SetListingLimits(uint64_t entries, uint64_t nameBytes) {
        m_ListingEntryLimit = entries;
        m_ListingNameBytesLimit = nameBytes;
    }
    uint64_t GetListingEntryLimit() const { return m_ListingEntryLimit; }
    uint64_t GetListingNameBytesLimit() const { return m_ListingNameBytesLimit; }
    void SetRatioLimit(uint64_t ratio) { m_RatioLimit = ratio; }
    // The zone the archive's local dates are read in (ProcessTimeZone unless set; kept by the
    // caller while the reader uses it).
    void SetTimeZone(const platform::TimeZone& zone) { m_Zone = &zone; }
    // Names of entries the last extraction refused (unsafe names, over the limit).
    const std::vector<std::string>& RefusedEntries() const { return m_Refused; }

    // What the list and extract actions work on (public for the implementation's helpers).
    struct Item {
        std::string name;  // without a trailing '/' for folders
        bool folder = false;
        int64_t index = -1;  // libzip index; -1 for a folder implied by a file's path
        uint64_t size = 0;
        int64_t mtime = 0;
        bool link = false;  // stored as a symbolic link, or beneath the name of one
        uint64_t storedSize = 0;
    };

private:
    void List();
    void Next();
    void Extract();
    bool OpenArchive(struct zip** archive);
    // Every item, or nothing with refusal set (kUnzipErrorTooManyEntries when there are more than
    // limit or their names hold more than nameBytesLimit bytes, kUnzipErrorTooDeep).
    std::vector<Item> MatchingItems(struct zip* archive, uint64_t limit, uint64_t nameBytesLimit, int& refusal);
    int ExtractOne(struct zip* archive, const Item& item);

    std::string m_ZipFile;
    std::string m_FileSpec = "*.*";
    bool m_SpecIsEntryName = false;
    std::string m_Destination;
    std::string m_Password;
    long m_Prop03 = 0;
    bool m_Recurse = false;
    bool m_Overwrite = true;
    long m_ItemCount = 0;
    short m_ErrorCode = 0;
    long m_ItemSize = 0;
    std::string m_ItemDateTime;
    int64_t m_ItemTime = 0;
    std::string m_ItemName;
    long m_ItemAttributes = 0;
    uint64_t m_EntryLimit = kDefaultUnzipEntryLimit;
    uint64_t m_TotalLimit = kDefaultUnzipTotalLimit;
    uint64_t m_EntryCountLimit = kDefaultUnzipEntryCountLimit;
    uint64_t m_RatioLimit = kDefaultUnzipRatioLimit;
    uint64_t m_ListingEntryLimit = kDefaultUnzipListingEntryLimit;
    uint64_t m_ListingNameBytesLimit = kDefaultUnzipListingNameBytesLimit;
    std::vector<Item> m_Listed;
    std::size_t m_Cursor = 0;
    std::vector<std::string> m_Refused;
    // The folders one extraction has swept for the temporaries of killed extractions (device, inode).
    std::set<std::pair<dev_t, ino_t>> m_Swept;
    const platform::TimeZone* m_Zone = nullptr;  // null: the process's
};
