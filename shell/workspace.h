#pragma once
// The workspace: what the program remembers between runs under the framework profile. The
// program-wide options of the settings object ("Workspace\Options"), the documents that were
// open with their frame state and splitter sizes ("Workspace\Open Documents\File1..n"), and the
// recent files ("Recent File List"). The window layer lists and reopens documents through
// IWorkspaceDocuments; everything else is decided here.
//
// A document that was never saved has no path; it is not written, so it cannot end the list
// that the next start reopens.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The framework profile under HKEY_CURRENT_USER.
inline constexpr const char kProfileKey[] = "Software\\Zorvanta\\DNC\\12.0\\DNC Magnus";
inline constexpr const char kWorkspaceOptionsKey[] = "Software\\Zorvanta\\DNC\\12.0\\DNC Magnus\\Workspace\\Options";
inline constexpr const char kWorkspaceDocumentsKey[] =
    "Software\\Zorvanta\\DNC\\12.0\\DNC Magnus\\Workspace\\Open Documents";
inline constexpr const char kRecentFileListKey[] = "Software\\Zorvanta\\DNC\\12.0\\DNC Magnus\\Recent File List";
inline constexpr size_t kRecentFileCount = 4;

struct WorkspaceRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const WorkspaceRect&) const = default;
};

// How a frame was shown.
enum class WorkspaceShowState { Normal, Maximized, Minimized, MinimizedFromMaximized };

// One splitter pane size: current and minimum, in pixels.
struct SplitterPaneSize {
    int current = 0;
    int minimum = 0;
    bool operator==(const SplitterPaneSize&) const = default;
};

// The two splitters of a cell document frame, pane by pane (rows and columns from the first).
struct WorkspaceSplitters {
    std::vector<SplitterPaneSize> horzRows, horzCols, vertRows, vertCols;
    bool operator==(const WorkspaceSplitters&) const = default;
};

struct WorkspaceDocument {
    std::string pathName;
    // Frame state; absent for a document without a view or frame (only its path is kept).
    std::optional<WorkspaceRect> rectangle;
    WorkspaceShowState showState = WorkspaceShowState::Normal;
    // Cell document frames only.
    std::optional<WorkspaceSplitters> splitters;
};

class IWorkspaceDocuments {
public:
    virtual ~IWorkspaceDocuments() = default;
    // Every open document, in the order of their tabs.
    virtual std::vector<WorkspaceDocument> ListOpenDocuments() = 0;
    // Opens the path and applies what the entry holds to its frame; false when nothing opened
    // (the next entry is read all the same).
    virtual bool ReopenDocument(const WorkspaceDocument& entry) = 0;
};

class CWorkspace {
public:
    // Also sets the remembered list-view column widths back to automatic.
    CWorkspace();

    // The options, and with openDocuments the documents of the last save, in their numbering
    // up to the first entry without a path.
    bool Load(IWorkspaceDocuments* documents, bool openDocuments);
    bool Save(IWorkspaceDocuments& documents);

    // The entries as stored (what Load reopens), for tests and tools.
    static std::vector<WorkspaceDocument> ReadDocumentEntries();
};

// "%04d %04d %04d %04d" and its reading at the fixed offsets 0, 5, 10 and 15.
std::string FormatWorkspaceRect(const WorkspaceRect& rect);
WorkspaceRect ParseWorkspaceRect(const std::string& text);

// The recent files, most recent first (at most kRecentFileCount, empty values skipped).
std::vector<std::string> LoadRecentFiles();
bool SaveRecentFiles(const std::vector<std::string>& files);

class IUserInterface;

// Settings written as the program closes (the toolbar layout, the recent files, the workspace):
// what could not be written is told the user once per run, in one message, when the close's
// saving ends; the close goes on.
// whatTextId names the setting (a text of resources/window_strings.h).
void NoteSettingsNotSaved(uint32_t whatTextId);
// Writes the recent files and the workspace, then tells what could not be written (with what
// NoteSettingsNotSaved noted before) unless the user was told already. True when all were written.
bool SaveSettingsAtClose(IWorkspaceDocuments& documents, const std::vector<std::string>& recentFiles,
                         IUserInterface& ui);
// For tests: the next failure is told again.
void ResetSettingsNotSavedForTesting();
