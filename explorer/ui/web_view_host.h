#pragma once
// The web view of the web tab and of the web document: a wxWebView whose loads drive the
// browser commands' state, or where no web engine is installed a note saying so. The browser
// commands (Back, Forward, Stop, Refresh, Home) act on it.

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "explorer/web_address.h"
#include "foundation/command_table.h"

class wxWebView;
class wxWindow;

namespace web_view_host {

// A web view in parent going to url (the note without a web engine, a note naming the address when
// its scheme is refused, a note naming a local file over kMaxWebFileBytes, which no page may lead
// to either). loaded, when given, gets the URL of every completed page. A download
// a page starts is saved only where the user chooses in the program's save dialog (Cancel saves
// nothing); while one download is being asked about, others are refused with a trace line.
wxWindow* Create(wxWindow* parent, int id, const wxString& url, WebBrowserState& state,
                 std::function<void(const wxString& url)> loaded = {});
// What a web view is given to go to for an address: a local path (what a URL page's Browse fills
// in) as the file address of that path, any other address as it stands.
wxString UrlOfAddress(const std::string& address);
// The local file a URL names (a path or a file address); empty for any other address.
std::string LocalFileOfUrl(const wxString& url);
// Downloads the web views' pages started that have not ended yet (saved, failed or cancelled).
int DownloadsUnderway();
// The web view's context menu: the browser commands with the keys that also carry them (Alt+Left,
// Alt+Right, F5, Alt+Home, F11) while the page has the focus; id 0 is a separator.
struct BrowserMenuItem {
    uint32_t id;
    const char* text;
};
const std::vector<BrowserMenuItem>& BrowserMenuItems();
// The menu resource whose texts the context menu takes from the language catalogue: the web
// document's.
inline constexpr uint32_t kWebMenuId = 129;
// An item's text: the current resource module's for that menu, else the item's own.
std::string BrowserMenuText(const BrowserMenuItem& item);
// The window as a web view; null for the note or none.
wxWebView* AsWebView(wxWindow* window);
// Back, Forward and Stop follow state; Refresh and Home act whenever browser() is a web view.
void AddBrowserCommands(CCommandTable& table, std::function<wxWindow*()> browser, const WebBrowserState& state);

}  // namespace web_view_host
