#pragma once
// Node run services for tests: records every dialog action and every dropped file search, and
// answers "cancel" once it has been asked more than `cancelAfter` times (never while it is -1).
// `onPost`, when set, runs inside each post, to hold the poster at that point.

#include <functional>
#include <string>
#include <vector>

#include "celltree/node_run_services.h"

class RecordingRunServices : public INodeRunServices {
public:
    struct Action {
        int type;
        CCellNodeBase* node;
        std::string text;
    };

    bool IsCancelRequested() override { return ++questions > cancelAfter && cancelAfter >= 0; }
    void PostCancelDialogAction(int type, int, CCellNodeBase* node, const std::string& text) override {
        actions.push_back({type, node, text});
        if (onPost)
            onPost();
    }
    void RemoveFileSearchTasksOf(CCellNodeBase* command) override { searchesRemovedFor.push_back(command); }

    int cancelAfter = -1;
    int questions = 0;
    std::vector<Action> actions;
    std::vector<CCellNodeBase*> searchesRemovedFor;
    std::function<void()> onPost;
};
