/*
 * Finds the sibling programs through the registry and starts them as child processes. GetProgram
 * and GetParameters read a row's settings, SplitParameters turns the parameter text into
 * arguments, and Launch joins these, asking the user for a program when the path leads to none.
 * Started children go into one of two shared holders guarded by gChildrenLock: a list that is
 * pruned as new ones arrive, or the single slot that StartUserManager fills and
 * TakeUserManagerProcess empties.
 */
#include "shell/application_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "celltree/file_dialog.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "platform/process_spawn.h"
#include "platform/runtime_dir.h"

std::string GetKestrunPath() {
    const std::string folder = platform::ExecutableFolder();
    // Without the empty check an unknown folder would give "/Kestrun", a path at the file system's
    // root.
    return folder.empty() ? std::string() : folder + "/Kestrun";
}

namespace {

struct SiblingRow {
    const char* perUserKey;
    const char* installKey;
    const char* folderText;
    const char* programFile;
};

// Row indexes this table with the enum's value, so the rows must stay in the order of
// SiblingProgram.
constexpr SiblingRow kRows[kSiblingProgramCount] = {
    {"ZEditor", "Editor", "\\Editor ", "ZEditor.exe"},
    {"ZFileViewer", "FileViewer", "\\File Viewer ", "ZFileViewer.exe"},
    {"VirtualCNC", "VirtualCNC", "\\Virtual CNC ", "ZVCNC.exe"},
    {"Security", "Security", "\\DNC ", "Security.exe"},
};
constexpr size_t kRegistryBufferSize = 256;

const SiblingRow& Row(SiblingProgram row) { return kRows[static_cast<int>(row)]; }

std::string VendorKey(const char* name) { return std::string("Software\\Zorvanta\\") + name; }

// The text of a string value, "" when missing, unreadable or not text.
std::string ReadText(platform::RegistryRoot root, const std::string& key, const char* name, bool view64 = false) {
    std::vector<uint8_t> buffer;
    const bool read = view64 ? ReadRegistryValue64(root, key, name, buffer, kRegistryBufferSize)
                             : ReadRegistryValue(root, key, name, buffer, kRegistryBufferSize);
    if (!read)
        return {};
    std::string text(buffer.begin(), buffer.end());
    // Registry text can carry its terminating NUL and bytes after it; keeping them would spoil
    // later comparisons and joins.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return text;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text. For the Security row "\DNC " is replaced by
    // itself, and searching again from the same place would never end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool EndsWithExe(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::toupper(c); });
    return tail == ".EXE";
}

void ShowMessage(uint32_t id, std::string_view first, std::string_view second = {}) {
    std::string text;
    CResourceStringCache::GetInstance().FormatString2(text, id, first, second);
    theGlobal.MessageBoxByText(text, MB_OK);
}

// Programs started here are reaped once they end, so no finished sibling lingers as a zombie.
std::mutex gChildrenLock;
std::vector<std::unique_ptr<platform::ChildProcess>> gChildren;
std::unique_ptr<platform::ChildProcess> gUserManager;

void KeepChild(std::unique_ptr<platform::ChildProcess> child) {
    std::lock_guard<std::mutex> hold(gChildrenLock);
    // Ended children are dropped here, when the next one is added, which keeps the list from
    // growing with each start.
    std::erase_if(gChildren, [](const auto& running) { return !running->IsRunning(); });
    gChildren.push_back(std::move(child));
}

}  // namespace

std::vector<std::string> SplitParameters(const std::string& text) {
    std::vector<std::string> arguments;
    std::string current;
    // Set as soon as a quote opens, so that "" yields one empty argument while a run of blanks
    // yields none.
    bool inArgument = false;
    enum { None, Single, Double } quote = None;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote == Single) {
            if (c == '\'')
                quote = None;
            else
                current += c;
            continue;
        }
        // Tested before the double-quote state, so an escaped quote does not close the group. A
        // backslash at the very end of the text has nothing to escape and is kept as a plain
        // character.
        if (c == '\\' && i + 1 < text.size()) {
            current += text[++i];
            inArgument = true;
            continue;
        }
        if (quote == Double) {
            if (c == '"')
                quote = None;
            else
                current += c;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inArgument)
                arguments.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is cleared before the next
            // argument is gathered.
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == '\'')
            quote = Single;
        else if (c == '"')
            quote = Double;
        else
            current += c;
    }
    // Also keeps the last argument when its quote was never closed.
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

std::string DescribeCommand(const std::string& program, const std::vector<std::string>& arguments) {
    auto quoted = [](const std::string& word) {
        // An empty word is shown as "" so that it stays visible in the message. Quotes inside a
        // word are not escaped, so the result is for reading and not for splitting again.
        return word.find_first_of(" \t\"'") == std::string::npos && !word.empty() ? word : "\"" + word + "\"";
    };
    std::string text = quoted(program);
    for (const std::string& argument : arguments)
        text += " " + quoted(argument);
    return text;
}

// Tries three sources in turn, each only when the one before gave nothing. From the main program's
// folder C:\Program Files (x86)\DNC 7, the VirtualCnc row first drops " (x86)" and then gets
// C:\Program Files\Virtual CNC 7, to which its program file name is joined. The result may name a
// file that does not exist; Launch tests for that.
std::string CApplicationPaths::GetProgram(SiblingProgram row) {
    const SiblingRow& r = Row(row);
    std::string path = ReadText(platform::RegistryRoot::CurrentUser, VendorKey(r.perUserKey), "Program");
    if (path.empty())
        path = ReadText(platform::RegistryRoot::LocalMachine, VendorKey(r.installKey), "Current Path",
                        row == SiblingProgram::VirtualCnc);
    if (path.empty()) {
        path = ReadText(platform::RegistryRoot::LocalMachine, registry_settings::kDncKey, "Current Path");
        // Folder renames for paths in the setup's own form; a Linux path holds no backslash.
        if (row == SiblingProgram::VirtualCnc)
            ReplaceAll(path, " (x86)\\", "\\");
        ReplaceAll(path, "\\DNC ", r.folderText);
    }
    // An existing program file is taken as it is, whatever its name.
    if (!path.empty() && !IsRegularFile(path) && !EndsWithExe(path))
        path = JoinPath(path, r.programFile);
    return path;
}

std::string CApplicationPaths::GetParameters(SiblingProgram row) {
    return ReadText(platform::RegistryRoot::CurrentUser, VendorKey(Row(row).perUserKey), "Parameters");
}

bool CApplicationPaths::SetProgram(SiblingProgram row, const std::string& path) {
    const std::string key = VendorKey(Row(row).perUserKey);
    // The key has to exist before a value can be written to it; 0 means it could not be created or
    // opened.
    if (CreateRegistryKey(key) == 0)
        return false;
    return WriteRegistryText(platform::RegistryRoot::CurrentUser, key, "Program", path);
}

bool CApplicationPaths::Launch(std::string program, const std::optional<std::string>& file,
                               const std::vector<std::string>& parameters, SiblingProgram row, bool keepHandle) {
    // Two forms are kept: program, as configured or picked, is what gets stored and shown in
    // messages, while resolved, with shortcuts followed, is what gets started.
    std::string resolved = program;
    if (program.empty() || !ResolveShortcutPath(resolved) || !IsRegularFile(resolved)) {
        FileDialogOptions options;
        options.open = true;
        options.flags = OFN_HIDEREADONLY | OFN_LONGNAMES;
        auto dialog = CreateFileDialog(options);
        // A program here has no fixed extension: every file is offered.
        dialog->SetFilterExtensions({}, true);
        std::string folder;
        GetCommandLineFolder(folder);
        dialog->SetInitialDir(folder);
        std::string chosen;
        if (dialog->DoModal() == IDOK)
            chosen = dialog->GetPathName();
        // The user cancelled: a message naming no program would tell them nothing.
        if (chosen.empty())
            return false;
        program = chosen;
        // The choice is remembered for the next start. The result is not looked at, so a failed
        // write does not stop this start.
        SetProgram(row, program);
        resolved = program;
        ResolveShortcutPath(resolved);
    }
    std::vector<std::string> arguments = parameters;
    if (file) {
        std::string target = *file;
        // Checked before the spawn, so a missing file means that no program is started at all.
        if (!ResolveShortcutPath(target) || !FileExists(target)) {
            ShowMessage(kStrUnableToLocateFile, DisplayName(*file));
            return false;
        }
        // A relative name such as "-c" would reach the program as one of its options.
        arguments.push_back(MakeFullPath(target));
    }
    platform::SpawnRequest request;
    request.program = resolved;
    request.arguments = arguments;
    auto child = std::make_unique<platform::ChildProcess>();
    const uint32_t result = child->Spawn(request);
    // Zero is success; any other value is put into the message as the error number.
    if (result != 0) {
        ShowMessage(kStrUnableToStartCommand, DisplayName(DescribeCommand(program, arguments)), std::to_string(result));
        return false;
    }
    // With keepHandle the process waits in its own slot for TakeUserManagerProcess, out of reach
    // of the pruning in KeepChild.
    if (keepHandle) {
        std::lock_guard<std::mutex> hold(gChildrenLock);
        gUserManager = std::move(child);
    } else {
        KeepChild(std::move(child));
    }
    return true;
}

bool CApplicationPaths::OpenInEditor(const std::string& file) {
    return Launch(GetProgram(SiblingProgram::Editor), file, SplitParameters(GetParameters(SiblingProgram::Editor)),
                  SiblingProgram::Editor, false);
}

bool CApplicationPaths::OpenInFileViewer(const std::string& file) {
    return Launch(GetProgram(SiblingProgram::FileViewer), file,
                  SplitParameters(GetParameters(SiblingProgram::FileViewer)), SiblingProgram::FileViewer, false);
}

std::vector<std::string> CApplicationPaths::VirtualCncArguments(const std::optional<std::string>& file,
                                                                const std::optional<std::string>& machine,
                                                                const std::string& parameters) {
    std::vector<std::string> arguments;
    if (file)
        arguments.push_back("/SCAN:" + *file);
    if (machine) {
        std::string argument = "/MCH:" + *machine;
        // The prefix "/MCH:" alone has five characters, so taking the last four cannot run below
        // zero even for an empty machine name. "Mill1" becomes "/MCH:Mill1.MCH", while "mill1.mch"
        // is left as it is.
        std::string tail = argument.substr(argument.size() - 4);
        std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::toupper(c); });
        if (tail != ".MCH")
            argument += ".MCH";
        arguments.push_back(argument);
    }
    for (std::string& parameter : SplitParameters(parameters))
        arguments.push_back(std::move(parameter));
    return arguments;
}

bool CApplicationPaths::StartVirtualCnc(const std::optional<std::string>& file,
                                        const std::optional<std::string>& machine) {
    // The file already travels inside the "/SCAN:" argument, so Launch gets none; its existence
    // check and full-path step therefore do not apply to it.
    return Launch(GetProgram(SiblingProgram::VirtualCnc), std::nullopt,
                  VirtualCncArguments(file, machine, GetParameters(SiblingProgram::VirtualCnc)),
                  SiblingProgram::VirtualCnc, false);
}

bool CApplicationPaths::StartUserManager() {
    {
        // Emptied first so that a failed launch leaves null here and not the process of an earlier
        // start. The block ends before Launch because Launch locks the same mutex, which cannot be
        // locked twice by one thread.
        std::lock_guard<std::mutex> hold(gChildrenLock);
        gUserManager.reset();
    }
    return Launch(GetProgram(SiblingProgram::Security), std::nullopt,
                  SplitParameters(GetParameters(SiblingProgram::Security)), SiblingProgram::Security, true);
}

std::unique_ptr<platform::ChildProcess> CApplicationPaths::TakeUserManagerProcess() {
    std::lock_guard<std::mutex> hold(gChildrenLock);
    // Moving empties the slot, so a second call without a new start returns null.
    return std::move(gUserManager);
}
