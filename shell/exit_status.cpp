/*
 * Holds one status for the whole process; the last value set wins.
 */
#include "shell/exit_status.h"

namespace {

int& RecordedExitStatus() {
    static int status = 0;
    return status;
}

}  // namespace

void SetProgramExitStatus(int status) { RecordedExitStatus() = status; }

int ProgramExitStatus() { return RecordedExitStatus(); }
