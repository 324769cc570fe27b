// Every cell-tree test may load schedules and folders, as the workstation can once the engine has
// registered them.
#include <gtest/gtest.h>

#include "celltree/folders/folder_node_classes.h"
#include "celltree/schedules/schedule_node_classes.h"

namespace {

class NodeClassesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        RegisterScheduleNodeClasses();
        RegisterFolderNodeClasses();
    }
};

[[maybe_unused]] const ::testing::Environment* const kNodeClasses =
    ::testing::AddGlobalTestEnvironment(new NodeClassesEnvironment);

}  // namespace
