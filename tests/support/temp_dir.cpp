/*
 * Creates a folder with mkdtemp and removes its tree in the destructor, with an empty path marking
 * a creation that failed.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "tools/test_process/test_folders.h"

namespace test_support {

ScopedTempDir::ScopedTempDir()
    : ScopedTempDir([] {
          // An empty TMPDIR counts as unset.
          const char* base = getenv("TMPDIR");
          return std::string(base && *base ? base : "/tmp");
      }()) {}

ScopedTempDir::ScopedTempDir(const std::string& base) {
    const std::string pattern = base + "/" + TestFolderPrefix(base) + "test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a temporary folder from " << pattern;
        return;
    }
    path_ = buffer.data();
}

ScopedTempDir::~ScopedTempDir() {
    // Nothing was created, so nothing is removed.
    if (path_.empty())
        return;
    if (const char* keep = getenv("VEXA_KEEP_TEST_DIRS"); keep && *keep) {
        fprintf(stderr, "kept test folder %s\n", path_.c_str());
        return;
    }
    RemoveTree(path_);
}

}  // namespace test_support
