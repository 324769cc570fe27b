/*
 * Moves the program options, the open documents and the recent files between memory and the
 * current user's registry store. Reads take one value at a time and fall back to a default, while
 * writes gather in a batch whose Commit result becomes the returned bool. Options are read from
 * and set on theGlobal through member-pointer tables; documents are listed and reopened through
 * IWorkspaceDocuments. At close, SaveSettingsAtClose runs both saves and then the store's held
 * write. Failures collect in one mutex-guarded record, from which a single message is built.
 */
#include "shell/workspace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "foundation/column_widths.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/user_interface.h"
#include "platform/registry_store.h"
#include "resources/window_strings.h"

using platform::RegistryRoot;
using platform::RegistryValue;

namespace {

// Ties a value name to its getter and setter so Load and Save can loop over tables. kWriteOrder
// picks rows of kReadOrder by position: a row inserted in the middle shifts those indexes, and a
// row not listed there is read but never written.
struct OptionAccess {
    const char* name;
    int (CDNCGlobal::*get)() const;
    void (CDNCGlobal::*set)(int);
};

// Reading order.
constexpr OptionAccess kReadOrder[] = {
    {"LargeIcons", &CDNCGlobal::GetLargeIcons, &CDNCGlobal::SetLargeIcons},
    {"ErrorLog", &CDNCGlobal::GetErrorLog, &CDNCGlobal::SetErrorLog},
    {"VerifyFiles", &CDNCGlobal::GetVerifyFiles, &CDNCGlobal::SetVerifyFiles},
    {"SlowStartup", &CDNCGlobal::GetSlowStartup, &CDNCGlobal::SetSlowStartup},
    {"FullPath", &CDNCGlobal::GetFullPath, &CDNCGlobal::SetFullPath},
    {"ValidateUser", &CDNCGlobal::GetValidateUser, &CDNCGlobal::SetValidateUser},
    {"RightMouseOpen", &CDNCGlobal::GetRightMouseOpen, &CDNCGlobal::SetRightMouseOpen},
    {"AllowExplorerDrag", &CDNCGlobal::GetAllowExplorerDrag, &CDNCGlobal::SetAllowExplorerDrag},
    {"ProtocolList", &CDNCGlobal::GetProtocolList, &CDNCGlobal::SetProtocolList},
    {"Splitter", &CDNCGlobal::GetSplitterLayout, &CDNCGlobal::SetSplitterLayout},
    {"LargeToolbarIcons", &CDNCGlobal::GetLargeToolbarIcons, &CDNCGlobal::SetLargeToolbarIcons},
};

// Writing order.
constexpr OptionAccess kWriteOrder[] = {
    kReadOrder[0], kReadOrder[1], kReadOrder[2], kReadOrder[5], kReadOrder[3],  kReadOrder[4],
    kReadOrder[6], kReadOrder[7], kReadOrder[8], kReadOrder[9], kReadOrder[10],
};

// Numbering starts at 1, so the first key ends in "\File1". Reading and saving both build their
// keys here and so agree on the names.
std::string DocumentKey(size_t number) {
    return std::string(kWorkspaceDocumentsKey) + "\\File" + std::to_string(number);
}

// The fallback covers a missing value, empty text and a value that is neither number nor text.
// Text that isn't a number gives 0 instead, since atoi reports no error: "12" gives 12, "abc"
// gives 0.
int ReadProfileInt(platform::RegistryStore& store, const char* key, const char* name, int fallback) {
    RegistryValue value;
    if (store.ReadValue(RegistryRoot::CurrentUser, key, name, value) != 0)
        return fallback;
    if (auto number = value.AsDword())
        return static_cast<int>(*number);
    if (auto text = value.AsString(); text && !text->empty())
        return std::atoi(text->c_str());
    return fallback;
}

// A missing value, a value that isn't text and an empty text all come back as "". Callers that
// stop or skip on empty treat the three alike.
std::string ReadProfileText(platform::RegistryStore& store, const std::string& key, const std::string& name) {
    RegistryValue value;
    if (store.ReadValue(RegistryRoot::CurrentUser, key, name, value) != 0)
        return {};
    return value.AsString().value_or(std::string());
}

// A number in its 4-character field.
int FieldAt(const std::string& text, size_t offset) {
    // The bounds test comes first because substr throws when the offset lies past the end. Cutting
    // to four characters keeps atoi inside its field: "0250 0030" at offset 5 gives 30.
    return offset < text.size() ? std::atoi(text.substr(offset, 4).c_str()) : 0;
}

// A pane of 250 with minimum 30 becomes "0250 0030", which puts the minimum at offset 5, where
// ReadPanes looks for it.
std::string FormatPane(const SplitterPaneSize& size) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d %04d", size.current, size.minimum);
    return buffer;
}

// A stored pane a window can show: at least kMinStoredPane wide or high, at most the 4-digit field,
// with a minimum from 0 to its own size. Anything else (a hand-edited 0 or -999) would collapse a
// pane without a word.
bool IsSensiblePane(const SplitterPaneSize& pane) {
    constexpr int kMinStoredPane = 8;
    constexpr int kMaxStoredPane = 9999;
    // "0250 0030" passes; "0250 0300" fails because the minimum exceeds the pane, and "0005 0000"
    // because 5 is below 8.
    return pane.current >= kMinStoredPane && pane.current <= kMaxStoredPane && pane.minimum >= 0 &&
           pane.minimum <= pane.current;
}

// The panes stored under prefix1, prefix2...; none at all when any of them is out of range, so the
// splitter keeps its own layout.
std::vector<SplitterPaneSize> ReadPanes(platform::RegistryStore& store, const std::string& key, const char* prefix) {
    std::vector<SplitterPaneSize> panes;
    // The first missing number ends the list: with HorzRow1 and HorzRow3 stored but no HorzRow2,
    // only the first is read.
    for (int n = 1;; ++n) {
        const std::string text = ReadProfileText(store, key, prefix + std::to_string(n));
        if (text.empty())
            break;
        const SplitterPaneSize pane{FieldAt(text, 0), FieldAt(text, 5)};
        // Panes already read are dropped too, because stored sizes are used as shares of their sum
        // and a partial list would give wrong ones.
        if (!IsSensiblePane(pane))
            return {};
        panes.push_back(pane);
    }
    return panes;
}

// Element 0 goes to prefix1, matching ReadPanes. An empty list writes nothing and so reads back as
// empty.
void WritePanes(platform::RegistryWriteBatch& batch, const std::string& key, const char* prefix,
                const std::vector<SplitterPaneSize>& panes) {
    for (size_t i = 0; i < panes.size(); ++i)
        batch.WriteValue(key, prefix + std::to_string(i + 1), RegistryValue::String(FormatPane(panes[i])));
}

}  // namespace

// Each field and its space take five characters, which gives the reader its fixed offsets. A small
// negative edge keeps the width: -8 is written as "-008" and read back as -8.
std::string FormatWorkspaceRect(const WorkspaceRect& rect) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d %04d %04d %04d", rect.left, rect.top, rect.right, rect.bottom);
    return buffer;
}

// Text that ends early leaves the remaining edges at 0: "0010 0020" gives left 10, top 20, right 0
// and bottom 0.
WorkspaceRect ParseWorkspaceRect(const std::string& text) {
    return {FieldAt(text, 0), FieldAt(text, 5), FieldAt(text, 10), FieldAt(text, 15)};
}

// This runs for temporaries as well, so the CWorkspace made in SaveSettingsAtClose also resets the
// widths.
CWorkspace::CWorkspace() { ResetColumnWidths(); }

std::vector<WorkspaceDocument> CWorkspace::ReadDocumentEntries() {
    auto store = platform::DefaultRegistryStore();
    std::vector<WorkspaceDocument> entries;
    // No count is stored; the first key without a path ends the list. Entries behind a gap are not
    // seen, which is why Save numbers without gaps.
    for (size_t n = 1;; ++n) {
        const std::string key = DocumentKey(n);
        WorkspaceDocument entry;
        entry.pathName = ReadProfileText(*store, key, "PathName");
        if (entry.pathName.empty())
            break;
        if (const std::string rect = ReadProfileText(*store, key, "Rectangle"); !rect.empty())
            entry.rectangle = ParseWorkspaceRect(rect);
        // Two flags carry four states: both set means minimized from maximized, and neither set,
        // or neither stored, means normal.
        const bool iconized = ReadProfileInt(*store, key.c_str(), "Iconized", 0) != 0;
        const bool maximized = ReadProfileInt(*store, key.c_str(), "Maximized", 0) != 0;
        if (iconized)
            entry.showState = maximized ? WorkspaceShowState::MinimizedFromMaximized : WorkspaceShowState::Minimized;
        else
            entry.showState = maximized ? WorkspaceShowState::Maximized : WorkspaceShowState::Normal;
        WorkspaceSplitters splitters{ReadPanes(*store, key, "HorzRow"), ReadPanes(*store, key, "HorzCol"),
                                     ReadPanes(*store, key, "VertRow"), ReadPanes(*store, key, "VertCol")};
        // Four empty lists equal a default WorkspaceSplitters. The optional then stays empty, and
        // reopening leaves the frame's splitters alone.
        if (!(splitters == WorkspaceSplitters{}))
            entry.splitters = std::move(splitters);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Each option's current value is its own fallback, so an option not yet stored keeps the value it
// has. Options are applied even when no documents are to be opened.
bool CWorkspace::Load(IWorkspaceDocuments* documents, bool openDocuments) {
    auto store = platform::DefaultRegistryStore();
    for (const OptionAccess& option : kReadOrder)
        (theGlobal.*option.set)(ReadProfileInt(*store, kWorkspaceOptionsKey, option.name, (theGlobal.*option.get)()));
    if (!openDocuments || documents == nullptr)
        return true;
    // The whole list is read before the first document opens. The result of each reopening is
    // ignored, so one file that fails does not hold back the rest.
    for (const WorkspaceDocument& entry : ReadDocumentEntries())
        documents->ReopenDocument(entry);
    return true;
}

bool CWorkspace::Save(IWorkspaceDocuments& documents) {
    auto store = platform::DefaultRegistryStore();
    platform::RegistryWriteBatch batch(RegistryRoot::CurrentUser, store);
    batch.CreateKey(kWorkspaceOptionsKey);
    for (const OptionAccess& option : kWriteOrder)
        batch.WriteValue(kWorkspaceOptionsKey, option.name,
                         RegistryValue::Dword(static_cast<uint32_t>((theGlobal.*option.get)())));

    batch.CreateKey(kWorkspaceDocumentsKey);
    // Old document keys are removed ahead of the new writes. Otherwise, after five documents were
    // saved and then two, File3 to File5 would remain and be reopened.
    std::vector<std::string> old;
    store->EnumerateSubKeys(RegistryRoot::CurrentUser, kWorkspaceDocumentsKey, old);
    for (auto name = old.rbegin(); name != old.rend(); ++name)
        batch.DeleteKey(std::string(kWorkspaceDocumentsKey) + "\\" + *name);

    size_t number = 0;
    for (const WorkspaceDocument& document : documents.ListOpenDocuments()) {
        if (document.pathName.empty())
            continue;
        // The number advances only for a document that is written. Of three documents whose second
        // has no path, the first and third become File1 and File2.
        const std::string key = DocumentKey(++number);
        batch.CreateKey(key);
        batch.WriteValue(key, "PathName", RegistryValue::String(document.pathName));
        // Without a rectangle the flags and splitters are left out too; such an entry reads back
        // as a normal frame with only its path.
        if (!document.rectangle)
            continue;
        batch.WriteValue(key, "Rectangle", RegistryValue::String(FormatWorkspaceRect(*document.rectangle)));
        // The reverse of the reading: minimized from maximized sets both flags, so neither half of
        // the state is lost.
        const bool iconized = document.showState == WorkspaceShowState::Minimized ||
                              document.showState == WorkspaceShowState::MinimizedFromMaximized;
        const bool maximized = document.showState == WorkspaceShowState::Maximized ||
                               document.showState == WorkspaceShowState::MinimizedFromMaximized;
        batch.WriteValue(key, "Iconized", RegistryValue::Dword(iconized ? 1 : 0));
        batch.WriteValue(key, "Maximized", RegistryValue::Dword(maximized ? 1 : 0));
        if (document.splitters) {
            WritePanes(batch, key, "HorzRow", document.splitters->horzRows);
            WritePanes(batch, key, "HorzCol", document.splitters->horzCols);
            WritePanes(batch, key, "VertRow", document.splitters->vertRows);
            WritePanes(batch, key, "VertCol", document.splitters->vertCols);
        }
    }
    return batch.Commit() == 0;
}

// An empty slot is skipped, not taken as the end: File1 and File3 alone give a list of two.
std::vector<std::string> LoadRecentFiles() {
    auto store = platform::DefaultRegistryStore();
    std::vector<std::string> files;
    for (size_t n = 1; n <= kRecentFileCount; ++n)
        if (std::string path = ReadProfileText(*store, kRecentFileListKey, "File" + std::to_string(n)); !path.empty())
            files.push_back(std::move(path));
    return files;
}

bool SaveRecentFiles(const std::vector<std::string>& files) {
    platform::RegistryWriteBatch batch(RegistryRoot::CurrentUser, platform::DefaultRegistryStore());
    batch.CreateKey(kRecentFileListKey);
    // The loop covers every slot, not just the files given. With two files, File3 and File4 are
    // deleted so old paths don't return; files past kRecentFileCount are not stored.
    for (size_t n = 1; n <= kRecentFileCount; ++n) {
        const std::string name = "File" + std::to_string(n);
        if (n <= files.size())
            batch.WriteValue(kRecentFileListKey, name, RegistryValue::String(files[n - 1]));
        else
            batch.DeleteValue(kRecentFileListKey, name);
    }
    return batch.Commit() == 0;
}

namespace {

// The lock guards both other fields. Once told is set it stays so until the testing reset.
struct SettingsNotSaved {
    std::mutex lock;
    std::vector<uint32_t> what;  // text ids
    bool told = false;
};

// A function-local static is built on first use, safely even when threads race, and gives every
// caller the same record.
SettingsNotSaved& NotSavedSettings() {
    static SettingsNotSaved settings;
    return settings;
}

}  // namespace

// An id already noted is not added again, so a setting that fails in its own save and again in the
// held write is listed once.
void NoteSettingsNotSaved(uint32_t what) {
    SettingsNotSaved& settings = NotSavedSettings();
    std::lock_guard lock(settings.lock);
    if (std::find(settings.what.begin(), settings.what.end(), what) == settings.what.end())
        settings.what.push_back(what);
}

// The workspace is saved even if the recent files failed. The result speaks only for this call's
// writes: a setting noted earlier can bring up the message while true is returned.
bool SaveSettingsAtClose(IWorkspaceDocuments& documents, const std::vector<std::string>& recentFiles,
                         IUserInterface& ui) {
    bool saved = true;
    if (!SaveRecentFiles(recentFiles)) {
        NoteSettingsNotSaved(window_string::kRecentFilesSetting);
        saved = false;
    }
    if (!CWorkspace().Save(documents)) {
        NoteSettingsNotSaved(window_string::kWorkspaceSetting);
        saved = false;
    }
    // The frame's close holds its writes (the toolbar's and these) for one write of the file:
    // made now, so that a failure is told.
    if (platform::DefaultRegistryStore()->WriteHeldChanges() != platform::kErrorSuccess) {
        // The held changes go out in one write, so a failure can't be pinned to one setting and
        // all three are noted.
        NoteSettingsNotSaved(window_string::kToolbarLayoutSetting);
        NoteSettingsNotSaved(window_string::kRecentFilesSetting);
        NoteSettingsNotSaved(window_string::kWorkspaceSetting);
        saved = false;
    }
    MessageBoxRequest request;
    {
        SettingsNotSaved& settings = NotSavedSettings();
        std::lock_guard lock(settings.lock);
        // A settings file refused for its size was named at the start, as never written.
        if (settings.what.empty() || settings.told ||
            !platform::DefaultRegistryStore()->RefusedLargeFile(RegistryRoot::CurrentUser).empty())
            return saved;
        // Set before the box opens, so a second call made while it is up doesn't show another.
        settings.told = true;
        std::string list;
        for (const uint32_t what : settings.what)
            list += "\n  - " + LoadResourceString(what);
        request.text = FormatResourceString(window_string::kSettingsNotSaved,
                                            {list, platform::DefaultRegistryFilePaths().currentUserFile});
        request.type = MB_OK | MB_ICONWARNING;
    }
    ui.ShowMessageBox(request);  // no lock held: the box runs an event loop
    return saved;
}

// Clears the noted ids as well as the flag; otherwise one test's failures would appear in the next
// one's message.
void ResetSettingsNotSavedForTesting() {
    SettingsNotSaved& settings = NotSavedSettings();
    std::lock_guard lock(settings.lock);
    settings.what.clear();
    settings.told = false;
}
