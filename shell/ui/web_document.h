#pragma once
// The web document: one address (a URL or a file path) shown in a web view in an MDI child frame.
// CWebDoc holds only the address (its file name; nothing is read or written), CWebView navigates
// and carries out the browser commands, CWebChildWnd is the frame and brings the view's commands
// to the command route. Every completed page becomes the document's title.

#include <wx/docmdi.h>
#include <wx/docview.h>
#include <wx/weakref.h>

#include <string>

#include "explorer/web_address.h"
#include "foundation/command_table.h"

class wxWebView;

class CWebDoc : public wxDocument {
public:
    CWebDoc() = default;

    bool OnNewDocument() override;
    // Sets the address (and the flag); no file is touched.
    bool OnOpenDocument(const wxString& path) override;
    bool OnSaveDocument(const wxString&) override { return true; }
    bool IsModified() const override { return false; }
    // A new file name (the path) is the address and the title.
    void OnChangeFilename(bool notifyViews) override;

    const std::string& GetAddress() const { return m_Address; }
    // Set when the document is created or opened; the frame's first activation takes it.
    bool TakeShowMaximized();

private:
    std::string m_Address;
    bool m_ShowMaximized = false;
    wxDECLARE_DYNAMIC_CLASS(CWebDoc);
};

class CWebChildWnd;

class CWebView : public wxView {
public:
    CWebView() = default;
    ~CWebView() override;

    bool OnCreate(wxDocument* document, long flags) override;
    void OnDraw(wxDC*) override {}
    // The first update navigates: home for an empty address, else the address.
    void OnUpdate(wxView* sender, wxObject* hint) override;
    bool OnClose(bool deleteWindow) override;

    CCommandTable& GetCommands() { return m_Commands; }
    const WebBrowserState& GetState() const { return m_State; }
    // Null without a web engine.
    wxWebView* GetWebView() const;
    // The web view, or the note shown in its place.
    wxWindow* GetBrowser() const { return m_Browser.get(); }
    // The address of the first navigation (empty before it).
    const std::string& GetNavigatedAddress() const { return m_Navigated; }

private:
    void RegisterCommands();
    // The web view going to url (a note where no web engine is installed).
    void CreateBrowser(const wxString& url);
    void OnLoadEnded(const wxString& url);

    CWebChildWnd* m_Frame = nullptr;
    wxWeakRef<wxWindow> m_Browser;
    WebBrowserState m_State;
    CCommandTable m_Commands;
    bool m_Updated = false;
    std::string m_Navigated;
    wxDECLARE_DYNAMIC_CLASS(CWebView);
};

class CWebChildWnd : public wxDocMDIChildFrame, public ICommandStepSource {
public:
    CWebChildWnd(wxDocument* document, CWebView* view, wxMDIParentFrame* parent);

    void AppendCommandSteps(std::vector<ICommandTarget*>& steps) override;

private:
    void OnActivate(wxActivateEvent& event);

    CWebView* m_View;
};

// The web document's template: hidden from File New and Open; while it exists it is the web tab's
// opener of web documents.
class CWebDocTemplate : public wxDocTemplate {
public:
    explicit CWebDocTemplate(wxDocManager* manager);
    ~CWebDocTemplate() override;
    // A new web document for address (untitled, going home, when empty); false when none opened.
    bool Open(const std::string& address);
};

// Adds the web document's template to manager (the manager owns it).
void CreateWebTemplate(wxDocManager& manager);
