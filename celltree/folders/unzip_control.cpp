#include "celltree/folders/unzip_control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "foundation/file_utils.h"
#include "foundation/settings.h"
#include "platform/file_replacement.h"
#include "platform/local_time_zone.h"
#include "platform/safe_file.h"

namespace {

// Closes a descriptor when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : m_Fd(fd) {}
    ~Fd() {
        if (m_Fd >= 0)
            close(m_Fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_Fd(std::exchange(other.m_Fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (m_Fd >= 0)
                close(m_Fd);
            m_Fd = std::exchange(other.m_Fd, -1);
        }
        return *this;
    }
    int Get() const { return m_Fd; }
    int Release() { return std::exchange(m_Fd, -1); }
    explicit operator bool() const { return m_Fd >= 0; }

private:
    int m_Fd;
};

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

int CodeForOpenError(int zipError) {
    switch (zipError) {
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN: return kUnzipErrorFileNotFound;
    case ZIP_ER_MEMORY: return kUnzipErrorOutOfMemory;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_EOF: return kUnzipErrorUnexpectedEnd;
    default: return kUnzipErrorStructure;
    }
}

int CodeForEntryError(int zipError, bool encrypted) {
    switch (zipError) {
    case ZIP_ER_NOPASSWD: return kUnzipErrorEncrypted;
    case ZIP_ER_WRONGPASSWD: return kUnzipErrorBadPassword;
    case ZIP_ER_CRC:
        // The traditional cipher's one check byte lets most wrong passwords through to here.
        return encrypted ? kUnzipErrorBadPassword : kUnzipErrorCrc;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP: return kUnzipErrorUnknownCompression;
    case ZIP_ER_MEMORY: return kUnzipErrorOutOfMemory;
    case ZIP_ER_EOF:
    case ZIP_ER_READ: return kUnzipErrorUnexpectedEnd;
    default: return kUnzipErrorStructure;
    }
}

std::string StripQuotes(std::string pattern) {
    if (pattern.size() >= 2 && pattern.front() == '"' && pattern.back() == '"')
        pattern = pattern.substr(1, pattern.size() - 2);
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    return pattern;
}

// An entry's name as the archive spells it: "/" between folders.
std::string NativeEntryNameOf(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

bool SameEntryNameAnyCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string LastComponent(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The name's folder components and its last component, or false when the name could lead
// outside the destination (absolute, a drive, "..", a component too long).
bool SplitSafeName(const std::string& name, std::vector<std::string>& folders, std::string& leaf) {
    folders.clear();
    leaf.clear();
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    std::vector<std::string> parts;
    std::string part;
    for (char c : name + "/") {
        if (c == '/' || c == '\\') {
            if (part == "..")
                return false;
            if (!part.empty() && part != ".") {
                if (part.size() > NAME_MAX)
                    return false;
                parts.push_back(part);
            }
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (parts.empty())
        return false;
    leaf = parts.back();
    parts.pop_back();
    folders = std::move(parts);
    return true;
}

// The name without empty and "." components ("./a//b" is "a/b"); other names stay as they are.
std::string WithoutDotComponents(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    bool dropped = false;
    for (char c : name + "/") {
        if (c == '/' || c == '\\') {
            if (part.empty() || part == ".")
                dropped = true;
            else
                parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!dropped)
        return name;
    std::string out;
    for (const std::string& kept : parts)
        out += (out.empty() ? "" : "/") + kept;
    return out;
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }
uint64_t U64(const uint8_t* p) { return U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

bool ReadAt(int fd, uint64_t offset, size_t count, std::vector<uint8_t>& out) {
    out.resize(count);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Whether every entry's local header and data lie apart from every other entry's and before the
// central directory. Entries that share or overlap their data let a small archive expand into
// many times its size; libzip does not look for them.
bool EntriesLieApart(const std::string& path) {
    constexpr uint32_t kEndRecord = 0x06054b50;
    constexpr uint32_t kEnd64Locator = 0x07064b50;
    constexpr uint32_t kEnd64Record = 0x06064b50;
    constexpr uint32_t kCentralHeader = 0x02014b50;
    constexpr uint32_t kLocalHeader = 0x04034b50;
    constexpr uint64_t kMaxCentralSize = uint64_t{256} << 20;
    Fd fd(platform::OpenNamedFileForReading(path.c_str()));
    struct stat info {};
    if (!fd || fstat(fd.Get(), &info) != 0 || info.st_size < 22)
        return false;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    const uint64_t tailSize = std::min<uint64_t>(size, 22 + 0xFFFF);
    std::vector<uint8_t> tail;
    if (!ReadAt(fd.Get(), size - tailSize, static_cast<size_t>(tailSize), tail))
        return false;
    size_t end = tail.size() - 22 + 1;
    do {
        --end;
    } while (end > 0 && U32(tail.data() + end) != kEndRecord);
    if (U32(tail.data() + end) != kEndRecord)
        return false;
    uint64_t count = U16(tail.data() + end + 10);
    uint64_t centralSize = U32(tail.data() + end + 12);
    uint64_t centralOffset = U32(tail.data() + end + 16);
    if (count == 0xFFFF || centralSize == 0xFFFFFFFF || centralOffset == 0xFFFFFFFF) {
        const uint64_t endAt = size - tailSize + end;
        std::vector<uint8_t> record;
        if (endAt < 20 || !ReadAt(fd.Get(), endAt - 20, 20, record) || U32(record.data()) != kEnd64Locator)
            return false;
        const uint64_t at = U64(record.data() + 8);
        if (at > size || !ReadAt(fd.Get(), at, 56, record) || U32(record.data()) != kEnd64Record)
            return false;
        count = U64(record.data() + 32);
        centralSize = U64(record.data() + 40);
        centralOffset = U64(record.data() + 48);
    }
    if (centralSize > kMaxCentralSize || centralOffset > size || centralSize > size - centralOffset ||
        count > centralSize / 46)
        return false;
    std::vector<uint8_t> central;
    if (!ReadAt(fd.Get(), centralOffset, static_cast<size_t>(centralSize), central))
        return false;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    std::vector<uint8_t> local;
    size_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (at + 46 > central.size() || U32(central.data() + at) != kCentralHeader)
            return false;
        const uint8_t* header = central.data() + at;
        uint64_t stored = U32(header + 20);
        uint64_t expanded = U32(header + 24);
        const size_t nameLength = U16(header + 28);
        const size_t extraLength = U16(header + 30);
        const size_t commentLength = U16(header + 32);
        uint64_t offset = U32(header + 42);
        if (at + 46 + nameLength + extraLength + commentLength > central.size())
            return false;
        // The zip64 field holds, in this order, the values whose 32-bit fields are all ones.
        for (size_t e = at + 46 + nameLength; e + 4 <= at + 46 + nameLength + extraLength;) {
            const uint16_t id = U16(central.data() + e);
            const size_t length = U16(central.data() + e + 2);
            const size_t dataAt = e + 4;
            if (dataAt + length > at + 46 + nameLength + extraLength)
                return false;
            if (id == 0x0001) {
                size_t field = dataAt;
                for (uint64_t* value : {&expanded, &stored, &offset}) {
                    if (*value != 0xFFFFFFFF)
                        continue;
                    if (field + 8 > dataAt + length)
                        return false;
                    *value = U64(central.data() + field);
                    field += 8;
                }
            }
            e = dataAt + length;
        }
        if (offset > centralOffset || !ReadAt(fd.Get(), offset, 30, local) || U32(local.data()) != kLocalHeader)
            return false;
        const uint64_t dataStart = offset + 30 + U16(local.data() + 26) + U16(local.data() + 28);
        if (stored > centralOffset || dataStart > centralOffset - stored)
            return false;  // its data would run into the central directory
        ranges.emplace_back(offset, dataStart + stored);
        at += 46 + nameLength + extraLength + commentLength;
    }
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[i - 1].second)
            return false;
    }
    return true;
}

// Opens (creating when missing) each folder below base without following links.
Fd OpenFolderChain(const std::string& base, const std::vector<std::string>& folders, int& error) {
    Fd current(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current) {
        error = kUnzipErrorCreatingOutput;
        return Fd();
    }
    for (const std::string& folder : folders) {
        if (mkdirat(current.Get(), folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = errno == ENOSPC ? kUnzipErrorDiskFull : kUnzipErrorCreatingOutput;
            return Fd();
        }
        Fd next(openat(current.Get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            // A link (or a file) where a folder should be: never written through.
            error = errno == ELOOP || errno == ENOTDIR ? kUnzipErrorUnsafeName : kUnzipErrorCreatingOutput;
            return Fd();
        }
        current = std::move(next);
    }
    return current;
}

std::string FormatDateTime(int64_t mtime, const platform::TimeZone& zone) {
    const std::time_t when = static_cast<std::time_t>(mtime);
    std::tm local{};
    if (!zone.ToLocal(when, local))
        return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

}  // namespace

void Cduzactxctrl::SetDefaults() {
    SetPassword({});
    m_ZipFile.clear();
    m_FileSpec = "*.*";
    m_SpecIsEntryName = false;
    m_Destination.clear();
    m_Prop03 = 0;
    m_Recurse = false;
    m_Overwrite = true;
    m_ItemCount = 0;
    m_ErrorCode = 0;
    m_ItemSize = 0;
    m_ItemDateTime.clear();
    m_ItemName.clear();
    m_ItemAttributes = 0;
    m_Listed.clear();
    m_Cursor = 0;
    m_Refused.clear();
}

void Cduzactxctrl::SetPassword(const std::string& password) {
    std::fill(m_Password.begin(), m_Password.end(), '\0');
    m_Password = password;
}

void Cduzactxctrl::SetActionCode(short action) {
    // libzip reads the dates as it opens an archive (newer versions as each entry is asked for):
    // the whole action converts in the reader's zone.
    const platform::TimeZone& zone = m_Zone != nullptr ? *m_Zone : platform::ProcessTimeZone();
    const platform::ScopedThreadMakeTimeZone scope(zone);
    switch (action) {
    case kUnzipActionList: List(); break;
    case kUnzipActionNext: Next(); break;
    case kUnzipActionExtract: Extract(); break;
    default: m_ErrorCode = kUnzipErrorNothingToDo;
    }
}

bool Cduzactxctrl::OpenArchive(zip_t** archive) {
    int error = 0;
    // The archive a node names may be a FIFO or a device: opened without waiting, regular only.
    const int fd = platform::OpenNamedFileForReading(m_ZipFile.c_str());
    if (fd < 0) {
        m_ErrorCode =
            static_cast<short>(CodeForOpenError(errno == EINVAL || errno == EISDIR ? ZIP_ER_INCONS : ZIP_ER_OPEN));
        return false;
    }
    *archive = zip_fdopen(fd, ZIP_CHECKCONS, &error);
    if (*archive == nullptr) {
        ::close(fd);
        m_ErrorCode = static_cast<short>(CodeForOpenError(error));
        return false;
    }
    return true;
}

std::vector<Cduzactxctrl::Item> Cduzactxctrl::MatchingItems(zip_t* archive, uint64_t limit, uint64_t nameBytesLimit,
                                                            int& refusal) {
    // Every entry, with the folders that file paths imply but the archive does not list; one item
    // a name. Items stay where they are made (a deque), so the index may view their names.
    refusal = kUnzipOk;
    std::deque<Item> all;
    std::unordered_map<std::string_view, size_t> byName;
    uint64_t nameBytes = 0;
    // Takes an item; false once the items or their names pass the limits.
    const auto add = [&](Item item) {
        nameBytes += item.name.size();
        all.push_back(std::move(item));
        byName.emplace(all.back().name, all.size() - 1);
        return all.size() <= limit && nameBytes <= nameBytesLimit;
    };
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<size_t> missing;
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_NAME))
            continue;
        std::string name = stat.name;
        const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
        while (!name.empty() && (name.back() == '/' || name.back() == '\\'))
            name.pop_back();
        // "./" and doubled separators are no folders of their own.
        if (!name.empty() && name.front() != '/' && name.front() != '\\')
            name = WithoutDotComponents(name);
        if (name.empty())
            continue;
        if (static_cast<size_t>(std::count(name.begin(), name.end(), '/')) >= kUnzipDepthLimit) {
            refusal = kUnzipErrorTooDeep;
            return {};
        }
        std::vector<std::string> parts;
        std::string leaf;
        if (SplitSafeName(name, parts, leaf)) {
            // The folders the name implies, from the deepest up to the first one known: a known
            // name's own folders are known, so each entry costs its name's length, not its square.
            missing.clear();
            for (size_t slash = name.rfind('/'); slash != std::string::npos && slash > 0;
                 slash = name.rfind('/', slash - 1)) {
                if (byName.count(std::string_view(name).substr(0, slash)) != 0)
                    break;
                missing.push_back(slash);
            }
            for (auto slash = missing.rbegin(); slash != missing.rend(); ++slash) {
                if (!add({name.substr(0, *slash), true, -1, 0, 0, false, 0})) {
                    refusal = kUnzipErrorTooManyEntries;
                    return {};
                }
            }
        }
        Item item{name,
                  folder,
                  index,
                  (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0,
                  (stat.valid & ZIP_STAT_MTIME) ? static_cast<int64_t>(stat.mtime) : 0,
                  false,
                  (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0};
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
            item.link = true;
        if (const auto known = byName.find(name); known != byName.end()) {
            // A folder of a file's name (a link's among them) is the file's row: the entries
            // beneath it come out beneath no folder of that name.
            Item& kept = all[known->second];
            if (!item.folder && kept.folder) {
                kept.folder = false;  // the name stays: the index views it
                kept.index = item.index;
                kept.size = item.size;
                kept.mtime = item.mtime;
                kept.link = item.link;
                kept.storedSize = item.storedSize;
            }
            continue;
        }
        if (!add(std::move(item))) {
            refusal = kUnzipErrorTooManyEntries;
            return {};
        }
    }
    // A refused link must not come back as a real folder of its name holding the entries beneath
    // it: what lies beneath a link is a link's. A name's folder comes before it, so one pass does.
    for (Item& item : all) {
        const size_t slash = item.link ? std::string::npos : item.name.rfind('/');
        if (slash == std::string::npos || slash == 0)
            continue;
        if (const auto parent = byName.find(std::string_view(item.name).substr(0, slash)); parent != byName.end())
            item.link = all[parent->second].link;
    }

    const std::string pattern = m_SpecIsEntryName ? NativeEntryNameOf(m_FileSpec) : StripQuotes(m_FileSpec);
    std::vector<Item> matching;
    if (!pattern.empty() && (m_SpecIsEntryName || pattern.find_first_of("*?") == std::string::npos)) {
        // A name names one entry: the one of exactly that name, else the first that differs from it
        // in case only. Names differing in case are entries of their own, and a program sent must be
        // the one the user chose, never its namesakes.
        const Item* named = nullptr;
        if (const auto exact = byName.find(pattern); exact != byName.end())
            named = &all[exact->second];
        for (const bool anyCase : {false, true}) {
            for (const Item& item : all) {
                if (named != nullptr)
                    break;
                const auto same = [&](std::string_view name) {
                    return anyCase ? SameEntryNameAnyCase(pattern, name) : name == pattern;
                };
                if ((anyCase && same(item.name)) || (m_Recurse && same(LastComponent(item.name))))
                    named = &item;
            }
        }
        if (named != nullptr)
            matching.push_back(*named);
        return matching;
    }
    for (Item& item : all) {
        bool match;
        if (pattern.empty() || pattern == "*.*" || pattern == "*")
            match = true;
        else if (pattern == "*.")
            match = item.folder;
        else
            match =
                MatchFileMask(pattern, item.name) || (m_Recurse && MatchFileMask(pattern, LastComponent(item.name)));
        if (match)
            matching.push_back(std::move(item));
    }
    return matching;
}

void Cduzactxctrl::List() {
    m_Listed.clear();
    m_Cursor = 0;
    m_ItemCount = 0;
    m_ErrorCode = kUnzipOk;
    zip_t* raw = nullptr;
    if (!OpenArchive(&raw))
        return;
    Archive archive(raw);
    int refusal = kUnzipOk;
    m_Listed = MatchingItems(archive.get(), m_ListingEntryLimit, m_ListingNameBytesLimit, refusal);
    if (refusal != kUnzipOk) {
        m_ErrorCode = static_cast<short>(refusal);
        return;
    }
    m_ItemCount = static_cast<long>(m_Listed.size());
}

void Cduzactxctrl::Next() {
    if (m_Cursor >= m_Listed.size()) {
        m_ErrorCode = kUnzipErrorNothingToDo;
        return;
    }
    const Item& item = m_Listed[m_Cursor++];
    m_ErrorCode = kUnzipOk;
    m_ItemName = item.name;
    m_ItemSize = static_cast<long>(std::min<uint64_t>(item.size, LONG_MAX));
    m_ItemDateTime = item.index >= 0
                         ? FormatDateTime(item.mtime, m_Zone != nullptr ? *m_Zone : platform::ProcessTimeZone())
                         : std::string();
    m_ItemTime = item.index >= 0 ? item.mtime : 0;
    m_ItemAttributes = item.folder ? kUnzipAttributeFolder : 0;
}

void Cduzactxctrl::Extract() {
    m_Refused.clear();
    m_Swept.clear();
    m_ErrorCode = kUnzipOk;
    zip_t* raw = nullptr;
    if (!OpenArchive(&raw))
        return;
    Archive archive(raw);
    if (!EntriesLieApart(m_ZipFile)) {
        m_ErrorCode = kUnzipErrorStructure;
        return;
    }
    int refusal = kUnzipOk;  // the budget below counts the files that would be written
    const std::vector<Item> items = MatchingItems(archive.get(), UINT64_MAX, UINT64_MAX, refusal);
    if (refusal != kUnzipOk) {
        m_ErrorCode = static_cast<short>(refusal);
        return;
    }
    if (items.empty()) {
        m_ErrorCode = kUnzipErrorNothingToDo;
        return;
    }
    // The budget, before anything is written: stated sizes are what an entry may write at most.
    uint64_t files = 0;
    uint64_t expanded = 0;
    for (const Item& item : items) {
        if (item.folder || item.link || item.size > m_EntryLimit)
            continue;  // folders take no room; the others are refused one by one
        ++files;
        expanded += item.size;
    }
    if (files > m_EntryCountLimit) {
        m_ErrorCode = kUnzipErrorTooManyFiles;  // the archive as a whole, not any one entry
        return;
    }
    if (expanded > m_TotalLimit) {
        for (const Item& item : items)
            m_Refused.push_back(item.name);
        m_ErrorCode = kUnzipErrorTooLarge;
        return;
    }
    int first = kUnzipOk;
    for (const Item& item : items) {
        const int code = ExtractOne(archive.get(), item);
        if (code == kUnzipOk)
            continue;
        if (first == kUnzipOk)
            first = code;
        if (code == kUnzipErrorUnsafeName || code == kUnzipErrorTooLarge) {
            m_Refused.push_back(item.name);
            continue;  // the other entries still come out
        }
        break;
    }
    m_ErrorCode = static_cast<short>(first);
}

int Cduzactxctrl::ExtractOne(zip_t* archive, const Item& item) {
    std::vector<std::string> folders;
    std::string leaf;
    if (item.link || !SplitSafeName(item.name, folders, leaf))
        return kUnzipErrorUnsafeName;
    if (item.folder)
        folders.push_back(leaf);
    int error = kUnzipOk;
    Fd folder = OpenFolderChain(m_Destination, folders, error);
    if (!folder)
        return error;
    if (item.folder) {
        // Extracted folders are the user's to write in; another user's folder stays as it is, and a
        // folder whose mode cannot change is still extracted into.
        platform::AddOwnModeBits(folder.Get(), S_IWUSR);
        return kUnzipOk;
    }
    if (item.size > m_EntryLimit)
        return kUnzipErrorTooLarge;
    if (item.size > kUnzipRatioFloor && item.size / std::max<uint64_t>(item.storedSize, 1) > m_RatioLimit)
        return kUnzipErrorTooLarge;
    if (!m_Overwrite && faccessat(folder.Get(), leaf.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
        return kUnzipOk;

    zip_stat_t stat;
    zip_stat_init(&stat);
    zip_stat_index(archive, static_cast<zip_uint64_t>(item.index), 0, &stat);
    const bool encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
    if (encrypted && m_Password.empty())
        return kUnzipErrorEncrypted;
    Entry entry(encrypted
                    ? zip_fopen_index_encrypted(archive, static_cast<zip_uint64_t>(item.index), 0, m_Password.c_str())
                    : zip_fopen_index(archive, static_cast<zip_uint64_t>(item.index), 0));
    if (!entry)
        return CodeForEntryError(zip_error_code_zip(zip_get_error(archive)), encrypted);

    std::string shown = m_Destination;
    for (const std::string& part : folders)
        shown += "/" + part;
    platform::FolderHandle held;
    held.Adopt(folder.Release(), shown);
    platform::ReplacementOptions options;
    options.temporaryPrefix = kUnzipTemporaryPrefix;
    // What a killed extraction left goes before the first entry written into each folder; one
    // folder may take thousands of entries, and scanning it before each would cost the square of
    // their count.
    struct stat folderInfo {};
    options.sweepLeftovers =
        fstat(held.Fd(), &folderInfo) == 0 && m_Swept.emplace(folderInfo.st_dev, folderInfo.st_ino).second;
    // An extracted program is the user's to edit, whatever mode a file it replaces had.
    options.requiredMode = S_IWUSR;
    platform::FileReplacement out;
    if (const int opened = out.Begin(held, leaf, options); opened != 0)
        return opened == ENOSPC || opened == EDQUOT ? kUnzipErrorDiskFull : kUnzipErrorOpeningOutput;
    const auto writeFailed = [](int error) {
        return error == ENOSPC || error == EDQUOT ? kUnzipErrorDiskFull : kUnzipErrorOpeningOutput;
    };

    std::vector<char> buffer(256 * 1024);
    uint64_t total = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0)
            return CodeForEntryError(zip_error_code_zip(zip_file_get_error(entry.get())), encrypted);
        if (got == 0)
            break;
        total += static_cast<uint64_t>(got);
        if (total > item.size)
            return total > m_EntryLimit ? kUnzipErrorTooLarge : kUnzipErrorStructure;
        if (!out.Write(buffer.data(), static_cast<size_t>(got)))
            return writeFailed(out.WriteError());
    }
    if (total != item.size)
        return kUnzipErrorUnexpectedEnd;
    if (const int committed = out.Commit(); committed != 0)
        return out.WriteError() != 0 || committed == ENOSPC || committed == EDQUOT ? writeFailed(committed)
                                                                                   : kUnzipErrorCreatingOutput;
    return kUnzipOk;
}
