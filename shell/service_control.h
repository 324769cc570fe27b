#pragma once
// The program and the DNC service must not run together. At start-up the program asks the
// service manager about the service; when it runs, the user may stop it (only as an
// administrator) and the program waits for the stop, or the program ends. The program can also
// hand the service the document it is to run ("StartupFile").
//
// The service manager is an interface: the systemd backend asks `systemctl` (run with an argument
// vector) about a unit named from the service name; tests use a fake. No systemd, no bus or no
// such unit all mean "the service does not exist": the program then starts as usual.
//
// The user-facing flow runs over IServiceControlUi, so the dialog, the progress window, the
// question and the error box can be answered by a script.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char kServiceName[] = "Zorvanta DNC Service";
inline constexpr const char kServiceKey[] = "System\\CurrentControlSet\\Services\\Zorvanta DNC Service";

// Service states as the service manager reports them.
enum ServiceState : int {
    kServiceStopped = 1,
    kServiceStartPending = 2,
    kServiceStopPending = 3,
    kServiceRunning = 4,
    kServiceContinuePending = 5,
    kServicePausePending = 6,
    kServicePaused = 7,
};

// The answer of a service-manager call.
struct ServiceAnswer {
    enum class Kind { Ok, NoSuchService, Failed } kind = Kind::Ok;
    int state = 0;     // with Ok from a query
    int error = 0;     // with Failed: the error number shown
    std::string text;  // with Failed: what the manager said
};

class IServiceManager {
public:
    virtual ~IServiceManager() = default;
    virtual ServiceAnswer QueryState() = 0;
    virtual ServiceAnswer Stop() = 0;
};

// Asks `systemctl` (the given program, found in PATH when it holds no slash) about the unit.
class CSystemdServiceManager : public IServiceManager {
public:
    explicit CSystemdServiceManager(std::string unitName = SystemdUnitName(kServiceName),
                                    std::string systemctl = "systemctl");
    ServiceAnswer QueryState() override;
    ServiceAnswer Stop() override;

    // "Zorvanta DNC Service" -> "zorvanta-dnc-service.service".
    static std::string SystemdUnitName(const std::string& serviceName);
    // The state of a unit from its LoadState and ActiveState ("not-found" -> no such service).
    static ServiceAnswer StateFromProperties(const std::string& loadState, const std::string& activeState);

private:
    std::string m_Unit;
    std::string m_Systemctl;
};

// 3 the process runs as the administrator (effective uid 0), 2 the user may become one (member
// of the sudo, wheel or admin group), 1 neither, -1 the test failed.
int GetElevationState();

// What the user sees during the check. Waits are the UI's, so that a window layer can keep
// its windows painted meanwhile.
class IServiceControlUi {
public:
    virtual ~IServiceControlUi() = default;
    // The "Service Control" dialog: IDYES or IDCANCEL.
    virtual int ShowControlDialog(const std::string& message, bool yesEnabled) = 0;
    virtual void OpenProgress() = 0;
    virtual void SetProgress(int position) = 0;
    virtual void SetProgressCaption(const std::string& caption) = 0;
    virtual void CloseProgress() = 0;
    // "Stopping the service is taking too long..." Yes: true.
    virtual bool AskTryLonger() = 0;
    // The "Cannot Stop DNC Service" warning.
    virtual void ShowStopError(const std::string& text) = 0;
    virtual void Wait(uint32_t milliseconds) = 0;
};

// The dialog's message and whether YES may be pressed, by elevation state.
std::string ServiceDialogMessage(int elevationState);
bool ServiceDialogAllowsYes(int elevationState);
// The text of the stop error of kind 1..4 (a system error, or the state for kind 4).
std::string ServiceStopErrorText(int kind, int number, const std::string& errorText, int elevationState);
std::string ServiceStateText(int state);

// True when the program may start.
bool CheckAndControlService(IServiceManager& manager, IServiceControlUi& ui, int elevationState);

// Writes the quoted path as the service's "StartupFile"; false (traced) when the path is empty or
// the value cannot be written (only an administrator may write it).
class CServiceGlobal {
public:
    static bool InstallStartupFile(const char* path);
};
