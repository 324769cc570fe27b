#include "tools/test_process/test_folders.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cstddef>
#include <vector>

#include "tools/test_process/remove_tree.h"

namespace test_support {
namespace {

// The run folder of scripts/test (vexa-run-XXXXXX), set while it runs the tests.
constexpr const char* kRunFolderVariable = "VEXA_TEST_RUN_DIR";

// Set in the process that made the folders and inherited by what it starts (death-test children,
// programs under test), so they all agree on the short folder.
constexpr const char* kShortFolderVariable = "VEXA_TEST_SHORT_DIR";
// The longest socket path a test makes fits sun_path's 107 characters from a base this long:
// base + "/vexa-XXXXXX" + "/vexa-test-XXXXXX" + "/zorvanta-dnc" + "/" and a 36-character pipe name.
constexpr std::size_t kLongestShortBase = 28;

bool IsDeathTestChild(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0)
            return true;
    }
    return false;
}

std::string MakeUniqueFolder(const std::string& pattern) {
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        fprintf(stderr, "cannot create a test folder from %s\n", pattern.c_str());
        return std::string();
    }
    return buffer.data();
}

bool MakeAndSet(const char* variable, const std::string& path, mode_t mode) {
    if (mkdir(path.c_str(), 0700) != 0 || chmod(path.c_str(), mode) != 0) {
        fprintf(stderr, "cannot create the test folder %s\n", path.c_str());
        return false;
    }
    setenv(variable, path.c_str(), 1);
    return true;
}

}  // namespace

ScopedTestFolders::ScopedTestFolders(int argc, char** argv) {
    if (IsDeathTestChild(argc, argv))
        return;
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    m_Root = MakeUniqueFolder(base + "/" + TestFolderPrefix(base) + "tests-XXXXXX");
    // Under a short TMPDIR (scripts/test gives each run one) the socket folder goes there too, so a
    // test program killed before its end leaves nothing outside its run's folder.
    const std::string shortBase = base.size() <= kLongestShortBase ? base : std::string("/tmp");
    m_Short = MakeUniqueFolder(shortBase + "/" + TestFolderPrefix(shortBase) + "XXXXXX");
    m_Ok = !m_Root.empty() && !m_Short.empty();
    if (!m_Ok)
        return;
    // Tests that run a child as another user hand it a folder of theirs: the way there must be
    // open to pass through (the names below stay unlisted and unpredictable).
    m_Ok = chmod(m_Root.c_str(), 0711) == 0 && chmod(m_Short.c_str(), 0711) == 0;
    setenv(kShortFolderVariable, m_Short.c_str(), 1);
    const struct {
        const char* variable;
        std::string path;
        mode_t mode;
    } folders[] = {
        {"TMPDIR", m_Root + "/tmp", 0711},
        {"HOME", m_Root + "/home", 0700},
        {"XDG_CONFIG_HOME", m_Root + "/config", 0700},
        {"XDG_CACHE_HOME", m_Root + "/cache", 0700},
        {"XDG_DATA_HOME", m_Root + "/data", 0700},
        {"XDG_STATE_HOME", m_Root + "/state", 0700},
        {"ZORVANTA_DNC_REGISTRY", m_Root + "/registry", 0700},
        {"XDG_RUNTIME_DIR", m_Short + "/run", 0700},
    };
    for (const auto& folder : folders)
        m_Ok = MakeAndSet(folder.variable, folder.path, folder.mode) && m_Ok;
}

ScopedTestFolders::~ScopedTestFolders() {
    if (const char* keep = getenv("VEXA_KEEP_TEST_DIRS"); keep && *keep && !m_Root.empty()) {
        fprintf(stderr, "kept test folders %s and %s\n", m_Root.c_str(), m_Short.c_str());
        return;
    }
    if (!m_Root.empty())
        RemoveTree(m_Root);
    if (!m_Short.empty())
        RemoveTree(m_Short);
}

std::string TestFolderPrefix(const std::string& base) {
    const char* run = getenv(kRunFolderVariable);
    if (run == nullptr || run[0] != '/')
        return "vexa-";
    // The folder the litter check watches for this project's names.
    const char* sharedVariable = getenv("VEXA_LITTER_SHARED");
    std::string shared = sharedVariable != nullptr && sharedVariable[0] == '/' ? sharedVariable : "/tmp";
    std::string folder = base;
    for (std::string* path : {&shared, &folder})
        while (path->size() > 1 && path->back() == '/')
            path->pop_back();
    if (folder != shared)
        return "vexa-";
    std::string runFolder = run;
    while (runFolder.size() > 1 && runFolder.back() == '/')
        runFolder.pop_back();
    return runFolder.substr(runFolder.rfind('/') + 1) + "-";
}

std::string ShortFolderBase() {
    const char* folder = getenv(kShortFolderVariable);
    return folder != nullptr && folder[0] == '/' ? folder : "/tmp";
}

}  // namespace test_support
