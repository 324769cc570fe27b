// Opening a cell document sweeps what a killed receive or backup left in the folders its commands
// write to: our own temporaries whose writer is gone, nothing that only looks like one, no link.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "engine/command/protocol_header_node.h"
#include "engine/engine_services.h"
#include "engine/files/command_file_services.h"
#include "machine_test_helpers.h"
#include "platform/file_replacement.h"
#include "platform/leftover_files.h"

namespace {

namespace fs = std::filesystem;

// Plants files in temporary folders, saves a document whose commands name some of those folders,
// opens it again and checks which files are gone. SetUp comes first: it obtains the process id of
// a finished writer and creates the folders the files go into. The files must exist before
// SaveAndOpen runs, because the open inside it is what triggers the sweep. One table drives both
// the planting and the final check, so a new case needs only a row.
class LeftoverSweepTest : public MachineTest {
protected:
    void SetUp() override {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Leaves with _exit, so the child neither runs the exit handlers nor flushes the output
        // buffers it copied from the test process.
        if (child == 0)
            ::_exit(0);
        // Reaping the child frees its pid. Until then the zombie still holds it, and a probe for a
        // living process would find one.
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        deadWriter = child;
        // create_directories accepts a folder that already exists, which matters for the data
        // folder, as it does not come from this test's own temporary folder.
        for (const std::string& folder :
             {programs, defaults, backups, unrelated, work.Join("relative"), DefaultDataFolder()})
            fs::create_directories(folder);
    }

    // A file named as the writer `pid` names its temporary for something in folder.
    std::string Temporary(const std::string& folder, const std::string& prefix, pid_t pid) const {
        // The fixed ending makes the result depend on the arguments alone: the same folder, prefix
        // and pid give the same path twice. The link case therefore appends "9" to stay apart from
        // the first case.
        return platform::TemporaryFileStem(folder + "/" + prefix, pid) + "0-Ab12Cd";
    }

    // Saves the document with a command writing to this test's folders and opens it again.
    void SaveAndOpen() {
        auto command = std::make_unique<CProtocolHeaderNode>();
        command->SetName("Receive");
        command->StartupDirectory = programs;
        command->StartupFile = defaults + "/O1.NC";
        command->BackupDirectory = backups;
        // The plain pointer is taken before the move, which empties the unique_ptr, because
        // AttachNodes needs the node afterwards.
        CCellNodeBase* raw = command.get();
        machine->AddTail(std::move(command));
        document->AttachNodes(raw);
        // A folder given without its full path names no folder the sweep knows: never the one of
        // that name under whatever folder is current.
        auto relative = std::make_unique<CProtocolHeaderNode>();
        relative->SetName("Relative");
        relative->StartupDirectory = "relative";
        raw = relative.get();
        machine->AddTail(std::move(relative));
        document->AttachNodes(raw);
        const std::string path = programFolder.Join("plant.zxp");
        ASSERT_TRUE(document->OnSaveDocument(path));
        ScopedEngineServices engine;
        CCellDoc reopened;
        const std::string current = fs::current_path();
        // With work as the current folder, "relative" would resolve to the folder SetUp made
        // there, so the case fails if the sweep ever resolves such a name.
        ASSERT_EQ(::chdir(work.Path().c_str()), 0);
        const bool opened = reopened.OnOpenDocument(path);
        // The current folder belongs to the whole process, so it is restored before the result of
        // the open is checked; a failed open then leaves later tests where they were.
        ASSERT_EQ(::chdir(current.c_str()), 0);
        ASSERT_TRUE(opened) << reopened.GetLastLoadError();
    }

    // Must stay ahead of the paths below: members are initialised in order of declaration, and
    // each path calls work.Join.
    test_support::ScopedTempDir work;
    const std::string programs = work.Join("nc");
    const std::string defaults = work.Join("defaults");
    const std::string backups = work.Join("backup");
    const std::string unrelated = work.Join("elsewhere");
    pid_t deadWriter = 0;
};

TEST_F(LeftoverSweepTest, OpeningADocumentSweepsOnlyOurLeftoversInItsCommandsFolders) {
    const std::string receive = ".dnc-recv-";
    const std::string backup = platform::kShortReplacementPrefix;
    const std::string data = DefaultDataFolder();
    enum class Kind { File, Link };
    const struct {
        const char* what;
        std::string path;
        Kind kind;
        bool removed;
    } cases[] = {
        {"a killed receive's temporary in the command's folder", Temporary(programs, receive, deadWriter), Kind::File,
         true},
        {"one beside the full-path default file", Temporary(defaults, receive, deadWriter), Kind::File, true},
        {"one in the shared data folder", Temporary(data, receive, deadWriter), Kind::File, true},
        {"a killed backup's copy in the backup folder", Temporary(backups, backup, deadWriter), Kind::File, true},
        {"a receive still at work", Temporary(programs, receive, ::getpid()), Kind::File, false},
        {"a look-alike not named by our rule", programs + "/.dnc-recv-notours", Kind::File, false},
        {"a look-alike with another writer's prefix", Temporary(programs, ".other-", deadWriter), Kind::File, false},
        {"a program", programs + "/O1000.NC", Kind::File, false},
        {"a link named as our temporary", Temporary(programs, receive, deadWriter) + "9", Kind::Link, false},
        {"our temporary in a folder no command writes to", Temporary(unrelated, receive, deadWriter), Kind::File,
         false},
        {"one under the current folder, named as a command's relative folder",
         Temporary(work.Join("relative"), receive, deadWriter), Kind::File, false},
    };
    // The target lies in a folder no command names, so only following the link could endanger it.
    const std::string linkTarget = unrelated + "/target.NC";
    std::ofstream(linkTarget) << "kept";
    for (const auto& c : cases) {
        if (c.kind == Kind::Link)
            fs::create_symlink(linkTarget, c.path);
        else
            std::ofstream(c.path) << "partial";
    }

    SaveAndOpen();

    // symlink_status looks at the link itself. A plain exists follows it and would report a
    // surviving link as gone once its target was deleted.
    for (const auto& c : cases)
        EXPECT_EQ(!fs::exists(fs::symlink_status(c.path)), c.removed) << c.what;
    EXPECT_TRUE(fs::exists(linkTarget)) << "a link's target";
}

}  // namespace
