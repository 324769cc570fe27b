#pragma once
// Window tests that run the program's own start-up (CDNCApp::OnInit) in this process: from a
// fresh process state, in a folder of the test's own (the program folder, without protocol
// plug-ins, the single-instance lock and a copy of the sample), with a registry of its own and no
// DNC service, whatever the test machine has installed. A run the test left going ends with it.

#include <string>
#include <vector>

#include "foundation/settings.h"
#include "gui_test_support.h"
#include "shell/service_control.h"
#include "shell/ui/dnc_app.h"

class NoDncService : public IServiceManager {
public:
    ServiceAnswer QueryState() override { return {ServiceAnswer::Kind::NoSuchService, 0, 0, {}}; }
    ServiceAnswer Stop() override { return {ServiceAnswer::Kind::NoSuchService, 0, 0, {}}; }
};

class AppStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = dynamic_cast<CDNCApp*>(wxTheApp);
        ASSERT_NE(program, nullptr);
        program->SetInstanceFolder(folder.Path());
        program->SetServiceManager(&noService);
    }
    void TearDown() override {
        if (program == nullptr)
            return;
        program->OnExit();  // only the toolkit's part when the test ended the run
        program->SetServiceManager(nullptr);
        program->SetUserInterface(nullptr);
        theGlobal.Reset();
    }

    // The settings over the test's program folder (no protocol plug-ins beside the program).
    void UseProgramFolder() {
        theGlobal.Reset();
        theGlobal.InitPaths(folder.Join("Vexa"));
    }

    std::string SampleCopy() { return CopySampleInto(folder); }

    // Starts the program on `arguments` up to its main window, its boxes answered by `boxes`
    // (the quiet ones unless given).
    void StartOn(const std::vector<std::string>& arguments, IUserInterface* boxes = nullptr) {
        program->SetUserInterface(boxes != nullptr ? boxes : &quietBoxes);
        program->SetArguments(arguments);
        ASSERT_TRUE(program->OnInit());
        ASSERT_NE(program->GetMainFrame(), nullptr);
    }

    // First: the start-up begins from the process state a fresh program has.
    test_support::ScopedProcessState processState;
    test_support::ScopedTempDir folder;
    test_support::ScopedRegistryDir registry;
    NoDncService noService;
    // Boxes answered OK and recorded, for a test that sets them as the program's user interface.
    FakeUserInterface quietBoxes;
    CDNCApp* program = nullptr;
};
