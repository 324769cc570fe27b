// What a run does to the operator's files and what it tells the machine and the log: how every
// receive ends on disk, the names a machine may use, backups of sent and received files.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "command_run_fixture.h"
#include "engine/files/command_file_services.h"
#include "engine/run/received_file.h"

namespace {

using engine_test::CommandRunTest;
using engine_test::FilesIn;
using engine_test::kLoop;
using engine_test::kServer;
using engine_test::Pattern;
using engine_test::ReadAll;
using engine_test::WriteAll;

// The process's current folder moved for one test (relative names must never reach it).
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedCurrentFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

// ---- How a receive ends ---------------------------------------------------------------------------

// The machine ends the connection in the middle of a file. The file replaces the previous one only
// when the protocol answers the closing PROTMSG_READFILEDONE with 0; otherwise the previous file
// stays and the data are kept beside it.
TEST_F(CommandRunTest, ConnectionEndedMidFileReplacesThePreviousFileOnlyWhenTheProtocolConfirms) {
    struct Case {
        const char* end;
        const char* closingAnswer;  // settings for the closing PROTMSG_READFILEDONE
        bool replaced;
        int machineCode;  // what the machine hears about the file
        const char* why;
    };
    const Case cases[] = {
        {"close", "", true, kReceiveConfirmed, "the protocol confirms the end: the file is complete"},
        {"close", "fail=readfiledone:31", false, 31, "the end is refused: the previous file stays"},
        {"quit", "fail=readfiledone:31", false, 31, "quit and close without a confirmed end"},
        {"threadcomplete", "", false, kReceiveFailed, "no closing request is sent: nothing confirms the end"},
        {"finalize", "", false, kReceiveFailed, "finalised in the middle of the file"},
    };
    const std::string data = Pattern(20000, 21);
    WriteAll(device_ + "/K.NC", data);
    command_->SetInitialTransferFlags(kTransferReceive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(nc_);
        std::filesystem::create_directories(nc_);
        WriteAll(nc_ + "/K.NC", "previous");
        mill_->ClearNotes();
        ReplaceProtocol(kLoop, Device(std::string("skip_filedone=1;end=") + c.end + ";" + c.closingAnswer));
        ASSERT_TRUE(RunToEnd({"K.NC"}));
        const std::string path = nc_ + "/K.NC";
        if (c.replaced) {
            EXPECT_EQ(ReadAll(path), data);
            EXPECT_EQ(FilesIn(nc_), std::vector<std::string>{"K.NC"});
            EXPECT_TRUE(Logged("Completed receiving 20000 bytes to file " + path));
        } else {
            EXPECT_EQ(ReadAll(path), "previous");
            EXPECT_EQ(FilesIn(nc_), (std::vector<std::string>{"K.NC", "K.NC.incomplete"}));
            EXPECT_EQ(ReadAll(path + ".incomplete"), data);
            EXPECT_TRUE(Logged("File " + path +
                               " ended before it was complete after 20000 bytes: the previous file is "
                               "unchanged, the data are kept in " +
                               path + ".incomplete (20000 bytes)"));
            EXPECT_TRUE(mill_->NotesWith(kReceiveConfirmed).empty());
        }
        const auto told = mill_->NotesWith(c.machineCode);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].text, path);
        EXPECT_EQ(told[0].isError, c.machineCode != kReceiveConfirmed && c.machineCode != kReceiveFailed);
        ExpectIdleAfterRun();
    }
}

TEST_F(CommandRunTest, NextFileStartKeepsTheOpenFilesData) {
    // The machine begins B.NC before A.NC got its end: A's data are kept, not dropped in silence.
    AddProtocol(kLoop, "serve=1;skip_filedone=1;serve_file=A.NC;serve_file=B.NC");
    command_->SetInitialTransferFlags(0);
    WriteAll(nc_ + "/A.NC", "previous A");
    ASSERT_TRUE(Run().StartRunWithFiles(nullptr));
    ASSERT_TRUE(mill_->WaitForNote(kReceiveFailed, nc_ + "/A.NC"));
    ASSERT_TRUE(CancelAndWait());
    EXPECT_EQ(ReadAll(nc_ + "/A.NC"), "previous A");
    EXPECT_EQ(ReadAll(nc_ + "/A.NC.incomplete"), "serve:A.NC\n");
    EXPECT_TRUE(Logged("File " + nc_ + "/A.NC ended before it was complete after 11 bytes"));
    // B was still open at the cancel: dropped, and not confirmed either.
    EXPECT_FALSE(std::filesystem::exists(nc_ + "/B.NC"));
    EXPECT_TRUE(mill_->NotesWith(kReceiveConfirmed).empty());
}

TEST_F(CommandRunTest, CancelledReceiveIsNeverConfirmed) {
    // The protocol answers the fourth read with a cancel; the closing PROTMSG_READFILEDONE is
    // answered 0, which confirms nothing: the data were dropped.
    AddProtocol(kLoop, Device("read_cancel_at=4"));
    command_->SetInitialTransferFlags(kTransferReceive);
    WriteAll(device_ + "/K.NC", Pattern(20000, 22));
    WriteAll(nc_ + "/K.NC", "previous");
    ASSERT_TRUE(RunToEnd({"K.NC"}));
    EXPECT_EQ(ReadAll(nc_ + "/K.NC"), "previous");
    EXPECT_EQ(FilesIn(nc_), std::vector<std::string>{"K.NC"});
    EXPECT_TRUE(Logged("Cancelled after receiving 6144 bytes to file " + nc_ + "/K.NC"));
    EXPECT_TRUE(mill_->NotesWith(kReceiveConfirmed).empty());
    ASSERT_EQ(mill_->NotesWith(kReceiveFailed).size(), 1u);
    EXPECT_EQ(mill_->NotesWith(kReceiveFailed)[0].text, nc_ + "/K.NC");
    ExpectIdleAfterRun();
}

// The user cancels a receive in the middle of a file: the previous file stays, and what arrived is
// kept beside it, as after a failure (a file the cancel met before any data leaves nothing).
TEST_F(CommandRunTest, AReceiveTheUserCancelsKeepsWhatArrived) {
    // Every piece of the file takes a while (a cancel ends the wait at once).
    AddProtocol(kLoop, Device("delay_ms=200;delay_file=K"));
    command_->SetInitialTransferFlags(kTransferReceive);
    const std::string data = Pattern(40000, 24);
    WriteAll(device_ + "/K.NC", data);
    WriteAll(nc_ + "/K.NC", "previous");
    const std::vector<std::string> files{"K.NC"};
    ASSERT_TRUE(Run().StartRunWithFiles(&files));
    ASSERT_TRUE(test_support::PollUntil([&] { return Run().m_BytesReceived.load() >= 2048; },
                                        std::chrono::milliseconds(engine_test::kRunTimeoutMs)));
    ASSERT_TRUE(CancelAndWait());
    const std::string path = nc_ + "/K.NC";
    EXPECT_EQ(ReadAll(path), "previous");
    ASSERT_EQ(FilesIn(nc_), (std::vector<std::string>{"K.NC", "K.NC.incomplete"}))
        << testing::PrintToString(LogLines());
    const std::string kept = ReadAll(path + ".incomplete");
    ASSERT_GE(kept.size(), 2048u);
    EXPECT_EQ(kept, data.substr(0, kept.size()));
    EXPECT_TRUE(Logged("File " + path + " was cancelled after " + std::to_string(kept.size()) +
                       " bytes: the previous file is unchanged, the data are kept in " + path + ".incomplete"));
    EXPECT_TRUE(mill_->NotesWith(kReceiveConfirmed).empty());
}

TEST_F(CommandRunTest, FileThatCannotTakeItsPlaceIsNotConfirmed) {
    // Half way through the receive a folder appears under the file's name: the complete data
    // cannot take that place, are kept beside it, and the machine hears of a failure.
    const std::string path = nc_ + "/NEW.NC";
    AddProtocol(kLoop, Device("read_mkdir_at=3:" + path));
    command_->SetInitialTransferFlags(kTransferReceive);
    const std::string data = Pattern(20000, 23);
    WriteAll(device_ + "/NEW.NC", data);
    ASSERT_TRUE(RunToEnd({"NEW.NC"}));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(ReadAll(path + ".incomplete"), data);
    EXPECT_TRUE(Logged("Unable to open file " + path));
    EXPECT_FALSE(Logged("Completed receiving"));
    EXPECT_TRUE(Logged("File " + path + " could not replace the previous file after 20000 bytes"));
    EXPECT_TRUE(mill_->NotesWith(kReceiveConfirmed).empty());
    ASSERT_EQ(mill_->NotesWith(kReceiveFailed).size(), 1u);
    ExpectIdleAfterRun();
}

TEST_F(CommandRunTest, IncompleteFilesNeverReplaceEachOther) {
    // Two runs end in the middle of the same file: both sets of data are kept.
    command_->SetInitialTransferFlags(kTransferReceive);
    for (unsigned run = 0; run < 2; ++run) {
        WriteAll(device_ + "/K.NC", Pattern(3000, 30 + run));
        ReplaceProtocol(kLoop, Device("skip_filedone=1"));
        ASSERT_TRUE(RunToEnd({"K.NC"}));
    }
    EXPECT_EQ(FilesIn(nc_), (std::vector<std::string>{"K.NC.incomplete", "K.NC.incomplete1"}));
    EXPECT_EQ(ReadAll(nc_ + "/K.NC.incomplete"), Pattern(3000, 30));
    EXPECT_EQ(ReadAll(nc_ + "/K.NC.incomplete1"), Pattern(3000, 31));
}

// Appending in a shared folder where a co-worker put a link to a file of the user's in place of the
// program: nothing of that file reaches the folder, and the log names the link.
TEST_F(CommandRunTest, AppendingReceiveRefusesAnotherUsersLink) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link owned by another user";
    const std::string key = temp_.Join("id_ed25519");
    WriteAll(key, "PRIVATE KEY\n");
    const std::string path = nc_ + "/K.NC";
    ASSERT_EQ(::symlink(key.c_str(), path.c_str()), 0);
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
    AddProtocol(kLoop, Device());
    command_->PathOptions = kPathOptionAppend;
    command_->SetInitialTransferFlags(kTransferReceive);
    WriteAll(device_ + "/K.NC", Pattern(3000, 32));
    ASSERT_TRUE(RunToEnd({"K.NC"}));
    EXPECT_TRUE(Logged("the symbolic link \"" + path + "\" belongs to another user and is not followed"));
    for (const auto& name : FilesIn(nc_)) {
        if (!std::filesystem::is_symlink(nc_ + "/" + name)) {
            EXPECT_EQ(ReadAll(nc_ + "/" + name).find("PRIVATE KEY"), std::string::npos) << name;
        }
    }
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadAll(key), "PRIVATE KEY\n");
}

// ---- Names of received files ----------------------------------------------------------------------

TEST_F(CommandRunTest, NamesTheMachineCannotUseGoToTheDefaultName) {
    struct Case {
        const char* announced;
        const char* why;
    };
    const Case cases[] = {
        {"", "no name at all: the built-in default name"},
        {"*.NC", "wildcards name no single file: never created literally"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(nc_);
        std::filesystem::create_directories(nc_);
        mill_->ClearNotes();
        ReplaceProtocol(kLoop, std::string("serve=1;serve_file=") + c.announced);
        command_->SetInitialTransferFlags(0);
        ASSERT_TRUE(Run().StartRunWithFiles(nullptr));
        ASSERT_TRUE(mill_->WaitForNote(kReceiveConfirmed));
        ASSERT_TRUE(CancelAndWait());
        EXPECT_EQ(FilesIn(nc_), std::vector<std::string>{"DNC0"});
        EXPECT_EQ(ReadAll(nc_ + "/DNC0"), std::string("serve:") + c.announced + "\n");
        EXPECT_EQ(mill_->NotesWith(kReceiveConfirmed)[0].text, nc_ + "/DNC0");
        if (*c.announced != '\0') {
            EXPECT_TRUE(Logged("Unable to open or create file " + nc_ + "/" + c.announced +
                               " (error 123: " + GetSystemErrorText(123)));
        }
    }
}

TEST_F(CommandRunTest, SenderSuppliesTheNameLater) {
    // "*<?>*" opens no file; the data are dropped and the file-done notification carries the name
    // with the byte count.
    AddProtocol(kLoop, "serve=1;serve_file=*<?>*LATER");
    command_->SetInitialTransferFlags(0);
    ASSERT_TRUE(Run().StartRunWithFiles(nullptr));
    ASSERT_TRUE(mill_->WaitForNote(kReceiveConfirmed));
    ASSERT_TRUE(CancelAndWait());
    EXPECT_TRUE(FilesIn(nc_).empty());
    EXPECT_EQ(mill_->NotesWith(kReceiveConfirmed)[0].text, "*<?>*LATER (0 bytes)");
    EXPECT_TRUE(Logged("Protocol Receives Filename from sender"));
}

TEST_F(CommandRunTest, LongNamesAreReceivedAndSentWithABackup) {
    // A name of 250 bytes: the temporary files of the receive and of the send's backup copy have
    // short names of their own, so the name itself always fits.
    const std::string name = std::string(244, 'L') + ".NC";
    const std::string data = Pattern(5000, 24);
    WriteAll(device_ + "/" + name, data);
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferReceive);
    ASSERT_TRUE(RunToEnd({name}));
    EXPECT_EQ(ReadAll(nc_ + "/" + name), data);
    EXPECT_EQ(mill_->NotesWith(kReceiveConfirmed).size(), 1u);

    std::filesystem::remove(device_ + "/" + name);
    command_->BackupDirectory = temp_.Join("backup");
    command_->SetInitialTransferFlags(kTransferSend);
    ASSERT_TRUE(RunToEnd({nc_ + "/" + name}));
    EXPECT_EQ(ReadAll(device_ + "/" + name), data);
    EXPECT_FALSE(Logged("to backup area"));
    EXPECT_EQ(FilesIn(nc_), std::vector<std::string>{name});
}

TEST_F(CommandRunTest, ServerNameFormAsksForTheFolderOrTheQueuedName) {
    // A protocol of object type 74 asks the server for the file name: it is told the queued name,
    // or, with none, the folder in the server form.
    const std::string data = Pattern(3000, 25);
    WriteAll(device_ + "/Q.NC", data);
    AddProtocol(kServer, Device());
    command_->SetInitialTransferFlags(kTransferReceive);
    ASSERT_TRUE(RunToEnd({"Q.NC"}));
    EXPECT_EQ(engine_test::LinesWith(TakeJournalPlain(), "server ReadNeeded Q.NC").size(), 1u);
    EXPECT_EQ(ReadAll(nc_ + "/Q.NC"), data);
    EXPECT_TRUE(Logged("Protocol 'Test Server Query' queries Filename from server"));

    command_->SetInitialTransferFlags(0);
    ASSERT_TRUE(Run().StartRunWithFiles(nullptr));
    ASSERT_EQ(Run().WaitForIdle(nullptr, engine_test::kRunTimeoutMs), 0);
    EXPECT_EQ(engine_test::LinesWith(TakeJournalPlain(), "server ReadNeeded *SERVER* \"" + nc_ + "\"").size(), 1u);
}

TEST_F(CommandRunTest, KeepReadingReplyGoesBackToTheProtocol) {
    // A PROTMSG_READFILEDONE whose third data word is 211 goes back to the protocol unchanged and
    // the side reads on; any other value ends a side that is not serving.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "211: keeps reading" : "0: ends");
        WriteAll(device_ + "/K.NC", "keep");
        ReplaceProtocol(kLoop, Device(keep ? "keep_reading=1" : ""));
        command_->SetInitialTransferFlags(kTransferReceive);
        TakeJournal();
        ASSERT_TRUE(RunToEnd({"K.NC"}));
        EXPECT_EQ(ReadAll(nc_ + "/K.NC"), "keep");
        const auto handedBack = engine_test::LinesWith(TakeJournalPlain(), "loop Read 203 ->");
        EXPECT_EQ(handedBack.size(), keep ? 1u : 0u);
    }
}

// ---- Backups --------------------------------------------------------------------------------------

TEST_F(CommandRunTest, ReceivedFilesKeepNumberedBackups) {
    // BackupNum 2 with an extension: the third backup removes the oldest.
    command_->BackupDirectory = temp_.Join("backup");
    command_->BackupExtension = ".BAK";
    command_->BackupNum = 2;
    command_->SetInitialTransferFlags(kTransferReceive);
    AddProtocol(kLoop, Device());
    WriteAll(nc_ + "/R.NC", "v0");
    for (int version = 1; version <= 3; ++version) {
        WriteAll(device_ + "/R.NC", "v" + std::to_string(version));
        ASSERT_TRUE(RunToEnd({"R.NC"}));
    }
    EXPECT_EQ(ReadAll(nc_ + "/R.NC"), "v3");
    EXPECT_EQ(FilesIn(temp_.Join("backup")), (std::vector<std::string>{"R.NC.BAK1", "R.NC.BAK2"}));
    EXPECT_EQ(ReadAll(temp_.Join("backup/R.NC.BAK1")), "v1");
    EXPECT_EQ(ReadAll(temp_.Join("backup/R.NC.BAK2")), "v2");
}

// Backups left beyond the limit (a process killed between the copy and the removal) go, oldest
// first, with the next backup; a folder where the next number would go is passed over. An empty
// program is replaced without a backup (none is due), the backups staying as they were.
TEST_F(CommandRunTest, ABackupTakesAFreeNumberAndLeavesNoMoreThanBackupNum) {
    struct Case {
        uint32_t backupNum;
        std::vector<std::string> files;    // present before the receive
        std::vector<std::string> folders;  // present before the receive
        std::vector<std::string> after;    // the backup folder afterwards
        const char* newest;                // the new backup; null: the program was empty, none is made
    };
    const Case cases[] = {
        {2, {"R.NC0", "R.NC1", "R.NC2", "R.NC3"}, {}, {"R.NC3", "R.NC4"}, "R.NC4"},
        {3, {"R.NC0"}, {"R.NC1"}, {"R.NC0", "R.NC1", "R.NC2"}, "R.NC2"},
        {1, {"R.NC0", "R.NC5"}, {"R.NC6", "R.NC7"}, {"R.NC6", "R.NC7", "R.NC8"}, "R.NC8"},
        {2, {"R.NC0", "R.NC1"}, {}, {"R.NC0", "R.NC1"}, nullptr},
    };
    command_->SetInitialTransferFlags(kTransferReceive);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newest != nullptr ? c.newest : "an empty program");
        const std::string backup = temp_.Join("backup" + std::to_string(round++));
        std::filesystem::create_directories(backup);
        for (const std::string& name : c.files)
            WriteAll(backup + "/" + name, "old backup");
        for (const std::string& name : c.folders)
            std::filesystem::create_directories(backup + "/" + name);
        command_->BackupDirectory = backup;
        command_->BackupNum = c.backupNum;
        ReplaceProtocol(kLoop, Device());
        if (c.newest != nullptr) {
            WriteAll(nc_ + "/R.NC", "previous");
        } else {
            // Through a link of the user's own, which the receive's start leaves in place.
            WriteAll(temp_.Join("empty.NC"), "");
            std::filesystem::remove(nc_ + "/R.NC");
            ASSERT_EQ(symlink(temp_.Join("empty.NC").c_str(), (nc_ + "/R.NC").c_str()), 0);
        }
        WriteAll(device_ + "/R.NC", "received");
        ASSERT_TRUE(RunToEnd({"R.NC"}));
        EXPECT_EQ(ReadAll(nc_ + "/R.NC"), "received");
        EXPECT_EQ(FilesIn(backup), c.after);
        if (c.newest != nullptr) {
            EXPECT_EQ(ReadAll(backup + "/" + c.newest), "previous");
        }
    }
}

// A receive killed after its backup and run again finds the program already backed up: a backup
// equal to the newest is not made again, which would push an older version out.
TEST_F(CommandRunTest, ABackupEqualToTheNewestIsNotMadeAgain) {
    struct Case {
        const char* why;
        std::vector<std::string> before;  // the backups' contents, R.NC0 first
        std::vector<std::string> after;   // the backup folder afterwards
    };
    const Case cases[] = {
        {"the newest backup holds the program", {"oldest", "previous"}, {"R.NC0", "R.NC1"}},
        {"a kill also left one beyond the limit", {"oldest", "older", "previous"}, {"R.NC1", "R.NC2"}},
        {"the newest backup is an older version", {"oldest", "older"}, {"R.NC1", "R.NC2"}},
    };
    command_->SetInitialTransferFlags(kTransferReceive);
    command_->BackupNum = 2;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string backup = temp_.Join("equal" + std::to_string(round++));
        std::filesystem::create_directories(backup);
        for (size_t i = 0; i < c.before.size(); ++i)
            WriteAll(backup + "/R.NC" + std::to_string(i), c.before[i]);
        command_->BackupDirectory = backup;
        ReplaceProtocol(kLoop, Device());
        WriteAll(nc_ + "/R.NC", "previous");
        WriteAll(device_ + "/R.NC", "received");
        ASSERT_TRUE(RunToEnd({"R.NC"}));
        EXPECT_EQ(ReadAll(nc_ + "/R.NC"), "received");
        EXPECT_EQ(FilesIn(backup), c.after);
        EXPECT_EQ(ReadAll(backup + "/" + c.after.back()), "previous");
    }
}

// A program whose copy was asked for is never replaced without it: the previous program and every
// backup stay as they were, and what arrived is kept beside the program.
TEST_F(CommandRunTest, AProgramIsNeverReplacedWithoutItsBackup) {
    struct Case {
        const char* why;
        bool copyFails;          // the copy runs into the file size limit
        const char* backupPath;  // under temp_
        std::string logged;
    };
    const Case cases[] = {
        {"a failed copy with two backups already there", true, "backup",
         "Unable to move file " + nc_ + "/K.NC to backup area."},
        {"a backup folder that cannot be made", false, "file/backup", "Unable to create backup file."},
    };
    WriteAll(temp_.Join("file"), "a file where the backup folder would go");
    const std::string previous = Pattern(100000, 3);
    command_->SetInitialTransferFlags(kTransferReceive);
    command_->BackupNum = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string backup = temp_.Join(c.backupPath);
        if (c.copyFails) {
            std::filesystem::create_directories(backup);
            WriteAll(backup + "/K.NC0", "backup 0");
            WriteAll(backup + "/K.NC1", "backup 1");
        }
        command_->BackupDirectory = backup;
        ReplaceProtocol(kLoop, Device());
        mill_->ClearNotes();
        WriteAll(nc_ + "/K.NC", previous);
        std::filesystem::remove(nc_ + "/K.NC.incomplete");
        WriteAll(device_ + "/K.NC", "received");
        {
            // The received file is small; only the copy of the previous one passes the limit.
            struct ScopedFileSizeLimit {
                rlimit saved{};
                void (*savedHandler)(int) = nullptr;
                bool on = false;
                explicit ScopedFileSizeLimit(bool limit) : on(limit) {
                    if (!on)
                        return;
                    getrlimit(RLIMIT_FSIZE, &saved);
                    savedHandler = signal(SIGXFSZ, SIG_IGN);
                    rlimit limited = saved;
                    limited.rlim_cur = 50000;
                    setrlimit(RLIMIT_FSIZE, &limited);
                }
                ~ScopedFileSizeLimit() {
                    if (!on)
                        return;
                    setrlimit(RLIMIT_FSIZE, &saved);
                    signal(SIGXFSZ, savedHandler);
                }
            } limit(c.copyFails);
            ASSERT_TRUE(RunToEnd({"K.NC"}));
        }
        EXPECT_EQ(ReadAll(nc_ + "/K.NC"), previous);
        EXPECT_EQ(ReadAll(nc_ + "/K.NC.incomplete"), "received");
        EXPECT_TRUE(Logged(c.logged)) << ::testing::PrintToString(LogLines());
        EXPECT_TRUE(Logged("could not replace the previous file without its backup"))
            << ::testing::PrintToString(LogLines());
        if (c.copyFails) {
            EXPECT_EQ(FilesIn(backup), (std::vector<std::string>{"K.NC0", "K.NC1"}));
            EXPECT_EQ(ReadAll(backup + "/K.NC0"), "backup 0");
            EXPECT_EQ(ReadAll(backup + "/K.NC1"), "backup 1");
        }
        EXPECT_EQ(mill_->NotesWith(kReceiveFailed).size(), 1u);
        EXPECT_TRUE(mill_->NotesWith(kReceiveConfirmed).empty());
    }
}

TEST_F(CommandRunTest, BackupFolderHoldingTheFileKeepsTheOriginal) {
    // The backup folder is the file's own folder, under any spelling: the file is never copied
    // onto itself and never deleted as a temporary copy.
    ASSERT_EQ(symlink(nc_.c_str(), temp_.Join("nclink").c_str()), 0);
    const std::string spellings[] = {nc_, nc_ + "/./", temp_.Join("nclink")};
    const std::string data = Pattern(5000, 26);
    command_->SetInitialTransferFlags(kTransferSend);
    for (const std::string& backup : spellings) {
        SCOPED_TRACE(backup);
        WriteAll(nc_ + "/O1000.NC", data);
        std::filesystem::remove(device_ + "/O1000.NC");
        ReplaceProtocol(kLoop, Device());
        command_->BackupDirectory = backup;
        ASSERT_TRUE(RunToEnd({nc_ + "/O1000.NC"}));
        EXPECT_EQ(ReadAll(device_ + "/O1000.NC"), data);
        EXPECT_EQ(ReadAll(nc_ + "/O1000.NC"), data);
        EXPECT_EQ(FilesIn(nc_), std::vector<std::string>{"O1000.NC"});
    }
}

// ---- Names the protocol asks to send -----------------------------------------------------------------

TEST_F(CommandRunTest, NamesThePeerAsksForComeFromTheCommandsFolderOnly) {
    // WRITE_NEXT and a client command's file start name files relative to the command's folder,
    // never to the process's current folder or to the shared data folder.
    const std::string cwd = temp_.Join("cwd");
    std::filesystem::create_directories(cwd);
    WriteAll(cwd + "/B.NC", "from the current folder");
    WriteAll(cwd + "/CWDONLY.NC", "from the current folder");
    WriteAll(nc_ + "/B.NC", "from nc");
    WriteAll(nc_ + "/A.NC", "first");
    const std::string data = temp_.Join("data/zorvanta-dnc");
    std::filesystem::create_directories(data);
    WriteAll(data + "/SECRET.NC", "received by another command");
    ScopedCurrentFolder inCwd(cwd);

    struct Case {
        const char* settings;
        bool clientCommand;
        const char* deviceFile;  // what the device stores
        const char* expected;    // its content; null: nothing
        const char* why;
    };
    const Case cases[] = {
        {"next_file=B.NC", false, "B.NC", "from nc", "WRITE_NEXT: a relative name is a file of the folder"},
        {"next_file=CWDONLY.NC", false, "CWDONLY.NC", nullptr, "WRITE_NEXT: the current folder is never looked at"},
        {"next_file=SECRET.NC", false, "SECRET.NC", nullptr, "WRITE_NEXT: nor the shared data folder"},
        {"filestart_reply=B.NC", true, "MISSING.NC", "from nc", "client command: the name it sends back"},
        {"filestart_reply=CWDONLY.NC", true, "MISSING.NC", "", "client command: nothing from the current folder"},
        {"filestart_reply=SECRET.NC", true, "MISSING.NC", "", "client command: nothing from the data folder"},
    };
    command_->SetInitialTransferFlags(kTransferSend);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(device_);
        std::filesystem::create_directories(device_);
        ReplaceProtocol(kLoop, Device(c.settings));
        command_->Flags1 = c.clientCommand ? kFlags1ClientCommand : 0;
        ASSERT_TRUE(RunToEnd({nc_ + (c.clientCommand ? "/MISSING.NC" : "/A.NC")}));
        if (c.expected == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(device_ + "/" + c.deviceFile));
        } else {
            EXPECT_EQ(ReadAll(device_ + "/" + c.deviceFile), c.expected);
        }
    }
    command_->Flags1 = 0;
}

TEST_F(CommandRunTest, ServingSideNeverSendsFromTheDataFolder) {
    // The serving write side is asked for a bare name that only the shared data folder holds.
    const std::string data = temp_.Join("data/zorvanta-dnc");
    std::filesystem::create_directories(data);
    WriteAll(data + "/SECRET.NC", "received by another command");
    AddProtocol(kLoop, "serve=1;ask_file=SECRET.NC;dir=" + device_);
    command_->SetInitialTransferFlags(0);
    ASSERT_TRUE(Run().StartRunWithFiles(nullptr));
    ASSERT_TRUE(mill_->WaitForNote(2, nc_ + "/SECRET.NC"));  // file not found, in the command's folder
    ASSERT_TRUE(CancelAndWait());
    EXPECT_FALSE(std::filesystem::exists(device_ + "/SECRET.NC"));
    EXPECT_TRUE(Logged("Cannot find file to read " + nc_ + "/SECRET.NC"));
}

TEST_F(CommandRunTest, MissingFileToSendIsLoggedWithTheSystemText) {
    AddProtocol(kLoop, Device());
    command_->SetInitialTransferFlags(kTransferSend);
    ASSERT_TRUE(RunToEnd({nc_ + "/MISSING.NC"}));
    EXPECT_TRUE(Logged("Unable to open file " + nc_ + "/MISSING.NC (" + GetSystemErrorText(2) + ")"));
    ASSERT_EQ(mill_->NotesWith(2).size(), 1u);
    EXPECT_EQ(mill_->NotesWith(2)[0].text, nc_ + "/MISSING.NC");
    EXPECT_TRUE(mill_->NotesWith(2)[0].isError);
}

// ---- The received file on its own ---------------------------------------------------------------------

TEST(ReceivedFile, IncompleteDataAreKeptUnderANameThatSaysSo) {
    test_support::ScopedTempDir temp;
    const std::string longName = temp.Join(std::string(NAME_MAX, 'P'));
    struct Case {
        std::string destination;
        std::string kept;
        const char* why;
    };
    const Case cases[] = {
        {temp.Join("P.NC"), temp.Join("P.NC.incomplete"), "the name and the suffix"},
        {temp.Join("P.NC"), temp.Join("P.NC.incomplete1"), "an earlier incomplete file stays"},
        {longName, temp.Join(std::string(NAME_MAX - 11, 'P') + ".incomplete"), "the name part shortened to fit"},
    };
    engine_test::WriteAll(temp.Join("P.NC"), "previous");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CReceivedFile file;
        uint32_t error = 0;
        ASSERT_EQ(file.Open(c.destination, 0), 0u);
        ASSERT_TRUE(file.Write("half", 4, error));
        std::string kept;
        ASSERT_EQ(file.KeepAsIncomplete(kept), 0u);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(engine_test::ReadAll(kept), "half");
        EXPECT_FALSE(file.HasData());
    }
    EXPECT_EQ(engine_test::ReadAll(temp.Join("P.NC")), "previous");
    EXPECT_EQ(FilesIn(temp.Path()).size(), 4u);  // P.NC, two incomplete files, the long one; no scratch file
}

TEST(ReceivedFile, FileWithAGapNeverReplacesThePreviousOne) {
    // A piece that could not be written (the file grew beyond what the system allows) leaves a
    // gap: the later pieces may be written, but the file is not the one sent.
    test_support::ScopedTempDir temp;
    const std::string target = temp.Join("G.NC");
    engine_test::WriteAll(target, "previous");
    CReceivedFile file;
    ASSERT_EQ(file.Open(target, 0), 0u);
    uint32_t error = 0;
    const std::string big(100000, 'x');
    {
        struct ScopedFileSizeLimit {
            rlimit saved{};
            void (*savedHandler)(int) = nullptr;
            explicit ScopedFileSizeLimit(rlim_t bytes) {
                getrlimit(RLIMIT_FSIZE, &saved);
                savedHandler = signal(SIGXFSZ, SIG_IGN);
                rlimit limited = saved;
                limited.rlim_cur = bytes;
                setrlimit(RLIMIT_FSIZE, &limited);
            }
            ~ScopedFileSizeLimit() {
                setrlimit(RLIMIT_FSIZE, &saved);
                signal(SIGXFSZ, savedHandler);
            }
        } limit(50000);
        EXPECT_FALSE(file.Write(big.data(), static_cast<uint32_t>(big.size()), error));
    }
    EXPECT_EQ(error, platform::kErrorFileTooLarge) << "a file size limit is no full disk";
    EXPECT_FALSE(file.Write("tail", 4, error)) << "nothing is written after a gap";
    EXPECT_NE(file.Commit(), 0u);
    EXPECT_EQ(engine_test::ReadAll(target), "previous");
    ASSERT_TRUE(file.HasData());
    std::string kept;
    ASSERT_EQ(file.KeepAsIncomplete(kept), 0u);
    EXPECT_EQ(kept, target + ".incomplete");
}

// A backup is a file of its own: a later write in place of the received file never reaches it. A
// copy that fails leaves the earlier backup under the name as it was.
TEST(ReceivedFile, ABackupIsACopyOfItsOwnAndAFailedOneKeepsTheEarlierBackup) {
    test_support::ScopedTempDir temp;
    const std::string source = temp.Join("B.NC");
    const std::string backup = temp.Join("B.NC.BAK0");
    engine_test::WriteAll(source, "first version");
    ASSERT_EQ(CopyToBackup(source, backup), 0u);
    struct stat sourceInfo {};
    struct stat backupInfo {};
    ASSERT_EQ(stat(source.c_str(), &sourceInfo), 0);
    ASSERT_EQ(stat(backup.c_str(), &backupInfo), 0);
    EXPECT_NE(sourceInfo.st_ino, backupInfo.st_ino);
    {
        FILE* inPlace = fopen(source.c_str(), "r+");
        ASSERT_NE(inPlace, nullptr);
        fputs("FIRST", inPlace);
        fclose(inPlace);
    }
    EXPECT_EQ(engine_test::ReadAll(backup), "first version");

    // A source that is no file to copy.
    const std::string folderSource = temp.Join("FOLDER.NC");
    ASSERT_EQ(mkdir(folderSource.c_str(), 0700), 0);
    EXPECT_NE(CopyToBackup(folderSource, backup), 0u);
    EXPECT_EQ(engine_test::ReadAll(backup), "first version");
    // A copy cut short by the file size limit.
    engine_test::WriteAll(source, std::string(100000, 's'));
    {
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto savedHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = 50000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const uint32_t error = CopyToBackup(source, backup);
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, savedHandler);
        EXPECT_EQ(error, platform::kErrorFileTooLarge);
    }
    EXPECT_EQ(engine_test::ReadAll(backup), "first version");
    EXPECT_EQ(FilesIn(temp.Path()), (std::vector<std::string>{"B.NC", "B.NC.BAK0", "FOLDER.NC"}));
}

}  // namespace
