#pragma once
// What the tree walks (start-up, cancel, stop) need from outside the node family: the cancel
// request and progress queue of the document task dialog, and the engine's table of running
// file searches. The document layer and the engine install the real ones; until then nothing
// is ever cancelled and no search runs.

#include <string>

class CCellNodeBase;

// Cancel-dialog action types a node posts.
inline constexpr int kCancelActionShowText = 4;

class INodeRunServices {
 public:
    virtual ~INodeRunServices() = default;
    // True while the user has asked the processing dialog to cancel.
    virtual bool IsCancelRequested() = 0;
    // Queues an action for the processing dialog (type, value, node, text).
    virtual void PostCancelDialogAction(int type, int value, CCellNodeBase* node,
                                        const std::string& text) = 0;
    // Drops every running file search started by this command node.
    virtual void RemoveFileSearchTasksOf(CCellNodeBase* command) = 0;
};

INodeRunServices& GetNodeRunServices();

// Installs services for the scope's lifetime; the previous ones come back afterwards.
class ScopedNodeRunServices {
 public:
    explicit ScopedNodeRunServices(INodeRunServices& services);
    ~ScopedNodeRunServices();
    ScopedNodeRunServices(const ScopedNodeRunServices&) = delete;
    ScopedNodeRunServices& operator=(const ScopedNodeRunServices&) = delete;

 private:
    INodeRunServices* m_Previous;
};
