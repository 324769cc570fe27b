#include "support/temp_dir.h"

#include <ftw.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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

ScopedTempDir::ScopedTempDir()
    : ScopedTempDir([] {
          const char* base = getenv("TMPDIR");
          return std::string(base && *base ? base : "/tmp");
      }()) {}

ScopedTempDir::ScopedTempDir(const std::string& base) {
    const std::string pattern = base + "/vexa-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a temporary folder from " << pattern;
        return;
    }
    path_ = buffer.data();
}

ScopedTempDir::~ScopedTempDir() {
    if (path_.empty())
        return;
    if (const char* keep = getenv("VEXA_KEEP_TEST_DIRS"); keep && *keep) {
        fprintf(stderr, "kept test folder %s\n", path_.c_str());
        return;
    }
    RemoveTree(path_);
}

}  // namespace test_support
