// Drag-and-drop file lists. The desktop carries them as text/uri-list.
#include <cstdio>

#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "platform/text_encoding.h"

namespace {

// The slash counts as unreserved so that path separators stay as they are; other bytes, including
// those of a multi-byte UTF-8 character, get percent-coded.
bool IsUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

DropFileList CreateDropFiles(int x, int y, bool nonClient) {
    DropFileList block;
    block.x = x;
    block.y = y;
    block.nonClient = nonClient;
    return block;
}

void AppendToDropFiles(DropFileList& block, std::string_view name) { block.names.emplace_back(name); }

int GetDroppedFiles(const DropFileList& block, bool expandFolders, std::vector<std::string>& list) {
    for (const auto& name : block.names) {
        if (expandFolders && IsDirectory(name)) {
            std::string folder = name;
            ListFolderFiles(folder, list);
        } else {
            list.push_back(name);
        }
    }
    // Counts the dropped names, not the entries added to list: one folder expanded into five files
    // still counts as 1.
    return static_cast<int>(block.names.size());
}

std::string DropFilesToUriList(const DropFileList& block) {
    std::string out;
    for (const auto& name : block.names) {
        out += "file://";
        // Unsigned, so a byte such as 0xC3 prints as %C3 and is not sign-extended to a longer
        // value.
        for (unsigned char c : name) {
            if (IsUnreserved(c)) {
                out += static_cast<char>(c);
            } else {
                // Room for the percent sign, two digits and the closing null.
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", c);
                out += buf;
            }
        }
        out += "\r\n";
    }
    return out;
}

// A line that is not a usable local file URI is skipped and the rest still count. Position and
// nonClient keep their defaults, as the list carries only names.
DropFileList DropFilesFromUriList(std::string_view uriList) {
    DropFileList block;
    size_t start = 0;
    while (start < uriList.size()) {
        size_t end = uriList.find('\n', start);
        // A last line without a line break runs to the end; start then passes the size and the
        // loop stops.
        if (end == std::string_view::npos)
            end = uriList.size();
        std::string_view line = uriList.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        constexpr std::string_view kScheme = "file://";
        if (line.substr(0, kScheme.size()) != kScheme)
            continue;
        line.remove_prefix(kScheme.size());
        // "file://host/path": only local names ("" or "localhost") are files of this computer.
        const auto slash = line.find('/');
        if (slash == std::string_view::npos)
            continue;
        const std::string_view host = line.substr(0, slash);
        if (!host.empty() && host != "localhost")
            continue;
        // The slash stays, so the name is an absolute path.
        line.remove_prefix(slash);
        std::string name;
        bool bad = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '%') {
                // A percent sign too near the end yields -1, which drops the whole name.
                const int hi = i + 1 < line.size() ? platform::HexDigitValue(line[i + 1]) : -1;
                const int lo = i + 2 < line.size() ? platform::HexDigitValue(line[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    bad = true;
                    break;
                }
                // "%20" gives 2 * 16 + 0 = 32, a space.
                name += static_cast<char>(hi * 16 + lo);
                i += 2;
            } else {
                name += line[i];
            }
        }
        // A decoded "%00" would end the path early in calls that take C strings, so such a name is
        // dropped.
        if (!bad && name.find('\0') == std::string::npos)
            block.names.push_back(std::move(name));
    }
    return block;
}
