#pragma once
// A private folder for a fuzz target's files, made once under $TMPDIR (or /tmp) with an
// unpredictable name and removed with everything in it when the process ends.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::filesystem::path MakeScratchFolder(const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "fuzz: no scratch folder under %s\n", pattern.c_str());
        std::abort();
    }
    static std::string removeAtExit;  // one scratch folder per process
    removeAtExit = pattern;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(removeAtExit, ec);
    });
    return pattern;
}
