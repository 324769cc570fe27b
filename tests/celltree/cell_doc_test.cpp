// The cell document's file: header, versions, conversion, saving and closing.

#include "celltree/cell_doc.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "celltree/cell_clipboard.h"
#include "celltree/cell_doc_host.h"
#include "celltree/file_dialog.h"
#include "celltree/node_class_registry.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_node.h"
#include "celltree_test_helpers.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "platform/user_exception.h"
#include "support/file_contents.h"
#include "support/recording_file_dialogs.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace celltree_test;

namespace {

using test_support::WriteFileBytes;

// Saves and opens cell document files in a temporary folder and checks their bytes, their modes
// and what the user was told. The fixture replaces the registry, the file dialogs and the window
// host, so a test scripts a switch, a chosen name or an answer before the call and reads the
// recorded data after it. Format tests take the bytes of a saved sample, change a word or cut the
// end, and open the result in a fresh document. Tests of failed saves compare the previous file
// byte for byte and list the folder, where a leftover temporary file would show.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lists the names without "." and "..". They are sorted because readdir promises no order, and a
// folder that cannot be opened gives an empty list.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class RecordingHost : public ICellDocWindowHost {
public:
    bool InstallStartupFile(const std::string& path) override {
        installed = path;
        return installResult;
    }
    int AskSaveChanges(const std::string& title) override {
        asked.push_back(title);
        return saveAnswer;
    }
    std::string installed;
    bool installResult = true;
    // Unless a test chooses otherwise, the save question is answered with Cancel; asked shows
    // whether it was put at all.
    int saveAnswer = IDCANCEL;
    std::vector<std::string> asked;
};

class CellDocTest : public CellTreeTest {
protected:
    // The key is created in the constructor's body, when the registry member has already set up
    // its own folder.
    CellDocTest() : m_Dialogs(dialogs), m_Host(host) { CreateRegistryKey(registry_settings::kDncKey); }

    void SetSwitch(const char* name, bool on) {
        WriteRegistryUserText(registry_settings::kDncKey, name, on ? "ON" : "OFF");
        // The settings are cached, so without this a switch turned on and then off within one test
        // would keep its first value.
        ResetRegistrySettingsCacheForTesting();
    }

    // A saved document with a cell and a file; returns its path.
    std::string SaveSample(const std::string& name) {
        CCellDoc doc;
        doc.OnNewDocument();
        CCellNode* cell = AddChild<CCellNode>(*doc.GetRootNode(), "Cell");
        AddChild<CFileNode>(*cell, "f")->SetPath("/nc/f.nc");
        // Chosen to differ from the default range 60000 to 61000, so a reader that lost the stored
        // ports would be noticed.
        doc.SetPassiveFTPPorts(50000, 50010);
        const std::string path = dir.Join(name);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot stand in a function that returns a string.
        EXPECT_TRUE(doc.OnSaveDocument(path));
        return path;
    }

    test_support::ScopedTempDir dir;
    test_support::ScopedRegistryDir registry;
    RecordingFileDialogs dialogs;
    RecordingHost host;

private:
    // Both scopes follow the objects they refer to, so they are destroyed first and never outlast
    // them.
    ScopedFileDialogFactory m_Dialogs;
    ScopedCellDocWindowHost m_Host;
};

}  // namespace

TEST_F(CellDocTest, NewDocumentStoresTheCurrentHeaderThenTheRoot) {
    CCellDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_NE(doc.GetRootNode(), nullptr);
    EXPECT_TRUE(doc.IsJustOpened());
    // A new document has no file version yet and reports 0; opening a file of the current version
    // gives 12.
    EXPECT_EQ(doc.GetVersionMarker(), 0);
    const std::string path = dir.Join("new.zxp");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // Four 32-bit words with the low byte first: the version 2, the sub-version 2, then the
    // passive port range. 0x60, 0xEA is 0xEA60, or 60000, and 0x48, 0xEE is 0xEE48, or 61000.
    const std::vector<uint8_t> header = {2, 0, 0, 0, 2, 0, 0, 0, 0x60, 0xEA, 0, 0, 0x48, 0xEE, 0, 0};
    // Stops the test before the iterator arithmetic below could run past a short file.
    ASSERT_GT(bytes.size(), header.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), header);
    // Everything after the 16 header bytes must equal the tree stored on its own, so the file
    // holds no further data.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()), StoreNodeTree(*doc.GetRootNode()));
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"new.zxp"}));  // no temp file left
}

TEST_F(CellDocTest, OpenReadsBackTheTreeAndThePorts) {
    const std::string path = SaveSample("plant.zxp");
    CCellDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.GetFirstPassiveFTPPort(), 50000);
    EXPECT_EQ(doc.GetLastPassiveFTPPort(), 50010);
    EXPECT_EQ(doc.GetVersionMarker(), 12);
    EXPECT_EQ(doc.GetPathName(), path);
    EXPECT_EQ(doc.GetTitle(), path);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(theGlobal.IsFileConverted());
    CRootNode* root = doc.GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 1u);
    CCellNodeBase* cell = root->GetAt(root->GetHeadPosition());
    EXPECT_EQ(cell->GetDocument(), &doc);
    // The node below the cell is checked too: attaching has to reach all levels and not just the
    // root's children.
    EXPECT_EQ(cell->GetAt(cell->GetHeadPosition())->GetDocument(), &doc);
    // A file of the current version needs no conversion, so no save dialog may appear.
    EXPECT_EQ(dialogs.shown, 0);
}

TEST_F(CellDocTest, HeaderVersions) {
    const std::vector<uint8_t> current = ReadBytes(SaveSample("current.zxp"));
    // The tree without its 16-byte header, to be put behind other headers.
    const std::vector<uint8_t> rootRecord(current.begin() + 16, current.end());
    // Takes the header by value and appends the tree to that copy, so each case gets its own
    // bytes.
    auto withHeader = [&](std::vector<uint8_t> header) {
        header.insert(header.end(), rootRecord.begin(), rootRecord.end());
        return header;
    };
    struct Case {
        std::vector<uint8_t> bytes;
        bool opens;
        uint32_t message;  // 0: none of the refusals
        bool converted;
        int marker;
        int firstPort;
        const char* why;
    };
    // Version 0 and 1 headers are a single word with the tree right behind it. They hold no ports,
    // so the default 60000 is expected although the sample was saved with 50000. 0xFFFF is the
    // largest word that still reads as a newer document; anything above it counts as damage.
    const Case cases[] = {
        {current, true, 0, false, 12, 50000, "current header"},
        {withHeader({1, 0, 0, 0}), true, 400, true, 11, 60000, "version 1: converted, default ports"},
        {withHeader({0, 0, 0, 0}), true, 400, true, 12, 60000, "version 0 reads as older"},
        {withHeader({3, 0, 0, 0}), false, 243, false, 0, 0, "newer document"},
        {withHeader({0xFF, 0xFF, 0, 0}), false, 243, false, 0, 0, "the largest version word reads as newer"},
        {withHeader({2, 0, 0, 0, 1, 0, 0, 0, 0x60, 0xEA, 0, 0, 0x48, 0xEE, 0, 0}), false, 926, false, 0, 0,
         "unknown sub-version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The recorder keeps adding to its list, so it is emptied for each case.
        ui.stringIds.clear();
        const std::string path = dir.Join("case.zxp");
        WriteFileBytes(path, c.bytes);
        // A converting open asks for a new name and fails without one. The cases that do not
        // convert leave this answer unused.
        dialogs.chosen = {dir.Join("saved.zxp")};
        CCellDoc doc;
        EXPECT_EQ(doc.OnOpenDocument(path), c.opens);
        // In this table 400 only marks the cases that convert. That message is shown as finished
        // text, so its id is not compared.
        if (c.message == 400) {
            ASSERT_FALSE(ui.stringIds.empty());  // the converted message comes as text
            EXPECT_EQ(doc.GetConvertedSavePath(), dir.Join("saved.zxp"));
        } else if (c.message != 0) {
            EXPECT_EQ(ui.stringIds, (std::vector<uint32_t>{c.message}));
        } else {
            EXPECT_TRUE(ui.stringIds.empty());
        }
        if (c.opens) {
            EXPECT_EQ(static_cast<bool>(theGlobal.IsFileConverted()), c.converted);
            EXPECT_EQ(doc.GetVersionMarker(), c.marker);
            EXPECT_EQ(doc.GetFirstPassiveFTPPort(), c.firstPort);
            ASSERT_NE(doc.GetRootNode(), nullptr);
            EXPECT_EQ(doc.GetRootNode()->GetChildCount(), 1u);
        } else {
            // A refused file leaves no half-read tree in the document.
            EXPECT_EQ(doc.GetRootNode(), nullptr);
        }
    }
}

// A file refused for what it holds (a newer version, an unknown sub-version, a newer record) is named
// in the message, so the user knows which of the files opened it was.
TEST_F(CellDocTest, RefusalsOfWhatAFileHoldsNameTheFile) {
    const std::vector<uint8_t> current = ReadBytes(SaveSample("current.zxp"));
    std::vector<uint8_t> newer = current;
    // Byte 0 is the low byte of the document version, which turns 2 into 3.
    newer[0] = 3;
    std::vector<uint8_t> subVersion = current;
    // Byte 4 is the low byte of the sub-version word; the version before it stays current, so only
    // the sub-version can be the reason for the refusal.
    subVersion[4] = 1;
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t message;
        const char* why;
    };
    const Case cases[] = {
        {newer, 243, "newer document"},
        {subVersion, 926, "unknown sub-version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ui.stringIds.clear();
        ui.texts.clear();
        const std::string path = dir.Join("named.zxp");
        WriteFileBytes(path, c.bytes);
        CCellDoc doc;
        EXPECT_FALSE(doc.OnOpenDocument(path));
        // ASSERT, because the next line reads the first text and there must be one.
        ASSERT_EQ(ui.stringIds, std::vector<uint32_t>{c.message});
        EXPECT_NE(ui.texts[0].find(path), std::string::npos) << ui.texts[0];
    }
    {  // A record of a newer version read for the file.
        SCOPED_TRACE("newer record");
        ui.stringIds.clear();
        ui.texts.clear();
        // While this object lives, record errors are taken to belong to the named file; it ends
        // with the block.
        ScopedFileBeingRead reading("/nc/shop.zjb");
        // A record of version 5 where the reader knows versions up to 2: the user is told first
        // and then the exception is thrown.
        EXPECT_THROW(CheckRecordVersion(5, 2), platform::UserException);
        ASSERT_EQ(ui.stringIds, std::vector<uint32_t>{243});
        EXPECT_NE(ui.texts[0].find("/nc/shop.zjb"), std::string::npos) << ui.texts[0];
    }
    // Outside a file's reading (a paste) the message stands alone.
    ui.texts.clear();
    EXPECT_THROW(CheckRecordVersion(5, 2), platform::UserException);
    ASSERT_EQ(ui.texts.size(), 1u);
    // The text must equal the plain resource string, so no file name is left over from the block
    // above.
    EXPECT_EQ(ui.texts[0], LoadResourceString(243));
}

TEST_F(CellDocTest, WriteAsV11WritesTheOldHeader) {
    // Set before SaveSample, so that the sample itself is written in the old form.
    SetSwitch("writeasv11", true);
    const std::string path = SaveSample("old.zxp");
    const std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0}));

    dialogs.chosen = {dir.Join("converted.zxp")};
    CCellDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_TRUE(theGlobal.IsFileConverted());
    EXPECT_EQ(doc.GetVersionMarker(), 11);
    // SaveSample had set 50000 to 50010, but the old form does not carry the ports, so the
    // defaults come back on opening.
    EXPECT_EQ(doc.GetFirstPassiveFTPPort(), 60000);
    EXPECT_EQ(doc.GetLastPassiveFTPPort(), 61000);
}

TEST_F(CellDocTest, ConvertedOpenAsksForANewName) {
    SetSwitch("writeasv11", true);
    const std::string path = SaveSample("old.zxp");
    // Turned off again so that the conversion below writes the current form; the old file on disk
    // stays as it is.
    SetSwitch("writeasv11", false);

    {  // Cancelling the save dialog fails the open and keeps no tree.
        CCellDoc doc;
        // An empty choice makes the scripted dialog answer as if the user had cancelled it.
        dialogs.chosen.clear();
        EXPECT_FALSE(doc.OnOpenDocument(path));
        EXPECT_EQ(doc.GetRootNode(), nullptr);
        // The dialog is offered with the old file's folder and name, as a save dialog for a single
        // file.
        EXPECT_EQ(dialogs.seen.folder, dir.Path());
        EXPECT_FALSE(dialogs.seen.options.open);
        EXPECT_EQ(dialogs.seen.options.fileName, "old.zxp");
        EXPECT_EQ(dialogs.seen.options.flags & OFN_ALLOWMULTISELECT, 0u);
    }
    {  // Confirming saves under the new name, which becomes the document's path.
        CCellDoc doc;
        const std::string chosen = dir.Join("new.zxp");
        dialogs.chosen = {chosen};
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(doc.GetPathName(), chosen);
        EXPECT_EQ(doc.GetConvertedSavePath(), chosen);
        EXPECT_EQ(theGlobal.GetConvertedFilePath(), chosen);
        EXPECT_FALSE(doc.IsModified());
        const std::vector<uint8_t> saved = ReadBytes(chosen);
        ASSERT_GE(saved.size(), 4u);
        // The first header byte is now 2, so the converted file is in the current form.
        EXPECT_EQ(saved[0], 2);
    }
    {  // Without the right to Save As the document stays open, converted and unsaved.
        // Security is switched on without the right to Save As. The user gets message 20126, no
        // dialog opens, and the document stays modified because the conversion is not on disk yet.
        theGlobal.SetSecurityFlags(kSecurityActive);
        CCellDoc doc;
        ui.stringIds.clear();
        dialogs.shown = 0;
        EXPECT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(ui.stringIds.back(), 20126u);
        EXPECT_EQ(dialogs.shown, 0);
        EXPECT_TRUE(doc.IsModified());
        EXPECT_NE(doc.GetRootNode(), nullptr);
    }
}

// A cancelled conversion save opens nothing: whatever the user answers afterwards (the close's
// save question, Ctrl+S, Save As), the older file keeps its bytes and no other file appears.
TEST_F(CellDocTest, CancelledConversionNeverSavesAnEmptyTree) {
    SetSwitch("writeasv11", true);
    const std::string path = SaveSample("v1.zxp");
    SetSwitch("writeasv11", false);
    // The old file's bytes, compared again after every attempt to save.
    const std::vector<uint8_t> before = ReadBytes(path);
    struct Case {
        int answer;
        const char* why;
    };
    const Case cases[] = {
        {IDYES, "Yes to the save question"},
        {IDNO, "No to the save question"},
        {IDCANCEL, "Cancel to the save question"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CCellDoc doc;
        dialogs.chosen.clear();  // Escape in the conversion's save dialog
        EXPECT_FALSE(doc.OnOpenDocument(path));
        EXPECT_EQ(doc.GetRootNode(), nullptr);
        // Without a path, a tree or the modified flag, the document gives later commands nothing
        // that leads back to the old file.
        EXPECT_EQ(doc.GetPathName(), "");
        EXPECT_FALSE(doc.IsModified());

        host.saveAnswer = c.answer;
        host.asked.clear();
        // The worst answer a later dialog could give. If any of the calls below did reach a save,
        // it would hit the old file and the byte comparison would show it.
        dialogs.chosen = {path};          // a later save dialog would name the old file
        EXPECT_TRUE(doc.SaveModified());  // nothing to ask about: the close goes on
        EXPECT_TRUE(host.asked.empty());
        // Each of the three ways to save is tried, and each must refuse, since there is no root
        // node to write.
        EXPECT_FALSE(doc.DoFileSave());
        EXPECT_FALSE(doc.DoSaveAs());
        EXPECT_FALSE(doc.OnSaveDocument(path));
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"v1.zxp"}));
    }
}

TEST_F(CellDocTest, DamagedFilesOpenNothing) {
    const std::vector<uint8_t> good = ReadBytes(SaveSample("good.zxp"));
    struct Case {
        std::vector<uint8_t> bytes;
        const char* why;
    };
    // The header is 16 bytes long, so a cut at 10 falls inside its third word, the first port.
    std::vector<Case> cases = {
        {{}, "empty file"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 10), "cut inside the header"},
        {std::vector<uint8_t>(good.begin(), good.end() - 5), "cut inside the tree"},
    };
    std::vector<uint8_t> trailing = good;
    // One extra zero byte is enough: the tree has to end exactly where the file ends.
    trailing.push_back(0);
    cases.push_back({trailing, "data after the tree"});
    // A version word no program writes is damage, not a newer version: the message names the file.
    cases.push_back({{'<', '?', 'x', 'm', 'l', ' ', 'v', 'e', 'r', 's', 'i', 'o', 'n', '>'}, "a foreign file"});
    // Filled from a fixed seed, so the same bytes come on every run and a failure can be repeated.
    // The unsigned arithmetic wraps at 32 bits by definition.
    std::vector<uint8_t> noise(4096);
    uint32_t seed = 12345;
    for (uint8_t& byte : noise) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    cases.push_back({noise, "random bytes"});
    std::vector<uint8_t> pastSixteenBits = good;
    // Byte 2 holds bits 16 to 23 of the version word, so a 1 there adds 0x10000 to the version 2.
    pastSixteenBits[2] = 1;  // document version 0x10002
    cases.push_back({pastSixteenBits, "a document version past 16 bits"});
    std::vector<uint8_t> recordWord = good;
    // The root's record starts at byte 16, so byte 19 is the top byte of its first word, and 0x40
    // there puts the value far beyond 16 bits.
    recordWord[19] = 0x40;  // the root's first record version word
    cases.push_back({recordWord, "a record version past 16 bits"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = dir.Join("bad.zxp");
        WriteFileBytes(path, c.bytes);
        ui.stringIds.clear();
        ui.texts.clear();
        CCellDoc doc;
        EXPECT_FALSE(doc.OnOpenDocument(path));
        EXPECT_EQ(doc.GetRootNode(), nullptr);
        // The ports are back at their default, also where the sample's 50000 had been in the bytes
        // read.
        EXPECT_EQ(doc.GetFirstPassiveFTPPort(), 60000);
        // rfind with position 0 looks only at the start, so this asks whether the error begins
        // with the path and this wording.
        EXPECT_EQ(doc.GetLastLoadError().rfind(path + " is not a cell document or is damaged: ", 0), 0u)
            << doc.GetLastLoadError();
        // The user sees exactly one message, and it is the same text that GetLastLoadError
        // returns.
        EXPECT_EQ(ui.texts, std::vector<std::string>{doc.GetLastLoadError()});
    }
    CCellDoc missing;
    EXPECT_FALSE(missing.OnOpenDocument(dir.Join("none.zxp")));
    // A file that is not there gets its own wording and is not called damaged.
    EXPECT_NE(missing.GetLastLoadError().find("cannot read"), std::string::npos);
}

TEST_F(CellDocTest, ReadOnlyTargetIsLeftAlone) {
    const std::string path = SaveSample("ro.zxp");
    const std::vector<uint8_t> before = ReadBytes(path);
    // The folder stays writable, so only the file's own mode speaks against replacing it.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    CCellDoc doc;
    doc.OnNewDocument();
    ui.stringIds.clear();
    EXPECT_FALSE(doc.OnSaveDocument(path));
    EXPECT_EQ(ui.stringIds, (std::vector<uint32_t>{0}));  // 921 comes filled in, as text
    EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(CellDocTest, SaveReplacesTheWholeFileAndKeepsItsMode) {
    const std::string path = dir.Join("plant.zxp");
    // Far longer than the new document: if the save wrote over the old bytes without replacing the
    // file, the size would stay at 100000.
    WriteFileBytes(path, std::vector<uint8_t>(100000, 0xAB));
    // A mode that differs from the usual 0644 of a new file, so that a kept mode can be told from
    // a default one.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    CCellDoc doc;
    doc.OnNewDocument();
    ASSERT_TRUE(doc.OnSaveDocument(path));
    const std::vector<uint8_t> bytes = ReadBytes(path);
    EXPECT_LT(bytes.size(), 1000u);
    EXPECT_EQ(bytes[0], 2);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"plant.zxp"}));
    // A save into a folder that does not exist fails and leaves nothing behind.
    EXPECT_FALSE(doc.OnSaveDocument(dir.Join("missing/plant.zxp")));
}

TEST_F(CellDocTest, ADocumentHoldingAPasswordIsReadableByItsOwnerOnly) {
    // The mode of a new file depends on the umask. With 022 it becomes 0666 without 022, or 0644,
    // wherever the test runs. The umask belongs to the whole process, so the previous one is put
    // back at the end.
    const mode_t previous = ::umask(022);
    // With a password the result is 0600 whatever was there before, so 0644 and 0660 are both
    // narrowed. Without one, an existing file keeps its mode, as 0640 does.
    const struct {
        const char* password;
        int existingMode;  // -1: a new file
        unsigned expected;
    } cases[] = {
        {"pw", -1, 0600}, {"pw", 0644, 0600}, {"pw", 0660, 0600}, {"", -1, 0644}, {"", 0640, 0640},
    };
    for (const auto& c : cases) {
        const std::string path = dir.Join("plant.zxp");
        ::unlink(path.c_str());
        if (c.existingMode >= 0) {
            // The content does not matter; the file is there only to carry a mode into the save.
            WriteFileBytes(path, {1});
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existingMode)), 0);
        }
        CCellDoc doc;
        doc.OnNewDocument();
        // The document's password sits in a schedule node below the root, so the save has to look
        // into the tree to find it.
        AddChild<CScheduleNode>(*doc.GetRootNode(), "Schedule")->SetPassword(c.password);
        ASSERT_TRUE(doc.OnSaveDocument(path));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.expected) << "password \"" << c.password << "\", mode " << c.existingMode;
    }
    ::umask(previous);
}

// The export tells what the document holds: it is never readable by more users than the document
// is after the save, whatever mode an earlier export had.
TEST_F(CellDocTest, TheTextExportIsNoMoreReadableThanItsDocument) {
    SetSwitch("writeZXPXML", true);
    const mode_t previous = ::umask(022);
    // The expected value is the document's mode after the save and not before it: 0644 with a
    // password becomes 0600, and the export has to follow.
    const struct {
        int documentMode;  // -1: a new document
        const char* password;
        unsigned expected;
    } cases[] = {
        {0600, "", 0600}, {0640, "", 0640}, {0604, "", 0604}, {-1, "", 0644}, {-1, "pw", 0600}, {0644, "pw", 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("document mode " + std::to_string(c.documentMode) + ", password \"" + c.password + "\"");
        const std::string path = dir.Join("plant.zxp");
        const std::string exported = dir.Join("plant.xml");
        ::unlink(path.c_str());
        if (c.documentMode >= 0) {
            WriteFileBytes(path, {1});
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.documentMode)), 0);
        }
        WriteFileBytes(exported, {1});  // an earlier export, readable by all
        // Wider than the 0600, 0640 and 0604 cases allow, so the save must narrow the old export
        // and not keep its mode.
        ASSERT_EQ(::chmod(exported.c_str(), 0644), 0);
        CCellDoc doc;
        doc.OnNewDocument();
        AddChild<CScheduleNode>(*doc.GetRootNode(), "Schedule")->SetPassword(c.password);
        ASSERT_TRUE(doc.OnSaveDocument(path));
        struct stat document {};
        struct stat text {};
        ASSERT_EQ(::stat(path.c_str(), &document), 0);
        ASSERT_EQ(::stat(exported.c_str(), &text), 0);
        EXPECT_EQ(text.st_mode & 0777, c.expected);
        // Keeps only the bits that the export has and the document lacks. An export of 0644 beside
        // a document of 0600 would leave 0044 here.
        EXPECT_EQ(text.st_mode & 0777 & ~document.st_mode, 0u) << "the export allows what the document does not";
        // The earlier export was one byte long, so a larger size shows that it was really written
        // anew.
        EXPECT_GT(text.st_size, 1) << "the export was written";
    }
    ::umask(previous);
}

TEST_F(CellDocTest, WriteZxpXmlExportsBesideTheFile) {
    SetSwitch("writeZXPXML", true);
    CCellDoc doc;
    doc.OnNewDocument();
    doc.SetTitle("plant");
    AddChild<CCellNode>(*doc.GetRootNode(), "Cell");
    ASSERT_TRUE(doc.OnSaveDocument(dir.Join("plant.zxp")));
    // Without an extension ".xml" is added to the name, while "plant.zxp" has its extension
    // replaced.
    ASSERT_TRUE(doc.OnSaveDocument(dir.Join("noext")));
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"noext", "noext.xml", "plant.xml", "plant.zxp"}));
    std::ifstream in(dir.Join("plant.xml"));
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    EXPECT_EQ(xml.rfind("<!-- ZXP File Document version v2 -->\n", 0), 0u);
    // "</DOC>" and the line break are 7 characters, so this checks that the export ends with its
    // closing tag and nothing after it.
    EXPECT_EQ(xml.substr(xml.size() - 7), "</DOC>\n");
    EXPECT_NE(xml.find("<CELL name=\"Cell\""), std::string::npos);
}

// The export's name in a shared folder may hold what a co-worker put there: a FIFO is replaced
// (the save never waits on it), another user's link is not written through. The save succeeds
// either way.
TEST_F(CellDocTest, TextExportNeverWritesThroughAPlantedFifoOrLink) {
    SetSwitch("writeZXPXML", true);
    const std::string victim = dir.Join("victim.txt");
    test_support::WriteFile(victim, "mine\n");
    const std::string fifo = dir.Join("fifo.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    // A reader keeps a write through the FIFO from blocking, so a regression fails rather than hangs.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // With O_NONBLOCK, opening a FIFO for reading succeeds at once even though nobody has it open
    // for writing.
    ASSERT_GE(reader, 0);
    // Giving a file to another user needs root, so the parts that depend on a different owner are
    // left out for other users.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::lchown(fifo.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::symlink(victim.c_str(), dir.Join("link.xml").c_str()), 0);
        // lchown changes the owner of the link itself; chown would follow it and change the victim
        // file.
        ASSERT_EQ(::lchown(dir.Join("link.xml").c_str(), 65534, 65534), 0);
    }
    CCellDoc doc;
    doc.OnNewDocument();
    AddChild<CCellNode>(*doc.GetRootNode(), "Cell");
    ASSERT_TRUE(doc.OnSaveDocument(dir.Join("fifo.zxp")));
    struct stat info {};
    // lstat does not follow links, so a regular file here means that the entry under this name was
    // itself replaced.
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the FIFO is replaced by the export";
    EXPECT_NE(test_support::ReadFile(fifo).find("<CELL name=\"Cell\""), std::string::npos);
    char buffer[64];
    // An empty FIFO gives 0 when no writer has it open and -1 when one has but wrote nothing, so
    // either answer means that no data went through.
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "nothing went through the FIFO";
    ::close(reader);
    if (asRoot) {
        // The export of link.zxp would be named link.xml, which is the planted link.
        ASSERT_TRUE(doc.OnSaveDocument(dir.Join("link.zxp")));
        EXPECT_EQ(test_support::ReadFile(victim), "mine\n");
        ASSERT_EQ(::lstat(dir.Join("link.xml").c_str(), &info), 0);
        // The link is left where it is, unlike the FIFO, and the victim keeps its text: the export
        // is skipped without failing the save.
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        EXPECT_NE(test_support::ReadFile(dir.Join("link.zxp")).size(), 0u) << "the document itself is saved";
    }
}

TEST_F(CellDocTest, RunningTransfersKeepTheDocumentOpen) {
    CCellDoc doc;
    doc.OnNewDocument();
    FakeTaskNode* command = AddChild<FakeTaskNode>(*doc.GetRootNode(), "c");
    EXPECT_TRUE(doc.CanCloseDocument());
    command->running = true;
    EXPECT_FALSE(doc.CanCloseDocument());
    EXPECT_FALSE(doc.SaveModified());
    EXPECT_FALSE(doc.CanCloseFrame());
    // One message for each of the three refusals; the first CanCloseDocument, with nothing
    // running, adds none.
    EXPECT_EQ(ui.stringIds, (std::vector<uint32_t>{115, 115, 115}));
    command->running = false;
    EXPECT_TRUE(doc.SaveModified());  // not modified: nothing to ask
}

// A file whose run would use the tree above it until DetachRuns lets it go: it notes whether that
// came while the root above it was still whole.
struct TreeRunWitness {
    // Kept outside the node, because the test reads these after the node has been destroyed.
    bool destroyed = false;
    bool detachedWithTreeWhole = false;
};

class TreeUsingRunNode : public CFileNode {
public:
    explicit TreeUsingRunNode(TreeRunWitness& witness) : m_Witness(witness) {}
    ~TreeUsingRunNode() override { m_Witness.destroyed = true; }
    // The search for a root above the node succeeds only while the node still hangs in its tree.
    // If DetachRuns came after the tree was taken apart, it would find nothing and note false.
    void DetachRuns() override { m_Witness.detachedWithTreeWhole = GetAncestorOfType(CELLNODE_ROOT) != nullptr; }

private:
    TreeRunWitness& m_Witness;
};

TEST_F(CellDocTest, ATreeReplacedByANewOrAFailedOpenEndsItsRunsBeforeAnyOfItGoes) {
    struct Case {
        const char* why;
        std::function<void(CCellDoc&)> replace;
    };
    // The file does not exist, so the open fails; even then the tree the document held before is
    // dropped.
    const std::string missing = dir.Join("none.zxp");
    const Case cases[] = {
        {"a new document", [](CCellDoc& doc) { EXPECT_TRUE(doc.OnNewDocument()); }},
        {"an open that fails", [&](CCellDoc& doc) { EXPECT_FALSE(doc.OnOpenDocument(missing)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Declared before the document, so it outlives the node, which writes to it from its
        // destructor.
        TreeRunWitness witness;
        CCellDoc doc;
        doc.OnNewDocument();
        AddChild<TreeUsingRunNode>(*doc.GetRootNode(), "running", witness);
        c.replace(doc);
        EXPECT_TRUE(witness.destroyed) << "the old tree is gone";
        EXPECT_TRUE(witness.detachedWithTreeWhole) << "its run let go while the root above it was whole";
    }
}

TEST_F(CellDocTest, SaveForDncService) {
    CCellDoc doc;
    doc.OnNewDocument();
    // The document has no path yet, so nothing reaches the host and the user gets message 453.
    doc.OnSaveForDncService();
    EXPECT_EQ(host.installed, "");
    doc.SetPathName("/cells/plant.zxp");
    doc.OnSaveForDncService();
    EXPECT_EQ(host.installed, "/cells/plant.zxp");
    host.installResult = false;
    doc.OnSaveForDncService();
    // In order: 453 for the missing path, 454 for the installed file, and 453 again when the host
    // reports failure.
    EXPECT_EQ(ui.stringIds, (std::vector<uint32_t>{453, 454, 453}));
}

TEST_F(CellDocTest, ClipboardBlockHoldsOneNodeAndLeavesItInPlace) {
    CCellDoc doc;
    doc.OnNewDocument();
    CCellNode* cell = AddChild<CCellNode>(*doc.GetRootNode(), "Cell");
    CFolderNode* folder = AddChild<CFolderNode>(*cell, "Folder");
    AddChild<CFileNode>(*folder, "f");
    AddChild<CFileNode>(*cell, "other");
    // Writes the folder with everything below it. The checks that follow make sure the original
    // keeps its parent and its place.
    const std::vector<uint8_t> block = doc.SaveNodeToGlobalMemory(folder);
    EXPECT_EQ(folder->GetParent(), cell);
    EXPECT_EQ(cell->GetChildCount(), 2u);
    // The block holds an ordinary node tree whose root is only a wrapper around the one copied
    // node, so the normal tree reader can load it.
    auto ar = platform::Archive::ForLoading(block, CellNodeClassRegistry());
    std::unique_ptr<CRootNode> wrapper = LoadNodeTree(ar);
    EXPECT_TRUE(ar.IsAtEnd());
    ASSERT_EQ(wrapper->GetChildCount(), 1u);
    std::unique_ptr<CCellNodeBase> copy = wrapper->RemoveHead();
    EXPECT_EQ(copy->GetName(), "Folder");
    // The copy keeps the identity of the original; loading does not give it a new one.
    EXPECT_EQ(copy->GetIdentity(), folder->GetIdentity());
    EXPECT_EQ(copy->GetAt(copy->GetHeadPosition())->GetName(), "f");

    // Pasting attaches the node to the document.
    std::unique_ptr<CCellNodeBase> paste = std::move(copy);
    // The root is not a child of the cell and so cannot mark a place among its children. The call
    // refuses and leaves the node with the caller.
    EXPECT_FALSE(doc.InsertChildNode(cell, doc.GetRootNode(), paste, true));
    EXPECT_NE(paste, nullptr);
    // The raw pointer is taken first, because a successful insert moves the node out of paste.
    CCellNodeBase* pasted = paste.get();
    EXPECT_TRUE(doc.InsertChildNode(cell, folder, paste, true));
    EXPECT_EQ(pasted->GetDocument(), &doc);
    EXPECT_TRUE(doc.IsModified());
}

// The fuzz seeds are hand-built files: they open as the trees they describe.
TEST_F(CellDocTest, HandBuiltSeedFilesOpen) {
    // The seeds lie outside the fixtures folder, so the path climbs two levels up from it.
    const std::string corpus = std::string(VEXA_TEST_FIXTURES) + "/../../fuzz/corpus/zxp/";
    CCellDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(corpus + "small_tree.zxp")) << doc.GetLastLoadError();
    CRootNode* root = doc.GetRootNode();
    EXPECT_EQ(root->GetName(), "Plant");
    ASSERT_EQ(root->GetChildCount(), 2u);
    CCellNodeBase* cell = root->GetAt(root->GetHeadPosition());
    EXPECT_EQ(cell->GetNodeType(), CELLNODE_CELL);
    EXPECT_EQ(cell->GetAccessList().GetEntryCount(), 1u);
    EXPECT_EQ(static_cast<CCellParentNodeBase*>(cell)->GetChildCount(), 3u);
    EXPECT_FALSE(theGlobal.IsFileConverted());

    CCellDoc empty;
    // The smallest valid seed: a root without children must open too and is not taken for a
    // damaged file.
    ASSERT_TRUE(empty.OnOpenDocument(corpus + "new_document.zxp"));
    EXPECT_EQ(empty.GetRootNode()->GetChildCount(), 0u);
}

// A node whose record cannot be written, to break a save half-way.
class UnstorableNode : public CFolderNode {
public:
    void Serialize(platform::Archive& ar) override {
        // Only storing fails. The exception comes up from inside the tree's own writing, so the
        // save has to clean up after a file it has already begun.
        if (ar.IsStoring())
            throw std::runtime_error("disk full");
        CFolderNode::Serialize(ar);
    }
};

// A save that fails half-way leaves the previous file as it was and no temporary file behind.
TEST_F(CellDocTest, FailedSaveKeepsThePreviousFile) {
    const std::string path = SaveSample("plant.zxp");
    const std::vector<uint8_t> before = ReadBytes(path);
    CCellDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    AddChild<UnstorableNode>(*doc.GetRootNode(), "broken");
    doc.SetModifiedFlag(true);
    ui.stringIds.clear();
    EXPECT_FALSE(doc.OnSaveDocument(path));
    EXPECT_EQ(ui.stringIds.size(), 1u);
    // The changes are still not on disk, so the modified flag must stay set.
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(ReadBytes(path), before);
    // Only the old file is listed, so the file the save had begun is gone.
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"plant.zxp"}));
}

TEST_F(CellDocTest, OpenDocumentsAreListed) {
    // Held by pointer so that it can be destroyed while the second document is still open.
    auto first = std::make_unique<CCellDoc>();
    CCellDoc second;
    std::vector<CCellDoc*> open = GetOpenCellDocuments();
    EXPECT_NE(std::find(open.begin(), open.end(), first.get()), open.end());
    EXPECT_NE(std::find(open.begin(), open.end(), &second), open.end());
    // Only compared with the entries of the list afterwards and never dereferenced.
    CCellDoc* gone = first.get();
    first.reset();
    open = GetOpenCellDocuments();
    EXPECT_EQ(std::find(open.begin(), open.end(), gone), open.end());
}

TEST_F(CellDocTest, SaveAsTakesTheChosenName) {
    CCellDoc doc;
    doc.OnNewDocument();
    doc.SetModifiedFlag(true);
    dialogs.chosen.clear();
    EXPECT_FALSE(doc.DoFileSave());  // no path yet: Save As, cancelled
    EXPECT_TRUE(doc.IsModified());
    dialogs.chosen = {dir.Join("chosen.zxp")};
    // The cancelled attempt left the document without a path, so this asks for a name again, and
    // this time gets one.
    EXPECT_TRUE(doc.DoFileSave());
    EXPECT_EQ(dialogs.seen.options.defaultExtension, "zxp");
    EXPECT_FALSE(dialogs.seen.options.open);
    EXPECT_EQ(doc.GetPathName(), dir.Join("chosen.zxp"));
    EXPECT_FALSE(doc.IsModified());
    // The chosen name already ends in zxp, and the file is saved under just that name.
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"chosen.zxp"}));
}

// A cell document holds nodes down to the level its reader takes: a node that would stand deeper
// is not added, inserted (new node, dropped folder or job entry) or pasted (paste, node drop), and
// a tree made deeper all the same is not saved over the previous file.
TEST_F(CellDocTest, NodesStayWithinTheDepthADocumentOpensWith) {
    // The paste half of the test looks up a clipboard format by node type, so the formats have to
    // be registered first.
    GetCellClipboardFormats().RegisterFormats();
    // `levels` cells inside one another (a file for 0).
    auto nested = [](int levels) -> std::unique_ptr<CCellNodeBase> {
        if (levels == 0)
            return std::make_unique<CFileNode>();
        std::unique_ptr<CCellNodeBase> top = std::make_unique<CCellNode>();
        // Builds from the inside out: each pass puts the stack so far into a new cell. It starts
        // at 1 because top is already one level, so levels 2 makes one pass.
        for (int i = 1; i < levels; ++i) {
            auto cell = std::make_unique<CCellNode>();
            cell->AddTail(std::move(top));
            top = std::move(cell);
        }
        return top;
    };
    struct Case {
        int chain;  // cells inside one another below the root
        int added;  // levels of cells the added node brings
        bool fits;
        const char* why;
    };
    // The root is a level of its own, so a chain of max - 2 cells puts the deepest one at level
    // max - 1 and one more cell just fits. With max - 1 cells the deepest is at the last level and
    // another cell would be one past. A file adds no level and still fits there.
    const Case cases[] = {
        {kMaxCellTreeDepth - 2, 1, true, "a cell at the last level"},
        {kMaxCellTreeDepth - 1, 1, false, "a cell one level past"},
        {kMaxCellTreeDepth - 3, 2, true, "a cell holding a cell, reaching the last level"},
        {kMaxCellTreeDepth - 2, 2, false, "a cell holding a cell, one level past"},
        {kMaxCellTreeDepth - 1, 0, true, "a file below the deepest cell"},
    };
    for (const Case& c : cases) {
        // Each case runs both ways, since inserting and pasting must keep the same limit.
        for (const bool paste : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (paste ? ", pasted" : ", inserted"));
            const std::string path = dir.Join("deep.zxp");
            CCellDoc doc;
            doc.OnNewDocument();
            CCellParentNodeBase* deepest = doc.GetRootNode();
            for (int i = 0; i < c.chain; ++i)
                deepest = AddChild<CCellNode>(*deepest, "c");
            // The chain alone is within the limit in every case, so this save must succeed; its
            // bytes are the previous file for the refused cases.
            ASSERT_TRUE(doc.OnSaveDocument(path));
            const std::vector<uint8_t> before = ReadBytes(path);

            std::unique_ptr<CCellNodeBase> node = nested(c.added);
            node->SetName("Deep");
            ui.texts.clear();
            bool added = false;
            if (paste) {
                const PasteResult pasted =
                    PasteClipboardBlock(doc, deepest, nullptr, GetCellClipboardFormats().GetFormat(node->GetNodeType()),
                                        MakeClipboardBlock(node.get()));
                added = pasted.node != nullptr;
                if (!c.fits) {
                    EXPECT_EQ(pasted.error, CCellDoc::CellTreeTooDeepText("Deep"));
                }
            } else {
                // The node is passed by reference to its unique_ptr: taken when it fits, left
                // untouched when it is refused.
                added = doc.InsertChildNode(deepest, nullptr, node, true);
                EXPECT_EQ(node == nullptr, c.fits) << "a refused node stays with the caller";
            }
            EXPECT_EQ(added, c.fits);
            if (c.fits) {
                EXPECT_TRUE(ui.texts.empty());
                ASSERT_TRUE(doc.OnSaveDocument(path));
                CCellDoc reopened;
                ASSERT_TRUE(reopened.OnOpenDocument(path)) << reopened.GetLastLoadError();
                // The root's level, the chain and the added levels together. For a chain of max -
                // 3 and 2 added levels this is max - 3 + 1 + 2, or exactly max.
                EXPECT_EQ(CellSubtreeDepth(*reopened.GetRootNode()), c.chain + 1 + c.added);
                continue;
            }
            // Exactly one message is shown, and it names the node that did not fit.
            EXPECT_EQ(ui.texts, std::vector<std::string>{CCellDoc::CellTreeTooDeepText("Deep")});
            // Put there all the same, the tree is not saved: the previous file stays.
            if (!node)
                node = nested(c.added);
            // AddTail adds the node without the depth check, which gives the save a tree that is
            // too deep.
            deepest->AddTail(std::move(node));
            ui.texts.clear();
            EXPECT_FALSE(doc.OnSaveDocument(path));
            ASSERT_EQ(ui.texts.size(), 1u);
            EXPECT_NE(ui.texts[0].find("Unable to save " + path), std::string::npos) << ui.texts[0];
            // The refused save must leave the bytes of the first save as they were.
            EXPECT_EQ(ReadBytes(path), before);
        }
    }
}
