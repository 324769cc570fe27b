/*
 * Shows a web address as a document in an MDI child frame. CWebDocTemplate::Open creates the
 * document and its view, then gives the document its address; the resulting UpdateAllViews makes
 * the view create its browser, once. Finished page loads come back through OnLoadEnded and rename
 * document and frame. The view keeps only a weak reference to the browser window, which belongs to
 * the frame.
 */
#include "shell/ui/web_document.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/sizer.h>

#include "explorer/ui/web_view_host.h"
#include "shell/ui/ui_text.h"

// The class information lets the template create both objects by class, which needs their default
// constructors.
wxIMPLEMENT_DYNAMIC_CLASS(CWebDoc, wxDocument);
wxIMPLEMENT_DYNAMIC_CLASS(CWebView, wxView);

// ---- CWebDoc ------------------------------------------------------------------------------------

bool CWebDoc::OnNewDocument() {
    // Untitled, with no address: the view goes home.
    SetDocumentSaved(false);
    SetTitle(GetDocumentManager()->MakeNewDocumentName());
    m_ShowMaximized = true;
    UpdateAllViews();
    return true;
}

bool CWebDoc::OnOpenDocument(const wxString& path) {
    m_ShowMaximized = true;
    // SetFilename calls OnChangeFilename, which sets the address. It must come before
    // UpdateAllViews, because the view reads the address in its first update and ignores later
    // ones.
    SetFilename(path, true);
    UpdateAllViews();
    return true;
}

void CWebDoc::OnChangeFilename(bool notifyViews) {
    m_Address = ToUtf8(GetFilename());
    SetTitle(GetFilename());
    wxDocument::OnChangeFilename(notifyViews);
}

// Reads and clears the flag in one step, so one opening gives one maximising.
bool CWebDoc::TakeShowMaximized() {
    const bool show = m_ShowMaximized;
    m_ShowMaximized = false;
    return show;
}

// ---- CWebView -----------------------------------------------------------------------------------

CWebView::~CWebView() = default;

wxWebView* CWebView::GetWebView() const { return web_view_host::AsWebView(m_Browser.get()); }

bool CWebView::OnCreate(wxDocument* document, long) {
    auto* parent = wxDynamicCast(wxTheApp->GetTopWindow(), wxMDIParentFrame);
    if (parent == nullptr)
        return false;
    m_Frame = new CWebChildWnd(document, this, parent);
    SetFrame(m_Frame);
    // CreateBrowser adds the browser to this sizer later, so it has to exist before the first
    // update.
    m_Frame->SetSizer(new wxBoxSizer(wxVERTICAL));
    RegisterCommands();
    m_Frame->Show(true);
    Activate(true);
    return true;
}

void CWebView::RegisterCommands() {
    // The commands are registered before there is a browser, so they get a function that looks it
    // up at each use. The weak reference yields null before creation and after the window is gone.
    web_view_host::AddBrowserCommands(
        m_Commands, [this] { return m_Browser.get(); }, m_State);
}

void CWebView::OnUpdate(wxView*, wxObject*) {
    auto* document = dynamic_cast<CWebDoc*>(GetDocument());
    if (m_Updated || document == nullptr || m_Frame == nullptr)
        return;
    // Set after the checks, so an update that arrives without a document or frame does not use up
    // the one navigation.
    m_Updated = true;
    const std::string address = WebDocumentAddress(document->GetAddress());
    m_Navigated = address.empty() ? WebTabAddress("") : address;
    // A local file goes as a file address (of its name as written, blanks unescaped).
    CreateBrowser(!address.empty() && address.front() == '/' ? web_view_host::UrlOfAddress(document->GetAddress())
                                                             : ToWx(m_Navigated));
}

void CWebView::CreateBrowser(const wxString& url) {
    m_Browser =
        web_view_host::Create(m_Frame, wxID_ANY, url, m_State, [this](const wxString& loaded) { OnLoadEnded(loaded); });
    m_Frame->GetSizer()->Add(m_Browser.get(), 1, wxEXPAND);
    m_Frame->Layout();
}

void CWebView::OnLoadEnded(const wxString& url) {
    // Every completed page names the document.
    if (wxDocument* document = GetDocument()) {
        document->SetTitle(url);
        if (m_Frame != nullptr)
            m_Frame->SetTitle(url);
    }
}

bool CWebView::OnClose(bool deleteWindow) {
    // If the base class refuses, nothing has been taken down yet and the view stays usable.
    if (!wxView::OnClose(deleteWindow))
        return false;
    // Tells the document manager that this is no longer the current view before the frame goes.
    Activate(false);
    if (deleteWindow && m_Frame != nullptr) {
        m_Frame->Destroy();
        SetFrame(nullptr);
        m_Frame = nullptr;
    }
    return true;
}

// ---- CWebChildWnd -------------------------------------------------------------------------------

CWebChildWnd::CWebChildWnd(wxDocument* document, CWebView* view, wxMDIParentFrame* parent)
    : wxDocMDIChildFrame(document, view, parent, wxID_ANY, document->GetUserReadableName()), m_View(view) {
    Bind(wxEVT_ACTIVATE, &CWebChildWnd::OnActivate, this);
}

void CWebChildWnd::AppendCommandSteps(std::vector<ICommandTarget*>& steps) {
    if (m_View != nullptr)
        steps.push_back(&m_View->GetCommands());
}

void CWebChildWnd::OnActivate(wxActivateEvent& event) {
    // The first activation shows a new document maximised; later ones keep the user's state.
    auto* document = dynamic_cast<CWebDoc*>(GetDocument());
    if (event.GetActive() && document != nullptr && document->TakeShowMaximized())
        Maximize(true);
    event.Skip();
}

// ---- Template -----------------------------------------------------------------------------------

CWebDocTemplate::CWebDocTemplate(wxDocManager* manager)
    : wxDocTemplate(manager, "", "", "", "", "Web.Document", "Web view", wxCLASSINFO(CWebDoc), wxCLASSINFO(CWebView),
                    wxTEMPLATE_INVISIBLE) {
    SetWebDocumentOpener([this](const std::string& address) { return Open(address); });
}

// The opener captured this, so it is replaced with an empty one before the template is gone.
CWebDocTemplate::~CWebDocTemplate() { SetWebDocumentOpener({}); }

bool CWebDocTemplate::Open(const std::string& address) {
    const wxString path = ToWx(address);
    // An empty address asks for a new document; otherwise flags of 0 create one for the path.
    wxDocument* document = CreateDocument(path, address.empty() ? wxDOC_NEW : 0);
    if (document == nullptr)
        return false;
    document->SetDocumentName(GetDocumentName());
    if (!(address.empty() ? document->OnNewDocument() : document->OnOpenDocument(path))) {
        // Deleting the last view also deletes the document, so nothing is left of a failed
        // opening.
        document->DeleteAllViews();
        return false;
    }
    return true;
}

// The base constructor registers the template with the manager, so the pointer need not be kept.
void CreateWebTemplate(wxDocManager& manager) { new CWebDocTemplate(&manager); }
