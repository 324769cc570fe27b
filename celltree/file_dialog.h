#pragma once
// The program's file dialog as the core sees it. The GUI installs a factory that builds its
// standard or folder-tree dialog; without one every dialog answers Cancel.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/installed_service.h"

// Standard dialog flags the callers pass (numbered as the system numbers them).
inline constexpr uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr uint32_t OFN_HIDEREADONLY = 0x00000004;
inline constexpr uint32_t OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr uint32_t OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr uint32_t OFN_EXPLORER = 0x00080000;
inline constexpr uint32_t OFN_LONGNAMES = 0x00200000;

struct FileDialogOptions {
    bool open = true;              // false: a save dialog (which never allows multiple selection)
    std::string defaultExtension;  // empty: none
    std::string fileName;          // initial file name
    uint32_t flags = 0;
    std::string filter;  // empty: none
};

class IFileDialog {
public:
    virtual ~IFileDialog() = default;
    virtual void SetInitialDir(const std::string& folder) = 0;
    // Extensions offered ("nc" or ".nc"); allFiles adds "All Files (*.*)" last.
    virtual void SetFilterExtensions(const std::vector<std::string>& extensions, bool allFiles) = 0;
    // One filter under the kind's own name, its extension the default (others: a plain filter).
    virtual void SetNamedFilter(const std::string& description, const std::string& extension) {
        (void)description;
        SetFilterExtensions({extension}, false);
    }
    // Files with these extensions are not offered (the folder-tree dialog only).
    virtual void SetExcludeExtensions(const std::vector<std::string>& extensions) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // IDOK (1) when the user confirmed a choice, else IDCANCEL (2).
    virtual int DoModal() = 0;
    // The chosen file (the first one with multiple selection).
    virtual std::string GetPathName() const = 0;
    // Every chosen file, in order.
    virtual std::vector<std::string> GetPathNames() const = 0;
};

class IFileDialogFactory {
public:
    virtual ~IFileDialogFactory() = default;
    virtual std::unique_ptr<IFileDialog> CreateFileDialog(const FileDialogOptions& options) = 0;
};

// The dialog the installed factory makes (a dialog that always answers Cancel without one).
std::unique_ptr<IFileDialog> CreateFileDialog(const FileDialogOptions& options);

template <>
IFileDialogFactory& NullServiceOf<IFileDialogFactory>();

// Installs a factory for the scope's lifetime and restores the previous one after it.
using ScopedFileDialogFactory = InstalledService<IFileDialogFactory>::Scope;
