/*
 * Runs the model side of one processing dialog, from DoModal through the window's callbacks to an
 * end result. The window calls OnInitDialog first and OnDestroy last; in between, OnCancel or OnOK
 * sets the result that its loop polls. Events carry the signals between threads, while m_Lock
 * guards the shown state. The lock is released before the window is called, because a window that
 * reads the getters would otherwise block on the same non-recursive mutex.
 */
#include "celltree/cancel_dialog.h"

#include <exception>

#include "celltree/cell_doc.h"
#include "foundation/resource_strings.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "resources/window_strings.h"

namespace {

// Differs from IDOK and IDCANCEL, so a caller can tell a failed run from an answered one.
constexpr int kModalFailed = 3;

}  // namespace

std::string MakeCancelProgressText(int kind, int count, bool cancelRequested, const std::string* nodeName) {
    namespace ws = window_string;
    const bool starting = IsStartingKind(kind);
    // Tested before the count, so a cancelled dialog with one named task left still gets the
    // cancel text.
    if (count < 0 || cancelRequested)
        return LoadResourceString(starting ? ws::kStartCancelAsked : ws::kCloseCancelAsked);
    // Count 1 without a node falls through to the counted text with "1", and count 0 gives "0"
    // there.
    if (count == 1 && nodeName != nullptr)
        return FormatResourceString(starting ? ws::kStartingOneTask : ws::kClosingOneTask, {*nodeName});
    return FormatResourceString(starting ? ws::kStartingTasksLeft : ws::kClosingTasksLeft, {std::to_string(count)});
}

CCancelProcessDialog::CCancelProcessDialog(platform::Event cancelEvent) : m_CancelEvent(std::move(cancelEvent)) {
    // A cancel left over from an earlier dialog would make SetText drop every text of this one.
    m_CancelEvent.Reset();
}

int CCancelProcessDialog::DoModal() {
    try {
        // Exceptions stop here: each is traced and turned into the failure result.
        return GetCancelDialogWindow().RunModal(*this);
    } catch (const std::exception& e) {
        WriteTrace(std::string("processing dialog failed: ") + e.what());
    } catch (...) {
        WriteTrace("processing dialog failed");
    }
    return kModalFailed;
}

void CCancelProcessDialog::OnInitDialog() {
    {
        // The flag is set before the end request is tested, while RequestEnd sets its event before
        // testing the flag. Whichever thread comes second sees the other's mark, so an end request
        // cannot fall between the two.
        std::lock_guard<std::mutex> lock(m_Lock);
        m_HasWindow = true;
    }
    m_WindowCreated.Set();
    if (m_EndRequested.IsSet()) {
        // The earlier request found no window to post to; this repeats it now that HasWindow is
        // true.
        RequestEnd();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Title = LoadResourceString(IsStartingKind(m_Kind) ? window_string::kStartingTasksTitle
                                                            : window_string::kClosingTasksTitle);
        // An empty pending text counts as none and leaves m_Text alone.
        if (!m_PendingText.empty()) {
            m_Text = m_PendingText;
            m_PendingText.clear();
        }
    }
    Refresh();
}

void CCancelProcessDialog::OnShowWindow(bool shown) {
    if (shown)
        m_Shown.Set();
}

void CCancelProcessDialog::OnCancel() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_CancelEnabled = false;
        // The first result stays: an OnOK that arrives after Cancel does not turn IDCANCEL into
        // IDOK.
        if (m_EndResult == 0)
            m_EndResult = IDCANCEL;
    }
    m_CancelEvent.Set();
    Refresh();
}

void CCancelProcessDialog::OnOK() {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_EndResult == 0)
        m_EndResult = IDOK;
}

void CCancelProcessDialog::OnDestroy() {
    {
        // Cleared before m_Destroyed wakes its waiters, so they find HasWindow false and a later
        // RequestEnd posts nothing.
        std::lock_guard<std::mutex> lock(m_Lock);
        m_HasWindow = false;
    }
    m_Destroyed.Set();
}

std::string CCancelProcessDialog::GetTitle() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Title;
}

std::string CCancelProcessDialog::GetText() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Text;
}

bool CCancelProcessDialog::IsCancelEnabled() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_CancelEnabled;
}

bool CCancelProcessDialog::HasWindow() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_HasWindow;
}

int CCancelProcessDialog::GetEndResult() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_EndResult;
}

void CCancelProcessDialog::SetText(const std::string& text) {
    if (m_EndRequested.IsSet() || m_CancelEvent.IsSet())
        return;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_HasWindow) {
            // Only the latest text is kept; each call before the window exists replaces the one
            // before.
            m_PendingText = text;
            return;
        }
        m_Text = text;
    }
    Refresh();
}

void CCancelProcessDialog::RequestEnd() {
    m_EndRequested.Set();
    // The weak pointer keeps a posted request from prolonging the dialog's life. It is empty if no
    // shared_ptr owns the dialog.
    if (HasWindow())
        GetCancelDialogWindow().PostEndRequest(weak_from_this());
}

void CCancelProcessDialog::Refresh() { GetCancelDialogWindow().Refresh(*this); }

// ---- Without a window --------------------------------------------------------------------------

int HeadlessCancelDialogWindow::RunModal(CCancelProcessDialog& dialog) {
    dialog.OnInitDialog();
    dialog.OnShowWindow(true);
    const platform::Event& actionPosted = CCellDoc::GetCancelDialogActionPostedEvent();
    while (dialog.GetEndResult() == 0) {
        if (dialog.IsEndRequested()) {
            // PostEndRequest does nothing in this window, so the loop itself turns the end request
            // into OnOK.
            dialog.OnOK();
            break;
        }
        CCellDoc::RunCancelDialogActions();
        OnTick(dialog);
        // OnTick or an action may just have ended the dialog; going back to the loop's tests
        // avoids a wait that nothing might wake.
        if (dialog.GetEndResult() != 0 || dialog.IsEndRequested())
            continue;
        // Every job ends its dialog, so one of the two comes.
        platform::WaitAny({&dialog.EndRequestedEvent(), &actionPosted});
    }
    dialog.OnDestroy();
    return dialog.GetEndResult();
}

template <>
ICancelDialogWindow& NullServiceOf<ICancelDialogWindow>() {
    static HeadlessCancelDialogWindow headless;
    return headless;
}
