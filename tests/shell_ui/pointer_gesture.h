#pragma once
// A gesture of real X pointer input that goes on through the toolkit's drag loop. A drag started
// by a press and motions runs a nested event loop until the button is let go, so the test's own
// code cannot send the rest of the gesture: a timer on the window thread does. Each step sends its
// events and is done when its condition holds, read at each tick (which therefore also runs inside
// the drag loop); a step whose condition does not come by a generous deadline lets go of the
// button, which ends the drag, and the gesture fails naming that step.

#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gui_test_support.h"
#include "x_test_connection.h"

class PointerGesture : private wxTimer {
public:
    struct Step {
        std::string name;
        // The step's events; with `again` they are sent anew at each tick until the condition holds
        // (a drag goes on only while motion comes).
        std::function<void(XTestConnection&)> send;
        std::function<bool()> done;
        bool again = false;
    };

    explicit PointerGesture(std::vector<Step> steps, std::chrono::seconds stepLimit = std::chrono::seconds(20))
        : m_Steps(std::move(steps)), m_StepLimit(stepLimit) {}
    ~PointerGesture() override { Stop(); }

    // Runs the gesture to its end; false (with Failure() saying which step) when a step's
    // condition never came.
    bool Run() {
        if (!m_Pointer.Ok()) {
            m_Failure = "no X connection for XTest";
            return false;
        }
        m_Next = 0;
        m_Finished = false;
        BeginStep();
        StartOnce(kTickMs);
        const bool ended = RunEventsUntil([&] { return m_Finished; }, m_StepLimit * (m_Steps.size() + 1));
        Stop();
        if (!ended && m_Failure.empty())
            m_Failure = "the gesture did not end";
        return ended && m_Failure.empty();
    }
    const std::string& Failure() const { return m_Failure; }

private:
    void BeginStep() {
        if (m_Next >= m_Steps.size()) {
            m_Finished = true;
            return;
        }
        m_StepStart = std::chrono::steady_clock::now();
        if (m_Steps[m_Next].send)
            m_Steps[m_Next].send(m_Pointer);
    }

    // Restarted after each tick's work, so however long a tick takes the toolkit's lower-priority
    // work (drawing, idle) still gets its turn in between.
    void Notify() override {
        Tick();
        if (!m_Finished)
            StartOnce(kTickMs);
    }

    void Tick() {
        if (m_Finished)
            return;
        Step& step = m_Steps[m_Next];
        if (step.done()) {
            ++m_Next;
            BeginStep();
            return;
        }
        if (std::chrono::steady_clock::now() - m_StepStart > m_StepLimit) {
            m_Failure = "never came: " + step.name;
            // Letting go ends a drag that is under way; the test goes on to report.
            m_Pointer.ReleaseLeft();
            m_Finished = true;
            return;
        }
        if (step.again && step.send)
            step.send(m_Pointer);
    }

    static constexpr int kTickMs = 20;

    std::vector<Step> m_Steps;
    std::chrono::seconds m_StepLimit;
    XTestConnection m_Pointer;
    std::size_t m_Next = 0;
    bool m_Finished = false;
    std::chrono::steady_clock::time_point m_StepStart;
    std::string m_Failure;
};
