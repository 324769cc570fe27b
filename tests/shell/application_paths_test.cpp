#include "shell/application_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "foundation/registry_settings.h"
#include "foundation/text_utils.h"
#include "platform/process_spawn.h"
#include "platform/registry_store.h"
#include "support/fake_user_interface.h"
#include "support/file_contents.h"
#include "support/recording_file_dialogs.h"
#include "support/temp_dir.h"

namespace {

using platform::RegistryRoot;
using platform::RegistryValue;

class ApplicationPathsTest : public ::testing::Test {
protected:
    void Write(RegistryRoot root, const std::string& key, const char* name, const std::string& text) {
        store->CreateKey(root, key);
        store->WriteValue(root, key, name, RegistryValue::String(text));
    }
    // A program that writes each argument it receives on a line of its own, in brackets.
    std::string MakeStub() {
        const std::string path = dir.Join("stub");
        test_support::WriteFile(
            path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" + dir.Join("argv.txt") + "\"\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // Starts the row's program through Launch and waits for it; the arguments it received.
    std::string RunAndReadArguments(const std::optional<std::string>& file,
                                    const std::vector<std::string>& parameters) {
        if (!CApplicationPaths::Launch(MakeStub(), file, parameters, SiblingProgram::Editor, true))
            return "not started";
        auto child = CApplicationPaths::TakeUserManagerProcess();
        if (!child)
            return "no process";
        platform::ProcessExit exit;
        if (child->Wait(30000, &exit) != 0 || !exit.exited || exit.code != 0)
            return "stub failed";
        return test_support::ReadFile(dir.Join("argv.txt"));
    }

    std::shared_ptr<platform::RegistryStore> store = platform::MakeMemoryRegistryStore();
    platform::ScopedDefaultRegistryStore scope{store};
    test_support::ScopedTempDir dir;
    FakeUserInterface ui;
    ScopedUserInterface uiScope{ui};
};

TEST_F(ApplicationPathsTest, ProgramLookupTable) {
    // Nothing recorded: no path.
    EXPECT_EQ(CApplicationPaths::GetProgram(SiblingProgram::Editor), "");

    // The main program's folder, renamed per sibling; " (x86)" dropped for the virtual CNC only.
    Write(RegistryRoot::LocalMachine, registry_settings::kDncKey, "Current Path",
          "C:\\Program Files (x86)\\Zorvanta\\DNC 12");
    EXPECT_EQ(CApplicationPaths::GetProgram(SiblingProgram::Editor),
              "C:/Program Files (x86)/Zorvanta/Editor 12/ZEditor.exe");
    EXPECT_EQ(CApplicationPaths::GetProgram(SiblingProgram::FileViewer),
              "C:/Program Files (x86)/Zorvanta/File Viewer 12/ZFileViewer.exe");
    EXPECT_EQ(CApplicationPaths::GetProgram(SiblingProgram::VirtualCnc),
              "C:/Program Files/Zorvanta/Virtual CNC 12/ZVCNC.exe");
    EXPECT_EQ(CApplicationPaths::GetProgram(SiblingProgram::Security),
              "C:/Program Files (x86)/Zorvanta/DNC 12/Security.exe");

    // The sibling's own setup record comes before that.
    Write(RegistryRoot::LocalMachine, "Software\\Zorvanta\\Editor", "Current Path", "/opt/zorvanta/editor");
    EXPECT_EQ(CApplicationPaths::GetProgram(SiblingProgram::Editor), "/opt/zorvanta/editor/ZEditor.exe");

    // The user's choice comes first: ".exe" in any case is kept, a folder gets the file name.
    ASSERT_TRUE(CApplicationPaths::SetProgram(SiblingProgram::Editor, "/home/u/bin/zeditor.exe"));
    EXPECT_EQ(CApplicationPaths::GetProgram(SiblingProgram::Editor), "/home/u/bin/zeditor.exe");
    ASSERT_TRUE(CApplicationPaths::SetProgram(SiblingProgram::Editor, "/home/u/tools"));
    EXPECT_EQ(CApplicationPaths::GetProgram(SiblingProgram::Editor), "/home/u/tools/ZEditor.exe");

    // An existing program file is used as it is, whatever its name.
    const std::string vim = MakeStub();
    ASSERT_TRUE(CApplicationPaths::SetProgram(SiblingProgram::Editor, vim));
    EXPECT_EQ(CApplicationPaths::GetProgram(SiblingProgram::Editor), vim);
}

TEST_F(ApplicationPathsTest, ParametersSplitLikeAShellWithoutOne) {
    EXPECT_EQ(SplitParameters(""), std::vector<std::string>{});
    EXPECT_EQ(SplitParameters("  -a  -b\tc "), (std::vector<std::string>{"-a", "-b", "c"}));
    EXPECT_EQ(SplitParameters("--title \"Shop editor\" 'it''s'"),
              (std::vector<std::string>{"--title", "Shop editor", "its"}));
    EXPECT_EQ(SplitParameters(R"(a\ b "x\"y" '$(rm)' "")"), (std::vector<std::string>{"a b", "x\"y", "$(rm)", ""}));
}

TEST_F(ApplicationPathsTest, TheFileIsOneArgumentWhateverItsName) {
    const std::string file = dir.Join("-n \"quoted\"; $(touch pwned) `x` 'a'.nc");
    test_support::WriteFile(file, "G0\n");
    EXPECT_EQ(RunAndReadArguments(file, SplitParameters("-r \"two words\"")), "[-r]\n[two words]\n[" + file + "]\n");
    struct stat info {};
    EXPECT_NE(::stat(dir.Join("pwned").c_str(), &info), 0);
    EXPECT_TRUE(ui.Boxes().empty());
}

// A stored relative name that looks like an option reaches the program as a full path.
TEST_F(ApplicationPathsTest, ARelativeFileGoesAsAFullPath) {
    std::string previous(PATH_MAX, '\0');
    ASSERT_NE(::getcwd(previous.data(), previous.size()), nullptr);
    previous.resize(std::strlen(previous.c_str()));
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    for (const std::string name : {"-c", "+!id"}) {
        test_support::WriteFile(dir.Join(name), "G0\n");
        EXPECT_EQ(RunAndReadArguments(name, {}), "[" + dir.Join(name) + "]\n") << name;
    }
    ASSERT_EQ(::chdir(previous.c_str()), 0);
}

TEST_F(ApplicationPathsTest, VirtualCncArgumentsAreOneElementEach) {
    EXPECT_EQ(CApplicationPaths::VirtualCncArguments("/nc/part 1.nc", "M1", "-x 'y z'"),
              (std::vector<std::string>{"/SCAN:/nc/part 1.nc", "/MCH:M1.MCH", "-x", "y z"}));
    EXPECT_EQ(CApplicationPaths::VirtualCncArguments(std::nullopt, "M1.mch", ""),
              (std::vector<std::string>{"/MCH:M1.mch"}));
    EXPECT_EQ(CApplicationPaths::VirtualCncArguments("a.nc", std::nullopt, ""),
              (std::vector<std::string>{"/SCAN:a.nc"}));
}

// The names are shown as DisplayName shows them: a line break or a right-to-left mark in one is
// never obeyed by the box.
TEST_F(ApplicationPathsTest, MissingProgramOrFileIsReportedAndNothingStarts) {
    ASSERT_TRUE(CApplicationPaths::SetProgram(SiblingProgram::Editor, MakeStub()));
    for (const std::string name : {"plain", "z\nOK\xE2\x80\x8F"}) {
        SCOPED_TRACE(name);
        const std::string folder = dir.Join(name);
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        const size_t boxes = ui.Boxes().size();
        const std::string missing = folder + "/missing.nc";
        EXPECT_FALSE(CApplicationPaths::OpenInEditor(missing));
        ASSERT_EQ(ui.Boxes().size(), boxes + 1);
        EXPECT_EQ(ui.Boxes().back().text, "Unable to locate file " + DisplayName(missing) + ".");

        // A program that cannot be run: 20125 with the command and the error number.
        const std::string notAProgram = folder + "/plain.exe";
        test_support::WriteFile(notAProgram, "text");
        ::chmod(notAProgram.c_str(), 0644);
        ASSERT_TRUE(CApplicationPaths::SetProgram(SiblingProgram::FileViewer, notAProgram));
        const std::string file = folder + "/x.nc";
        test_support::WriteFile(file, "G0\n");
        EXPECT_FALSE(CApplicationPaths::OpenInFileViewer(file));
        ASSERT_EQ(ui.Boxes().size(), boxes + 2);
        const std::string text = ui.Boxes().back().text;
        EXPECT_EQ(text.rfind("Unable to start command (" + DisplayName(notAProgram + " " + file), 0), 0u) << text;
    }
    EXPECT_EQ(ui.Boxes().back().text.find('\n'), std::string::npos) << ui.Boxes().back().text;
}

// With no program set the user is asked for one among every file (a program here has no
// extension); Cancel ends quietly, a chosen program is stored and started.
TEST_F(ApplicationPathsTest, AMissingProgramIsAskedForAmongAllFiles) {
    RecordingFileDialogs dialogs;
    ScopedFileDialogFactory dialogScope(dialogs);
    EXPECT_FALSE(CApplicationPaths::StartUserManager());
    ASSERT_EQ(dialogs.shown, 1);
    EXPECT_TRUE(dialogs.seen.filter.empty());
    EXPECT_TRUE(dialogs.seen.allFiles);
    EXPECT_TRUE(ui.Boxes().empty()) << ui.Boxes()[0].text;

    dialogs.chosen = {MakeStub()};
    EXPECT_TRUE(CApplicationPaths::StartUserManager());
    EXPECT_EQ(dialogs.shown, 2);
    EXPECT_EQ(CApplicationPaths::GetProgram(SiblingProgram::Security), dialogs.chosen[0]);
    auto child = CApplicationPaths::TakeUserManagerProcess();
    ASSERT_NE(child, nullptr);
    platform::ProcessExit exit;
    EXPECT_EQ(child->Wait(30000, &exit), 0u);
    EXPECT_TRUE(ui.Boxes().empty());
}

}  // namespace
