/*
 * Checks the start-up step that finds the service running, asks the user, stops it and waits for
 * it to end, then the systemctl backend and the stored start-up file. The flow tests pair a fake
 * service with a scripted user interface that share one counter of waited milliseconds, so no real
 * time passes. The manager's pointer must be set to that counter before a test that lets the
 * service stop. The backend tests run a small shell script in place of systemctl, and the start-up
 * file tests use a registry store in memory.
 */
#include "shell/service_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "foundation/language_catalogue.h"
#include "foundation/resource_strings.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "platform/registry_store.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

// A service whose state follows the time the flow has waited.
class FakeServiceManager : public IServiceManager {
public:
    // The answer to the first query only; later ones are worked out from the waited time.
    ServiceAnswer first;
    int stoppedAfterMs = -1;  // -1: never stops (stays stop pending)
    ServiceAnswer stopAnswer;
    int* waitedMs = nullptr;
    int queries = 0;

    ServiceAnswer QueryState() override {
        // The first query returns before the clock is read, so tests that end at the dialog can
        // leave waitedMs null.
        if (queries++ == 0)
            return first;
        ServiceAnswer answer;
        // With stoppedAfterMs at 1200 the service is still stopping at 1100 and stopped at 1200. A
        // negative value short-circuits the test, so the clock pointer isn't read then either.
        answer.state = stoppedAfterMs >= 0 && *waitedMs >= stoppedAfterMs ? kServiceStopped : kServiceStopPending;
        return answer;
    }
    ServiceAnswer Stop() override { return stopAnswer; }
};

// Answers from preset values and writes down what it was asked to show. Bar positions are kept
// apart from the journal, so that tests can find a caption or an error by its place without
// counting progress steps.
class ScriptedServiceUi : public IServiceControlUi {
public:
    int dialogAnswer = IDCANCEL;
    std::deque<bool> tryLonger;
    std::vector<std::string> journal;
    std::vector<int> positions;
    int waitedMs = 0;

    int ShowControlDialog(const std::string& message, bool yesEnabled) override {
        journal.push_back(std::string("dialog ") + (yesEnabled ? "yes" : "no-yes") + ": " + message);
        return dialogAnswer;
    }
    void OpenProgress() override { journal.push_back("open"); }
    void SetProgress(int position) override { positions.push_back(position); }
    void SetProgressCaption(const std::string& caption) override { journal.push_back("caption " + caption); }
    void CloseProgress() override { journal.push_back("close"); }
    bool AskTryLonger() override {
        // Noted before the answer is picked, with the clock's value, so a test can see when the
        // question came up.
        journal.push_back("ask at " + std::to_string(waitedMs));
        // An empty queue means no, which ends a flow that would otherwise go on asking about a
        // stuck service.
        const bool answer = !tryLonger.empty() && tryLonger.front();
        if (!tryLonger.empty())
            tryLonger.pop_front();
        return answer;
    }
    void ShowStopError(const std::string& text) override { journal.push_back("error " + text); }
    // Only moves the clock forward. The fake service reads the same counter, so waiting here is
    // what makes it stop.
    void Wait(uint32_t milliseconds) override { waitedMs += static_cast<int>(milliseconds); }
};

ServiceAnswer Running() {
    ServiceAnswer answer;
    answer.state = kServiceRunning;
    return answer;
}

TEST(ServiceControl, NoServiceOrAStoppedOneLetsTheProgramStartSilently) {
    // Both answers carry the stopped state, so the two rounds differ only in whether the service
    // exists. An empty journal shows that no dialog was opened.
    for (ServiceAnswer::Kind kind : {ServiceAnswer::Kind::NoSuchService, ServiceAnswer::Kind::Ok}) {
        FakeServiceManager manager;
        manager.first.kind = kind;
        manager.first.state = kServiceStopped;
        ScriptedServiceUi ui;
        EXPECT_TRUE(CheckAndControlService(manager, ui, 1));
        EXPECT_TRUE(ui.journal.empty());
    }
}

TEST(ServiceControl, ARunningServiceWithoutAdministratorOffersOnlyCancel) {
    FakeServiceManager manager;
    manager.first = Running();
    ScriptedServiceUi ui;
    EXPECT_FALSE(CheckAndControlService(manager, ui, 1));
    ASSERT_EQ(ui.journal.size(), 1u);
    EXPECT_EQ(ui.journal[0],
              "dialog no-yes: You cannot stop the DNC Service now.\nYou need to run in elevated mode from an "
              "administrator account to be able to stop the service.\n\nPress CANCEL to exit");
    // The step from 2 to 3 is the boundary: only at 3 does the dialog offer Yes.
    EXPECT_FALSE(ServiceDialogAllowsYes(2));
    EXPECT_TRUE(ServiceDialogAllowsYes(3));
}

TEST(ServiceControl, AStopAfterOnePointTwoSecondsAdvancesTheBarThenStarts) {
    ScriptedServiceUi ui;
    ui.dialogAnswer = IDYES;
    FakeServiceManager manager;
    manager.first = Running();
    manager.stoppedAfterMs = 1200;
    manager.waitedMs = &ui.waitedMs;
    EXPECT_TRUE(CheckAndControlService(manager, ui, 3));
    // Twelve positions climb from 1 to 32, by three up to 28 and then by two, before the bar jumps
    // to 100 once the service has stopped.
    EXPECT_EQ(ui.positions, (std::vector<int>{1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 30, 32, 100}));
    EXPECT_EQ(ui.journal.back(), "close");
    // The caption is the entry before the last because closing the progress window is journalled
    // after it.
    EXPECT_EQ(ui.journal[ui.journal.size() - 2],
              "caption DNC Service was stopped successfully.  DNC session will start.");
    // The flow waits 1000 ms beyond the 1200 the service needs, 2200 in all.
    EXPECT_EQ(ui.waitedMs, 1200 + 1000);
}

// The service control's texts are the language catalogue's where it has them.
TEST(ServiceControl, TheTextsAreTheCataloguesWords) {
    // Each catalogue line is an id, a tab and a text. The text repeats the id as T plus the
    // number, so a result shows which entry was used.
    std::string lines;
    for (uint32_t id = 23288; id <= 23307; ++id)
        lines += std::to_string(id) + "\tT" + std::to_string(id) + "\n";
    // The bars in 23309 keep the five inserted values apart, so a swapped or missing argument
    // shows up. The last text holds UTF-8 bytes, which must come through unchanged.
    lines += "23308\tsystemctl stop %1\n23309\t%1|%2|%3|%4|%5\n23310\tArr\xc3\xaat\xc3\xa9.\n";
    const auto catalogue = CLanguageCatalogue::Parse(lines);
    ASSERT_NE(catalogue, nullptr);
    // Declared after the catalogue and so destroyed before it, which ends the guard's scope while
    // the catalogue still exists.
    const CModuleStateGuard restore;
    SetThreadResourceModule(catalogue.get());
    const std::string steps = "systemctl stop " + CSystemdServiceManager::SystemdUnitName(kServiceName);
    ScriptedServiceUi ui;
    ui.dialogAnswer = IDYES;
    FakeServiceManager manager;
    manager.first = Running();
    manager.stoppedAfterMs = 100;
    manager.waitedMs = &ui.waitedMs;
    // Runs before the table is built, because the table's last row reads the caption this call
    // leaves in the journal.
    EXPECT_TRUE(CheckAndControlService(manager, ui, 3));
    // A state's text is 23290 plus the state, so 4 gives T23294, and the unknown 9 falls to
    // T23298. An error of kind k starts from 23298 plus k. Kind 1 carries no stop steps. Kind 4
    // takes a state as its number and shows that state's text, with T23303 or T23304 ahead of the
    // steps depending on whether the service was starting or stopping.
    const std::pair<std::string, std::string> cases[] = {
        {ServiceDialogMessage(2), "T23288"},
        {ServiceDialogMessage(3), "T23289"},
        {ServiceDialogMessage(1), "T23290"},
        {ServiceStateText(1), "T23291"},
        {ServiceStateText(4), "T23294"},
        {ServiceStateText(7), "T23297"},
        {ServiceStateText(9), "T23298"},
        {ServiceStopErrorText(1, 2, "gone", 2), "T23299|2|gone|T23305|"},
        {ServiceStopErrorText(2, 5, "denied", 3), "T23300|5|denied|T23306|" + steps},
        {ServiceStopErrorText(3, 5, "denied", 1), "T23301|5|denied|T23307|" + steps},
        {ServiceStopErrorText(4, kServiceStartPending, {}, 1), "T23302|2|T23292|T23307|T23303" + steps},
        {ServiceStopErrorText(4, kServiceStopPending, {}, 1), "T23302|3|T23293|T23307|T23304" + steps},
        {ui.journal[ui.journal.size() - 2], "caption Arr\xc3\xaat\xc3\xa9."},
    };
    for (const auto& [shown, expected] : cases)
        EXPECT_EQ(shown, expected);
}

// The texts of the trace lines a call writes, without their time and thread prefix.
template <typename Call>
std::vector<std::string> TracedLines(Call call) {
    // Clears trace state left by earlier tests, and is repeated after the call so that none is
    // passed on to later ones.
    ResetTraceStateForTesting();
    VEXA_debug_settracemode(1);
    const std::string traceFile = VEXA_debug_gettracefilename();
    // An old trace file would add its lines to the result, so it is removed before the call.
    std::remove(traceFile.c_str());
    call();
    VEXA_debug_settracemode(0);
    ResetTraceStateForTesting();
    std::ifstream in(traceFile);
    std::vector<std::string> lines;
    // The text begins two characters after the first "> " of a line; a line without that mark is
    // dropped.
    for (std::string line; std::getline(in, line);)
        if (const size_t mark = line.find("> "); mark != std::string::npos)
            lines.push_back(line.substr(mark + 2));
    return lines;
}

TEST(ServiceControl, EveryStepOfTheCheckAndTheStopIsTraced) {
    ScriptedServiceUi ui;
    ui.dialogAnswer = IDYES;
    FakeServiceManager manager;
    manager.first = Running();
    manager.stoppedAfterMs = 100;
    manager.waitedMs = &ui.waitedMs;
    const std::vector<std::string> lines = TracedLines([&] { EXPECT_TRUE(CheckAndControlService(manager, ui, 3)); });
    // The whole list is compared in order, so adding, moving or rewording a trace line fails here.
    // The trailing blank after TestControlServiceStopped(...) is part of the expected text.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "CheckAndControlService()",
                         "CheckAndControlService() QueryServiceStatus(...)",
                         "CheckAndControlService() ServiceControlDlg.DoModal()",
                         "CloseControlService(...)",
                         "CloseControlService(...) ControlService()",
                         "TestControlServiceStopped(...) ",
                         "TestControlServiceStopped(...) QueryServiceStatus()",
                     }));
}

TEST(ServiceControl, AServiceStuckStoppingAsksThenReportsKindFour) {
    ScriptedServiceUi ui;
    ui.dialogAnswer = IDYES;
    // One yes, then a no: the first prolongs the wait and the second ends it with the error.
    // stoppedAfterMs stays at -1, so the service never leaves stop pending.
    ui.tryLonger = {true, false};
    FakeServiceManager manager;
    manager.first = Running();
    manager.waitedMs = &ui.waitedMs;
    EXPECT_FALSE(CheckAndControlService(manager, ui, 3));
    std::vector<std::string> asks;
    std::string error;
    for (const std::string& line : ui.journal) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (line.rfind("ask", 0) == 0)
            asks.push_back(line);
        if (line.rfind("error ", 0) == 0)
            error = line.substr(6);
    }
    // The first question comes after 3000 ms, and the yes buys another 2500 before the second.
    EXPECT_EQ(asks, (std::vector<std::string>{"ask at 3000", "ask at 5500"}));
    EXPECT_EQ(error, ServiceStopErrorText(4, kServiceStopPending, {}, 3));
    // Cut before the stop steps, whose wording has a test of its own.
    EXPECT_EQ(error.substr(0, error.find("\nTo stop")),
              "Zorvanta DNC Service could not be stopped\n\nError 3:  Service is STOPPING\n\nFailed to stop the "
              "service although in elevated mode\n\nService seems to be locked while trying to stop.\n");
}

TEST(ServiceControl, AFailedStopIsKindTwo) {
    ScriptedServiceUi ui;
    ui.dialogAnswer = IDYES;
    FakeServiceManager manager;
    manager.first = Running();
    manager.stopAnswer.kind = ServiceAnswer::Kind::Failed;
    manager.stopAnswer.error = 4;
    manager.stopAnswer.text = "Access denied";
    // Level 2 doesn't enable Yes in the dialog, but the scripted interface answers IDYES
    // regardless, which takes the flow as far as the failing stop.
    EXPECT_FALSE(CheckAndControlService(manager, ui, 2));
    // The error must be the third journal entry. Only its beginning is compared, up to where the
    // stop steps start.
    EXPECT_EQ(ui.journal[2].rfind("error Failed to stop Zorvanta DNC Service\n\nError 4:  Access denied\n\nYou need "
                                  "to run in elevated mode to be able to stop the service\n\n\nTo stop",
                                  0),
              0u)
        << ui.journal[2];
}

TEST(ServiceControl, StateTextsAndLockedDetails) {
    EXPECT_EQ(ServiceStateText(7), "Service is PAUSED");
    EXPECT_EQ(ServiceStateText(9), "Service status unknown");
    // State 2 is start pending, so the detail speaks of starting, where state 3 speaks of
    // stopping.
    EXPECT_NE(ServiceStopErrorText(4, 2, {}, 1).find("locked while trying to start.\n"), std::string::npos);
    // With state 4, running, there is neither a locked detail nor any stop steps. The level -1
    // gets the same administrator wording as level 1.
    EXPECT_EQ(
        ServiceStopErrorText(4, 4, {}, -1),
        "Zorvanta DNC Service could not be stopped\n\nError 4:  Service is RUNNING\n\nYou need to run in elevated "
        "mode from an administrator account to be able to stop the service\n\n");
    EXPECT_EQ(ServiceStopErrorText(1, 2, "No such file", 1).find("Unable to get the control handle"), 0u);
}

// The steps name this system's tools and the unit, never another system's.
TEST(ServiceControl, StopStepsSayHowToStopTheUnitHere) {
    // These pairs cover the kinds that carry stop steps: 2 and 3 with an error code, and 4 with
    // the starting and the stopping state.
    for (const auto& [kind, number] : {std::pair{2, 5}, std::pair{3, 5}, std::pair{4, 2}, std::pair{4, 3}}) {
        const std::string text = ServiceStopErrorText(kind, number, "denied", 2);
        // If the steps were missing, find would give npos and substr would throw, which the test
        // framework reports as a failure.
        const std::string steps = text.substr(text.find("\nTo stop"));
        EXPECT_EQ(steps,
                  "\nTo stop Zorvanta DNC Service, run as an administrator:\n    sudo systemctl stop "
                  "zorvanta-dnc-service.service\n\nIf that doesn't work, end the service's processes:\n    sudo "
                  "systemctl kill --signal=KILL zorvanta-dnc-service.service\nor reboot your computer.")
            << kind;
        EXPECT_EQ(text.find("Windows"), std::string::npos) << kind;
        EXPECT_EQ(text.find("taskkill"), std::string::npos) << kind;
    }
}

TEST(SystemdServiceManager, UnitStatesMapToServiceStates) {
    struct Row {
        const char* load;
        const char* active;
        ServiceAnswer::Kind kind;
        int state;
    };
    // The load state decides first: "inactive" means stopped for a loaded unit but no service for
    // a masked or missing one. A failed unit counts as stopped, and two empty properties count as
    // no service.
    for (const Row& row : {Row{"loaded", "active", ServiceAnswer::Kind::Ok, kServiceRunning},
                           Row{"loaded", "reloading", ServiceAnswer::Kind::Ok, kServiceRunning},
                           Row{"loaded", "activating", ServiceAnswer::Kind::Ok, kServiceStartPending},
                           Row{"loaded", "deactivating", ServiceAnswer::Kind::Ok, kServiceStopPending},
                           Row{"loaded", "inactive", ServiceAnswer::Kind::Ok, kServiceStopped},
                           Row{"loaded", "failed", ServiceAnswer::Kind::Ok, kServiceStopped},
                           Row{"not-found", "inactive", ServiceAnswer::Kind::NoSuchService, 0},
                           Row{"masked", "inactive", ServiceAnswer::Kind::NoSuchService, 0},
                           Row{"", "", ServiceAnswer::Kind::NoSuchService, 0}}) {
        const ServiceAnswer answer = CSystemdServiceManager::StateFromProperties(row.load, row.active);
        EXPECT_EQ(answer.kind, row.kind) << row.load << " " << row.active;
        EXPECT_EQ(answer.state, row.state) << row.load << " " << row.active;
    }
    EXPECT_EQ(CSystemdServiceManager::SystemdUnitName(kServiceName), "zorvanta-dnc-service.service");
}

// Puts a shell script in the place of systemctl, so the backend's real process handling runs
// without touching the system's services.
class FakeSystemctl : public ::testing::Test {
protected:
    // A systemctl that logs its arguments and prints the given properties (or fails with a code).
    std::string Make(const std::string& body) {
        const std::string path = dir.Join("systemctl");
        // Each argument is logged in brackets of its own, so one that was split or joined would
        // show. Logging comes before the body, so a call is recorded even when the body exits with
        // an error, and it appends, so several calls stay in order.
        test_support::WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"" +
                                          dir.Join("calls") + "\"\necho >> \"" + dir.Join("calls") + "\"\n" + body);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    test_support::ScopedTempDir dir;
};

TEST_F(FakeSystemctl, TheBackendAsksSystemctlWithAnArgumentVector) {
    CSystemdServiceManager running("zorvanta-dnc-service.service",
                                   Make("echo LoadState=loaded\necho ActiveState=deactivating\n"));
    const ServiceAnswer answer = running.QueryState();
    EXPECT_EQ(answer.kind, ServiceAnswer::Kind::Ok);
    EXPECT_EQ(answer.state, kServiceStopPending);
    // The same script answers the stop. Its printed properties don't matter here, and its zero
    // exit status makes the stop succeed.
    EXPECT_EQ(running.Stop().kind, ServiceAnswer::Kind::Ok);
    // The -- ends the options, so the unit name can't be read as one. With --no-block systemctl
    // returns before the unit has stopped, which is why the flow has to query the state
    // afterwards.
    EXPECT_EQ(test_support::ReadFile(dir.Join("calls")),
              "[show][--property=LoadState,ActiveState][--][zorvanta-dnc-service.service]\n"
              "[stop][--no-block][--no-ask-password][--][zorvanta-dnc-service.service]\n");
}

TEST_F(FakeSystemctl, NoSystemdNoBusOrNoSystemctlMeanNoService) {
    // A query that fails counts as no service, so a system without a running systemd doesn't hold
    // up the program's start.
    CSystemdServiceManager noBus("u.service", Make("echo 'Failed to connect to bus: No such file' >&2\nexit 1\n"));
    EXPECT_EQ(noBus.QueryState().kind, ServiceAnswer::Kind::NoSuchService);
    CSystemdServiceManager missing("u.service", dir.Join("no-such-systemctl"));
    EXPECT_EQ(missing.QueryState().kind, ServiceAnswer::Kind::NoSuchService);

    // A failing stop, unlike a failing query, is reported with the exit status as its error and
    // the error output as its text, without the line end.
    CSystemdServiceManager refused("u.service", Make("echo 'Access denied' >&2\nexit 4\n"));
    const ServiceAnswer stop = refused.Stop();
    EXPECT_EQ(stop.kind, ServiceAnswer::Kind::Failed);
    EXPECT_EQ(stop.error, 4);
    EXPECT_EQ(stop.text, "Access denied");
}

TEST(ServiceStartupFile, PathsAreStoredQuotedAndRefusedWritesFail) {
    auto store = platform::MakeMemoryRegistryStore();
    // Puts the memory store in the place of the default one for this test, so nothing is written
    // to the machine's own settings.
    platform::ScopedDefaultRegistryStore scope(store);
    struct Row {
        const char* path;
        const char* stored;
    };
    // Only the missing quotes are added: a plain path gets both, a quoted one stays as it is, and
    // one with just the leading quote gets its closing one. A lone quote becomes an empty pair.
    for (const Row& row : {Row{"/data/cell.zxp", "\"/data/cell.zxp\""}, Row{"\"/data/q.zxp\"", "\"/data/q.zxp\""},
                           Row{"\"/data/lead.zxp", "\"/data/lead.zxp\""}, Row{"\"", "\"\""}}) {
        ASSERT_TRUE(CServiceGlobal::InstallStartupFile(row.path)) << row.path;
        platform::RegistryValue value;
        ASSERT_EQ(store->ReadValue(platform::RegistryRoot::LocalMachine, kServiceKey, "StartupFile", value), 0u);
        EXPECT_EQ(value.AsString(), row.stored) << row.path;
    }
    EXPECT_FALSE(CServiceGlobal::InstallStartupFile(nullptr));
    EXPECT_FALSE(CServiceGlobal::InstallStartupFile(""));
}

// The machine's root as a user sees it: readable, every write refused.
class ReadOnlyMachineStore : public platform::RegistryStore {
public:
    using Root = platform::RegistryRoot;
    bool KeyExists(Root root, std::string_view key) override { return inner->KeyExists(root, key); }
    // Refused before the inner store is reached, so nothing changes and the created flag is left
    // as the caller had it.
    uint32_t CreateKey(Root root, std::string_view key, bool* created) override {
        return Refused(root) ? platform::kErrorAccessDenied : inner->CreateKey(root, key, created);
    }
    uint32_t DeleteKey(Root root, std::string_view key) override {
        return Refused(root) ? platform::kErrorAccessDenied : inner->DeleteKey(root, key);
    }
    uint32_t ReadValue(Root root, std::string_view key, std::string_view name,
                       platform::RegistryValue& value) override {
        return inner->ReadValue(root, key, name, value);
    }
    uint32_t WriteValue(Root root, std::string_view key, std::string_view name,
                        const platform::RegistryValue& value) override {
        return Refused(root) ? platform::kErrorAccessDenied : inner->WriteValue(root, key, name, value);
    }
    uint32_t DeleteValue(Root root, std::string_view key, std::string_view name) override {
        return Refused(root) ? platform::kErrorAccessDenied : inner->DeleteValue(root, key, name);
    }
    uint32_t EnumerateSubKeys(Root root, std::string_view key, std::vector<std::string>& names) override {
        return inner->EnumerateSubKeys(root, key, names);
    }
    uint32_t EnumerateValues(Root root, std::string_view key,
                             std::vector<platform::RegistryNamedValue>& values) override {
        return inner->EnumerateValues(root, key, values);
    }
    // Agrees with the writing methods, so a caller that asks first and one that simply tries get
    // the same result.
    bool IsWritable(Root root) override { return !Refused(root); }
    // The batch is turned down as a whole, so none of its changes is applied.
    uint32_t ApplyChanges(Root root, const std::vector<platform::RegistryChange>& changes) override {
        return Refused(root) ? platform::kErrorAccessDenied : inner->ApplyChanges(root, changes);
    }

private:
    static bool Refused(Root root) { return root == Root::LocalMachine; }
    std::shared_ptr<platform::RegistryStore> inner = platform::MakeMemoryRegistryStore();
};

TEST(ServiceStartupFile, OnlyAnAdministratorMayWriteIt) {
    auto store = std::make_shared<ReadOnlyMachineStore>();
    platform::ScopedDefaultRegistryStore scope(store);
    EXPECT_FALSE(CServiceGlobal::InstallStartupFile("/data/cell.zxp"));
    platform::RegistryValue value;
    // The failed read shows that the refused write left no value behind.
    EXPECT_NE(store->ReadValue(platform::RegistryRoot::LocalMachine, kServiceKey, "StartupFile", value), 0u);
}

}  // namespace
