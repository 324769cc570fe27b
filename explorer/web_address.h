#pragma once
// The web views without their windows: the address a web tab or web document goes to, and the
// enabled state of the browser commands as the page loads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Browser commands: Back, Forward, Stop, Refresh, Home, Fullscreen.
inline constexpr uint32_t kCmdBrowserBack = 30001;
inline constexpr uint32_t kCmdBrowserForward = 30002;
inline constexpr uint32_t kCmdBrowserStop = 30003;
inline constexpr uint32_t kCmdBrowserRefresh = 30004;
inline constexpr uint32_t kCmdBrowserHome = 30005;
inline constexpr uint32_t kCmdBrowserFullscreen = 30006;

// Characters an address may have: the web views' address buffer holds 256 with its terminator.
inline constexpr size_t kMaxWebAddressLength = 255;

// The address cut to kMaxWebAddressLength characters (UTF-8; a character is never split).
std::string LimitWebAddress(const std::string& address);
// What a web tab shows for a node's path: the home page for an empty path, else the path.
// Cut to the limit.
std::string WebTabAddress(const std::string& path);
// What a web document navigates to: its address with every blank written as "%20", cut to the
// limit; empty for an empty address (the document goes home).
std::string WebDocumentAddress(const std::string& address);

// True for an address the web views may go to: http, https and file addresses, "about:blank", and
// an address without a scheme (a path). Any other scheme (javascript:, data:, ...) is refused:
// the address comes from a document or a setting and must not run script or forge a page.
bool IsPermittedWebAddress(const std::string& address);
// What a web view shows instead of a refused address, naming it.
std::string RefusedWebAddressText(const std::string& address);

// A download a page starts is saved only where the user says, in the program's save dialog
// (titled window_string::kWebDownloadTitle).
// The name the save dialog proposes for a download: the page's suggestion without folders, control
// characters or leading dots (no page proposes a hidden start-up file), "download" when nothing
// is left.
std::string WebDownloadFileName(const std::string& suggested);
// The trace line of a download that is not saved, naming its address and why.
std::string RefusedWebDownloadText(const std::string& address, const std::string& why);
// The trace line of a download going where the user chose.
std::string SavedWebDownloadText(const std::string& address, const std::string& path);
// What the web views show when the web engine's downloads cannot be held for the user's word is
// window_string::kNoSafeDownloadsText.

// A file the web views show as a page (HTML, XML, SVG and pictures). Other files with
// a MIME type (an NC program named *.nc is a netCDF file to the MIME database) are not web pages
// and get the file content tab.
bool IsWebPageFileName(const std::string& path);

// The largest local file handed to a web view: the web engine reads a bigger one whole, holding
// its process at gigabytes and a full core for minutes.
inline constexpr uint64_t kMaxWebFileBytes = uint64_t{64} << 20;
// What a web view shows instead of the local file at path when it is larger than
// kMaxWebFileBytes, naming it; empty when it is within the bound or no regular file.
std::string OversizeWebFileText(const std::string& path);

// Opens an address in a web document of its own (the Fullscreen command). The window program
// installs it with the web document template; without one nothing can be opened.
using WebDocumentOpener = std::function<bool(const std::string& address)>;
void SetWebDocumentOpener(WebDocumentOpener opener);
bool CanOpenWebDocument();
// False when no opener is installed or it opened nothing.
bool OpenWebDocument(const std::string& address);

// What the web views show where no web engine is installed is window_string::kNoWebEngineText.

// Back and Forward follow what the browser reports; Stop is enabled while a page loads.
class WebBrowserState {
public:
    void OnNavigating() { m_Busy = true; }
    // A page loaded or failed: what the browser can do now.
    void OnLoadEnded(bool canGoBack, bool canGoForward) {
        m_Busy = false;
        m_Back = canGoBack;
        m_Forward = canGoForward;
    }
    bool IsBackEnabled() const { return m_Back; }
    bool IsForwardEnabled() const { return m_Forward; }
    bool IsStopEnabled() const { return m_Busy; }

private:
    bool m_Back = false;
    bool m_Forward = false;
    bool m_Busy = false;
};
