#pragma once
// The node information tabs are windows of the cell explorer. Nodes only say which tab they
// want; the explorer installs a factory that builds it. The tab is handed back not yet created
// as a window and is owned by the view that asked for it.

#include <memory>

#include "celltree/node_handle.h"
#include "foundation/installed_service.h"

class CCellNodeBase;

// Opaque parent window of the explorer (a toolkit window pointer on the GUI side).
using CellParentWindow = void*;

// Tab kinds, by the dialog each one shows.
enum class CellTabKind : int {
    Folder = 194,        // icon, name, description (buildings, folders, status nodes)
    GroupInfo = 214,     // icon, name, description and the message log (root, cell, machine)
    ProtocolLink = 107,  // a command's transfer progress and text viewer
    FileText = 263,      // file content as text, hexadecimal or log
    Web = 224,           // web view of a URL or a web-type file
};

class CCellTabDialog {
public:
    CCellTabDialog(CellTabKind kind, CCellNodeBase* node, CellParentWindow parent)
        : m_Kind(kind), m_Node(NodeHandle::Of(node)), m_Parent(parent) {}
    virtual ~CCellTabDialog() = default;
    CCellTabDialog(const CCellTabDialog&) = delete;
    CCellTabDialog& operator=(const CCellTabDialog&) = delete;

    CellTabKind GetKind() const { return m_Kind; }
    // The node the tab shows while it exists (null once deleted: the tab should close).
    CCellNodeBase* GetNode() const { return m_Node.Resolve(); }
    NodeHandle GetNodeHandle() const { return m_Node; }
    CellParentWindow GetParentWindow() const { return m_Parent; }

private:
    CellTabKind m_Kind;
    NodeHandle m_Node;
    CellParentWindow m_Parent;
};

class ITabDialogFactory {
public:
    virtual ~ITabDialogFactory() = default;
    // A new tab of the given kind for node in parent; null when none can be made.
    virtual std::unique_ptr<CCellTabDialog> CreateTab(CellTabKind kind, CCellNodeBase* node,
                                                      CellParentWindow parent) = 0;
};

template <>
ITabDialogFactory& NullServiceOf<ITabDialogFactory>();

// The installed factory. Without one, a plain CCellTabDialog carrying the kind is made, so the
// core behaves the same with and without the explorer.
inline ITabDialogFactory& GetTabDialogFactory() { return InstalledService<ITabDialogFactory>::Get(); }

// Installs a factory for the scope's lifetime and restores the previous one after it.
using ScopedTabDialogFactory = InstalledService<ITabDialogFactory>::Scope;
