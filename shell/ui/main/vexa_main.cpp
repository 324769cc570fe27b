// The workstation program.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/se_exception.h"
#include "platform/file_replacement.h"
#include "platform/malloc_arenas.h"
#include "platform/open_file_limit.h"
#include "platform/termination_signals.h"
#include "platform/user_locale.h"
#include "shell/exit_status.h"
#include "shell/shell_options.h"
#include "shell/ui/dnc_app.h"

wxIMPLEMENT_APP_NO_MAIN(CDNCApp);

int main(int argc, char** argv) {
    // Before any window or thread: shown dates and times follow the user; stored texts never do.
    platform::AdoptUserLocale();
    // A shop's runs need more descriptors at once than a desktop session's soft limit allows.
    platform::RaiseOpenFileLimit();
    // Before any thread: runs starting and ending threads would otherwise scatter memory over
    // dozens of arenas.
    platform::BoundMallocArenas();
    // A fault leaves a line in the trace log and on stderr, then ends the program with a core.
    InstallSETranslator();
    // The help text needs no display: it is printed before the toolkit starts.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (ArgumentsAskForHelp(arguments)) {
        std::fputs(CommandLineHelpText().c_str(), stdout);
        return 0;
    }
    // SIGTERM, SIGHUP and SIGINT end the run in order on the window thread; a second one while
    // that runs ends the program at once, keeping what was received.
    platform::TerminationSignals endSignals(
        [](int signal) {
            if (!CDNCApp::AskToEnd(signal))
                platform::EndBySignal(signal);
        },
        [](int signal) {
            // What the receives got so far is kept beside their programs, as a cancel keeps it.
            platform::KeepUnfinishedReplacements();
            platform::EndBySignal(signal);
        });
    const int status = wxEntry(argc, argv);
    // Asked to end: the program ends by the signal that asked, as its sender expects.
    if (const int signal = CDNCApp::AskedToEndBy(); signal != 0)
        platform::EndBySignal(signal);
    // A login nobody completed says so, at the start (the toolkit would answer 255) or later (0).
    return ProgramExitStatus() != 0 ? ProgramExitStatus() : status;
}
