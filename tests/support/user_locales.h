#pragma once
// Locales of the tests' own, found through LOCPATH (with the system's compiled locales after it,
// for C.UTF-8), so a test needs no locale generated for the whole machine: those the build tree
// compiled once (VEXA_TEST_LOCALES in tests/CMakeLists.txt), any other compiled with localedef
// from the system's locale sources into a folder of the test's. While a UserLocale lives, the
// process takes the locale it names as the program's start does (platform::AdoptUserLocale);
// at its end the process is back in "C" and LOCPATH and LC_ALL are as before.

#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace test_support {

class UserLocale {
public:
    // name: language_TERRITORY.UTF-8, e.g. "de_DE.UTF-8".
    explicit UserLocale(const std::string& name);
    ~UserLocale();
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

    // True when the locale was made and taken; else Error() says why.
    bool Ok() const { return m_Error.empty(); }
    const std::string& Error() const { return m_Error; }

private:
    ScopedTempDir m_Folder;
    std::optional<ScopedEnv> m_LocalePath, m_All;
    std::string m_Error;
};

}  // namespace test_support
