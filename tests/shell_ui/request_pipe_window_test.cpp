// The request pipe in the running program: other programs are answered while a modal box is up.

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/thread.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "app_start_test.h"
#include "celltree/cell_doc.h"
#include "platform/unix_socket.h"
#include "shell/request_pipe_client.h"
#include "shell/request_pipe_server.h"
#include "shell/ui/dnc_app.h"
#include "shell/ui/ui_text.h"

namespace {

// Message boxes as the program shows them: each in a modal loop of its own, on the window
// thread. Until whileOpen is set a box is answered at once (the start-up's boxes).
class ModalBoxes : public IUserInterface {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override {
        {
            std::lock_guard guard(lock);
            captions.push_back(request.caption);
        }
        if (!wxThread::IsMain() || !whileOpen)
            return IDOK;
        wxDialog box(wxTheApp->GetTopWindow(), wxID_ANY, ToWx(request.caption));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxButton(&box, wxID_OK), 0, wxALL, 8);
        box.SetSizerAndFit(sizer);
        auto act = std::move(whileOpen);
        box.CallAfter([&box, act] { act(box); });
        open = true;
        box.ShowModal();
        open = false;
        return IDOK;
    }

    std::mutex lock;
    std::vector<std::string> captions;
    std::function<void(wxDialog&)> whileOpen;
    std::atomic<bool> open{false};
};

std::string AddFileRequest(const std::string& machine, const std::string& command, const std::string& file) {
    return "<DNCRequest><addFileByName><dncResourceId>" + machine + "</dncResourceId><commandId>" + command +
           "</commandId><fileName>" + file + "</fileName></addFileByName></DNCRequest>";
}

class RequestPipeWindow : public AppStartTest {
protected:
    // A member, so it outlives the run's end in TearDown.
    ModalBoxes boxes;
};

// On the sample, queuing a file for a command whose plug-in is missing makes a timer pass show
// "Unable to locate protocol ..."; while that box waits for the user, another program's question
// is answered.
TEST_F(RequestPipeWindow, AnotherProgramIsAnsweredWhileABoxOpenedInATimerPassIsUp) {
    UseProgramFolder();
    const std::string sample = SampleCopy();
    CDNCApp& app = *program;
    app.SetUserInterface(&boxes);
    app.SetArguments({sample});
    ASSERT_TRUE(app.OnInit());
    std::string pipe;
    ASSERT_EQ(platform::PipeNameToSocketPath(kRequestPipeName, pipe), 0u);

    // Asked from inside the box, so the question arrives while it is up; the box closes once the
    // answer (or the client's time-out) is in.
    std::thread asker;
    uint32_t askResult = 1;
    std::string answer;
    bool answeredWhileOpen = false;
    std::atomic<bool> boxClosed{false};
    const size_t startupBoxes = boxes.captions.size();
    boxes.whileOpen = [&](wxDialog& box) {
        asker = std::thread([&] {
            askResult = AskRequestPipe(pipe, "<DNCRequest><getDNCResources/></DNCRequest>", answer,
                                       platform::Deadline::AfterMs(10000));
            answeredWhileOpen = boxes.open.load();
            wxTheApp->CallAfter([&box, &boxClosed] {
                box.EndModal(wxID_OK);
                boxClosed = true;
            });
        });
    };
    std::string queued;
    auto queuing = std::async(std::launch::async, [&] {
        return AskRequestPipe(pipe, AddFileRequest("Lathe 1", "Send program", "O1234.nc"), queued,
                              platform::Deadline::AfterMs(20000));
    });
    EXPECT_TRUE(RunEventsUntil([&] { return boxClosed.load(); }));
    if (asker.joinable())
        asker.join();
    EXPECT_EQ(queuing.get(), 0u);
    EXPECT_NE(queued.find("<fileName>O1234.nc</fileName>"), std::string::npos) << queued;

    ASSERT_GT(boxes.captions.size(), startupBoxes);
    EXPECT_EQ(boxes.captions[startupBoxes].rfind("Unable to locate protocol", 0), 0u) << boxes.captions[startupBoxes];
    EXPECT_EQ(askResult, 0u);
    EXPECT_TRUE(answeredWhileOpen);
    EXPECT_NE(answer.find("<Name>Lathe 1</Name>"), std::string::npos) << answer;

    boxes.whileOpen = nullptr;
    EXPECT_TRUE(app.GetMainFrame()->Close(false));
    ProcessPendingEvents();
    app.OnExit();
}

// Two boxes, the second opened from inside the first, each while a request is answered: inside
// the second the timer routine's pass or the pipe's own timer call that opened a box is still on
// the stack, so only the pipe's timer, started anew before each of its polls, answers a third
// program.
TEST_F(RequestPipeWindow, AnotherProgramIsAnsweredWhileBoxesOpenedInsideAnswersAreUp) {
    UseProgramFolder();
    CDNCApp& app = *program;
    app.SetUserInterface(&boxes);
    // No document: no machine starts up, so only the test's boxes are open.
    app.SetArguments({});
    ASSERT_TRUE(app.OnInit());
    std::string pipe;
    ASSERT_EQ(platform::PipeNameToSocketPath(kRequestPipeName, pipe), 0u);

    struct Asker {
        std::thread thread;
        uint32_t result = 1;
        std::string reply;
    };
    Asker second, third;
    int openBoxes = 0;
    bool thirdAnsweredInsideBoth = false;
    // A box that stays up until the program asked from inside it has its reply (or gave up); an
    // outer asker waits longer than the one inside.
    const auto boxAsking = [&](Asker& asker, const std::string& request, uint32_t waitMs) {
        wxDialog box(wxTheApp->GetTopWindow(), wxID_ANY, "Busy");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxButton(&box, wxID_OK), 0, wxALL, 8);
        box.SetSizerAndFit(sizer);
        box.CallAfter([&] {
            asker.thread = std::thread([&, request, waitMs] {
                asker.result = AskRequestPipe(pipe, request, asker.reply, platform::Deadline::AfterMs(waitMs));
                wxTheApp->CallAfter([&box] { box.EndModal(wxID_OK); });
            });
        });
        ++openBoxes;
        box.ShowModal();
        --openBoxes;
    };
    app.SetRequestDispatcher([&](std::string_view request) {
        if (request == "first")
            boxAsking(second, "second", 20000);
        else if (request == "second")
            boxAsking(third, "third", 10000);
        else if (request == "third")
            thirdAnsweredInsideBoth = openBoxes == 2;
        return "<reply>" + std::string(request) + "</reply>";
    });
    std::string first;
    auto asking = std::async(std::launch::async,
                             [&] { return AskRequestPipe(pipe, "first", first, platform::Deadline::AfterMs(40000)); });
    EXPECT_TRUE(RunEventsUntil([&] { return asking.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(asking.get(), 0u);
    for (Asker* asker : {&second, &third})
        if (asker->thread.joinable())
            asker->thread.join();
    EXPECT_EQ(first, "<reply>first</reply>");
    EXPECT_EQ(second.reply, "<reply>second</reply>");
    EXPECT_EQ(third.reply, "<reply>third</reply>");
    EXPECT_TRUE(thirdAnsweredInsideBoth);

    app.SetRequestDispatcher(nullptr);
    EXPECT_TRUE(app.GetMainFrame()->Close(false));
    ProcessPendingEvents();
    app.OnExit();
}

}  // namespace
