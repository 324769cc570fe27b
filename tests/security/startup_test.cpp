/*
 * Runs InitializeSecurity against prepared data files and scripted login prompts, and checks its
 * three outcomes: go on with security inactive, go on with a logged-in user, or end the start-up.
 * The results are read from the flags and the query in theGlobal, from the boxes in the fake user
 * interface and from the trace file. A prompt has to be installed through ScopedLoginPrompt before
 * InitializeSecurity is called, and tests that loop over cases reset the process state each time.
 * One test drives CLoginDialogModel directly, without a prompt.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "security/menu_permissions.h"
#include "security/security_startup.h"
#include "security_fixture.h"
#include "support/file_contents.h"

namespace test_security {
namespace {

using test_support::ReadFile;

class StartupTest : public SecurityTest {
protected:
    // Writes two users in spite of its name. Alice is the one the scripts log in; bob shows the
    // order of the dialog's list, and his password must not turn up in the trace.
    void WriteOneUser() {
        ZscFile file;
        file.users.push_back({"alice", "Secret1", {}, MakeSid(1)});
        file.users.push_back({"bob", "b0b", {}, MakeSid(2)});
        WriteDataFile(file);
    }
};

TEST_F(StartupTest, NoDataFileLeavesSecurityInactive) {
    // A dialog with an empty script would be cancelled and end the start-up, so the true result
    // below already speaks against one having been shown.
    ScriptedLoginPrompt prompt({});
    ScopedLoginPrompt scope(prompt);
    EXPECT_TRUE(InitializeSecurity());
    EXPECT_EQ(theGlobal.GetSecurityFlags(), kSecurityAllowAll);
    EXPECT_EQ(theGlobal.GetSecurityQuery(), nullptr);
    EXPECT_EQ(prompt.runs, 0);
    EXPECT_TRUE(ui.Boxes().empty());
    EXPECT_EQ(GetCurrentUserDisplayName(), "Administrator");
}

TEST_F(StartupTest, FileWithoutUsersLeavesSecurityInactive) {
    ZscFile file;
    // A file with groups but no users reads without error, yet nobody could log in with it, so
    // start-up treats it like a missing file. An unusable file ends the start-up instead, as
    // BrokenDataFileEndsTheStartUp shows.
    file.groups.push_back({"Operators", MakeSid(100)});
    WriteDataFile(file);
    ScriptedLoginPrompt prompt({});
    ScopedLoginPrompt scope(prompt);
    EXPECT_TRUE(InitializeSecurity());
    EXPECT_EQ(theGlobal.GetSecurityFlags(), kSecurityAllowAll);
    EXPECT_EQ(prompt.runs, 0);
}

TEST_F(StartupTest, AcceptedLoginActivatesSecurity) {
    WriteOneUser();
    ScriptedLoginPrompt prompt({{"alice", "Secret1"}});
    ScopedLoginPrompt scope(prompt);
    EXPECT_TRUE(InitializeSecurity());
    EXPECT_EQ(theGlobal.GetSecurityFlags(), kSecurityActive);
    const auto query = theGlobal.GetSecurityQuery();
    ASSERT_NE(query, nullptr);
    ASSERT_NE(query->GetLoggedInUser(), nullptr);
    EXPECT_EQ(query->GetLoggedInUser()->GetName(), "alice");
    EXPECT_EQ(prompt.listedUsers, (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(GetCurrentUserDisplayName(), "alice");
}

TEST_F(StartupTest, ThreeWrongPasswordsThenTheRightOne) {
    WriteOneUser();
    // All four attempts fall within one run of the dialog: the first three bring a box each and
    // the fourth closes it.
    ScriptedLoginPrompt prompt({{"alice", "x"}, {"alice", "secret1"}, {"alice", "Secret"}, {"alice", "Secret1"}});
    ScopedLoginPrompt scope(prompt);
    EXPECT_TRUE(InitializeSecurity());
    EXPECT_EQ(prompt.presses, 4);
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>(3, "Wrong password!")));
    EXPECT_EQ(theGlobal.GetSecurityFlags(), kSecurityActive);
}

TEST_F(StartupTest, CancelledLoginEndsTheStartUp) {
    WriteOneUser();
    // The script runs out after one rejected attempt, which the prompt reports as a cancel. The
    // query that served the dialog must then not stay registered in theGlobal.
    ScriptedLoginPrompt prompt({{"alice", "wrong"}});
    ScopedLoginPrompt scope(prompt);
    EXPECT_FALSE(InitializeSecurity());
    EXPECT_EQ(theGlobal.GetSecurityQuery(), nullptr);
    EXPECT_EQ(theGlobal.GetSecurityFlags() & kSecurityActive, 0);
}

TEST_F(StartupTest, WithoutALoginPromptTheLoginCountsAsCancelled) {
    // No ScopedLoginPrompt is installed here. With users on file and no way to ask for a login,
    // start-up has to end and not let the program through.
    WriteOneUser();
    EXPECT_FALSE(InitializeSecurity());
    EXPECT_EQ(theGlobal.GetSecurityQuery(), nullptr);
}

TEST_F(StartupTest, LoginDialogOkChecksInOrder) {
    WriteOneUser();
    auto query = std::make_shared<CSecurityQuery>();
    theGlobal.SetSecurityQuery(query);
    CLoginDialogModel model(query);
    struct Case {
        std::string user;
        std::string password;
        const char* message;
        int focus;
        bool userCleared;
        bool passwordCleared;
    };
    // There is one row for each refusal. A wrong field is cleared and gets the focus, while the
    // other keeps its text: carol's name goes but her password stays, and for alice the name stays
    // but "bad" goes.
    const Case cases[] = {
        {"", "Secret1", "Please enter your login name!", kLoginUserNameControl, false, false},
        {"alice", "", "Please enter your password!", kLoginPasswordControl, false, false},
        {"carol", "Secret1", "Wrong user name!", kLoginUserNameControl, true, false},
        {"alice", "bad", "Wrong password!", kLoginPasswordControl, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FakeUserInterface caseUi;
        ScopedUserInterface uiScope2(caseUi);
        // OnOK can clear the strings it is given, so it gets copies. A field is empty afterwards
        // if it was cleared or was empty from the start, like the name in the first row.
        std::string user = c.user, password = c.password;
        const LoginOkResult result = model.OnOK(user, password);
        EXPECT_FALSE(result.close);
        EXPECT_EQ(caseUi.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(result.focusControl, c.focus);
        EXPECT_EQ(user.empty(), c.userCleared || c.user.empty());
        EXPECT_EQ(password.empty(), c.passwordCleared || c.password.empty());
    }
    CLoginDialogModel withoutState(nullptr);
    // The model without a query must refuse without clearing either field, because the same two
    // strings serve for the accepted login below. Its box lands in the fixture's ui, as the cases'
    // own interfaces are out of scope by now.
    std::string user = "alice", password = "Secret1";
    EXPECT_FALSE(withoutState.OnOK(user, password).close);
    EXPECT_EQ(ui.Texts().back(), "Security data unavailable!");

    EXPECT_TRUE(model.OnOK(user, password).close);
    EXPECT_TRUE(password.empty()) << "an accepted password is wiped";
}

// A security data file that is present but unusable must not switch security off.
TEST_F(StartupTest, BrokenDataFileEndsTheStartUp) {
    // The files are derived from each other: newerFile has version 2, newerRecord goes back to
    // file version 1 but has a user record of version 2, and good undoes that too, which leaves a
    // valid file to cut short.
    ZscFile newerFile;
    newerFile.version = 2;
    newerFile.users.push_back({"alice", "Secret1", {}, MakeSid(1)});
    ZscFile newerRecord = newerFile;
    newerRecord.version = 1;
    newerRecord.users[0].version = 2;
    ZscFile good = newerRecord;
    good.users[0].version = 1;
    std::vector<uint8_t> truncated = WriteZscBytes(good);
    truncated.erase(truncated.end() - 3, truncated.end());

    const std::string garbage = "This is no security data file at all.";

    struct Case {
        std::vector<uint8_t> bytes;
        bool asFolder;
        const char* why;
        const char* said;                // what the box says of the file
        std::string programFolder = "";  // below dir; dir itself when empty
    };
    const Case cases[] = {
        {truncated, false, "damaged", "damaged"},
        {std::vector<uint8_t>(garbage.begin(), garbage.end()), false, "text in place of the file", "damaged"},
        {WriteZscBytes(newerFile), false, "file of a newer version", "newer version"},
        {WriteZscBytes(newerRecord), false, "record of a newer version", "newer version"},
        {{}, true, "cannot be read", "cannot be used"},
        // Its path is shown, never obeyed: the line break forges no line of the box.
        {truncated, false, "damaged in a folder whose name has a line break", "damaged", "Vexa\nOK.\xE2\x80\x8F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ResetAll();
        const std::string folder = c.programFolder.empty() ? dir.Path() : dir.Join(c.programFolder);
        // create_directory returns false for a folder that already exists, as dir itself does, so
        // is_directory is asked first.
        ASSERT_TRUE(std::filesystem::is_directory(folder) || std::filesystem::create_directory(folder));
        theGlobal.InitPaths(folder + "/Vexa");
        const std::string dataFile = folder + "/ZSecurity.zsc";
        // The first five cases share one folder, and mkdir would fail over the file left by the
        // case before.
        test_support::RemoveTree(dataFile);
        if (c.asFolder)
            ASSERT_EQ(::mkdir(dataFile.c_str(), 0700), 0);
        else
            WriteBytes(dataFile, c.bytes);
        FakeUserInterface caseUi;
        ScopedUserInterface uiScope2(caseUi);
        // This login matches the user in the files, so the refusal below cannot be put down to a
        // wrong password.
        ScriptedLoginPrompt prompt({{"alice", "Secret1"}});
        ScopedLoginPrompt scope(prompt);

        EXPECT_FALSE(InitializeSecurity());
        EXPECT_EQ(prompt.runs, 0);
        EXPECT_EQ(theGlobal.GetSecurityQuery(), nullptr);
        ASSERT_FALSE(caseUi.Texts().empty());
        // The last box is the one to look at: for a record of a newer version, loading the file
        // brings a box of its own before the one from start-up.
        EXPECT_NE(caseUi.Texts().back().find("cannot be used"), std::string::npos) << caseUi.Texts().back();
        EXPECT_NE(caseUi.Texts().back().find(c.said), std::string::npos) << caseUi.Texts().back();
        EXPECT_NE(caseUi.Texts().back().find("\"" + DisplayName(dataFile) + "\""), std::string::npos)
            << caseUi.Texts().back();
    }
}

// The login run again after the user manager fails closed: while it waits, and after it was
// cancelled or never shown (a data file damaged between the two logins), no command is allowed
// and nothing says "everything allowed"; the answer ends the program.
TEST_F(StartupTest, ALoginThatDoesNotSucceedNeverLeavesCommandsAllowed) {
    class WatchingPrompt : public ILoginPrompt {
    public:
        bool RunLoginDialog(CLoginDialogModel&) override {
            ++runs;
            // Once true, allowedDuring stays true, so a later run of the dialog cannot hide that
            // commands were allowed in an earlier one.
            allowedDuring = allowedDuring || EverythingAllowed() || IsCommandAllowed(57600);
            return false;  // Escape
        }
        int runs = 0;
        bool allowedDuring = false;
    };
    const struct {
        bool damageFile;
        int loginRuns;
        const char* why;
    } cases[] = {
        {false, 1, "the login is cancelled"},
        {true, 0, "the data file was damaged between the two logins"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ResetAll();
        theGlobal.InitPaths(dir.Join("Vexa"));
        test_support::RemoveTree(MenuFile());
        WriteOneUser();
        ScriptedLoginPrompt first({{"alice", "Secret1"}});
        {
            ScopedLoginPrompt scope(first);
            ASSERT_TRUE(InitializeSecurity());
        }
        ASSERT_TRUE(LoadMenuPermissions());
        // This must hold first, or the refusals at the end would prove nothing about the second
        // login.
        ASSERT_TRUE(IsCommandAllowed(57600));
        if (c.damageFile) {
            std::vector<uint8_t> bytes = platform::ReadWholeFile(DataFile());
            // Half a file counts as damaged, so the second start-up fails before it gets to the
            // dialog, hence loginRuns 0.
            bytes.resize(bytes.size() / 2);
            WriteBytes(DataFile(), bytes);
        }
        WatchingPrompt second;
        ScopedLoginPrompt scope(second);
        EXPECT_FALSE(InitializeSecurity());
        EXPECT_EQ(second.runs, c.loginRuns);
        EXPECT_FALSE(second.allowedDuring) << "allowed while the login was shown";
        EXPECT_FALSE(EverythingAllowed());
        EXPECT_EQ(theGlobal.GetSecurityFlags() & kSecurityAllowAll, 0);
        for (const uint32_t command : {57600u, 32932u, 32954u})
            EXPECT_FALSE(IsCommandAllowed(command)) << command;
        EXPECT_EQ(theGlobal.GetSecurityQuery(), nullptr);
    }
}

TEST_F(StartupTest, RunAgainReadsTheChangedUsers) {
    WriteOneUser();
    ScriptedLoginPrompt first({{"alice", "Secret1"}});
    {
        ScopedLoginPrompt scope(first);
        ASSERT_TRUE(InitializeSecurity());
    }
    // This shared_ptr keeps the old query alive after theGlobal has moved on to a new one. It is
    // needed because oldUser is a plain pointer and keeps nothing alive itself.
    const std::shared_ptr<CSecurityQuery> oldQuery = theGlobal.GetSecurityQuery();
    const CSecurityUser* oldUser = oldQuery->GetLoggedInUser();

    ZscFile changed;
    changed.users.push_back({"carol", "c", {}, MakeSid(3)});
    WriteDataFile(changed);
    ScriptedLoginPrompt second({{"alice", "Secret1"}, {"carol", "c"}});
    ScopedLoginPrompt scope(second);
    ASSERT_TRUE(InitializeSecurity());
    EXPECT_EQ(second.presses, 2) << "alice was removed by the administrator";
    EXPECT_EQ(theGlobal.GetSecurityQuery()->GetLoggedInUser()->GetName(), "carol");
    // A holder of the old login state still reads valid data.
    EXPECT_EQ(oldUser->GetName(), "alice");
}

TEST_F(StartupTest, PasswordsReachNoMessageAndNoTrace) {
    WriteOneUser();
    ResetTraceStateForTesting();
    VEXA_debug_settracemode(1);
    // The attempts cover a wrong password, an unknown name and an accepted login, since each of
    // these could put a password into a message. Bob's is not typed at all and could come from the
    // data file alone.
    ScriptedLoginPrompt prompt({{"alice", "Typed-Wrong-1"}, {"nobody", "Typed-Wrong-2"}, {"alice", "Secret1"}});
    {
        ScopedLoginPrompt scope(prompt);
        EXPECT_TRUE(InitializeSecurity());
    }
    const std::string traceFile = VEXA_debug_gettracefilename();
    VEXA_debug_settracemode(0);
    const std::string trace = ReadFile(traceFile);
    ResetTraceStateForTesting();

    // Shows that tracing was on: an empty trace would pass the search below for nothing.
    EXPECT_NE(trace.find("alice"), std::string::npos) << "the login is traced";
    for (const char* secret : {"Typed-Wrong-1", "Typed-Wrong-2", "Secret1", "b0b"}) {
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
        for (const auto& text : ui.Texts())
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

// A second spelling of a file beside the program may be another user's: which one counts is not
// up to the order of names, so the start-up stops and the box and the trace name both files.
TEST_F(StartupTest, TwoSpellingsOfAFileBesideTheProgramEndTheStartUp) {
    ZscFile valid;
    valid.users.push_back({"alice", "Secret1", {}, MakeSid(1)});
    // Readable but without users, this file alone would leave security inactive. If the exact name
    // simply won over the other spelling, it would switch off the login that the valid file calls
    // for.
    ZscFile noUsers;
    const std::string garbage = "damaged";
    struct Case {
        const char* why;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    };
    const Case cases[] = {
        {"a damaged data file in capitals beside the user's valid one",
         {{"zsecurity.zsc", WriteZscBytes(valid)}, {"ZSECURITY.ZSC", {garbage.begin(), garbage.end()}}}},
        {"the exact name without users beside the user's valid one",
         {{"zsecurity.zsc", WriteZscBytes(valid)}, {"ZSecurity.zsc", WriteZscBytes(noUsers)}}},
        {"the menu-permission file in two spellings", {{"Zorvanta.zml", {1, 2}}, {"zorvanta.ZML", {3, 4}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ResetAll();
        // The index of the case names its folder, 0 to 2, so that files of an earlier case do not
        // count as further spellings.
        const std::string folder = dir.Join(std::to_string(&c - cases));
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        theGlobal.InitPaths(folder + "/Vexa");
        // This needs a file system that tells case apart; elsewhere the second write would replace
        // the first file and leave one spelling.
        for (const auto& [name, bytes] : c.files)
            WriteBytes(folder + "/" + name, bytes);
        FakeUserInterface caseUi;
        ScopedUserInterface uiScope2(caseUi);
        ScriptedLoginPrompt prompt({{"alice", "Secret1"}});
        ScopedLoginPrompt scope(prompt);
        ResetTraceStateForTesting();
        VEXA_debug_settracemode(1);

        EXPECT_FALSE(InitializeSecurity());
        const std::string traceFile = VEXA_debug_gettracefilename();
        VEXA_debug_settracemode(0);
        const std::string trace = ReadFile(traceFile);
        ResetTraceStateForTesting();

        EXPECT_EQ(prompt.runs, 0);
        EXPECT_EQ(theGlobal.GetSecurityQuery(), nullptr);
        // Neither bit may be set: security is not running, but the commands are not thrown open
        // either.
        EXPECT_EQ(theGlobal.GetSecurityFlags() & (kSecurityActive | kSecurityAllowAll), 0);
        ASSERT_EQ(caseUi.Texts().size(), 1u);
        for (const auto& [name, bytes] : c.files) {
            const std::string named = "\"" + folder + "/" + name + "\"";
            EXPECT_NE(caseUi.Texts().front().find(named), std::string::npos) << caseUi.Texts().front();
            EXPECT_NE(trace.find(named), std::string::npos) << trace;
        }
    }
}

}  // namespace
}  // namespace test_security
