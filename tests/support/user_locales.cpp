/*
 * Finds or compiles the named locale, points LOCPATH and LC_ALL at it and has the process adopt
 * it. A failure at either step is kept as text, and that text alone decides Ok(). The destructor
 * first brings the process back to C and only then restores the variables.
 */
#include "support/user_locales.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>

#include "platform/process_spawn.h"
#include "platform/user_locale.h"
#include "support/file_contents.h"

namespace test_support {

namespace {

// The folder holding the locale: the build's own (tests/CMakeLists.txt), else one localedef makes
// for this test. Empty, with the reason in error, when neither has it.
std::string CompiledLocaleFolder(const std::string& name, const ScopedTempDir& own, std::string& error) {
    const std::string built = VEXA_TEST_LOCALES;
    struct stat status {};
    if (::stat((built + "/" + name + "/LC_CTYPE").c_str(), &status) == 0)
        return built;
    // "de_DE.UTF-8" splits into source "de_DE" and charmap "UTF-8"; a name without a dot is
    // compiled as UTF-8.
    const size_t dot = name.find('.');
    const std::string source = name.substr(0, dot);
    const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
    const std::string output = own.Join("localedef.txt");
    const int descriptor = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    platform::SpawnRequest request;
    request.program = "localedef";
    request.searchPath = true;
    request.arguments = {"-i", source, "-f", charmap, own.Join(name)};
    request.outputDescriptor = descriptor;
    platform::ChildProcess localedef;
    std::string spawnError;
    platform::ProcessExit exit;
    const uint32_t started = localedef.Spawn(request, &spawnError);
    const bool made = started == 0 && localedef.Wait(platform::kInfinite, &exit) == 0 && exit.exited && exit.code == 0;
    if (descriptor >= 0)
        ::close(descriptor);
    // The output file is quoted only when localedef ran; otherwise the spawn error is the reason.
    if (!made) {
        error = "localedef could not make " + name +
                " (install the package locales): " + (started != 0 ? spawnError : ReadFile(output));
        return {};
    }
    return own.Path();
}

}  // namespace

UserLocale::UserLocale(const std::string& name) {
    const std::string folder = CompiledLocaleFolder(name, m_Folder, m_Error);
    if (folder.empty())
        return;
    m_LocalePath.emplace("LOCPATH", folder + ":/usr/lib/locale");
    m_All.emplace("LC_ALL", name);
    if (!platform::AdoptUserLocale())
        m_Error = "the C library does not take " + name;
}

UserLocale::~UserLocale() {
    // emplace first destroys the earlier ScopedEnv, which puts the original LC_ALL back, so the
    // new one records that original and the reset below returns to it.
    m_All.emplace("LC_ALL", "C");
    platform::AdoptUserLocale();  // the shown numbers back to C's too
    std::setlocale(LC_ALL, "C");
    m_All.reset();
    m_LocalePath.reset();
}

}  // namespace test_support
