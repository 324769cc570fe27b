#pragma once
// Where the program finds the programs beside it: the protocol host in its own folder, and the
// four sibling programs (CNC editor, file viewer, virtual CNC, security administrator), each
// from the user's choice in the registry, else the folder its setup recorded, else the main
// program's folder with the sibling's folder name.
//
// Siblings are started with an argument vector and no shell: the file is an argument of its
// own, however it is named, and the user's "Parameters" text is split like a shell would split
// it, without ever being run by one.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ChildProcess;
}

// The protocol host beside the program ("Kestrun" in the program folder); empty when the
// program folder is unknown.
std::string GetKestrunPath();

enum class SiblingProgram { Editor = 0, FileViewer = 1, VirtualCnc = 2, Security = 3 };
inline constexpr int kSiblingProgramCount = 4;

inline constexpr uint32_t kStrUnableToLocateProgram = 20073;
inline constexpr uint32_t kStrUnableToLocateFile = 20074;
inline constexpr uint32_t kStrUnableToStartCommand = 20125;

// "Parameters" split into arguments: blanks separate; single quotes keep everything literally;
// double quotes group and a backslash inside them escapes the next character; a backslash
// outside quotes escapes the next character.
std::vector<std::string> SplitParameters(const std::string& text);

// The argument vector's text for messages: each element quoted when it holds blanks or quotes.
std::string DescribeCommand(const std::string& program, const std::vector<std::string>& arguments);

class CApplicationPaths {
public:
    // The program path of a row (the registry is read again each time).
    static std::string GetProgram(SiblingProgram row);
    // The row's "Parameters" text, empty when absent.
    static std::string GetParameters(SiblingProgram row);
    // Stores the path for the user; true when written.
    static bool SetProgram(SiblingProgram row, const std::string& path);

    // Starts the program with the parameters' arguments and then the file (when given). Asks the
    // user for a program that cannot be found (among all files; Cancel returns false quietly);
    // tells the user and returns false on every other failure.
    static bool Launch(std::string program, const std::optional<std::string>& file,
                       const std::vector<std::string>& parameters, SiblingProgram row, bool keepHandle);

    static bool OpenInEditor(const std::string& file);
    static bool OpenInFileViewer(const std::string& file);
    // "/SCAN:<file>" and "/MCH:<machine>.MCH" (each one argument), then the parameters.
    static bool StartVirtualCnc(const std::optional<std::string>& file, const std::optional<std::string>& machine);
    static std::vector<std::string> VirtualCncArguments(const std::optional<std::string>& file,
                                                        const std::optional<std::string>& machine,
                                                        const std::string& parameters);
    // Starts the security administrator and keeps its process for the caller's wait.
    static bool StartUserManager();
    // The security administrator started last (null when none); the caller waits and releases it.
    static std::unique_ptr<platform::ChildProcess> TakeUserManagerProcess();
};
