// Linked into every benchmark: its own folders before anything else runs (see bench_folders.h).
#include <stdio.h>
#include <stdlib.h>

#include <optional>

#include "tools/test_process/test_folders.h"

namespace {

// Set for the programs a benchmark starts (a window benchmark's child): they use their parent's
// folders, which the parent removes.
constexpr const char* kFoldersMadeVariable = "VEXA_BENCH_FOLDERS";

class BenchFolders {
public:
    BenchFolders() {
        if (::getenv(kFoldersMadeVariable) != nullptr)
            return;
        folders_.emplace(0, nullptr);
        if (!folders_->Ok()) {
            ::fputs("the benchmark's own folders could not be made\n", stderr);
            ::_Exit(1);
        }
        ::setenv(kFoldersMadeVariable, folders_->Root().c_str(), 1);
    }

private:
    std::optional<test_support::ScopedTestFolders> folders_;
};

// Before every other static object of the program: some read the environment.
__attribute__((init_priority(101))) BenchFolders benchFolders;

}  // namespace
