// A unique temporary folder for one test, removed with everything in it when the object goes
// (links inside are removed, never followed). Set VEXA_KEEP_TEST_DIRS to keep it for a look.
#pragma once

#include <string>

#include "tools/test_process/remove_tree.h"

namespace test_support {

class ScopedTempDir {
public:
    // Creates <$TMPDIR or /tmp>/vexa-test-XXXXXX (0700); fails the test when it cannot.
    ScopedTempDir();
    // Creates <base>/vexa-test-XXXXXX instead (e.g. ShortFolderBase() for socket files; in /tmp
    // during a run of scripts/test the name starts with the run's: see TestFolderPrefix).
    explicit ScopedTempDir(const std::string& base);
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path() + "/" + relative.
    std::string Join(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

}  // namespace test_support
