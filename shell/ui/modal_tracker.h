#pragma once
// The modal dialogs and boxes open now, in the order they were opened: every ShowModal of the
// toolkit passes the hook (wx dialogs, message boxes, file dialogs). The application registers
// it while it runs; a close of the main window waits while one is open, and coming forward
// raises them over the frame, the newest on top.

#include <wx/modalhook.h>
#include <wx/weakref.h>

#include <functional>
#include <vector>

class wxDialog;

class CModalTracker : public wxModalDialogHook {
public:
    ~CModalTracker() override;

    void Start();
    void Stop();
    // True from a modal dialog's or box's start until its loop has returned (it may be hidden
    // already as it ends).
    bool AnyOpen();
    // The one opened last of those on the screen, or null.
    wxDialog* Newest();
    // Those on the screen, the one opened first first.
    std::vector<wxDialog*> OnScreenOldestFirst();
    // Answers every open one, the newest first, as its window's close button would; the processing
    // dialog ends with its own work instead. For an end asked from outside, which cannot wait for
    // the user: from then on every new one but the processing dialog is answered so at once,
    // without being shown (a box that follows the one answered, such as the next command's missing
    // plug-in, would otherwise wait for nobody).
    void DismissAll();
    // Called (on the next pass of the event loop) once the last one has closed.
    void SetOnAllClosed(std::function<void()> onAllClosed) { m_OnAllClosed = std::move(onAllClosed); }

    // The tracker the running application registered, else null.
    static CModalTracker* Running() { return s_Running; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    void Prune();

    // From Enter to Exit. A dialog another hook answered without showing never exits: it drops out
    // when destroyed.
    std::vector<wxWeakRef<wxDialog>> m_Open;
    std::function<void()> m_OnAllClosed;
    bool m_Started = false;
    // Set by DismissAll until Stop.
    bool m_Dismissing = false;
    static CModalTracker* s_Running;
};
