// The text export of a cell tree, compared with an expected file.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "celltree/plain_nodes.h"
#include "celltree/tree_text_export.h"
#include "celltree_test_helpers.h"
#include "security/security_items.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

using namespace celltree_test;

namespace {

using test_support::ReadFile;

// Each test runs the export on a small tree or a bare path and compares the result with a fixture
// file or literal text. PinIdentity has to run on each node of the fixture comparison before the
// export, since generated identities would not match a stored file. The path test works on strings
// alone and touches no file.
class TextExportTest : public CellTreeTest {
protected:
    test_support::ScopedTempDir dir;
};

// Seed must be a single digit, as it fills the last place of an eight-digit group: 4 gives
// CLL{00000004-...}. The first GUID carries the seed too, and the second and third are set to
// default ones.
void PinIdentity(CCellNodeBase& node, int seed) {
    node.SetIdentity("CLL{0000000" + std::to_string(seed) + "-0000-0000-0000-000000000000}");
    for (int i = 1; i <= 3; ++i) {
        CGuid guid;
        if (i == 1)
            guid.GetGuid()->Data1 = static_cast<uint32_t>(seed);
        node.SetGuidAt(i, guid);
    }
}

// A node kind this program does not know.
class StrangeNode : public CCellParentNodeBase {
public:
    // Must stay a number no real node kind returns, or the unknown kind is no longer covered.
    int GetNodeType() const override { return 99; }
};

}  // namespace

TEST_F(TextExportTest, SmallTreeMatchesTheExpectedFile) {
    CRootNode root;
    root.SetName("Plant \"North\"");
    PinIdentity(root, 1);
    CBuildingNode* hall = AddChild<CBuildingNode>(root, "Hall");
    PinIdentity(*hall, 2);
    // Pinned like the others, although it should not appear; if it were written, the comparison
    // with the fixture would fail.
    PinIdentity(*AddChild<CCellNode>(*hall, "Hidden cell"), 3);  // children of buildings are not written
    CCellNode* cell = AddChild<CCellNode>(root, "Cell \"A\"");
    PinIdentity(*cell, 4);
    cell->SetMemoText("two\tcolumns & more");
    cell->SetTempStr(2, "raw \"t2\"");
    cell->SetIconNumber(3);
    cell->SetTemp(1, 1);
    cell->SetTemp(4, -4);
    cell->SetDwTemp(1, 7);
    // All bits set tells unsigned output, 4294967295, from signed output, -1.
    cell->SetDwTemp(10, 0xFFFFFFFFu);
    cell->SetStrTemp(5, "s5");
    CSecuritySID::Words words{};
    words[0] = 42;
    cell->GetAccessList().AddEntry(std::make_unique<CSecurityAD>(CSecuritySID(words), 2));
    CFileNode* file = AddChild<CFileNode>(*cell, "part.nc");
    PinIdentity(*file, 5);
    file->SetPath("/nc/part.nc");
    CFolderNode* folder = AddChild<CFolderNode>(*cell, "Programs");
    PinIdentity(*folder, 6);
    PinIdentity(*AddChild<CFileNode>(*folder, "inside"), 7);  // children of folders are not written
    PinIdentity(*AddChild<StrangeNode>(root, "odd"), 8);

    const std::string path = dir.Join("plant.xml");
    // The second argument becomes the Title attribute, as the next test shows with "t", so its
    // quotes have to be escaped there.
    ASSERT_TRUE(WriteTreeTextExport(path, "/cells/plant \"1\".zxp", root, 60000, 61000));
    EXPECT_EQ(ReadFile(path), ReadFile(std::string(VEXA_TEST_FIXTURES) + "/celltree/small_tree_export.xml"));
}

TEST_F(TextExportTest, ReplacesAnEarlierFileAndReportsAFolderItCannotWrite) {
    CRootNode root;
    const std::string path = dir.Join("x.xml");
    {
        // The inner scope closes the stream, so the old content is on disk before the export runs.
        std::ofstream old(path);
        old << std::string(10000, 'o');
    }
    ASSERT_TRUE(WriteTreeTextExport(path, "t", root, 1, 2));
    const std::string text = ReadFile(path);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this header.
    EXPECT_EQ(text.rfind("<!-- ZXP File Document version v2 -->\n\n<DOC Title=\"t\" version=\"v2\">\n", 0), 0u);
    // The closing tag and its newline are 7 characters. Together with the search for "oooo", this
    // shows that no tail of the old file remains.
    EXPECT_EQ(text.substr(text.size() - 7), "</DOC>\n");
    EXPECT_EQ(text.find("oooo"), std::string::npos);
    EXPECT_FALSE(WriteTreeTextExport(dir.Join("missing/x.xml"), "t", root, 1, 2));
}

TEST_F(TextExportTest, ExportPathNeverLandsOnAnotherFile) {
    struct Case {
        const char* document;
        const char* expected;
        const char* why;
    };
    // Only a .zxp ending is replaced; anything else gets .xml appended. So plant.xml becomes
    // plant.xml.xml and the export cannot overwrite its own document, while "a" is too short to
    // hold the four characters of the ending.
    const Case cases[] = {
        {"/cells/plant.zxp", "/cells/plant.xml", "the usual name"},
        {"/cells/PLANT.ZXP", "/cells/PLANT.xml", "extension in any case"},
        {"/cells/plant", "/cells/plant.xml", "no extension: appended, not p.xml"},
        {"/cells/plant.xml", "/cells/plant.xml.xml", "never the document itself"},
        {"/cells/plant.bak", "/cells/plant.bak.xml", "another extension stays"},
        {"a", "a.xml", "a name shorter than four characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(MakeTextExportPath(c.document), c.expected);
    }
}
