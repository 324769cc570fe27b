// The job document: its file, the converted-file flow, the read-only refusal, the edits and its
// commands.

#include "jobs/job_doc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "celltree/celltree_test_helpers.h"
#include "celltree/file_dialog.h"
#include "foundation/command_ids.h"
#include "foundation/language_catalogue.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "jobs/job_tree_helpers.h"
#include "jobs/jobs_tree_bytes.h"
#include "platform/archive.h"
#include "support/file_contents.h"
#include "support/recording_file_dialogs.h"
#include "support/temp_dir.h"

namespace {

using celltree_test::Bytes;
using test_support::WriteFileBytes;

// Drives the job document through its whole life: new, saved, reopened, converted from an older
// version, edited and asked about its commands. The fixture supplies a temporary folder and file
// dialogs that answer from a prepared list, while the inherited ui record collects the ids and
// texts of the messages shown. This view notes the hints and menu commands it receives, so a test
// can tell which views the document informed and in which order. Most checks compare the saved
// bytes, because a tree that reads back equal could still have been written differently.
class ViewSpy : public IJobView {
public:
    void OnJobUpdate(IJobView* sender, CNode* node) override { hints.push_back({sender, node}); }
    void OnJobMenuCommand(uint32_t id) override { commands.push_back(id); }
    std::vector<std::pair<IJobView*, CNode*>> hints;
    std::vector<uint32_t> commands;
};

// The members depend on their order: the dialog scope holds on to the recorder, so it is declared
// after it and destroyed before it.
class JobDocTest : public celltree_test::CellTreeTest {
protected:
    std::vector<uint8_t> Read(const std::string& path) { return platform::ReadWholeFile(path); }

    // An empty job whose document version is `version`.
    std::vector<uint8_t> EmptyJob(uint32_t version) {
        // Only the first word varies. The fields after it are the child count 0, the version of
        // the name record, the name with its length byte, and the version of the folder record.
        // Version 1 is the one the document writes, so 0 makes a file to convert and 2 one that is
        // too new.
        return Bytes().U32(version).U16(0).U32(1).Str("Untitled").U32(1).data;
    }

    test_support::ScopedTempDir folder;
    RecordingFileDialogs dialogs;
    ScopedFileDialogFactory dialogScope{dialogs};
};

TEST_F(JobDocTest, ANewDocumentSavesAsTheTwentyThreeByteFile) {
    CJobDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_TRUE(doc.IsLoaded());
    EXPECT_EQ(doc.GetRoot()->GetName(), "Untitled");
    const std::string path = folder.Join("new.zjb");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    // The low byte comes first in every number: version 1 in four bytes, child count 0 in two,
    // name version 1 in four, the length 8 before the name, and the folder version 1 in four.
    const std::vector<uint8_t> expected = {1,   0,   0,   0,   0,   0,   1,   0, 0, 0, 8, 'U',
                                           'n', 't', 'i', 't', 'l', 'e', 'd', 1, 0, 0, 0};
    EXPECT_EQ(Read(path), expected);
}

// The job's refusals are the language catalogue's where it has them.
TEST_F(JobDocTest, TheRefusalsAreTheCataloguesWords) {
    // The catalogue has one line per text, the id and the words separated by a tab. The last word
    // is split in two literals because a hex escape swallows the hex digits after it, and the c
    // that follows would be read as part of the character.
    const auto catalogue = CLanguageCatalogue::Parse(
        "23314\t%1 n'est pas ajout\xc3\xa9 (%2)\n"
        "23317\t%1 n'est pas %2\n"
        "23319\tune t\xc3\xa2"
        "che\n");
    ASSERT_NE(catalogue, nullptr);
    const std::string damaged = folder.Join("bad.zjb");
    WriteFileBytes(damaged, {1, 2, 3});
    // Declared after the catalogue, so it goes out of scope while the catalogue the thread was
    // pointed at still exists.
    const CModuleStateGuard restore;
    SetThreadResourceModule(catalogue.get());
    CJobDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(damaged));
    // The second refusal is put together from two catalogue texts: %1 of 23317 takes the path and
    // %2 takes the words of 23319. Reading the last text of an empty list would be undefined, so
    // that case gives an empty string and the comparison fails instead.
    const std::pair<std::string, std::string> cases[] = {
        {CJobDoc::JobTooDeepText("Deep"), "Deep n'est pas ajout\xc3\xa9 (" + std::to_string(kMaxJobTreeDepth) + ")"},
        {ui.texts.empty() ? std::string() : ui.texts.back(), damaged + " n'est pas une t\xc3\xa2"
                                                                       "che"},
    };
    for (const auto& [shown, expected] : cases)
        EXPECT_EQ(shown, expected);
}

TEST_F(JobDocTest, ASavedJobOpensAgainToTheSameTree) {
    CJobDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    doc.RenameNode(doc.GetRoot(), "Jobs");
    std::unique_ptr<CNode> sub = std::make_unique<CParentNode>();
    sub->SetName("Sub");
    // Both entries go in at the head, so Sub is added first and A second to give the order A, Sub
    // of the expected bytes.
    ASSERT_TRUE(doc.AddNodeAtHead(doc.GetRoot(), sub));
    auto file = std::make_unique<CChildNode>();
    file->SetName("A");
    file->SetPath("C:\\nc\\a.nc");
    // The document takes a reference to a pointer to the base class, so the file has to be moved
    // into one of that exact type after its path is set.
    std::unique_ptr<CNode> entry = std::move(file);
    ASSERT_TRUE(doc.AddNodeAtHead(doc.GetRoot(), entry));
    EXPECT_TRUE(doc.IsModified());
    const std::string path = folder.Join("jobs.zjb");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_FALSE(doc.IsModified());
    const std::vector<uint8_t> golden = jobs_test::JobsTreeBytes();
    EXPECT_EQ(Read(path), golden);

    // A second document reads the file, so nothing kept in memory by the first can make the
    // comparison succeed.
    CJobDoc again;
    ASSERT_TRUE(again.OnOpenDocument(path));
    EXPECT_EQ(again.GetTitle(), path);
    EXPECT_EQ(again.GetRoot()->GetName(), "Jobs");
    EXPECT_EQ(again.Store(), golden);
    EXPECT_FALSE(again.IsModified());
    EXPECT_TRUE(ui.stringIds.empty());
}

TEST_F(JobDocTest, AConvertedFileIsSavedAtTheFullPathTheUserChose) {
    const std::string old = folder.Join("old.zjb");
    WriteFileBytes(old, EmptyJob(0));
    // The chosen path lies in a different folder from the old file, which tells a save at the full
    // path from one that joins only the file name to the old folder.
    std::filesystem::create_directory(folder.Join("other"));
    const std::string chosen = folder.Join("other/new.zjb");
    // The recorder answers the save dialog with this path. Left empty, as in the cancel test, it
    // makes the dialog end without a choice.
    dialogs.chosen = {chosen};
    CJobDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(old));
    EXPECT_EQ(ui.stringIds, std::vector<uint32_t>{0}) << "message 400 is shown by its text";
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_FALSE(dialogs.asked[0].options.open);
    EXPECT_EQ(dialogs.asked[0].options.fileName, "old.zjb");
    // 0x280206 without multiple selection, which a save dialog never has.
    EXPECT_EQ(dialogs.asked[0].options.flags, 0x280006u);
    EXPECT_EQ(dialogs.asked[0].folder, folder.Path());
    // Written where the user chose, not into the old file's folder.
    EXPECT_EQ(Read(chosen), EmptyJob(1));
    EXPECT_FALSE(std::filesystem::exists(folder.Join("new.zjb")));
    EXPECT_EQ(doc.GetSavedAsPath(), chosen);
    EXPECT_EQ(doc.GetTitle(), chosen);
    EXPECT_EQ(Read(old), EmptyJob(0)) << "the old file stays as it was";
}

TEST_F(JobDocTest, CancellingTheConvertedSaveFailsTheOpen) {
    const std::string old = folder.Join("old.zjb");
    WriteFileBytes(old, EmptyJob(0));
    CJobDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(old));
    // The dialog was really asked, so the open failed because of the cancelled choice and not
    // earlier, at reading.
    EXPECT_EQ(dialogs.asked.size(), 1u);
}

TEST_F(JobDocTest, WithoutSaveAsPermissionAConvertedFileStaysOpenUnsaved) {
    const std::string old = folder.Join("old.zjb");
    WriteFileBytes(old, EmptyJob(0));
    // With security active and no permission bit set, the document may not save under another
    // name, so the open has to succeed without asking for a path.
    theGlobal.SetSecurityFlags(kSecurityActive);  // a user without any permission
    CJobDoc doc;
    EXPECT_TRUE(doc.OnOpenDocument(old));
    // Two messages in this order: first the conversion notice shown by its text, which is recorded
    // as id 0, then the refusal of the save.
    EXPECT_EQ(ui.stringIds, (std::vector<uint32_t>{0, 20126}));
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(doc.GetTitle(), old);
    EXPECT_TRUE(doc.GetSavedAsPath().empty());
    // A plain save would replace the old file with the converted one, so the command stays
    // disabled while the document has no new path.
    EXPECT_FALSE(doc.GetCommands().QueryCommandState(kCmdFileSave)->enabled);
}

TEST_F(JobDocTest, ANewerFileIsRefused) {
    const std::string path = folder.Join("newer.zjb");
    WriteFileBytes(path, EmptyJob(2));
    CJobDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(path));
    EXPECT_EQ(ui.stringIds, std::vector<uint32_t>{243});
}

TEST_F(JobDocTest, ADamagedFileIsRefusedWithAMessage) {
    const std::string path = folder.Join("damaged.zjb");
    std::vector<uint8_t> bytes = EmptyJob(1);
    // Nine bytes hold the document version, the child count and three of the four bytes of the
    // name version, so reading stops in the middle of a number.
    bytes.resize(9);
    WriteFileBytes(path, bytes);
    CJobDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(path));
    EXPECT_EQ(ui.stringIds.size(), 1u);
}

TEST_F(JobDocTest, SavingOntoAReadOnlyFileIsRefusedAndTheDocumentStaysModified) {
    const std::string path = folder.Join("locked.zjb");
    WriteFileBytes(path, EmptyJob(1));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    CJobDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    // The rename sets the modified flag, which the refused save must leave set so that the change
    // is not taken for saved.
    doc.RenameNode(doc.GetRoot(), "Changed");
    EXPECT_FALSE(doc.OnSaveDocument(path));
    EXPECT_EQ(ui.stringIds, std::vector<uint32_t>{0}) << "921 with the full path, by its text";
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(Read(path), EmptyJob(1));
}

TEST_F(JobDocTest, FilePathsOfAFolderAreDepthFirstInListOrder) {
    CParentNode root;
    jobs_test::AddJobFile(root, "a");
    // The subfolder stands between the two files, so its own file has to come out between them and
    // not after the files of the outer folder.
    auto sub = std::make_unique<CParentNode>();
    jobs_test::AddJobFile(*sub, "b");
    root.AddChildTail(std::move(sub));
    jobs_test::AddJobFile(root, "c");
    std::vector<std::string> paths;
    CJobDoc::GetFilePaths(&root, paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"a", "b", "c"}));
    paths.clear();
    // Given a file instead of a folder, the walk yields just the path of that file.
    CJobDoc::GetFilePaths(root.GetChildren().front().get(), paths);
    EXPECT_EQ(paths, std::vector<std::string>{"a"});
}

TEST_F(JobDocTest, EditsMarkTheDocumentAndRemovingForgetsTheCurrentNode) {
    CJobDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    std::unique_ptr<CNode> folder = std::make_unique<CParentNode>();
    // The plain pointers are taken before the calls, because adding a node empties the owning
    // pointer passed in.
    CNode* sub = folder.get();
    ASSERT_TRUE(doc.AddNodeAtHead(doc.GetRoot(), folder));
    std::unique_ptr<CNode> file = std::make_unique<CChildNode>();
    CNode* entry = file.get();
    ASSERT_TRUE(doc.AddNodeAtHead(AsJobFolder(sub), file));
    // Cleared so that the flag seen after the next insert comes from that insert: a call that
    // finds no sibling marks the document as well.
    doc.SetModifiedFlag(false);

    // A sibling that is not in the folder: nothing inserted, the node stays with the caller.
    std::unique_ptr<CNode> stray = std::make_unique<CChildNode>();
    EXPECT_FALSE(doc.InsertNodeAfter(doc.GetRoot(), entry, stray));
    EXPECT_NE(stray, nullptr);
    EXPECT_TRUE(doc.IsModified());

    ViewSpy view;
    doc.AddView(&view);
    doc.SelectNode(entry);
    EXPECT_EQ(doc.GetCurrentNode(), entry);
    ASSERT_EQ(view.hints.size(), 1u);
    EXPECT_EQ(view.hints[0].second, entry);
    // The view is passed as the sender here, so its count stays at the one hint that the selection
    // brought.
    doc.UpdateAllViews(&view, nullptr);
    EXPECT_EQ(view.hints.size(), 1u) << "the sender is not told";

    // The removed folder comes back to the caller as owner. The current node lies inside it and is
    // not the removed node itself, so the document has to look through the whole subtree before it
    // drops its pointer.
    std::unique_ptr<CNode> removed = doc.RemoveNode(doc.GetRoot(), sub);
    ASSERT_EQ(removed.get(), sub);
    EXPECT_EQ(removed->GetParent(), nullptr);
    EXPECT_EQ(doc.GetCurrentNode(), nullptr) << "the entry went with its folder";
    EXPECT_EQ(doc.GetRoot()->GetChildCount(), 0u);
    // The view is declared after the document and therefore destroyed first, so it is taken off
    // the list while its address is still valid.
    doc.RemoveView(&view);
}

TEST_F(JobDocTest, CommandsFollowTheCurrentNode) {
    CJobDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    std::unique_ptr<CNode> file = std::make_unique<CChildNode>();
    CNode* entry = file.get();
    ASSERT_TRUE(doc.AddNodeAtHead(doc.GetRoot(), file));
    CCommandTable& commands = doc.GetCommands();
    // Both commands need a file as the current node. Selecting the root first shows that they go
    // off for a folder, and selecting the entry then shows that the state is worked out again at
    // each query.
    for (uint32_t id : {job_commands::kOpen, job_commands::kCncEditor}) {
        doc.SelectNode(doc.GetRoot());
        EXPECT_FALSE(command_route::Query(std::vector<ICommandTarget*>{&commands}, id).state.enabled) << id;
        doc.SelectNode(entry);
        EXPECT_TRUE(command_route::Query(std::vector<ICommandTarget*>{&commands}, id).state.enabled) << id;
    }
    EXPECT_TRUE(commands.QueryCommandState(kCmdFileSave)->enabled);
    // The document answers for the state of Save but does not execute it, so the routing has to go
    // on to a later target.
    EXPECT_FALSE(commands.HandlesCommand(kCmdFileSave)) << "the program's Save carries it out";

    ViewSpy first, second;
    doc.AddView(&first);
    doc.AddView(&second);
    for (uint32_t id :
         {job_commands::kLargeIcons, job_commands::kSmallIcons, job_commands::kListView, job_commands::kDetailView})
        EXPECT_TRUE(commands.OnCommand(id));
    // The ids stand in the order in which the loop sends the commands, and both views have to
    // receive the same sequence.
    const std::vector<uint32_t> modes = {59409, 59408, 32797, 32798};
    EXPECT_EQ(first.commands, modes);
    EXPECT_EQ(second.commands, modes);
}

}  // namespace

// A job holds entries down to the level its reader takes: an entry that would stand deeper is not
// added, whether it is dropped or pasted at the head of a folder or after a sibling, and a tree
// made deeper all the same is not saved over the previous file.
TEST_F(JobDocTest, EntriesStayWithinTheDepthAJobOpensWith) {
    // A folder holding `levels - 1` folders inside one another, the innermost holding one file.
    auto nested = [](std::size_t levels) {
        std::unique_ptr<CNode> top = std::make_unique<CChildNode>();
        // The loop starts at 1 because the file is already one level: for three levels it wraps
        // the file twice, giving a folder in a folder with the file inside.
        for (std::size_t i = 1; i < levels; ++i) {
            auto folder = std::make_unique<CParentNode>();
            folder->AddChildTail(std::move(top));
            top = std::move(folder);
        }
        return top;
    };
    struct Case {
        std::size_t chain;  // folders inside one another below the top folder
        std::size_t added;  // levels the added entry takes
        bool fits;
        const char* why;
    };
    // An entry fits when the chain and its own levels together do not exceed the limit. A chain of
    // the limit less 3 with 3 added levels ends exactly on it, and a chain of the limit less 2
    // ends one past it.
    const Case cases[] = {
        {kMaxJobTreeDepth - 1, 1, true, "a file at the last level"},
        {kMaxJobTreeDepth, 1, false, "a file one level past"},
        {kMaxJobTreeDepth - 3, 3, true, "a dropped folder tree reaching the last level"},
        {kMaxJobTreeDepth - 2, 3, false, "a dropped folder tree one level past"},
    };
    for (const Case& c : cases) {
        // Adding at the head and adding after a sibling are separate calls, so every depth is
        // tried through both.
        for (const bool afterSibling : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (afterSibling ? ", after a sibling" : ", at the head"));
            const std::string path = folder.Join("deep.zjb");
            CJobDoc doc;
            ASSERT_TRUE(doc.OnNewDocument());
            CParentNode* deepest = doc.GetRoot();
            // The chain is built on the folders directly and not through the document, so the
            // depth check does not come into play before the entry under test.
            for (std::size_t i = 0; i < c.chain; ++i) {
                auto sub = std::make_unique<CParentNode>();
                CParentNode* next = sub.get();
                deepest->AddChildTail(std::move(sub));
                deepest = next;
            }
            ASSERT_TRUE(doc.OnSaveDocument(path));
            // Taken before the sibling is added, so these bytes are exactly what a refused save
            // has to leave on disk.
            const std::vector<uint8_t> before = Read(path);
            std::unique_ptr<CNode> sibling = std::make_unique<CChildNode>();
            CNode* siblingEntry = sibling.get();
            deepest->AddChildTail(std::move(sibling));

            std::unique_ptr<CNode> entry = nested(c.added);
            entry->SetName("Deep");
            CNode* added = entry.get();
            // Emptied so that the texts checked below come from the insertion alone.
            ui.texts.clear();
            const bool inserted =
                afterSibling ? doc.InsertNodeAfter(deepest, siblingEntry, entry) : doc.AddNodeAtHead(deepest, entry);
            EXPECT_EQ(inserted, c.fits);
            if (c.fits) {
                EXPECT_TRUE(ui.texts.empty());
                ASSERT_TRUE(doc.OnSaveDocument(path));
                // Reopening ties the limit for adding to the limit for reading: a tree accepted at
                // the last level must also load.
                CJobDoc reopened;
                ASSERT_TRUE(reopened.OnOpenDocument(path));
                EXPECT_EQ(Read(path), reopened.Store());
                continue;
            }
            EXPECT_EQ(entry.get(), added) << "a refused entry stays with the caller";
            EXPECT_EQ(ui.texts, std::vector<std::string>{CJobDoc::JobTooDeepText("Deep")});
            // Put there all the same, the tree is not saved: the previous file stays.
            deepest->AddChildTail(std::move(entry));
            ui.texts.clear();
            EXPECT_FALSE(doc.OnSaveDocument(path));
            ASSERT_EQ(ui.texts.size(), 1u);
            EXPECT_NE(ui.texts[0].find("Unable to save " + path), std::string::npos) << ui.texts[0];
            EXPECT_EQ(Read(path), before);
        }
    }
}
