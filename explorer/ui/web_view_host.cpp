#include "explorer/ui/web_view_host.h"

#include <wx/stattext.h>
#if VEXA_HAVE_WEBVIEW
#include <wx/webview.h>
#endif

#include "explorer/ui/wx_text.h"
#include "foundation/settings.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"

namespace web_view_host {

wxWindow* Create(wxWindow* parent, int id, const wxString& url, WebBrowserState& state,
                 std::function<void(const wxString& url)> loaded) {
    const std::string address = explorer_ui::ToUtf8(url);
    if (!IsPermittedWebAddress(address)) {
        auto* refusal = new wxStaticText(parent, id, wxString());
        refusal->SetLabelText(explorer_ui::ToWx(RefusedWebAddressText(address)));  // no mnemonics
        return refusal;
    }
#if VEXA_HAVE_WEBVIEW
    if (wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) {
        // Made with its first page, so the history starts with it.
        if (wxWebView* view = wxWebView::New(parent, id, url)) {
            // The first address was checked above, but a page may lead on to any address: every
            // navigation, of the page or of a frame in it, passes the same rule.
            view->Bind(wxEVT_WEBVIEW_NAVIGATING, [&state](wxWebViewEvent& event) {
                const std::string next = explorer_ui::ToUtf8(event.GetURL());
                if (!IsPermittedWebAddress(next)) {
                    event.Veto();
                    WriteTrace(RefusedWebAddressText(next));
                    return;
                }
                state.OnNavigating();
                event.Skip();
            });
            view->Bind(wxEVT_WEBVIEW_LOADED, [&state, view, loaded](wxWebViewEvent& event) {
                state.OnLoadEnded(view->CanGoBack(), view->CanGoForward());
                if (loaded)
                    loaded(event.GetURL());
                event.Skip();
            });
            view->Bind(wxEVT_WEBVIEW_ERROR, [&state, view](wxWebViewEvent& event) {
                state.OnLoadEnded(view->CanGoBack(), view->CanGoForward());
                event.Skip();
            });
            return view;
        }
    }
#endif
    (void)url;
    (void)state;
    (void)loaded;
    return new wxStaticText(parent, id, kNoWebEngineText);
}

wxWebView* AsWebView(wxWindow* window) {
#if VEXA_HAVE_WEBVIEW
    return dynamic_cast<wxWebView*>(window);
#else
    (void)window;
    return nullptr;
#endif
}

void AddBrowserCommands(CCommandTable& table, std::function<wxWindow*()> browser, const WebBrowserState& state) {
#if VEXA_HAVE_WEBVIEW
    auto view = [browser] { return AsWebView(browser()); };
    table.Add(
        kCmdBrowserBack, [view] { view()->GoBack(); }, [view, &state] { return view() && state.IsBackEnabled(); });
    table.Add(
        kCmdBrowserForward, [view] { view()->GoForward(); },
        [view, &state] { return view() && state.IsForwardEnabled(); });
    table.Add(
        kCmdBrowserStop, [view] { view()->Stop(); }, [view, &state] { return view() && state.IsStopEnabled(); });
    table.Add(
        kCmdBrowserRefresh, [view] { view()->Reload(); }, [view] { return view() != nullptr; });
    table.Add(
        kCmdBrowserHome,
        [view] {
            const std::string home = WebTabAddress("");
            if (IsPermittedWebAddress(home))
                view()->LoadURL(explorer_ui::ToWx(home));
            else
                theGlobal.MessageBoxByText(RefusedWebAddressText(home), MB_OK | MB_ICONEXCLAMATION);
        },
        [view] { return view() != nullptr; });
#else
    // No web view can exist: the commands are there, disabled.
    (void)browser;
    (void)state;
    table.AddDisabled({kCmdBrowserBack, kCmdBrowserForward, kCmdBrowserStop, kCmdBrowserRefresh, kCmdBrowserHome});
#endif
}

}  // namespace web_view_host
