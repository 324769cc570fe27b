#pragma once
// What the tree walks (start-up, cancel, stop) need from outside the node family: the cancel
// request and progress queue of the document task dialog, and the engine's table of running
// file searches. The engine's services (engine/engine_services.h) install an implementation;
// without one the walks use the documents' processing dialog (CCellDoc) and drop no search.

#include <string>

#include "foundation/installed_service.h"

class CCellNodeBase;

// Cancel-dialog action types a node posts.
inline constexpr int kCancelActionShowText = 4;

class INodeRunServices {
public:
    virtual ~INodeRunServices() = default;
    // True while the user has asked the processing dialog to cancel.
    virtual bool IsCancelRequested() = 0;
    // Queues an action for the processing dialog (type, value, node, text).
    virtual void PostCancelDialogAction(int type, int value, CCellNodeBase* node, const std::string& text) = 0;
    // Drops every running file search started by this command node.
    virtual void RemoveFileSearchTasksOf(CCellNodeBase* command) = 0;
};

template <>
INodeRunServices& NullServiceOf<INodeRunServices>();

inline INodeRunServices& GetNodeRunServices() { return InstalledService<INodeRunServices>::Get(); }

// Installs services for the scope's lifetime; the previous ones come back afterwards.
using ScopedNodeRunServices = InstalledService<INodeRunServices>::Scope;
