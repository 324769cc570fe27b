/*
 * Turns the entries of a job folder into display rows and orders two entries for a clicked column.
 * Building rows and comparing by date, time or size both ask the disk for a file's status when
 * they run; nothing is cached, so a later comparison can see a newer state than the row shows.
 * Rows hold bare pointers to nodes that the job tree keeps owning, so they must not outlive those
 * nodes.
 */
#include "jobs/job_list_model.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

#include "foundation/text_utils.h"

namespace job_list {

namespace {

std::string FormatLocalTime(std::time_t moment, const char* format) {
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr)
        return {};
    char text[126];
    const size_t length = std::strftime(text, sizeof text, format, &local);
    // strftime returns 0 when the text does not fit and leaves the buffer unspecified; building
    // from the length then gives an empty string.
    return std::string(text, length);
}

// Compares instead of subtracting, because the unsigned sizes 1 and 2 would wrap to a huge
// positive difference.
template <class T>
int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::optional<FileStatus> ReadFileStatus(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileStatus{info.st_mtime, static_cast<uint64_t>(info.st_size)};
}

CParentNode* ListedFolder(CNode* node) {
    if (CParentNode* folder = AsJobFolder(node))
        return folder;
    return node != nullptr ? node->GetParent() : nullptr;
}

std::vector<Row> FolderRows(CNode* node) {
    CParentNode* folder = ListedFolder(node);
    std::vector<Row> rows;
    if (folder == nullptr)
        return rows;
    for (const auto& child : folder->GetChildren()) {
        Row row;
        row.node = child.get();
        if (AsJobFolder(child.get()) != nullptr) {
            row.image = kImageFolder;
            row.columns[0] = child->GetName();
        } else if (const CChildNode* file = AsJobFile(child.get())) {
            row.columns[0] = file->GetPathText();
            const std::optional<FileStatus> status = ReadFileStatus(file->GetPathText());
            row.image = status ? kImageFile : kImageMissingFile;
            if (status) {
                row.columns[1] = FormatLocalTime(status->modified, "%x");
                row.columns[2] = FormatLocalTime(status->modified, "%X");
                // 64 bits: files of 2 GiB and more show their size, not a negative number.
                row.columns[3] = std::to_string(status->size);
            }
        } else {
            // An entry of neither kind gets no row, so a row's index can differ from its index
            // among the children.
            continue;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// 01:02:03 gives 3600 + 120 + 3 = 3723; a moment that cannot be converted gives 0, the same key as
// midnight.
int GetTimeOfDayKey(std::time_t moment) {
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr)
        return 0;
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

int CompareItems(const CNode* a, const CNode* b, int column) {
    if (a == nullptr || b == nullptr)
        return 0;
    const auto* folderA = dynamic_cast<const CParentNode*>(a);
    const auto* folderB = dynamic_cast<const CParentNode*>(b);
    const auto* fileA = dynamic_cast<const CChildNode*>(a);
    const auto* fileB = dynamic_cast<const CChildNode*>(b);
    // Past this check each node is a folder or a file entry, so once the folder cases have
    // returned, fileA and fileB are both non-null.
    if ((folderA == nullptr && fileA == nullptr) || (folderB == nullptr && fileB == nullptr))
        return 0;
    if (folderA != nullptr && folderB != nullptr)
        return CompareNoCase(folderA->GetName(), folderB->GetName());
    if (folderA != nullptr)
        return 1;
    if (folderB != nullptr)
        return -1;
    // Computed before the column is looked at because it also orders two missing files under the
    // date, time and size columns.
    const int pathOrder = CompareNoCase(fileA->GetPathText(), fileB->GetPathText());
    if (column == 0)
        return pathOrder;
    const std::optional<FileStatus> statusA = ReadFileStatus(fileA->GetPathText());
    const std::optional<FileStatus> statusB = ReadFileStatus(fileB->GetPathText());
    if (!statusA && !statusB)
        return pathOrder;
    if (!statusA)
        return -1;
    if (!statusB)
        return 1;
    switch (column) {
    case 1: return Order(statusA->modified, statusB->modified);
    case 2: return Order(GetTimeOfDayKey(statusA->modified), GetTimeOfDayKey(statusB->modified));
    case 3: return Order(statusA->size, statusB->size);
    default: return 0;
    }
}

// A remembered width of 0 counts as remembered; only a negative one means none. A client width of
// 403 gives 404 / 4 = 101.
int InitialColumnWidth(int remembered, int clientWidth) { return remembered >= 0 ? remembered : (clientWidth + 1) / 4; }

}  // namespace job_list
