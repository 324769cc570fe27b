/*
 * Copies a program into a fresh mkdtemp folder and remembers the result in a static map keyed by
 * the path as given, so later calls with the same string get the same copy.
 */
#include "tools/test_process/private_program.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

namespace test_support {

std::string PrivateProgramCopy(const std::string& program) {
    static std::mutex mutex;
    static std::map<std::string, std::string> copies;
    // Held during the copying too, so two threads asking for one program at once cannot each make
    // a copy.
    const std::lock_guard<std::mutex> lock(mutex);
    if (const auto it = copies.find(program); it != copies.end())
        return it->second;
    namespace fs = std::filesystem;
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/private-program-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (mkdtemp(folder.data()) == nullptr) {
        fprintf(stderr, "cannot make a folder for a private copy of %s\n", program.c_str());
        return {};
    }
    const std::string copy = std::string(folder.data()) + "/" + fs::path(program).filename().string();
    std::error_code error;
    // The copy keeps the program's name: what it prints names itself as the original does.
    if (!fs::copy_file(program, copy, error)) {
        fprintf(stderr, "cannot copy %s: %s\n", program.c_str(), error.message().c_str());
        return {};
    }
    // Only a finished copy is recorded: after a failure the next call tries again.
    copies.emplace(program, copy);
    return copy;
}

std::string PrivateKestrunPath() { return PrivateProgramCopy(VEXA_KESTRUN_PATH); }

}  // namespace test_support
