#pragma once
// What the job list shows without windows: one row per entry of a job folder (a folder by its
// name, a file entry by its path with the file's date, time and size when the file exists), and
// the order of two rows for a clicked column.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_nodes.h"

namespace job_list {

inline constexpr int kImageFolder = 0;
inline constexpr int kImageFile = 2;
inline constexpr int kImageMissingFile = 4;
inline constexpr int kColumnCount = 4;
// Column titles: "Shortcut Name", "Date", "Time", "Size".
inline constexpr uint32_t kColumnTitleIds[kColumnCount] = {109, 276, 278, 277};

struct FileStatus {
    std::time_t modified = 0;
    uint64_t size = 0;
};

// The status of the file at path; none when nothing readable is there.
std::optional<FileStatus> ReadFileStatus(const std::string& path);

struct Row {
    CNode* node = nullptr;
    int image = kImageFolder;
    std::string columns[kColumnCount];
};

// The folder a list of node shows: node itself for a folder, its parent for a file entry; null
// for none.
CParentNode* ListedFolder(CNode* node);

// The rows of node's listed folder; empty when there is no folder to list.
std::vector<Row> FolderRows(CNode* node);

// The time of day of a moment in local time as a key that orders times (seconds since midnight).
int GetTimeOfDayKey(std::time_t moment);

// Negative, zero or positive: a before, like or after b in the clicked column's ascending order.
// Folders by name, after every file entry; file entries by path, or (columns 1 to 3) missing
// files first, then by modification time, time of day or size.
int CompareItems(const CNode* a, const CNode* b, int column);

// The width of a column of a new list: the remembered width, else a quarter of the client width.
int InitialColumnWidth(int remembered, int clientWidth);

}  // namespace job_list
