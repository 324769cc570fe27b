#pragma once
// ViewConnection: a view's subscription to a cell document's hints (CCellDoc::AddView). The view
// keeps it as a member; destroying it removes the view from the document, so a view that goes
// away can never be called again. It may outlive the document (then it does nothing). Move-only;
// use it on the document's thread.

#include <memory>

class CellDocGate;
class IDocumentView;

class ViewConnection {
public:
    ViewConnection() = default;
    ViewConnection(std::shared_ptr<CellDocGate> gate, IDocumentView* view);
    ~ViewConnection();
    ViewConnection(ViewConnection&& other) noexcept;
    ViewConnection& operator=(ViewConnection&& other) noexcept;
    ViewConnection(const ViewConnection&) = delete;
    ViewConnection& operator=(const ViewConnection&) = delete;

    // Removes the view now (nothing when already done or the document is gone).
    void Disconnect();
    // Whether the view is still connected to an open document.
    bool IsConnected() const;

private:
    std::shared_ptr<CellDocGate> m_Gate;
    IDocumentView* m_View = nullptr;
};
