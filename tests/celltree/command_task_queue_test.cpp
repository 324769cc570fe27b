// The folder request queue: worker, watchdog, the not-responding box and the stop paths. Tasks
// block on events the test controls; nothing waits on time except the watchdog's own (shortened)
// silence, which the tests only ever let pass or cut short by an event.

#include "celltree/command_task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "celltree/not_responding_box.h"
#include "foundation/language_catalogue.h"
#include "foundation/resource_strings.h"
#include "support/scoped_process_state.h"

namespace {

// Waits end as soon as their event is set, so the full 30 seconds pass only when a test is
// failing.
constexpr uint32_t kWait = 30000;  // bound of every wait for something that must happen

// Stands for the folder that queued a request. The members are atomic because the queue's threads
// call in while the test reads the counts.
class FakeOwner : public ICommandTaskOwner {
public:
    bool IsRemoteConnected() const override { return remote.load(); }
    std::string GetOwnerName() const override { return "Programs"; }
    void CancelPrivateCommand() override { ++cancels; }
    void ClosePrivateCommand() override { ++closes; }
    // Also turns remote off, so after a stop the owner counts as local until a test sets it again.
    void SetDisconnected() override { remote.store(false), ++disconnects; }

    std::atomic<bool> remote{false};
    std::atomic<int> cancels{0};
    std::atomic<int> closes{0};
    std::atomic<int> disconnects{0};
};

// Records each box; presses Cancel when told to, else waits until one of its end events.
class FakeBox : public INotRespondingBox {
public:
    bool ShowAndWait(const NotRespondingBoxRequest& request) override {
        // A request that ended before its box came up needs none: it returns false and records
        // nothing, so Requests() lists only boxes that were shown.
        for (const platform::Event& event : request.endEvents)
            if (event.IsSet())
                return false;
        {
            std::lock_guard guard(lock);
            // Recorded before shown is set, so a test woken by shown is sure to find the request
            // in the list.
            shownRequests.push_back(request);
        }
        shown.Set();
        std::vector<const platform::Event*> ends;
        for (const platform::Event& event : request.endEvents)
            ends.push_back(&event);
        // Cancel goes last, so its index is the size minus one: with two end events the list has
        // three entries and Cancel is index 2.
        ends.push_back(&pressCancel);
        if (platform::WaitAny(ends, platform::Deadline::AfterMs(kWait)) == ends.size() - 1)
            request.userCancel.Set();
        else
            request.boxClosed.Set();
        // Set however the box ended, so that a test can wait for the box to be gone.
        gone.Set();
        return true;
    }
    // Feeds the box's place: the first box stands at 20 times the font height, so 10 gives the 200
    // that the tests expect.
    int GetMessageFontHeight() override { return 10; }

    // Returns a copy made under the lock, since another queue's box may be added while the test
    // looks at the list.
    std::vector<NotRespondingBoxRequest> Requests() {
        std::lock_guard guard(lock);
        return shownRequests;
    }

    std::mutex lock;
    std::vector<NotRespondingBoxRequest> shownRequests;
    platform::Event shown;
    platform::Event gone;
    platform::Event pressCancel;
};

class CommandTaskQueueTest : public ::testing::Test {
protected:
    CommandTaskQueueTest() : m_BoxScope(box) { owner = std::make_shared<FakeOwner>(); }

    test_support::ScopedProcessState processState;
    FakeBox box;
    std::shared_ptr<FakeOwner> owner;

private:
    // Declared after box, so it is set up later and torn down earlier: the fake is never installed
    // while it does not exist.
    ScopedNotRespondingBox m_BoxScope;
};

// The first task holds the worker until all three are queued. Without that, each might finish
// before the next arrives, and the order would prove nothing.
TEST_F(CommandTaskQueueTest, RunsTasksInOrderOnOneWorker) {
    CCommandTaskQueue queue;
    std::vector<int> order;
    std::mutex lock;
    platform::Event release;
    platform::Event done;
    ASSERT_TRUE(queue.QueueTask(owner, [&](const CCommandTaskCall& call) {
        EXPECT_FALSE(call.fromWatchdog);
        release.Wait(kWait);
        std::lock_guard guard(lock);
        order.push_back(1);
    }));
    // The number is captured by value because the loop variable changes while the tasks still
    // wait.
    for (int n = 2; n <= 3; ++n)
        ASSERT_TRUE(queue.QueueTask(owner, [&, n](const CCommandTaskCall&) {
            std::lock_guard guard(lock);
            order.push_back(n);
            if (n == 3)
                done.Set();
        }));
    EXPECT_TRUE(queue.IsWorkerRunning());
    release.Set();
    ASSERT_EQ(done.Wait(kWait), platform::kWaitObject0);
    // The third task sets done while it still holds the lock, so taking the lock here waits until
    // that task has finished with the list.
    std::lock_guard guard(lock);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Stop signals the running task's stop event and throws away what is queued behind it. The queue
// stays usable, since QueueTask starts a worker when none runs.
TEST_F(CommandTaskQueueTest, StopDropsQueuedTasksUncalledAndAQueuedTaskStartsANewWorker) {
    CCommandTaskQueue queue;
    platform::Event inFirst;
    std::atomic<int> laterCalls{0};
    ASSERT_TRUE(queue.QueueTask(owner, [&](const CCommandTaskCall& call) {
        inFirst.Set();
        call.stop.Wait(kWait);  // a long request that watches its stop event
    }));
    ASSERT_TRUE(queue.QueueTask(owner, [&](const CCommandTaskCall&) { ++laterCalls; }));
    // Stopping before the worker is inside the first task could drop that task as well, so the
    // test waits until it has begun.
    ASSERT_EQ(inFirst.Wait(kWait), platform::kWaitObject0);

    queue.Stop(1000);
    EXPECT_FALSE(queue.IsWorkerRunning());
    EXPECT_EQ(queue.GetQueuedTaskCount(), 0u);
    EXPECT_EQ(laterCalls.load(), 0);
    EXPECT_GE(owner->cancels.load(), 1) << "the private command is cancelled and aborted";
    EXPECT_EQ(owner->closes.load(), 1);
    EXPECT_EQ(owner->disconnects.load(), 1);

    platform::Event ran;
    ASSERT_TRUE(queue.QueueTask(owner, [&](const CCommandTaskCall&) { ran.Set(); }));
    EXPECT_EQ(ran.Wait(kWait), platform::kWaitObject0);
    // Checked again after the new worker has run a task: a dropped task must not come back with
    // it.
    EXPECT_EQ(laterCalls.load(), 0);
}

// A C++ exception that leaves a thread's function ends the process, so the worker has to catch
// around each task. The second task shows that it went on.
TEST_F(CommandTaskQueueTest, ExceptionsOfATaskLeaveTheWorkerRunning) {
    CCommandTaskQueue queue;
    platform::Event ran;
    ASSERT_TRUE(queue.QueueTask(owner, [](const CCommandTaskCall&) { throw std::runtime_error("listing failed"); }));
    ASSERT_TRUE(queue.QueueTask(owner, [&](const CCommandTaskCall&) { ran.Set(); }));
    EXPECT_EQ(ran.Wait(kWait), platform::kWaitObject0);
}

TEST_F(CommandTaskQueueTest, ALocalFolderNeverShowsTheBox) {
    CCommandTaskQueue queue;
    queue.SetWatchdogTimeout(1);
    platform::Event done;
    // The watchdog of a local folder does not wait at all: the task's busy spell passes the
    // time-out many times over while the owner says it is not remote.
    ASSERT_TRUE(queue.QueueTask(owner, [&](const CCommandTaskCall&) {
        // Waits 50 times 2 ms on events nobody sets, about 100 ms in all against a time-out of 1
        // ms.
        for (int i = 0; i < 50; ++i)
            platform::Event().Wait(2);
        done.Set();
    }));
    ASSERT_EQ(done.Wait(kWait), platform::kWaitObject0);
    // Stopping the queue first means that the list of boxes is read once the request is over.
    queue.Stop(1000);
    EXPECT_TRUE(box.Requests().empty());
}

TEST_F(CommandTaskQueueTest, ASilentRemoteRequestShowsTheBoxAndItClosesWhenTheRequestEnds) {
    owner->remote = true;
    CCommandTaskQueue queue;
    queue.SetWatchdogTimeout(20);
    platform::Event finish;
    platform::Event done;
    ASSERT_TRUE(queue.QueueTask(owner, [&](const CCommandTaskCall& call) {
        // The same function also serves the watchdog's call to give up, which must not block on
        // finish.
        if (call.fromWatchdog)
            return;
        finish.Wait(kWait);
        done.Set();
    }));
    // The worker is held on finish, so the 20 ms of silence are certain to pass and no sleep is
    // needed.
    ASSERT_EQ(box.shown.Wait(kWait), platform::kWaitObject0);
    const auto requests = box.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].caption, "Remote Folder not responding");
    EXPECT_EQ(requests[0].text,
              "The query to the remote folder \"Programs\"\nis taking too long\n\n     Press Cancel to terminate");
    EXPECT_EQ(requests[0].x, 200);
    EXPECT_EQ(requests[0].y, 200);

    finish.Set();
    ASSERT_EQ(done.Wait(kWait), platform::kWaitObject0);
    EXPECT_EQ(box.gone.Wait(kWait), platform::kWaitObject0) << "the end of the task closes the box";
    // A box that closes because the request ended is not a cancel, so the owner's command is left
    // alone.
    EXPECT_EQ(owner->cancels.load(), 0);
}

// The watchdog's thread words the box: the process's catalogue reaches it.
TEST_F(CommandTaskQueueTest, TheSilentRequestsBoxIsInTheCataloguesWords) {
    // Each line is a text number, a tab and the text in UTF-8; %1 takes the owner's name, here
    // "Programs".
    const auto catalogue = CLanguageCatalogue::Parse(
        "23284\tLe dossier distant ne r\xc3\xa9pond pas\n"
        "23285\tLa requ\xc3\xaate au dossier \"%1\" dure trop longtemps\n");
    ASSERT_NE(catalogue, nullptr);
    // Puts the program's own texts back on every way out, including an early return from an
    // ASSERT. It is declared after the catalogue, so it runs before the catalogue is destroyed.
    struct ProgramTextsAfterQueueTest {
        ~ProgramTextsAfterQueueTest() { SetProcessResourceModule(nullptr); }
    } programTextsAfter;
    SetProcessResourceModule(catalogue.get());
    owner->remote = true;
    CCommandTaskQueue queue;
    queue.SetWatchdogTimeout(20);
    platform::Event finish;
    ASSERT_TRUE(queue.QueueTask(owner, [&](const CCommandTaskCall& call) {
        if (!call.fromWatchdog)
            finish.Wait(kWait);
    }));
    ASSERT_EQ(box.shown.Wait(kWait), platform::kWaitObject0);
    const auto requests = box.Requests();
    // The task waits on the local event finish, so it is ended and the queue stopped before an
    // ASSERT below can leave the function.
    finish.Set();
    queue.Stop(1000);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].caption, "Le dossier distant ne r\xc3\xa9pond pas");
    EXPECT_EQ(requests[0].text, "La requ\xc3\xaate au dossier \"Programs\" dure trop longtemps");
}

// Pressing Cancel leads to three steps: the cancel function runs once, the worker is told to stop,
// and the task function is called a second time with fromWatchdog set so it can report that it
// gave up.
TEST_F(CommandTaskQueueTest, CancelInTheBoxAbortsCallsCancelOnceThenTheTaskToGiveUp) {
    owner->remote = true;
    CCommandTaskQueue queue;
    queue.SetWatchdogTimeout(20);
    std::atomic<int> cancelCalls{0};
    std::atomic<int> giveUpCalls{0};
    platform::Event gaveUp;
    platform::Event workerLeft;
    ASSERT_TRUE(queue.QueueTask(
        owner,
        [&](const CCommandTaskCall& call) {
            // This call comes while the first one may still hang in the branch below, so the
            // function has to cope with both being active at once.
            if (call.fromWatchdog) {
                EXPECT_EQ(cancelCalls.load(), 1) << "the cancel function comes first";
                ++giveUpCalls;
                gaveUp.Set();
                return;
            }
            call.stop.Wait(kWait);  // hangs until the cancel stops the worker
            workerLeft.Set();
        },
        [&] { ++cancelCalls; }));
    ASSERT_EQ(box.shown.Wait(kWait), platform::kWaitObject0);
    box.pressCancel.Set();
    ASSERT_EQ(gaveUp.Wait(kWait), platform::kWaitObject0);
    ASSERT_EQ(workerLeft.Wait(kWait), platform::kWaitObject0);
    EXPECT_EQ(cancelCalls.load(), 1);
    EXPECT_EQ(giveUpCalls.load(), 1);
    EXPECT_GE(owner->cancels.load(), 1) << "the private command's run is aborted";

    // The stopped queue starts a fresh worker for the next request, and it is not told to give up.
    owner->remote = false;
    platform::Event ran;
    ASSERT_TRUE(queue.QueueTask(owner, [&](const CCommandTaskCall& call) {
        if (!call.fromWatchdog)
            ran.Set();
    }));
    EXPECT_EQ(ran.Wait(kWait), platform::kWaitObject0);
    EXPECT_EQ(giveUpCalls.load(), 1);
}

TEST_F(CommandTaskQueueTest, BoxesShownTogetherCascadeAndTheCascadeStartsAgain) {
    // The first place is 20 times the font height, 20·15 = 300.
    const NotRespondingBoxPosition first = OpenNotRespondingBoxPlace(15);
    const NotRespondingBoxPosition second = OpenNotRespondingBoxPlace(15);
    const NotRespondingBoxPosition third = OpenNotRespondingBoxPlace(15);
    EXPECT_EQ(first.x, 300);
    EXPECT_EQ(first.y, 300);
    EXPECT_GT(second.x, first.x);
    EXPECT_GT(second.y, first.y);
    EXPECT_EQ(second.x, 310);  // 0.67·15 = 10.05
    EXPECT_EQ(third.x, 319);   // 10.05 − 10/10
    CloseNotRespondingBoxPlace();
    CloseNotRespondingBoxPlace();
    // Two of the three boxes are closed, yet the next place goes on from 319 to 328 instead of
    // filling the gap.
    EXPECT_EQ(OpenNotRespondingBoxPlace(15).x, 328) << "a box is still shown";
    CloseNotRespondingBoxPlace();
    CloseNotRespondingBoxPlace();
    EXPECT_EQ(OpenNotRespondingBoxPlace(15).x, 300) << "all gone: the first place again";
    CloseNotRespondingBoxPlace();
    // A small font still steps by 5 pixels.
    OpenNotRespondingBoxPlace(3);
    // The first box stands at 20·3 = 60. The step would be 0.67·3 = 2.01, below the least step of
    // 5, so the second is at 65.
    EXPECT_EQ(OpenNotRespondingBoxPlace(3).x, 65);
    // Each place opened is closed again, because the cascade restarts only when none is left; one
    // left open would shift the boxes of later tests.
    CloseNotRespondingBoxPlace();
    CloseNotRespondingBoxPlace();
}

TEST_F(CommandTaskQueueTest, TwoHangingFoldersShowTwoBoxesTheSecondLowerAndFurtherRight) {
    auto other = std::make_shared<FakeOwner>();
    owner->remote = true;
    other->remote = true;
    CCommandTaskQueue a;
    CCommandTaskQueue b;
    a.SetWatchdogTimeout(20);
    b.SetWatchdogTimeout(20);
    platform::Event finish;
    auto hang = [&](const CCommandTaskCall& call) {
        if (!call.fromWatchdog)
            finish.Wait(kWait);
    };
    ASSERT_TRUE(a.QueueTask(owner, hang));
    ASSERT_EQ(box.shown.Wait(kWait), platform::kWaitObject0);
    // The event may still be set from the first box, and the wait for the second would then return
    // at once.
    box.shown.Reset();
    ASSERT_TRUE(b.QueueTask(other, hang));
    ASSERT_EQ(box.shown.Wait(kWait), platform::kWaitObject0);
    const auto requests = box.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_GT(requests[1].x, requests[0].x);
    EXPECT_GT(requests[1].y, requests[0].y);
    // Both tasks wait on this one event, so a single Set releases them before the queues are
    // stopped.
    finish.Set();
    a.Stop(1000);
    b.Stop(1000);
}

// A worker that does not end within the grace time is abandoned, not killed: the queue forgets it
// and starts another, while the old thread runs on until its task returns.
TEST_F(CommandTaskQueueTest, AWorkerStuckBeyondTheGraceTimeIsLetGoAndTheQueueGoesOn) {
    CCommandTaskQueue queue;
    platform::Event inTask;
    platform::Event release;
    platform::Event left;
    // release and left are captured by value because the abandoned thread uses them after the
    // queue has let go of it. A copied event still refers to the same event, or the Set below
    // would not free the task.
    ASSERT_TRUE(queue.QueueTask(owner, [&, release, left](const CCommandTaskCall&) {
        inTask.Set();
        release.Wait(kWait);  // ignores its stop event
        left.Set();
    }));
    ASSERT_EQ(inTask.Wait(kWait), platform::kWaitObject0);
    EXPECT_TRUE(queue.StopWorker(1));
    EXPECT_FALSE(queue.IsWorkerRunning());

    platform::Event ran;
    ASSERT_TRUE(queue.QueueTask(owner, [&](const CCommandTaskCall&) { ran.Set(); }));
    EXPECT_EQ(ran.Wait(kWait), platform::kWaitObject0) << "a fresh worker runs beside the stuck one";
    release.Set();
    // Waits for the stuck thread to come out of its task, so that it is not left blocked when the
    // test ends.
    EXPECT_EQ(left.Wait(kWait), platform::kWaitObject0);
}

}  // namespace
