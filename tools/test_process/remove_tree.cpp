#include "tools/test_process/remove_tree.h"

#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

namespace test_support {
namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    // FTW_DEPTH visits a folder after its contents; FTW_PHYS reports links as links.
    if (remove(path) != 0 && errno != ENOENT)
        return -1;
    return 0;
}

}  // namespace

bool RemoveTree(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (S_ISDIR(info.st_mode)) {
        // Make sure folders a test made read-only can still be emptied.
        nftw(
            path.c_str(),
            [](const char* p, const struct stat* s, int type, struct FTW*) {
                if (type == FTW_D || type == FTW_DNR)
                    chmod(p, (s->st_mode & 07777) | S_IRWXU);
                return 0;
            },
            16, FTW_PHYS);
    }
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace test_support
