#include "explorer/ui/web_view_host.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#if VEXA_HAVE_WEBVIEW
#include <wx/webview.h>
#endif

#include "celltree/file_dialog.h"
#include "explorer/ui/wx_text.h"
#include "foundation/command_ids.h"
#include "foundation/resource_strings.h"
#include "foundation/se_exception.h"
#include "foundation/settings.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "resources/window_strings.h"
#if VEXA_HAVE_WEBVIEW && defined(__WXGTK__)
#include "foundation/ui/gtk_call.h"
#endif

namespace web_view_host {

namespace {

int g_DownloadsUnderway = 0;

#if VEXA_HAVE_WEBVIEW && defined(__WXGTK__)
// WebKitGTK saves a download wherever it likes unless told: the download folder or the home, under
// the name the page chose, replacing or even deleting a file of that name. Every download is held
// at its destination question until the user picks a file in the program's save dialog; without
// that answer it is cancelled, before WebKit has written anything. The calls are looked up in the
// loaded WebKit (wx loads it), so no WebKit headers are needed.
using Callback = void (*)();
struct WebKitCalls {
    using GetContext = void* (*)(void*);
    using Connect = unsigned long (*)(void*, const char*, Callback, void*, void*, int);
    using GetData = void* (*)(void*, const char*);
    using SetData = void (*)(void*, const char*, void*);
    using ObjectRef = void* (*)(void*);
    using ObjectUnref = void (*)(void*);
    using GetRequest = void* (*)(void*);
    using GetUri = const char* (*)(void*);
    using SetDestination = void (*)(void*, const char*);
    using SetAllowOverwrite = void (*)(void*, int);
    using Cancel = void (*)(void*);
    using FilenameToUri = char* (*)(const char*, const char*, void**);
    using Free = void (*)(void*);
    using Version = unsigned (*)();
    using SpecialDir = const char* (*)(int);

    GetContext getContext = GtkCall<GetContext>("webkit_web_view_get_context");
    Connect connect = GtkCall<Connect>("g_signal_connect_data");
    GetData getData = GtkCall<GetData>("g_object_get_data");
    SetData setData = GtkCall<SetData>("g_object_set_data");
    ObjectRef ref = GtkCall<ObjectRef>("g_object_ref");
    ObjectUnref unref = GtkCall<ObjectUnref>("g_object_unref");
    GetRequest getRequest = GtkCall<GetRequest>("webkit_download_get_request");
    GetUri getUri = GtkCall<GetUri>("webkit_uri_request_get_uri");
    SetDestination setDestination = GtkCall<SetDestination>("webkit_download_set_destination");
    SetAllowOverwrite setAllowOverwrite = GtkCall<SetAllowOverwrite>("webkit_download_set_allow_overwrite");
    Cancel cancel = GtkCall<Cancel>("webkit_download_cancel");
    FilenameToUri filenameToUri = GtkCall<FilenameToUri>("g_filename_to_uri");
    Free free = GtkCall<Free>("g_free");
    Version major = GtkCall<Version>("webkit_get_major_version");
    Version minor = GtkCall<Version>("webkit_get_minor_version");
    SpecialDir specialDir = GtkCall<SpecialDir>("g_get_user_special_dir");

    bool Complete() const {
        return getContext && connect && getData && setData && ref && unref && getRequest && getUri && setDestination &&
               setAllowOverwrite && cancel && filenameToUri && free && major && minor;
    }
    // From 2.40 the destination may be given after the signal's handler returned.
    bool AnswersLater() const { return major() > 2 || (major() == 2 && minor() >= 40); }
};

const WebKitCalls& Calls() {
    static const WebKitCalls calls;
    return calls;
}

constexpr const char* kAskedMark = "vexa-downloads-asked";
// Set on a download once WebKit has ended it (finished, failed or cancelled): it is then neither
// cancelled nor given a destination again, which WebKit does not survive.
constexpr const char* kEndedMark = "vexa-download-ended";
constexpr int kDownloadFolder = 2;  // G_USER_DIRECTORY_DOWNLOAD
bool g_Asking = false;              // one question at a time: a page cannot stack up dialogs

std::string DownloadAddress(void* download) {
    const WebKitCalls& webkit = Calls();
    void* request = webkit.getRequest(download);
    const char* uri = request != nullptr ? webkit.getUri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

bool HasEnded(void* download) { return Calls().getData(download, kEndedMark) != nullptr; }

void Refuse(void* download, const std::string& why) {
    WriteTrace(RefusedWebDownloadText(DownloadAddress(download), why));
    if (!HasEnded(download))
        Calls().cancel(download);
}

// Asks where the download goes and lets it go there, or cancels it. Takes over the reference the
// caller holds.
void AskDestination(void* download, const std::string& suggested) {
    const WebKitCalls& webkit = Calls();
    struct Held {
        void* download;
        ~Held() {
            g_Asking = false;
            Calls().unref(download);
        }
    } held{download};
    if (HasEnded(download)) {
        // Its page or view went before the question could be asked.
        WriteTrace(RefusedWebDownloadText(DownloadAddress(download), "it ended before the user was asked"));
        return;
    }
    FileDialogOptions options;
    options.open = false;
    options.fileName = WebDownloadFileName(suggested);
    options.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    std::unique_ptr<IFileDialog> dialog = CreateFileDialog(options);
    dialog->SetTitle(LoadResourceString(window_string::kWebDownloadTitle));
    const char* downloads = webkit.specialDir != nullptr ? webkit.specialDir(kDownloadFolder) : nullptr;
    dialog->SetInitialDir(downloads != nullptr ? downloads : explorer_ui::ToUtf8(wxGetHomeDir()));
    dialog->SetFilterExtensions({}, true);
    g_Asking = true;
    const bool chosen = dialog->DoModal() == IDOK && !dialog->GetPathName().empty();
    g_Asking = false;
    std::unique_ptr<char, void (*)(char*)> uri(
        chosen ? webkit.filenameToUri(dialog->GetPathName().c_str(), nullptr, nullptr) : nullptr,
        [](char* text) { Calls().free(text); });
    if (HasEnded(download)) {
        // The page went on (or the server ended it) while the user was asked.
        WriteTrace(RefusedWebDownloadText(DownloadAddress(download), "it ended before the user answered"));
    } else if (uri == nullptr) {
        Refuse(download, chosen ? "its file name is no local path" : "no file was chosen for it");
    } else {
        // The dialog asked before replacing a file; without this WebKit would fail on an existing
        // file and remove it.
        webkit.setAllowOverwrite(download, 1);
        webkit.setDestination(download, uri.get());
        WriteTrace(SavedWebDownloadText(DownloadAddress(download), dialog->GetPathName()));
    }
}

// The signal handlers below are called from WebKit's C code: no exception may leave them.
int OnDecideDestination(void* download, const char* suggested, void*) {
    RunReportingExceptions("download destination", [&] {
        const WebKitCalls& webkit = Calls();
        if (g_Asking || wxTheApp == nullptr) {
            Refuse(download, g_Asking ? "another download is being asked about" : "no dialog can be shown");
            return;
        }
        webkit.ref(download);
        if (!webkit.AnswersLater()) {
            AskDestination(download, suggested != nullptr ? suggested : "");
            return;
        }
        // The dialog runs outside WebKit's signal; the download waits for its answer.
        g_Asking = true;
        wxTheApp->CallAfter([download, name = std::string(suggested != nullptr ? suggested : "")] {
            g_Asking = false;
            AskDestination(download, name);
        });
    });
    return 1;
}

void OnFinished(void* download, void*) {
    RunReportingExceptions("download end", [&] {
        Calls().setData(download, kEndedMark, download);
        --g_DownloadsUnderway;
    });
}

void OnDownloadStarted(void*, void* download, void*) {
    RunReportingExceptions("download start", [&] {
        const WebKitCalls& webkit = Calls();
        ++g_DownloadsUnderway;
        webkit.connect(download, "decide-destination", reinterpret_cast<Callback>(&OnDecideDestination), nullptr,
                       nullptr, 0);
        webkit.connect(download, "finished", reinterpret_cast<Callback>(&OnFinished), nullptr, nullptr, 0);
    });
}

// Every view of a web context shares its downloads: the context is hooked once. False when the
// downloads cannot be held (the view must not show pages then).
bool AskBeforeDownloads(wxWebView* view) {
    const WebKitCalls& webkit = Calls();
    void* context = webkit.Complete() ? webkit.getContext(view->GetNativeBackend()) : nullptr;
    if (context == nullptr)
        return false;
    if (webkit.getData(context, kAskedMark) == nullptr) {
        webkit.connect(context, "download-started", reinterpret_cast<Callback>(&OnDownloadStarted), nullptr, nullptr,
                       0);
        webkit.setData(context, kAskedMark, context);
    }
    return true;
}
#endif

#if VEXA_HAVE_WEBVIEW
// The browser commands as the page's context menu; its commands go up the view's parents to the
// command path like any menu's. Its texts are those of the web document's menu in the language
// catalogue ("menu 129 30001").
void ShowBrowserMenu(wxWebView* view) {
    wxMenu menu;
    for (const BrowserMenuItem& item : BrowserMenuItems()) {
        if (item.id == 0)
            menu.AppendSeparator();
        else
            menu.Append(ToWxId(item.id), wxString::FromUTF8(BrowserMenuText(item)));
    }
    view->PopupMenu(&menu, view->ScreenToClient(wxGetMousePosition()));
}

#ifdef __WXGTK__
int OnEngineContextMenu(void*, void*, void*, void*, void* data) {
    RunReportingExceptions("web view context menu", [data] {
        // Shown once the engine's click has been handled, outside its signal.
        wxWeakRef<wxWebView> view(static_cast<wxWebView*>(data));
        view->CallAfter([view] {
            if (view)
                ShowBrowserMenu(view.get());
        });
    });
    return 1;  // the engine's own menu is not shown
}
#endif

// The browser command a key means in a web view, as browsers have them; 0 for none. The key and
// its modifiers as the toolkit gives them.
uint32_t BrowserKeyCommand(unsigned keyval, unsigned state) {
    constexpr unsigned kShift = 1u << 0, kControl = 1u << 2, kAlt = 1u << 3, kSuper = 1u << 26;
    const unsigned modifiers = state & (kShift | kControl | kAlt | kSuper);
    switch (keyval) {
    case 0xff51:  // Left
    case 0xff96:  // KP_Left
        return modifiers == kAlt ? kCmdBrowserBack : 0;
    case 0xff53:  // Right
    case 0xff98:  // KP_Right
        return modifiers == kAlt ? kCmdBrowserForward : 0;
    case 0xff50:  // Home
    case 0xff95:  // KP_Home
        return modifiers == kAlt ? kCmdBrowserHome : 0;
    case 0xffc2:  // F5
        return modifiers == 0 ? kCmdBrowserRefresh : 0;
    case 0xffc8:  // F11
        return modifiers == 0 ? kCmdBrowserFullscreen : 0;
    default: return 0;
    }
}

// Carries id up the view's parents to the program's command path, as a menu of the view would;
// the path runs it only while its rule enables it.
void SendBrowserCommand(wxWebView* view, uint32_t id) {
    wxCommandEvent command(wxEVT_MENU, ToWxId(id));
    command.SetEventObject(view);
    view->HandleWindowEvent(command);
}

#ifdef __WXGTK__
int OnEngineKeyPress(void*, void* event, void* data) {
    using GetUint = int (*)(const void*, unsigned*);
    static const auto getKeyval = GtkCall<GetUint>("gdk_event_get_keyval");
    static const auto getState = GtkCall<GetUint>("gdk_event_get_state");
    unsigned keyval = 0;
    unsigned state = 0;
    if (getKeyval == nullptr || getState == nullptr || !getKeyval(event, &keyval) || !getState(event, &state))
        return 0;
    const uint32_t id = BrowserKeyCommand(keyval, state);
    if (id == 0)
        return 0;  // the page's key
    RunReportingExceptions("web view key", [data, id] {
        wxWeakRef<wxWebView> view(static_cast<wxWebView*>(data));
        view->CallAfter([view, id] {
            if (view)
                SendBrowserCommand(view.get(), id);
        });
    });
    return 1;
}
#endif

// Keys and the context menu of a web view carry the browser commands. The engine takes the page's
// keys and clicks before the window layer sees them: they are caught on the engine's own signals.
void AttachBrowserInput(wxWebView* view) {
#ifdef __WXGTK__
    if (const auto connect = Calls().connect) {
        // Ours replaces the engine's menu (which would offer downloads and new windows).
        connect(view->GetNativeBackend(), "context-menu", reinterpret_cast<Callback>(&OnEngineContextMenu), view,
                nullptr, 0);
        connect(view->GetNativeBackend(), "key-press-event", reinterpret_cast<Callback>(&OnEngineKeyPress), view,
                nullptr, 0);
    }
#else
    (void)view;
#endif
}
#endif

}  // namespace

const std::vector<BrowserMenuItem>& BrowserMenuItems() {
    static const std::vector<BrowserMenuItem> items = {
        {kCmdBrowserBack, "&Back\tAlt+Left"},
        {kCmdBrowserForward, "&Forward\tAlt+Right"},
        {0, ""},
        {kCmdBrowserStop, "&Stop"},
        {kCmdBrowserRefresh, "&Refresh\tF5"},
        {kCmdBrowserHome, "&Home\tAlt+Home"},
        {0, ""},
        {kCmdBrowserFullscreen, "F&ullscreen\tF11"},
    };
    return items;
}

std::string BrowserMenuText(const BrowserMenuItem& item) {
    return GetCurrentResourceModule()->FindMenuText(kWebMenuId, std::to_string(item.id)).value_or(item.text);
}

int DownloadsUnderway() { return g_DownloadsUnderway; }

wxString UrlOfAddress(const std::string& address) {
    if (!address.empty() && address.front() == '/')
        return wxFileName::FileNameToURL(wxFileName(explorer_ui::ToWx(address)));
    return explorer_ui::ToWx(address);
}

std::string LocalFileOfUrl(const wxString& url) {
    if (url.StartsWith("/"))
        return explorer_ui::ToUtf8(url);
    if (url.Lower().StartsWith("file:"))
        return explorer_ui::ToUtf8(wxFileName::URLToFileName(url).GetFullPath());
    return {};
}

wxWindow* Create(wxWindow* parent, int id, const wxString& url, WebBrowserState& state,
                 std::function<void(const wxString& url)> loaded) {
    const std::string address = explorer_ui::ToUtf8(url);
    if (!IsPermittedWebAddress(address)) {
        auto* refusal = new wxStaticText(parent, id, wxString());
        refusal->SetLabelText(explorer_ui::ToWx(RefusedWebAddressText(address)));  // no mnemonics
        return refusal;
    }
    if (const std::string oversize = OversizeWebFileText(LocalFileOfUrl(url)); !oversize.empty()) {
        auto* note = new wxStaticText(parent, id, wxString());
        note->SetLabelText(explorer_ui::ToWx(oversize));
        return note;
    }
#if VEXA_HAVE_WEBVIEW
    if (wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) {
        // Made with its first page, so the history starts with it.
        if (wxWebView* view = wxWebView::New(parent, id, url)) {
#ifdef __WXGTK__
            // Hooked before the event loop runs again, so before the first page can answer.
            if (!AskBeforeDownloads(view)) {
                view->Destroy();
                WriteTrace(CResourceStringCache::GetInstance().GetString(window_string::kNoSafeDownloadsText));
                return new wxStaticText(parent, id,
                                        explorer_ui::ToWx(LoadResourceString(window_string::kNoSafeDownloadsText)));
            }
#endif
            // The first address was checked above, but a page may lead on to any address: every
            // navigation, of the page or of a frame in it, passes the same rule.
            view->Bind(wxEVT_WEBVIEW_NAVIGATING, [&state](wxWebViewEvent& event) {
                const std::string next = explorer_ui::ToUtf8(event.GetURL());
                if (!IsPermittedWebAddress(next)) {
                    event.Veto();
                    WriteTrace(RefusedWebAddressText(next));
                    return;
                }
                if (const std::string oversize = OversizeWebFileText(LocalFileOfUrl(event.GetURL()));
                    !oversize.empty()) {
                    event.Veto();
                    WriteTrace(oversize);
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
            AttachBrowserInput(view);
            return view;
        }
    }
#endif
    (void)url;
    (void)state;
    (void)loaded;
    return new wxStaticText(parent, id, explorer_ui::ToWx(LoadResourceString(window_string::kNoWebEngineText)));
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
