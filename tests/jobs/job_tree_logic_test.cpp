// The job tree's decisions: where new nodes go, mirrored disk folders, the search by name.

#include "jobs/job_tree_logic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "celltree/celltree_test_helpers.h"
#include "jobs/job_doc.h"
#include "jobs/job_tree_helpers.h"
#include "support/temp_dir.h"

namespace {

using jobs_test::Names;

class JobTreeLogicTest : public celltree_test::CellTreeTest {
protected:
    // The parent owns the new folder. The returned raw pointer is good only while the folder stays
    // in the tree.
    CParentNode* AddFolder(CParentNode& parent, const std::string& name) {
        return jobs_test::AddJobNode<CParentNode>(parent, name);
    }
    // The path /nc/name is only text and need not exist on disk. The searches below find the entry
    // as "target.nc", so MakeFileEntry names it after the last part of the path.
    CChildNode* AddFile(CParentNode& parent, const std::string& name) {
        auto file = job_tree::MakeFileEntry("/nc/" + name);
        CChildNode* raw = file.get();
        parent.AddChildTail(std::move(file));
        return raw;
    }
    // The stream does not create directories, so those in the relative path must exist first. The
    // temporary stream closes at the end of the statement, which leaves the file complete for the
    // next call.
    void Touch(const std::string& relative) { std::ofstream(folder.Join(relative)) << "G0\n"; }

    test_support::ScopedTempDir folder;
    CParentNode root;
};

TEST_F(JobTreeLogicTest, NewNodesGoIntoASelectedFolderOrAfterASelectedFile) {
    CParentNode* sub = AddFolder(root, "Sub");
    CChildNode* file = AddFile(*sub, "a.nc");
    // This folder is not attached to root, so it stands for a selection that is not part of the
    // tree being edited.
    CParentNode other;
    struct Case {
        CNode* selected;
        CParentNode* folder;
        CNode* after;
    };
    // A selected folder takes new nodes itself with no node to follow, while a selected file gives
    // its parent as the folder and itself as the node to follow. No selection, a node from outside
    // and the root all give the root folder.
    for (const Case& c : {Case{sub, sub, nullptr}, Case{file, sub, file}, Case{nullptr, &root, nullptr},
                          Case{&other, &root, nullptr}, Case{&root, &root, nullptr}}) {
        const job_tree::InsertionPoint point = job_tree::GetInsertionPoint(&root, c.selected);
        EXPECT_EQ(point.folder, c.folder);
        EXPECT_EQ(point.after, c.after);
    }
}

TEST_F(JobTreeLogicTest, AMirroredFolderListsItsFilesFirstThenItsSubfolders) {
    const std::string top = folder.Join("Parts");
    std::filesystem::create_directories(top + "/sub/deeper");
    std::filesystem::create_directories(top + "/Another");
    Touch("Parts/b.nc");
    Touch("Parts/A.nc");
    Touch("Parts/sub/c.nc");
    // A link to a folder is not followed (here to the folder itself); a link to a file is a file.
    std::filesystem::create_directory_symlink(top, top + "/loop");
    std::filesystem::create_symlink(top + "/b.nc", top + "/link.nc");
    // The trailing slash must not leave the name empty, as the last path component would then be.
    // The folder is still called Parts.
    std::unique_ptr<CNode> made = job_tree::NodeForPath(top + "/");
    CParentNode* mirrored = AsJobFolder(made.get());
    ASSERT_NE(mirrored, nullptr);
    EXPECT_EQ(mirrored->GetName(), "Parts");
    // One list sorted by name would put Another between A.nc and b.nc, so this order shows that
    // files and folders are separate groups. The directory link loop is absent.
    EXPECT_EQ(Names(*mirrored), (std::vector<std::string>{"A.nc", "b.nc", "link.nc", "Another", "sub"}));
    const CChildNode* a = AsJobFile(mirrored->GetChildren().front().get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetPathText(), top + "/A.nc");
    const CParentNode* sub = AsJobFolder(mirrored->GetChildren().back().get());
    ASSERT_NE(sub, nullptr);
    // The directory deeper holds nothing on disk and still gets its own folder node.
    EXPECT_EQ(Names(*sub), (std::vector<std::string>{"c.nc", "deeper"}));
    EXPECT_EQ(sub->GetParent(), mirrored);
}

TEST_F(JobTreeLogicTest, DroppedPathsBecomeEntriesOrNothing) {
    Touch("one.nc");
    std::unique_ptr<CNode> file = job_tree::NodeForPath(folder.Join("one.nc"));
    ASSERT_NE(AsJobFile(file.get()), nullptr);
    EXPECT_EQ(file->GetName(), "one.nc");
    // A path with nothing behind it gives null, so a caller must check the result before adding it
    // to a tree.
    EXPECT_EQ(job_tree::NodeForPath(folder.Join("nothing.nc")), nullptr);
}

TEST_F(JobTreeLogicTest, FindMatchesTheNameAndTheHasChildrenState) {
    CParentNode* full = AddFolder(root, "Parts");
    AddFile(*full, "parts");
    CParentNode* empty = AddFolder(root, "Empty");
    // Find (with children) finds the folder with entries; Find File the entry and empty folders.
    EXPECT_EQ(job_tree::FindFrom(&root, "PARTS", true), full);
    // The folder Parts comes before the file and also matches when case is ignored. It is passed
    // over here only because it has children.
    EXPECT_EQ(job_tree::FindFrom(&root, "parts", false), full->GetChildren().front().get());
    EXPECT_EQ(job_tree::FindFrom(&root, "empty", false), empty);
    EXPECT_EQ(job_tree::FindFrom(&root, "empty", true), nullptr);
    // From a node: its subtree, then its following siblings' subtrees only.
    EXPECT_EQ(job_tree::FindFrom(full, "empty", false), empty);
    // Parts lies before Empty, and a search from a node does not go back to earlier siblings.
    EXPECT_EQ(job_tree::FindFrom(empty, "parts", false), nullptr);
}

TEST_F(JobTreeLogicTest, ASearchBelowTheTopAsksBeforeSearchingTheWholeTree) {
    CParentNode* first = AddFolder(root, "First");
    CChildNode* target = AddFile(*first, "target.nc");
    CParentNode* second = AddFolder(root, "Second");
    AddFile(*second, "x.nc");
    // Yes: found from the top. (The recording interface answers IDOK, which is not Yes.)
    class YesUi : public IUserInterface {
    public:
        int ShowMessageBox(const MessageBoxRequest& request) override {
            ids.push_back(request.stringId);
            return IDYES;
        }
        std::vector<uint32_t> ids;
    } yes;
    {
        // While the scope lives, messages go to yes. After the block they reach the fixture's
        // recording ui again.
        ScopedUserInterface scope(yes);
        // The target lies under First, before the start node, so the search from Second misses it.
        // Message 279 then asks, and Yes restarts from the root.
        EXPECT_EQ(job_tree::FindWithWrap(&root, second, "target.nc", false), target);
        EXPECT_EQ(yes.ids, std::vector<uint32_t>{279});
        yes.ids.clear();
        // Both passes miss, so the question 279 is followed by the not-found message 280.
        EXPECT_EQ(job_tree::FindWithWrap(&root, second, "none", false), nullptr);
        EXPECT_EQ(yes.ids, (std::vector<uint32_t>{279, 280}));
        yes.ids.clear();
        EXPECT_EQ(job_tree::FindWithWrap(&root, nullptr, "none", false), nullptr);
        EXPECT_EQ(yes.ids, std::vector<uint32_t>{280}) << "from the top there is nothing to ask";
        yes.ids.clear();
        EXPECT_EQ(job_tree::FindWithWrap(&root, second, "", false), nullptr);
        EXPECT_TRUE(yes.ids.empty()) << "an empty name is not searched";
    }
    // Anything but Yes ends the search silently.
    EXPECT_EQ(job_tree::FindWithWrap(&root, second, "target.nc", false), nullptr);
    // No 280 follows a declined question, and the messages answered by yes were not recorded here.
    EXPECT_EQ(ui.stringIds, std::vector<uint32_t>{279});
}

TEST_F(JobTreeLogicTest, ANodeLiesWithinItsAncestorsOnly) {
    CParentNode* sub = AddFolder(root, "Sub");
    CParentNode* deeper = AddFolder(*sub, "Deeper");
    EXPECT_TRUE(IsJobNodeWithin(deeper, sub));
    // A node counts as lying within itself, and null lies within nothing.
    EXPECT_TRUE(IsJobNodeWithin(sub, sub));
    EXPECT_FALSE(IsJobNodeWithin(sub, deeper));
    EXPECT_FALSE(IsJobNodeWithin(nullptr, sub));
}

}  // namespace
