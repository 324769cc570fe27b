#include "shell/ui/wx_user_interface.h"

#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/thread.h>
#include <wx/weakref.h>
#if VEXA_HAVE_WEBVIEW
#include <wx/webview.h>
#endif

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "explorer/web_address.h"
#include "foundation/message_box_text.h"
#include "foundation/resource_strings.h"
#include "foundation/trace_log.h"
#include "foundation/ui/dialog_placement.h"
#include "resources/window_strings.h"
#include "shell/ui/modal_tracker.h"
#include "shell/ui/splash_window.h"
#include "shell/ui/ui_text.h"

namespace {

long DialogStyle(uint32_t type) {
    long style = 0;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: style = wxOK | wxCANCEL; break;
    case MB_YESNOCANCEL: style = wxYES_NO | wxCANCEL; break;
    case MB_YESNO: style = wxYES_NO; break;
    case MB_RETRYCANCEL: style = wxOK | wxCANCEL; break;
    case MB_ABORTRETRYIGNORE: style = wxYES_NO | wxCANCEL; break;
    default: style = wxOK; break;
    }
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR: style |= wxICON_ERROR; break;
    case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
    case MB_ICONWARNING: style |= wxICON_WARNING; break;
    case MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
    default: break;
    }
    if ((type & MB_DEFMASK) == MB_DEFBUTTON2)
        style |= (style & wxYES_NO) ? wxNO_DEFAULT : wxCANCEL_DEFAULT;
    return style;
}

int Answer(int result, uint32_t type) {
    const uint32_t buttons = type & MB_TYPEMASK;
    switch (result) {
    case wxID_OK: return IDOK;
    case wxID_YES: return buttons == MB_ABORTRETRYIGNORE ? IDRETRY : IDYES;
    case wxID_NO: return buttons == MB_ABORTRETRYIGNORE ? IDIGNORE : IDNO;
    case wxID_CANCEL:
        if (buttons == MB_ABORTRETRYIGNORE)
            return IDABORT;
        return buttons == MB_OK ? IDOK : IDCANCEL;
    default: return DefaultMessageBoxAnswer(type);
    }
}

// A box is placed by the rule every dialog follows (over its owner, or the screen when the owner
// is not shown), once the toolkit has made it inside ShowModal.
void PlaceBoxWhenMade(wxMessageDialog& box, wxWindow* owner, std::shared_ptr<bool> showing) {
    if (wxTheApp == nullptr)
        return;
    wxWeakRef<wxWindow> weakOwner(owner);
    wxTheApp->CallAfter([&box, weakOwner, showing] {
        if (*showing && box.m_widget != nullptr)
            PlaceBoxOverOwner(box.m_widget, weakOwner.get());
    });
}

// How wide a box's text may be on the screen the box opens on: half its work area, at most 600
// pixels. Characters are measured in the bold window font; the other half leaves room for a
// label drawn larger than that, the icon and the box's frame.
BoxTextWidth BoxTextWidthOn(wxWindow* parent) {
    const int display = parent != nullptr ? wxDisplay::GetFromWindow(parent) : wxNOT_FOUND;
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    BoxTextWidth width;
    width.widestLine = std::min(600, area.width / 2);
    auto screen = std::make_shared<wxScreenDC>();
    screen->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold());
    auto measured = std::make_shared<std::unordered_map<std::string, int>>();
    width.characterWidth = [screen, measured](std::string_view character) {
        auto [at, added] = measured->try_emplace(std::string(character), 0);
        if (added)
            at->second = screen->GetTextExtent(wxString::FromUTF8(character.data(), character.size())).x;
        return at->second;
    };
    return width;
}

}  // namespace

wxDialog* ModalDialogInFront() {
    if (CModalTracker* tracker = CModalTracker::Running())
        if (wxDialog* newest = tracker->Newest())
            return newest;
    wxDialog* front = nullptr;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog != nullptr && dialog->IsModal() && dialog->IsShown())
            front = dialog;  // the list keeps the order of creation: a nested dialog comes later
    return front;
}

void BringForward(wxTopLevelWindow& frame) {
    if (frame.IsIconized())
        frame.Iconize(false);
    frame.Raise();
    // Without a window manager the frame now covers the dialogs and boxes: each goes back over it,
    // oldest first, so a sheet stays under the box it opened and the one holding the input is on top.
    std::vector<wxDialog*> open;
    if (CModalTracker* tracker = CModalTracker::Running())
        open = tracker->OnScreenOldestFirst();
    if (open.empty())
        if (wxDialog* front = ModalDialogInFront())
            open.push_back(front);
    for (wxDialog* dialog : open)
        if (dialog != &frame)
            dialog->Raise();
}

int CWxUserInterface::ShowOnThisThread(const MessageBoxRequest& request) {
    const std::string caption = request.caption.empty() ? LoadResourceString(125) : request.caption;
    wxWeakRef<wxDialog> modal(ModalDialogInFront());
    wxWindow* parent = modal ? modal.get() : (wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    // Names formatted into the text are shown, never obeyed; the text's own line breaks stay. A
    // text longer than a box can show is cut, so the box is laid out in a moment, and a run too
    // wide for the screen is broken, so the box and its buttons stay on it.
    wxMessageDialog dialog(parent, ToWx(MessageBoxShownText(request.text, BoxTextWidthOn(parent))),
                           ToWx(MessageBoxShownCaption(caption)), DialogStyle(request.type));
    if ((request.type & MB_TYPEMASK) == MB_ABORTRETRYIGNORE)
        dialog.SetYesNoCancelLabels(ToWx(LoadResourceString(window_string::kRetryButton)),
                                    ToWx(LoadResourceString(window_string::kIgnoreButton)),
                                    ToWx(LoadResourceString(window_string::kAbortButton)));
    const auto showing = std::make_shared<bool>(true);
    PlaceBoxWhenMade(dialog, parent, showing);
    const int result = dialog.ShowModal();
    *showing = false;
    // Without a window manager nothing else puts the dialog back in front once its box is gone.
    if (modal && modal->IsShown())
        modal->Raise();
    return Answer(result, request.type);
}

int CWxUserInterface::ShowMessageBox(const MessageBoxRequest& request) {
    if (wxThread::IsMain())
        return ShowOnThisThread(request);
    if (wxTheApp == nullptr)
        return DefaultMessageBoxAnswer(request.type);
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> result = answer->get_future();
    wxTheApp->CallAfter([request, answer] { answer->set_value(ShowOnThisThread(request)); });
    return result.get();
}

bool CWxUserInterface::ShowSplash(uint32_t milliseconds) {
    if (!wxThread::IsMain() || wxTheApp == nullptr)
        return false;
    m_Splash = ShowSplashWindow(wxTheApp->GetTopWindow(), milliseconds);
    return m_Splash.get() != nullptr;
}

bool CWxUserInterface::IsWebBrowserAvailable() const {
#if VEXA_HAVE_WEBVIEW
    if (wxWebView::IsBackendAvailable(wxWebViewBackendDefault))
        return true;
#endif
    static std::once_flag said;
    std::call_once(said, [] {
        WriteTraceText("%s", CResourceStringCache::GetInstance().GetString(window_string::kNoWebEngineText));
    });
    return false;
}
