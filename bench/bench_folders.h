#pragma once
// Every benchmark runs in folders of its own, as the tests do (tools/test_process/test_folders.h):
// bench/support/bench_folders.cpp points TMPDIR, HOME, XDG_* and the registry folder at them
// before main() and removes them at exit, so a run writes nothing into the user's folders.
#include <stdlib.h>

#include <string>

#include "tools/test_process/test_folders.h"

namespace bench_support {

// A path in the benchmark's own temporary folder.
inline std::string TempPath(const std::string& name) {
    const char* tmp = ::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name;
}

}  // namespace bench_support
