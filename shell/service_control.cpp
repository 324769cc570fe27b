/*
 * Checks at start-up whether a service is in the way and, if the user agrees, stops it and polls
 * until it is gone. CheckAndControlService drives this through the manager and UI interfaces, and
 * CSystemdServiceManager implements the manager side by running systemctl and reading what it
 * prints. The elevation number, as GetElevationState reports it, chooses the dialog text, whether
 * Yes is offered and the advice in error messages. InstallStartupFile is independent of that flow
 * and stores a quoted path in the registry store.
 */
#include "shell/service_control.h"

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/resource_strings.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "platform/process_spawn.h"
#include "platform/registry_store.h"
#include "resources/window_strings.h"

namespace {

constexpr uint32_t kStepMs = 100;
// Counted in steps of kStepMs: 30 polls at first, then 25 more for each extension the user grants.
// The time the queries themselves take is not counted.
constexpr int kFirstWaitMs = 3000;
constexpr int kLongerWaitMs = 2500;

// What an administrator does here when the program cannot stop the unit itself.
std::string StopSteps() {
    return FormatResourceString(window_string::kServiceStopSteps,
                                {CSystemdServiceManager::SystemdUnitName(kServiceName)});
}

// When started is false, the pipe or the spawn failed and the other fields mean nothing. An
// exitCode of -1 with started set means the child did not exit normally.
struct CommandOutput {
    bool started = false;
    int exitCode = -1;
    std::string output;  // standard output and error together
};

// Runs the program with the arguments (no shell), collecting what it writes.
CommandOutput RunCommand(const std::string& program, const std::vector<std::string>& arguments) {
    CommandOutput result;
    int pipeEnds[2];
    // Close-on-exec keeps these descriptors from leaking into other programs this process starts.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return result;
    platform::SpawnRequest request;
    request.program = program;
    request.arguments = arguments;
    request.searchPath = true;
    request.outputDescriptor = pipeEnds[1];
    platform::ChildProcess child;
    // Our copy of the write end is closed right after the spawn, whether it worked or not. The
    // read loop sees end of file only when no writer is left, so an open copy here would make it
    // wait forever.
    const uint32_t started = child.Spawn(request);
    ::close(pipeEnds[1]);
    if (started == 0) {
        char buffer[4096];
        // The output is drained before the child is waited for: a child that fills the pipe blocks
        // until someone reads, and waiting first would then never end.
        for (;;) {
            const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
            if (got > 0)
                result.output.append(buffer, static_cast<size_t>(got));
            else if (got < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        platform::ProcessExit exit;
        child.Wait(platform::Deadline::Never(), &exit);
        result.started = true;
        result.exitCode = exit.exited ? exit.code : -1;
    }
    ::close(pipeEnds[0]);
    return result;
}

std::string PropertyValue(const std::string& output, const std::string& name) {
    // The equals sign is part of the prefix, so a longer property name with the same beginning
    // does not match. For LoadState=loaded followed by ActiveState=active, a search for
    // ActiveState skips the first line, goes on at offset 17 and returns active. A missing
    // property gives an empty string.
    const std::string prefix = name + "=";
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        if (output.compare(at, prefix.size(), prefix) == 0)
            return output.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
    }
    return {};
}

// Without a newline, find returns npos and the whole text is kept.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

bool InGroup(const char* name, const std::vector<gid_t>& groups) {
    // A group that does not exist on this system counts as not being a member.
    const group* entry = ::getgrnam(name);
    return entry != nullptr && std::find(groups.begin(), groups.end(), entry->gr_gid) != groups.end();
}

}  // namespace

// ---- systemd --------------------------------------------------------------------------------

CSystemdServiceManager::CSystemdServiceManager(std::string unitName, std::string systemctl)
    : m_Unit(std::move(unitName)), m_Systemctl(std::move(systemctl)) {}

std::string CSystemdServiceManager::SystemdUnitName(const std::string& serviceName) {
    std::string unit;
    // Letters are lowered, digits kept and every other byte becomes a hyphen: My Service 1 gives
    // my-service-1.service. The unsigned type matters because isalnum and tolower must not be
    // given negative values.
    for (unsigned char c : serviceName)
        unit += std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '-';
    return unit + ".service";
}

ServiceAnswer CSystemdServiceManager::StateFromProperties(const std::string& loadState,
                                                          const std::string& activeState) {
    ServiceAnswer answer;
    // The load state is judged first, because a unit that was not found still has an active state
    // of inactive and would otherwise pass for a stopped service.
    if (loadState.empty() || loadState == "not-found" || loadState == "masked") {
        answer.kind = ServiceAnswer::Kind::NoSuchService;
        return answer;
    }
    if (activeState == "active" || activeState == "reloading")
        answer.state = kServiceRunning;
    else if (activeState == "activating")
        answer.state = kServiceStartPending;
    else if (activeState == "deactivating")
        answer.state = kServiceStopPending;
    else if (activeState == "inactive" || activeState == "failed")
        answer.state = kServiceStopped;
    else
        answer.state = 0;  // unknown to us: shown as "Service status unknown"
    return answer;
}

ServiceAnswer CSystemdServiceManager::QueryState() {
    // The double hyphen ends the options, so a unit name cannot be read as one. systemctl show
    // also succeeds for an unknown unit, which is why absence is recognised from LoadState and not
    // from the exit code.
    const CommandOutput run = RunCommand(m_Systemctl, {"show", "--property=LoadState,ActiveState", "--", m_Unit});
    // No systemctl, no systemd, no bus: as far as this program can tell there is no service.
    if (!run.started || run.exitCode != 0) {
        ServiceAnswer answer;
        answer.kind = ServiceAnswer::Kind::NoSuchService;
        return answer;
    }
    return StateFromProperties(PropertyValue(run.output, "LoadState"), PropertyValue(run.output, "ActiveState"));
}

ServiceAnswer CSystemdServiceManager::Stop() {
    // With --no-block systemctl returns once the stop is queued, so success does not mean the
    // service has stopped; the caller has to poll QueryState. With --no-ask-password it fails
    // instead of prompting for a password.
    const CommandOutput run = RunCommand(m_Systemctl, {"stop", "--no-block", "--no-ask-password", "--", m_Unit});
    ServiceAnswer answer;
    if (run.started && run.exitCode == 0)
        return answer;
    answer.kind = ServiceAnswer::Kind::Failed;
    // The error number is systemctl's exit code, or ENOENT when it could not be run at all.
    answer.error = run.started ? run.exitCode : ENOENT;
    answer.text = run.started ? FirstLine(run.output) : std::strerror(ENOENT);
    return answer;
}

// ---- Elevation --------------------------------------------------------------------------------

int GetElevationState() {
    // Returns 3 for root, 2 for a member of an administrators' group, 1 for anyone else and -1
    // when the groups cannot be read.
    if (::geteuid() == 0)
        return 3;
    // A size of 0 asks only for the number of groups, which then sizes the vector.
    const int count = ::getgroups(0, nullptr);
    if (count < 0)
        return -1;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgroups(count, groups.data()) < 0)
        return -1;
    // getgroups need not include the effective group, so it is added here; a duplicate does no
    // harm to the search.
    groups.push_back(::getegid());
    for (const char* admin : {"sudo", "wheel", "admin"})
        if (InGroup(admin, groups))
            return 2;
    return 1;
}

// ---- Texts ------------------------------------------------------------------------------------

std::string ServiceDialogMessage(int elevationState) {
    namespace ws = window_string;
    // State 1 and the failure value -1 both fall to the default text.
    switch (elevationState) {
    case 2: return LoadResourceString(ws::kServiceNeedsElevation);
    case 3: return LoadResourceString(ws::kServiceStopQuestion);
    default: return LoadResourceString(ws::kServiceNeedsAdministrator);
    }
}

// A member of an administrators' group (2) does not get Yes either; the program must already run
// as root.
bool ServiceDialogAllowsYes(int elevationState) { return elevationState == 3; }

std::string ServiceStateText(int state) {
    const auto& states = window_string::kServiceStates;
    // States count from 1 and the table from 0, so state 1 reads entry 0. State 0, which
    // StateFromProperties gives for an unfamiliar active state, gets the unknown text.
    return LoadResourceString(state >= 1 && state <= static_cast<int>(states.size())
                                  ? states[static_cast<size_t>(state - 1)]
                                  : window_string::kServiceStateUnknown);
}

std::string ServiceStopErrorText(int kind, int number, const std::string& errorText, int elevationState) {
    namespace ws = window_string;
    // Kind 1 is a service that was gone when the stop was asked for, 2 a failed stop, 3 a failed
    // query, and any other a service that did not stop in time. For kinds 1 to 3 number is an
    // error code, for the rest it is the service state.
    uint32_t title = ws::kServiceNotStopped;
    std::string detail;
    std::string text = errorText;
    switch (kind) {
    case 1: title = ws::kServiceNoControlHandle; break;
    case 2:
        title = ws::kServiceStopFailed;
        detail = StopSteps();
        break;
    case 3:
        title = ws::kServiceQueryFailed;
        detail = StopSteps();
        break;
    default:
        // The given errorText is replaced by the name of the state. Only the two pending states
        // add the steps for an administrator.
        text = ServiceStateText(number);
        if (number == kServiceStartPending)
            detail = LoadResourceString(ws::kServiceLockedStarting) + StopSteps();
        else if (number == kServiceStopPending)
            detail = LoadResourceString(ws::kServiceLockedStopping) + StopSteps();
        break;
    }
    uint32_t elevation = ws::kServiceAdministratorWanted;
    switch (elevationState) {
    case 2: elevation = ws::kServiceElevationWanted; break;
    case 3: elevation = ws::kServiceElevatedStopFailed; break;
    default: break;
    }
    return FormatResourceString(ws::kServiceStopError, {LoadResourceString(title), std::to_string(number), text,
                                                        LoadResourceString(elevation), detail});
}

// ---- The check at start-up --------------------------------------------------------------------

bool CheckAndControlService(IServiceManager& manager, IServiceControlUi& ui, int elevationState) {
    WriteTrace("CheckAndControlService()");
    WriteTrace("CheckAndControlService() QueryServiceStatus(...)");
    // The result is true when the service is absent or stopped, and false when the user declines,
    // a call fails or the service is still there at the end.
    const ServiceAnswer first = manager.QueryState();
    if (first.kind == ServiceAnswer::Kind::NoSuchService) {
        WriteTrace("... CheckAndControlService() service does not exist");
        return true;
    }
    if (first.kind == ServiceAnswer::Kind::Failed) {
        WriteTraceIntText("... CheckAndControlService() QueryServiceStatus() fails, err=%d (%s)", first.error,
                          first.text);
        return false;
    }
    // Every other state, pending and unknown ones included, leads to the dialog.
    if (first.state == kServiceStopped) {
        WriteTrace("... CheckAndControlService() service is stopped");
        return true;
    }
    WriteTrace("CheckAndControlService() ServiceControlDlg.DoModal()");
    if (ui.ShowControlDialog(ServiceDialogMessage(elevationState), ServiceDialogAllowsYes(elevationState)) != IDYES)
        return false;

    // From here on each return must be preceded by CloseProgress.
    ui.OpenProgress();
    WriteTrace("CloseControlService(...)");
    WriteTrace("CloseControlService(...) ControlService()");
    if (const ServiceAnswer stop = manager.Stop(); stop.kind != ServiceAnswer::Kind::Ok) {
        WriteTraceIntText("... CloseControlService() ControlService failed, err = %d (%s)", stop.error, stop.text);
        ui.ShowStopError(ServiceStopErrorText(stop.kind == ServiceAnswer::Kind::NoSuchService ? 1 : 2, stop.error,
                                              stop.text, elevationState));
        ui.CloseProgress();
        return false;
    }

    int remaining = kFirstWaitMs;
    int position = 1;
    int state = 0;
    // The body runs before the first test, so the state is queried at least once after the stop
    // request.
    do {
        ui.SetProgress(position);
        ui.Wait(kStepMs);
        WriteTrace("TestControlServiceStopped(...) ");
        WriteTrace("TestControlServiceStopped(...) QueryServiceStatus()");
        const ServiceAnswer query = manager.QueryState();
        if (query.kind == ServiceAnswer::Kind::Ok) {
            state = query.state;
        } else if (query.kind == ServiceAnswer::Kind::NoSuchService) {
            state = kServiceStopped;  // the unit went away with its process: nothing runs any more
        } else {
            WriteTraceIntText("... CloseControlService() QueryServiceStatus failed, err = %d (%s)", query.error,
                              query.text);
            ui.ShowStopError(ServiceStopErrorText(3, query.error, query.text, elevationState));
            // Ends the loop and marks the error as already shown, so that no second message
            // follows below.
            state = -1;
        }
        // Moves by 4 percent of the rest, rounded down: 1, 4, 7 and so on. From 76 the step is 96
        // / 100 = 0, so the bar stays there and reaches 100 only on success.
        position += ((100 - position) * 4) / 100;
        remaining -= static_cast<int>(kStepMs);
        // Asked only when the time is used up and the service is neither stopped nor in error.
        // Each yes buys another kLongerWaitMs, and a no lets the loop end with the last state.
        if (remaining <= 0 && state != kServiceStopped && state != -1 && ui.AskTryLonger())
            remaining = kLongerWaitMs;
    } while (state != kServiceStopped && state != -1 && remaining > 0);

    bool result = false;
    if (state == kServiceStopped) {
        ui.SetProgress(100);
        ui.SetProgressCaption(LoadResourceString(window_string::kServiceStopped));
        // Keeps the stopped caption visible for a second before the progress window closes.
        ui.Wait(1000);
        result = true;
    } else if (state >= 0) {
        ui.ShowStopError(ServiceStopErrorText(4, state, {}, elevationState));
    }
    ui.CloseProgress();
    return result;
}

// ---- Start-up file ----------------------------------------------------------------------------

bool CServiceGlobal::InstallStartupFile(const char* path) {
    // A null path is traced as empty text, since a null must not reach %s.
    WriteTraceText("CServiceGlobal::InstallStartupFile(%s) CALL", path != nullptr ? path : "");
    if (path == nullptr) {
        WriteTrace("CServiceGlobal::InstallStartupFile() null file: FAILED");
        return false;
    }
    std::string quoted = path;
    if (quoted.empty()) {
        WriteTrace("CServiceGlobal::InstallStartupFile() empty file: FAILED");
        return false;
    }
    // Quotes are added only where missing: a bare path gets both, and a quoted one stays as it is.
    if (quoted.front() != '"')
        quoted.insert(quoted.begin(), '"');
    // The size test covers a path that is a single quote character: it is front and back at once,
    // and without the test no closing quote would be added.
    if (quoted.size() == 1 || quoted.back() != '"')
        quoted.push_back('"');
    auto store = platform::DefaultRegistryStore();
    WriteTrace("CServiceGlobal::InstallStartupFile RegCreateKeyEx(...)");
    // The key has to exist before the value is written; if creating it fails, nothing is stored.
    if (const uint32_t created = store->CreateKey(platform::RegistryRoot::LocalMachine, kServiceKey); created != 0) {
        WriteTraceIntText("... CServiceGlobal::InstallStartupFile RegCreateKeyEx failed with error %d (%s)",
                          static_cast<int>(created), "");
        WriteTrace("CServiceGlobal::InstallStartupFile FAILED");
        return false;
    }
    WriteTrace("CServiceGlobal::InstallStartupFile RegSetValueEx(...)");
    if (const uint32_t written = store->WriteValue(platform::RegistryRoot::LocalMachine, kServiceKey, "StartupFile",
                                                   platform::RegistryValue::String(quoted));
        written != 0) {
        WriteTraceIntText("... CServiceGlobal::InstallStartupFile RegSetValueEx(...) failed with error %d%s",
                          static_cast<int>(written), "");
        WriteTrace("CServiceGlobal::InstallStartupFile() FAILED");
        return false;
    }
    WriteTrace("CServiceGlobal::InstallStartupFile() DONE");
    return true;
}
