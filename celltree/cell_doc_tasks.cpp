// The cell document's task threads (start-up, cancel, forced termination) and the action queue
// of the processing dialog they show.
//
// The queue is one per process. Worker threads never touch the dialog: they post actions, and
// the user-interface thread carries them out (the application timer routine first on every tick,
// the dialog's modal run on ticks of its own, or at once when the poster is that thread). Every
// job posts an end action when it is done, whatever happened on the way, so no dialog waits for
// a user who is not there.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

#include "celltree/cell_doc.h"
#include "celltree/cell_doc_host.h"
#include "celltree/cell_node_type.h"
#include "celltree/cell_task_events.h"
#include "celltree/plain_nodes.h"
#include "foundation/process_state.h"
#include "foundation/resource_strings.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "platform/deadline.h"
#include "platform/result_codes.h"
#include "platform/thread_id.h"
#include "platform/worker_thread.h"
#include "resources/window_strings.h"

namespace {

// ---- The action queue ---------------------------------------------------------------------------

struct CancelDialogAction {
    int type = 0;
    int value = 0;
    NodeHandle node;
    std::string text;
};

struct CancelDialogActions {
    std::mutex lock;  // the fields below; never held while an action is carried out
    std::deque<CancelDialogAction> actions;
    uint32_t userInterfaceThread = 0;
    std::shared_ptr<CCancelProcessDialog> dialog;
    bool reportedLaunchFailure = false;

    // Manual: set when an end action is posted or carried out, reset by every launch.
    const platform::Event dialogEnded{platform::EventReset::Manual, false};
    // Manual: the dialog class's cancel event (its Cancel button; reset by a new dialog).
    const platform::Event cancel{platform::EventReset::Manual, false};
    // Auto: an action was posted.
    const platform::Event posted{platform::EventReset::Auto, false};
};

CancelDialogActions& Actions() {
    static CancelDialogActions actions;
    return actions;
}

const ProcessStateReset g_ResetCancelDialogActions("processing dialog actions", [] {
    CancelDialogActions& state = Actions();
    std::lock_guard<std::mutex> lock(state.lock);
    state.actions.clear();
    state.userInterfaceThread = 0;
    state.dialog.reset();
    state.reportedLaunchFailure = false;
    state.dialogEnded.Reset();
    state.cancel.Reset();
    state.posted.Reset();
});

bool IsUserInterfaceThread() {
    CancelDialogActions& state = Actions();
    std::lock_guard<std::mutex> lock(state.lock);
    return state.userInterfaceThread != 0 && state.userInterfaceThread == platform::CurrentThreadId();
}

void PostAction(int type, int value = 0, CCellNodeBase* node = nullptr) {
    CCellDoc::PostCancelDialogAction(type, value, node, nullptr);
}

// Carries out one action on the user-interface thread.
void CarryOut(const CancelDialogAction& action) {
    CancelDialogActions& state = Actions();
    switch (action.type) {
    case kCancelActionCreate: {
        std::lock_guard<std::mutex> lock(state.lock);
        if (state.dialog)
            return;
        state.userInterfaceThread = platform::CurrentThreadId();
        state.dialog = std::make_shared<CCancelProcessDialog>(state.cancel);
        state.dialog->SetKind(action.value);
        state.dialog->SetNode(action.node);
        return;
    }
    case kCancelActionEnd:
        if (CCellDoc::GetCurrentCancelDialog()) {
            CCellDoc::EndCancelDialog();
            state.dialogEnded.Set();
        }
        return;
    case kCancelActionDestroy: {
        state.dialogEnded.Wait(100);
        std::shared_ptr<CCancelProcessDialog> dialog = CCellDoc::GetCurrentCancelDialog();
        if (dialog) {
            // The modal run has returned: its window is gone or goes within the wait.
            dialog->WaitDestroyed(100);
            std::lock_guard<std::mutex> lock(state.lock);
            if (state.dialog == dialog)
                state.dialog.reset();
        }
        return;
    }
    case kCancelActionProgress:
        if (CCellDoc::GetCurrentCancelDialog())
            CCellDoc::ShowCancelProgress(action.value);
        return;
    case kCancelActionShowText:
        if (std::shared_ptr<CCancelProcessDialog> dialog = CCellDoc::GetCurrentCancelDialog())
            dialog->SetText(action.text);
        return;
    default: return;
    }
}

// ---- Task threads -------------------------------------------------------------------------------

constexpr std::size_t kTaskThreadStackSize = 0x10000;
constexpr uint32_t kPollPauseMs = 100;
// A job that has ended its dialog has only to return.
constexpr uint32_t kEndedJobWaitMs = 5000;
constexpr auto kTerminationDeadline = std::chrono::milliseconds(1000000);

// Threads that work on every open document (the stop-all's forced end).
std::mutex g_AllDocumentsThreadsLock;
std::vector<std::shared_ptr<platform::WorkerThread>> g_AllDocumentsThreads;

void DropEnded(std::vector<std::shared_ptr<platform::WorkerThread>>& threads) {
    threads.erase(std::remove_if(threads.begin(), threads.end(), [](const auto& thread) { return thread->HasEnded(); }),
                  threads.end());
}

bool AnyRunning(const std::vector<std::shared_ptr<platform::WorkerThread>>& threads) {
    return std::any_of(threads.begin(), threads.end(), [](const auto& thread) { return !thread->HasEnded(); });
}

void StopAndJoin(std::vector<std::shared_ptr<platform::WorkerThread>>& threads) {
    for (const auto& thread : threads)
        thread->RequestStop();
    for (const auto& thread : threads)
        thread->Join();
    threads.clear();
}

// Only the first failure of the process is reported; the job is not done.
void ReportLaunchFailure(uint32_t error) {
    CancelDialogActions& state = Actions();
    {
        std::lock_guard<std::mutex> lock(state.lock);
        if (state.reportedLaunchFailure)
            return;
        state.reportedLaunchFailure = true;
    }
    const int errnoValue = errno;
    const std::string reason = errnoValue != 0 ? std::strerror(errnoValue) : platform::DescribeResultCode(error);
    MessageBoxRequest request;
    request.text = FormatResourceString(window_string::kTaskLaunchFailedText,
                                        {std::to_string(static_cast<int>(error)), std::to_string(errnoValue), reason});
    request.caption = LoadResourceString(window_string::kTaskLaunchFailedCaption);
    request.type = MB_OK | MB_ICONERROR;
    CurrentUserInterface().ShowMessageBox(request);
}

// Creates and starts a task thread; null (reported once) when the system refuses it.
std::shared_ptr<platform::WorkerThread> StartTaskThread(std::function<uint32_t(const platform::Event&)> body) {
    auto thread = std::make_shared<platform::WorkerThread>();
    platform::WorkerThreadOptions options;
    options.stackSize = kTaskThreadStackSize;
    options.name = "document task";
    // Start-up, cancel and forced ends wait on ports for long; the windows keep their share.
    options.priority = platform::ThreadPriority::BelowNormal;
    errno = 0;
    const uint32_t error = thread->Create(
        [body = std::move(body)](const platform::Event& stop) -> uint32_t {
            try {
                return body(stop);
            } catch (const std::exception& e) {
                WriteTrace(std::string("document task failed: ") + e.what());
            } catch (...) {
                WriteTrace("document task failed");
            }
            return 0;
        },
        options);
    if (error != 0) {
        ReportLaunchFailure(error);
        return nullptr;
    }
    Actions().dialogEnded.Reset();
    thread->Resume();
    return thread;
}

std::string WithName(const char* format, const std::string& name) {
    const int size = std::snprintf(nullptr, 0, format, name.c_str());
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, name.c_str());
    return text;
}

// The machine a command sits under, or null.
CCellNodeBase* MachineOfCommand(CCellNodeBase* node) {
    if (node == nullptr || node->GetNodeType() != CELLNODE_COMMAND)
        return nullptr;
    CCellNodeBase* parent = node->GetParent();
    return parent != nullptr && parent->GetNodeType() == CELLNODE_MACHINE ? parent : nullptr;
}

// One pass of the terminate loops: positive answers add up, a negative one makes the count -1;
// the answers of later documents in the same pass still add to it.
void AddPollAnswer(int answer, int& count) {
    if (answer > 0)
        count += answer;
    else if (answer < 0)
        count = -1;
}

// The terminate loops' common shape: poll until nothing runs, the user presses Cancel, the
// thread is stopped or the deadline passes; a progress action per pass. Whether the user (or a
// stop) cancelled the wait.
bool PollUntilIdle(const std::function<int()>& poll, const platform::Event& stop) {
    const auto deadline = std::chrono::steady_clock::now() + kTerminationDeadline;
    int count = 1;
    bool userCancel = false;
    while (count > 0 && std::chrono::steady_clock::now() < deadline) {
        count = poll();
        if (count > 0)
            platform::WaitAny({&Actions().cancel, &stop}, kPollPauseMs);
        PostAction(kCancelActionProgress, count);
        userCancel = CCellDoc::IsCancelRequested() || stop.IsSet();
        if (userCancel)
            count = -1;
    }
    return userCancel;
}

}  // namespace

// ---- Action queue ---------------------------------------------------------------------------------

void CCellDoc::PostCancelDialogAction(int type, int value, CCellNodeBase* node, const std::string* text) {
    try {
        CancelDialogActions& state = Actions();
        bool runNow = false;
        {
            std::lock_guard<std::mutex> lock(state.lock);
            if ((type == kCancelActionProgress || type == kCancelActionShowText) && !state.actions.empty() &&
                state.actions.back().type == type)
                state.actions.pop_back();
            state.actions.push_back({type, value, NodeHandle::Of(node), text != nullptr ? *text : std::string()});
            runNow = state.userInterfaceThread != 0 && state.userInterfaceThread == platform::CurrentThreadId();
        }
        state.posted.Set();
        if (type == kCancelActionEnd) {
            EndCancelDialog();
            state.dialogEnded.Set();
        }
        if (runNow)
            RunCancelDialogActions();
    } catch (const std::exception& e) {
        WriteTrace(std::string("processing dialog action failed: ") + e.what());
    }
}

int CCellDoc::RunCancelDialogActions() {
    // An action may post further ones on this thread; the outer run carries them out.
    static thread_local bool running = false;
    if (running)
        return 0;
    running = true;
    CancelDialogActions& state = Actions();
    int done = 0;
    try {
        {
            std::lock_guard<std::mutex> lock(state.lock);
            if (state.userInterfaceThread == 0)
                state.userInterfaceThread = platform::CurrentThreadId();
        }
        for (;;) {
            CancelDialogAction action;
            {
                std::lock_guard<std::mutex> lock(state.lock);
                if (state.actions.empty())
                    break;
                action = std::move(state.actions.front());
                state.actions.pop_front();
            }
            CarryOut(action);
            ++done;
        }
    } catch (const std::exception& e) {
        WriteTrace(std::string("processing dialog action failed: ") + e.what());
    }
    running = false;
    return done;
}

bool CCellDoc::IsCancelRequested() { return Actions().cancel.IsSet(); }

void CCellDoc::EndCancelDialog() {
    std::shared_ptr<CCancelProcessDialog> dialog = GetCurrentCancelDialog();
    if (!dialog || dialog->IsEndRequested())
        return;
    // The user-interface thread cannot see the window come or go while it waits here.
    const bool onUserInterfaceThread = IsUserInterfaceThread();
    if (!onUserInterfaceThread)
        dialog->WaitWindow(200);
    dialog->RequestEnd();
    if (!onUserInterfaceThread)
        dialog->WaitDestroyed(200);
}

void CCellDoc::ShowCancelProgress(int count) {
    std::shared_ptr<CCancelProcessDialog> dialog = GetCurrentCancelDialog();
    if (!dialog || !dialog->HasWindow())
        return;
    const bool cancelRequested = IsCancelRequested();
    if (count < 0 || cancelRequested)
        GetAbortEvent().Set();
    std::string name;
    const CCellNodeBase* node = dialog->GetNode().Resolve();
    if (node != nullptr)
        name = node->GetName();
    dialog->SetText(
        MakeCancelProgressText(dialog->GetKind(), count, cancelRequested, node != nullptr ? &name : nullptr));
}

std::shared_ptr<CCancelProcessDialog> CCellDoc::GetCurrentCancelDialog() {
    CancelDialogActions& state = Actions();
    std::lock_guard<std::mutex> lock(state.lock);
    return state.dialog;
}

const platform::Event& CCellDoc::GetCancelDialogActionPostedEvent() { return Actions().posted; }

std::size_t CCellDoc::GetQueuedCancelDialogActionCount() {
    CancelDialogActions& state = Actions();
    std::lock_guard<std::mutex> lock(state.lock);
    return state.actions.size();
}

// ---- Running-task counter and task target -------------------------------------------------------

CCellNodeBase* CCellDoc::GetTaskTarget() const {
    NodeHandle target;
    {
        std::lock_guard<std::mutex> lock(m_TaskLock);
        target = m_TaskTarget;
    }
    return target.Resolve();
}

void CCellDoc::SetTaskTarget(CCellNodeBase* node) {
    std::lock_guard<std::mutex> lock(m_TaskLock);
    m_TaskTarget = NodeHandle::Of(node);
}

int CCellDoc::GetRunningTaskCount() const {
    std::lock_guard<std::mutex> lock(m_TaskLock);
    return m_RunningTasks;
}

int CCellDoc::AddRunningTasks(int delta) {
    std::lock_guard<std::mutex> lock(m_TaskLock);
    m_RunningTasks = std::max(0, m_RunningTasks + delta);
    return m_RunningTasks;
}

void CCellDoc::ResetRunningTasks() {
    std::lock_guard<std::mutex> lock(m_TaskLock);
    m_RunningTasks = 0;
}

// ---- Launching ------------------------------------------------------------------------------------

bool CCellDoc::HasRunningTaskThreads() const {
    if (AnyRunning(m_TaskThreads))
        return true;
    std::lock_guard<std::mutex> lock(g_AllDocumentsThreadsLock);
    return AnyRunning(g_AllDocumentsThreads);
}

bool CCellDoc::WaitForTaskThreads(uint32_t timeoutMs) const {
    std::vector<std::shared_ptr<platform::WorkerThread>> threads = m_TaskThreads;
    {
        std::lock_guard<std::mutex> lock(g_AllDocumentsThreadsLock);
        threads.insert(threads.end(), g_AllDocumentsThreads.begin(), g_AllDocumentsThreads.end());
    }
    const platform::Deadline deadline = platform::Deadline::AfterMs(timeoutMs);
    for (const auto& thread : threads) {
        if (thread->EndedEvent().Wait(deadline) != platform::kWaitObject0)
            return false;
    }
    return true;
}

void CCellDoc::StopTaskThreads() {
    StopAndJoin(m_TaskThreads);
    std::vector<std::shared_ptr<platform::WorkerThread>> all;
    {
        std::lock_guard<std::mutex> lock(g_AllDocumentsThreadsLock);
        all = g_AllDocumentsThreads;
    }
    // The forced end of every document sees the stop as a cancel and ends soon after.
    StopAndJoin(all);
}

bool CCellDoc::RunDialogThenDestroy(platform::WorkerThread& job, int destroyValue, bool* shown) {
    std::shared_ptr<CCancelProcessDialog> dialog = GetCurrentCancelDialog();
    if (shown != nullptr)
        *shown = dialog != nullptr;
    if (!dialog)
        return false;
    // Ended by its job: the job's thread has nothing left to do but return, so the document is
    // free again (closing, removing) when this returns. After Cancel the job goes on alone.
    if (dialog->DoModal() == IDOK)
        job.EndedEvent().Wait(kEndedJobWaitMs);
    const bool cancelled = IsCancelRequested();
    PostAction(kCancelActionDestroy, destroyValue);
    return cancelled;
}

void CCellDoc::LaunchTaskThread(TaskProcedure procedure) {
    if (GetTaskTarget() == nullptr) {
        PostAction(kCancelActionDestroy, -1);  // the create action must not leave a dialog behind
        return;
    }
    DropEnded(m_TaskThreads);
    std::shared_ptr<platform::WorkerThread> thread =
        StartTaskThread([this, procedure](const platform::Event&) { return static_cast<uint32_t>(procedure(*this)); });
    if (!thread) {
        PostAction(kCancelActionDestroy, -1);
        return;
    }
    m_TaskThreads.push_back(thread);
    RunDialogThenDestroy(*thread, -1, nullptr);
}

int CCellDoc::StartupTask(CCellDoc& document) {
    CCellNodeBase* target = document.GetTaskTarget();
    if (target == nullptr) {
        PostAction(kCancelActionEnd);
        return -1;
    }
    try {
        target->Startup();
    } catch (const std::exception& e) {
        WriteTrace(std::string("start-up task failed: ") + e.what());
    }
    document.SetTaskTarget(nullptr);
    PostAction(kCancelActionEnd);
    return 0;
}

int CCellDoc::CancelTask(CCellDoc& document) {
    CCellNodeBase* target = document.GetTaskTarget();
    if (target == nullptr || GetAbortEvent().IsSet()) {
        PostAction(kCancelActionEnd);
        return -1;  // an aborted cancel leaves the target in place
    }
    try {
        if (CCellNodeBase* machine = MachineOfCommand(target))
            machine->LogMessage(WithName("USER Cancels Protocol: %s", target->GetName()), 0);
        platform::Event abort = GetAbortEvent();
        target->Cancel(&abort);
    } catch (const std::exception& e) {
        WriteTrace(std::string("cancel task failed: ") + e.what());
    }
    document.SetTaskTarget(nullptr);
    PostAction(kCancelActionEnd);
    return 0;
}

// ---- Start-up and cancel jobs ---------------------------------------------------------------------

namespace {

void PostCreate(int kind, CCellNodeBase* node) {
    CCellDoc::PostCancelDialogAction(kCancelActionCreate, kind, node, nullptr);
    // Carried out at once on this (user-interface) thread, also before the timer's first tick.
    CCellDoc::RunCancelDialogActions();
}

}  // namespace

void CCellDoc::StartupAll() {
    if (!m_Root)
        return;
    SetTaskTarget(m_Root.get());
    PostCreate(kCancelKindStartAll, m_Root.get());
    LaunchTaskThread(&CCellDoc::StartupTask);
}

void CCellDoc::StartupGroup() {
    CCellNodeBase* selection = GetSelectedNode();
    if (selection == nullptr || selection->GetNodeType() != CELLNODE_CELL)
        return;
    SetTaskTarget(selection);
    PostCreate(kCancelKindStartGroup, selection);
    LaunchTaskThread(&CCellDoc::StartupTask);
}

void CCellDoc::CancelAll() {
    if (!m_Root)
        return;
    SetTaskTarget(m_Root.get());
    PostCreate(kCancelKindCloseAll, nullptr);
    LaunchTaskThread(&CCellDoc::CancelTask);
}

void CCellDoc::CancelAllWithoutDialog() {
    if (!m_Root)
        return;
    platform::Event abort = GetAbortEvent();
    try {
        m_Root->Cancel(&abort);
    } catch (const std::exception& e) {
        WriteTrace(std::string("cancel failed: ") + e.what());
    }
    const auto deadline = std::chrono::steady_clock::now() + kTerminationDeadline;
    platform::Event never{platform::EventReset::Manual, false};
    while (PollAllTasks() > 0 && std::chrono::steady_clock::now() < deadline)
        platform::WaitAny({&never}, kPollPauseMs);
    ForceTerminateAll(false);
}

void CCellDoc::CancelGroup() {
    CCellNodeBase* selection = GetSelectedNode();
    if (selection == nullptr)
        return;
    const NodeHandle handle = selection->GetHandle();
    SetTaskTarget(selection);
    PostCreate(kCancelKindCloseGroup, selection);
    LaunchTaskThread(&CCellDoc::CancelTask);
    if (CCellNodeBase* node = handle.Resolve())
        TerminateNode(node);
}

void CCellDoc::CancelSelectedTask() {
    CCellNodeBase* selection = GetSelectedNode();
    if (selection == nullptr)
        return;
    const NodeHandle handle = selection->GetHandle();
    SetTaskTarget(selection);
    PostCreate(kCancelKindCloseTask, selection);
    LaunchTaskThread(&CCellDoc::CancelTask);
    if (CCellNodeBase* node = handle.Resolve())
        TerminateNode(node);
}

// ---- Forced termination ---------------------------------------------------------------------------

int CCellDoc::TerminateNode(CCellNodeBase* node) {
    if (node == nullptr)
        return 1;
    const bool command = node->GetNodeType() == CELLNODE_COMMAND;
    PostCreate(command ? kCancelKindCloseGroup : kCancelKindCloseTask, node);
    const NodeHandle handle = node->GetHandle();
    DropEnded(m_TaskThreads);
    std::shared_ptr<platform::WorkerThread> thread = StartTaskThread([handle, command](const platform::Event& stop) {
        ICellDocEngineHost& engine = GetCellDocEngineHost();
        platform::Event abort = GetAbortEvent();  // the same event, as a handle of our own
        const bool userCancel = PollUntilIdle(
            [&] {
                CCellNodeBase* target = handle.Resolve();
                if (target == nullptr)
                    return 0;
                int count = 0;
                AddPollAnswer(command ? engine.PollCommandRun(target, &abort) : target->PollTasks(&abort), count);
                return count;
            },
            stop);
        if (CCellNodeBase* target = handle.Resolve()) {
            if (command) {
                engine.TerminateCommandRun(target);
                if (CCellNodeBase* machine = MachineOfCommand(target); machine != nullptr && userCancel)
                    machine->LogMessage(WithName("USER Forced Termination of Protocol: %s", target->GetName()), 0);
            } else {
                target->ForceTerminate(userCancel);
            }
        }
        GetAbortEvent().Reset();
        PostAction(kCancelActionEnd);
        return static_cast<uint32_t>(userCancel);
    });
    if (!thread) {
        PostAction(kCancelActionDestroy, 0);
        return 1;
    }
    m_TaskThreads.push_back(thread);
    RunDialogThenDestroy(*thread, 0, nullptr);
    return 1;
}

bool CCellDoc::TerminateAllDocuments() {
    PostCreate(kCancelKindCloseAll, nullptr);
    std::shared_ptr<platform::WorkerThread> thread = StartTaskThread([](const platform::Event& stop) {
        const bool userCancel = PollUntilIdle(
            [] {
                int count = 0;
                for (CCellDoc* document : GetOpenCellDocuments())
                    AddPollAnswer(document->PollAllTasks(), count);
                return count;
            },
            stop);
        for (CCellDoc* document : GetOpenCellDocuments())
            document->ForceTerminateAll(userCancel);
        GetAbortEvent().Reset();
        PostAction(kCancelActionEnd);
        return 0u;
    });
    if (!thread) {
        PostAction(kCancelActionDestroy, 0);
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(g_AllDocumentsThreadsLock);
        DropEnded(g_AllDocumentsThreads);
        g_AllDocumentsThreads.push_back(thread);
    }
    bool shown = false;
    const bool cancelled = RunDialogThenDestroy(*thread, 0, &shown);
    return shown ? cancelled : true;
}

int CCellDoc::PollAllTasks() {
    if (GetAbortEvent().IsSet())
        return -1;
    if (!m_Root)
        return 0;
    platform::Event abort = GetAbortEvent();
    int count = 0;
    NodePosition pos = m_Root->GetHeadPosition();
    while (pos) {
        const int answer = m_Root->GetNext(pos)->PollTasks(&abort);
        if (answer < 0)
            return -1;
        count += answer;
    }
    return count;
}

void CCellDoc::ForceTerminateAll(bool bLog) {
    if (m_Root) {
        NodePosition pos = m_Root->GetHeadPosition();
        while (pos)
            m_Root->GetNext(pos)->ForceTerminate(bLog);
        m_Root->SetState(kCellNodeStateIdle);
    }
    ResetRunningTasks();
}

// ---- The application's start-all and stop-all ------------------------------------------------------

void StartupAllCellDocuments() {
    GetStopRequestEvent().Reset();
    GetAbortEvent().Reset();
    for (CCellDoc* document : GetOpenCellDocuments())
        document->StartupAll();
}

bool CancelAllCellDocuments() {
    GetStopRequestEvent().Set();
    GetAbortEvent().Reset();
    for (CCellDoc* document : GetOpenCellDocuments()) {
        if (GetAbortEvent().IsSet())
            break;
        document->CancelAll();
    }
    return CCellDoc::TerminateAllDocuments();
}
