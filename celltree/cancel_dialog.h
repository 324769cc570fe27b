#pragma once
// CCancelProcessDialog: the small processing dialog (dialog 326, "Zorvanta DNC processing...")
// that a cell document shows while one of its task threads starts, cancels or terminates
// commands: a progress text and a Cancel button. This is the dialog's model: its kind and node,
// its title, text and button state, and its end and cancel signals. The window that shows it is
// the window program's (ICancelDialogWindow); without one the dialog runs headless, carrying out
// the queued dialog actions until its job ends it.
//
// Threads: the model is made, shown, fed texts and destroyed on the user-interface thread;
// RequestEnd, the waits and the signal tests may come from any thread. The cancel event is the
// one shared by every dialog of the process (CCellDoc::IsCancelRequested reads it): the Cancel
// button sets it and a new dialog resets it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "celltree/node_handle.h"
#include "celltree/node_run_services.h"
#include "foundation/installed_service.h"
#include "platform/event.h"

// What a dialog is shown for. 0 to 2 are starting kinds, the others closing kinds.
enum CancelDialogKind : int {
    kCancelKindStartAll = 0,
    kCancelKindStartGroup = 1,
    kCancelKindStartOther = 2,  // a starting kind nobody asks for
    kCancelKindCloseAll = 3,    // cancel or terminate everything
    kCancelKindCloseGroup = 4,  // cancel a group, terminate a command
    kCancelKindCloseTask = 5,   // cancel a task, terminate any other node
};
inline bool IsStartingKind(int kind) { return kind >= kCancelKindStartAll && kind <= kCancelKindStartOther; }

// Types of the queued dialog actions (show text, 4, is in node_run_services.h).
inline constexpr int kCancelActionCreate = 0;
inline constexpr int kCancelActionEnd = 1;
inline constexpr int kCancelActionDestroy = 2;
inline constexpr int kCancelActionProgress = 3;

// The progress text for a dialog of that kind: count tasks left (negative: a cancel was asked),
// cancelRequested when the user pressed Cancel, nodeName the dialog's node (null: none).
std::string MakeCancelProgressText(int kind, int count, bool cancelRequested, const std::string* nodeName);

class CCancelProcessDialog : public std::enable_shared_from_this<CCancelProcessDialog> {
public:
    static constexpr uint32_t kDialogId = 326;
    static constexpr uint32_t kTextControlId = 1275;
    static constexpr uint32_t kCancelButtonId = 2;
    static constexpr const char* kCaption = "Zorvanta DNC processing...";

    // cancelEvent: the process's shared cancel event, reset here.
    explicit CCancelProcessDialog(platform::Event cancelEvent);
    CCancelProcessDialog(const CCancelProcessDialog&) = delete;
    CCancelProcessDialog& operator=(const CCancelProcessDialog&) = delete;

    int GetKind() const { return m_Kind; }
    void SetKind(int kind) { m_Kind = kind; }
    NodeHandle GetNode() const { return m_Node; }
    void SetNode(NodeHandle node) { m_Node = node; }

    // Runs the dialog through the installed window (headless without one) until it ends: IDOK
    // when its end was requested, IDCANCEL when the user pressed Cancel, 3 when the run failed.
    int DoModal();

    // ---- Called by the window (user-interface thread) ------------------------------------------
    // The window exists: ends at once when the end was already requested; otherwise takes the
    // title of its kind and shows the pending text.
    void OnInitDialog();
    void OnShowWindow(bool shown);
    // The Cancel button: disabled, the dialog ends with IDCANCEL, the cancel event is set.
    void OnCancel();
    // The end request arrived: the dialog ends with IDOK.
    void OnOK();
    // The window is gone.
    void OnDestroy();

    // ---- What the window shows ----------------------------------------------------------------
    std::string GetTitle() const;
    std::string GetText() const;
    bool IsCancelEnabled() const;
    // Between OnInitDialog and OnDestroy.
    bool HasWindow() const;
    // 0 while it runs, then IDOK or IDCANCEL.
    int GetEndResult() const;

    // ---- Any thread ---------------------------------------------------------------------------
    // Ignored once the end was requested or the cancel event is set; otherwise shown, or kept
    // for OnInitDialog while the window does not exist yet. User-interface thread.
    void SetText(const std::string& text);
    // Sets the end-requested event and asks the window to end the dialog.
    void RequestEnd();
    bool IsEndRequested() const { return m_EndRequested.IsSet(); }
    const platform::Event& EndRequestedEvent() const { return m_EndRequested; }
    // platform wait results (kWaitObject0 or kWaitTimeout).
    uint32_t WaitWindow(uint32_t ms) const { return m_WindowCreated.Wait(ms); }
    uint32_t WaitDestroyed(uint32_t ms) const { return m_Destroyed.Wait(ms); }
    uint32_t WaitShown(uint32_t ms) const { return m_Shown.Wait(ms); }
    bool IsCancelSignalled() const { return m_CancelEvent.IsSet(); }

private:
    void Refresh();

    int m_Kind = kCancelKindStartAll;
    NodeHandle m_Node;
    platform::Event m_CancelEvent;
    platform::Event m_EndRequested{platform::EventReset::Manual, false};
    platform::Event m_Shown{platform::EventReset::Manual, false};
    platform::Event m_Destroyed{platform::EventReset::Manual, false};
    platform::Event m_WindowCreated{platform::EventReset::Manual, false};

    mutable std::mutex m_Lock;  // the shown state below
    std::string m_PendingText;
    std::string m_Title;
    std::string m_Text;
    bool m_CancelEnabled = true;
    bool m_HasWindow = false;
    int m_EndResult = 0;
};

// The window of the processing dialog, installed by the window program.
class ICancelDialogWindow {
public:
    virtual ~ICancelDialogWindow() = default;
    // Shows the dialog modally (user-interface thread) and returns when it has ended
    // (GetEndResult), with that result. Calls OnInitDialog once the window exists,
    // OnShowWindow when it is shown, OnCancel for the button, OnOK for an end request and
    // OnDestroy when the window is gone; shows GetTitle, GetText and IsCancelEnabled after each
    // Refresh. While it runs it carries out the queued dialog actions
    // (CCellDoc::RunCancelDialogActions) on ticks of its own: the application timer routine may
    // be what opened it, and is not run again meanwhile.
    virtual int RunModal(CCancelProcessDialog& dialog) = 0;
    // Any thread: the dialog's end was requested; its OnOK is to run on the user-interface
    // thread while it still exists.
    virtual void PostEndRequest(std::weak_ptr<CCancelProcessDialog> dialog) = 0;
    // User-interface thread: the title, text or button changed.
    virtual void Refresh(CCancelProcessDialog& dialog) = 0;
};

// The dialog without a window: the modal run carries out the queued actions and waits for the
// next one or for the end request; Cancel is never pressed. Tests derive from it to press
// Cancel (OnTick runs after each round of actions).
class HeadlessCancelDialogWindow : public ICancelDialogWindow {
public:
    int RunModal(CCancelProcessDialog& dialog) override;
    void PostEndRequest(std::weak_ptr<CCancelProcessDialog>) override {}
    void Refresh(CCancelProcessDialog&) override {}

protected:
    virtual void OnTick(CCancelProcessDialog&) {}
};

template <>
ICancelDialogWindow& NullServiceOf<ICancelDialogWindow>();

inline ICancelDialogWindow& GetCancelDialogWindow() { return InstalledService<ICancelDialogWindow>::Get(); }
using ScopedCancelDialogWindow = InstalledService<ICancelDialogWindow>::Scope;
