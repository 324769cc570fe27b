#pragma once
// What a file dialog shows and allows, apart from the window: the filter list built from plain
// extension lists (kept within the 256-byte filter block of the stored form: a pair that no
// longer fits is dropped whole), the default extension, the initial file name (dropped past
// 32767 characters), caption, initial folder and the selection and overwrite rules of the flags.
// A save writes the name the user gave with the default extension added when it has none, and the
// overwrite question is asked about that name, never about the one typed.

#include <cstdint>
#include <string>
#include <vector>

#include "celltree/file_dialog.h"

// What a save does with the name its dialog gave back.
struct SaveTarget {
    std::string path;   // the file the save writes
    bool askToReplace;  // something is there and the dialog asks before replacing it
    friend bool operator==(const SaveTarget&, const SaveTarget&) = default;
};

struct FileFilterPair {
    std::string description;
    std::string mask;
    friend bool operator==(const FileFilterPair&, const FileFilterPair&) = default;
};

class CFileDialogModel {
public:
    static constexpr std::size_t kFilterBytes = 256;
    static constexpr std::size_t kMaxFileName = 32767;

    explicit CFileDialogModel(const FileDialogOptions& options);

    void SetTitle(const std::string& title) { m_Title = title; }
    void SetInitialDir(const std::string& folder) { m_InitialDir = folder; }
    void SetFilterExtensions(const std::vector<std::string>& extensions, bool allFiles);
    // One filter under the kind's own name ("Job Files (*.zjb)"), whose extension is the default.
    void SetNamedFilter(const std::string& description, const std::string& extension);

    bool IsOpen() const { return m_Open; }
    bool AllowsMultipleSelection() const { return (m_Flags & OFN_ALLOWMULTISELECT) != 0; }
    bool AsksBeforeOverwrite() const { return !m_Open && (m_Flags & OFN_OVERWRITEPROMPT) != 0; }
    const std::string& GetTitle() const { return m_Title; }
    const std::string& GetInitialDir() const { return m_InitialDir; }
    const std::string& GetFileName() const { return m_FileName; }
    const std::string& GetDefaultExtension() const { return m_DefaultExtension; }
    const std::vector<FileFilterPair>& GetFilters() const { return m_Filters; }
    // "description|mask|..." as toolkit file dialogs take it.
    std::string GetWildcard() const;

    // The file a save writes for the chosen name: a name without extension (no '.' after the last
    // '/') gets the default extension. Whether to ask is decided for that file.
    SaveTarget ResolveSaveTarget(const std::string& chosen) const;
    // The question before a save replaces the file at path (Yes replaces).
    static std::string ReplaceQuestion(const std::string& path);
    // After No to the question: the dialog shows again in the file's folder, proposing its name.
    void ProposeAgain(const std::string& path);

private:
    void ResetFilters() {
        m_Filters.clear();
        m_FilterLength = 0;
    }
    void AddFilter(const std::string& description, const std::string& mask);

    bool m_Open;
    uint32_t m_Flags;
    std::string m_FileName;
    std::string m_DefaultExtension;
    std::string m_Title;
    std::string m_InitialDir;
    std::vector<FileFilterPair> m_Filters;
    std::size_t m_FilterLength = 0;
};
