#include "shell/shell_options.h"

#include <gtest/gtest.h>

#include "foundation/settings.h"

namespace {

TEST(ShellOptions, ShopFloorOptionsComeFromAndGoToTheSettings) {
    theGlobal.Reset();
    theGlobal.SetFullPath(0);
    theGlobal.SetValidateUser(1);
    ShopFloorOptions options = ShopFloorOptions::FromSettings();
    EXPECT_EQ(options, (ShopFloorOptions{false, true, true, true}));
    options.allowExplorerDrag = false;
    options.validateUser = false;
    options.ToSettings();
    EXPECT_EQ(theGlobal.GetAllowExplorerDrag(), 0);
    EXPECT_EQ(theGlobal.GetValidateUser(), 0);
    EXPECT_EQ(theGlobal.GetFullPath(), 0);
    EXPECT_EQ(theGlobal.GetRightMouseOpen(), 1);
    theGlobal.Reset();
}

TEST(ShellOptions, VerifyUserIsOfferedOnlyWhereItCanPass) {
    EXPECT_FALSE(CanOfferValidateUser(false, false));
    EXPECT_TRUE(CanOfferValidateUser(false, true));  // so that it can be cleared
    EXPECT_TRUE(CanOfferValidateUser(true, false));
}

TEST(ShellOptions, AboutLinesListOptionalThenIncludedProtocols) {
    EXPECT_EQ(AboutProtocolLines({}, {"Serial DNC"}),
              (std::vector<std::string>{"Optional Objects:", "    none", "Included Objects:", "    Serial DNC"}));
    EXPECT_EQ(AboutProtocolLines({"FTP", "Tolvane"}, {}),
              (std::vector<std::string>{"Optional Objects:", "    FTP", "    Tolvane", "Included Objects:"}));
    EXPECT_EQ(AboutVersionLine(12, 0, 2, 377), "Version 12.0.2.377");
    EXPECT_EQ(ProgramVersionLine().rfind("Version ", 0), 0u);
}

TEST(ShellOptions, SplashPictureFollowsTheScreenHeight) {
    EXPECT_EQ(SplashPictureId(1500), 380u);
    EXPECT_EQ(SplashPictureId(1501), 383u);
    EXPECT_EQ(SplashPictureId(768), 380u);
}

TEST(ShellOptions, HelpSwitches) {
    // Every form that asks for help is one the help text lists.
    const std::string text = CommandLineHelpText();
    for (const std::string asks : {"-?", "/?", "--help", "-h", "/h", "-H", "/H", "-help", "/help"}) {
        EXPECT_TRUE(ArgumentsAskForHelp({"/data/a.zxp", asks})) << asks;
        const size_t at = text.find(" " + asks);
        EXPECT_TRUE(at != std::string::npos &&
                    (text[at + 1 + asks.size()] == ',' || text[at + 1 + asks.size()] == '\n'))
            << asks << " missing from:\n"
            << text;
    }
    EXPECT_TRUE(ArgumentsAskForHelp({"/Help"}));
    EXPECT_NE(text.find("any switch beginning with h"), std::string::npos);
    for (const char* not_help : {"/home/u/help.zxp", "-Layout2", "help", "--helpless"})
        EXPECT_FALSE(ArgumentsAskForHelp({not_help})) << not_help;
}

TEST(ShellOptions, HelpSaysWhatEachSwitchDoes) {
    // What the switches change: the workspace and viewer switches are only recorded, the security
    // switch drops permissions rather than the login, and the default toolbars are layout one.
    const std::string text = CommandLineHelpText();
    for (const char* line : {
             "  -Ignorestartup     do not start the documents' automatic commands\n",
             "  -Ignoreworkspace   recorded (shown with -trace); changes nothing\n",
             "  -Removesecurity    delete the menu permissions; opened documents lose their access lists\n",
             "  -Disableviewer     recorded (shown with -trace); changes nothing\n",
             "  -DefaultToolbars   cell document window layout one, as -Layout1; kept for later runs\n",
             "  -ServiceInstall, -ServiceUninstall, -ServiceStartup\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "missing from:\n" << text;
}

// Switches are matched by their whole name: the help does not promise shortening, says what is
// kept for later runs (what the workspace stores) and what happens to a switch it does not know.
TEST(ShellOptions, HelpTellsHowSwitchesAreMatchedAndWhichAreKept) {
    const std::string text = CommandLineHelpText();
    EXPECT_EQ(text.find("shortened"), std::string::npos) << text;
    EXPECT_NE(text.find("written in full"), std::string::npos) << text;
    EXPECT_NE(text.find("named in a box at\nstart-up and ignored"), std::string::npos) << text;
    for (const char* kept : {"  -LargeIcons        large toolbar and list icons; kept for later runs",
                             "  -Layout1, -Layout2, -Layout3\n"
                             "                     the layout of the cell document windows; kept for later runs"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " missing from:\n" << text;
    // A line without "kept" is this run's only.
    for (const char* once : {"  -FullSize ", "  -Disablebrowser ", "  -Ignorestartup ", "  -trace, -log "}) {
        const size_t at = text.find(once);
        ASSERT_NE(at, std::string::npos) << once;
        EXPECT_EQ(text.substr(at, text.find('\n', at) - at).find("kept"), std::string::npos) << once;
    }
}

}  // namespace
