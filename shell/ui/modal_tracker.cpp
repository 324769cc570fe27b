/*
 * Keeps weak references to modal dialogs from the toolkit's Enter hook call to its Exit, oldest
 * first, and answers from that list which are open or on the screen. The queries drop destroyed
 * dialogs first, so the pointers they return are alive at that moment but are not owned. Start
 * registers the hook; Stop unregisters it and forgets the list and the dismissing state.
 * DismissAll ends the listed dialogs and makes Enter refuse later ones.
 */
#include "shell/ui/modal_tracker.h"

#include <wx/app.h>
#include <wx/dialog.h>

#include <algorithm>

#include "foundation/ui/gtk_call.h"
#include "shell/ui/cancel_process_dialog.h"

CModalTracker* CModalTracker::s_Running = nullptr;

CModalTracker::~CModalTracker() { Stop(); }

void CModalTracker::Start() {
    if (m_Started)
        return;
    Register();
    m_Started = true;
    s_Running = this;
}

void CModalTracker::Stop() {
    // The destructor calls this too, so a second Stop must change nothing.
    if (!m_Started)
        return;
    Unregister();
    m_Started = false;
    m_Dismissing = false;
    m_Open.clear();
    // A tracker started after this one has taken the slot and keeps it.
    if (s_Running == this)
        s_Running = nullptr;
}

namespace {

// On the screen: a box has its window only while it runs, a dialog another hook answered was
// never shown, and an ending one is hidden before its loop has returned.
bool IsUp(wxDialog* dialog) {
    using Visible = int (*)(void*);
    static const Visible visible = GtkCall<Visible>("gtk_widget_get_visible");
    void* widget = dialog->GetHandle();
    return widget != nullptr && (visible != nullptr ? visible(widget) != 0 : dialog->IsShown());
}

}  // namespace

void CModalTracker::Prune() {
    m_Open.erase(std::remove_if(m_Open.begin(), m_Open.end(), [](const wxWeakRef<wxDialog>& open) { return !open; }),
                 m_Open.end());
}

bool CModalTracker::AnyOpen() {
    Prune();
    return !m_Open.empty();
}

wxDialog* CModalTracker::Newest() {
    Prune();
    for (auto open = m_Open.rbegin(); open != m_Open.rend(); ++open)
        if (IsUp(open->get()))
            return open->get();
    return nullptr;
}

std::vector<wxDialog*> CModalTracker::OnScreenOldestFirst() {
    Prune();
    std::vector<wxDialog*> up;
    for (const wxWeakRef<wxDialog>& open : m_Open)
        if (IsUp(open.get()))
            up.push_back(open.get());
    return up;
}

int CModalTracker::Enter(wxDialog* dialog) {
    // Any result but wxID_NONE becomes ShowModal's answer without the dialog being shown; no Exit
    // follows, so a refused dialog must not be listed.
    if (m_Dismissing && dynamic_cast<CCancelProcessWindow*>(dialog) == nullptr)
        return wxID_CANCEL;
    m_Open.emplace_back(dialog);
    return wxID_NONE;
}

void CModalTracker::Exit(wxDialog* dialog) {
    const auto last = std::find_if(m_Open.rbegin(), m_Open.rend(),
                                   [dialog](const wxWeakRef<wxDialog>& open) { return open.get() == dialog; });
    // base() of a reverse iterator points one element further on, hence std::next: in A, B, A the
    // last A is found and erased, and the first stays.
    if (last != m_Open.rend())
        m_Open.erase(std::next(last).base());
    // Its loop is still on the stack here: the callback runs once it has returned.
    if (!AnyOpen() && m_OnAllClosed && wxTheApp != nullptr)
        wxTheApp->CallAfter([this] {
            // Tested again because a new dialog may have opened, or Stop may have run, before the
            // queued call comes.
            if (m_Started && !AnyOpen() && m_OnAllClosed)
                m_OnAllClosed();
        });
}

void CModalTracker::DismissAll() {
    // Set before the first answer, so a box opened as a result of one is refused by Enter.
    m_Dismissing = true;
    Prune();
    // A native dialog (a message box, a file chooser) runs GTK's own loop: it ends by its response.
    using TypeOf = unsigned long (*)();
    using IsA = int (*)(void* instance, unsigned long type);
    using Respond = void (*)(void* dialog, int response);
    const auto dialogType = GtkCall<TypeOf>("gtk_dialog_get_type");
    const auto isA = GtkCall<IsA>("g_type_check_instance_is_a");
    const auto respond = GtkCall<Respond>("gtk_dialog_response");
    constexpr int kResponseDeleteEvent = -4;
    // A copy, because an ending dialog can reach Exit, which erases from m_Open during this walk;
    // a dialog destroyed meanwhile reads as null here.
    const std::vector<wxWeakRef<wxDialog>> open = m_Open;
    for (auto each = open.rbegin(); each != open.rend(); ++each) {
        wxDialog* dialog = each->get();
        if (dialog == nullptr || dynamic_cast<CCancelProcessWindow*>(dialog) != nullptr)
            continue;
        void* widget = dialog->GetHandle();
        if (widget != nullptr && dialogType != nullptr && isA != nullptr && respond != nullptr &&
            isA(widget, dialogType()) != 0)
            respond(widget, kResponseDeleteEvent);
        else if (dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    }
}
