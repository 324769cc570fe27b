/*
 * Checks that a node handle leads to its node while the node lives and to null once it is
 * destroyed. Handles are taken from live nodes and asked again after the node was reset directly
 * or went down with its parent; an empty handle stays false throughout.
 */
#include "celltree/node_handle.h"

#include <gtest/gtest.h>

#include <memory>

#include "celltree/plain_nodes.h"

TEST(NodeHandleTest, ResolvesWhileTheNodeLivesAndNeverAfter) {
    auto node = std::make_unique<CCellNode>();
    const NodeHandle handle = node->GetHandle();
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle.Resolve(), node.get());
    EXPECT_EQ(NodeHandle::Of(node.get()), handle);

    node.reset();
    EXPECT_EQ(handle.Resolve(), nullptr);
    EXPECT_FALSE(handle.IsAlive());

    // A node made at the same address gets a new number: the old handle stays dead.
    auto next = std::make_unique<CCellNode>();
    EXPECT_NE(next->GetHandle(), handle);
    EXPECT_EQ(handle.Resolve(), nullptr);
}

TEST(NodeHandleTest, EmptyHandleResolvesToNothing) {
    EXPECT_FALSE(NodeHandle{});
    EXPECT_EQ(NodeHandle{}.Resolve(), nullptr);
    EXPECT_FALSE(NodeHandle::Of(nullptr));
}

TEST(NodeHandleTest, ChildrenDestroyedWithTheirParentAreUnregistered) {
    auto parent = std::make_unique<CCellNode>();
    auto child = std::make_unique<CCellNode>();
    // The handle is taken before AddTail moves the pointer, since child is null afterwards.
    const NodeHandle childHandle = child->GetHandle();
    parent->AddTail(std::move(child));
    EXPECT_TRUE(childHandle.IsAlive());
    parent.reset();
    EXPECT_FALSE(childHandle.IsAlive());
}
