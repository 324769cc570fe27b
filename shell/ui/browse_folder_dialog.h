#pragma once
// CBrowseFolder: the folder picker of the set-up pages and dialogs that ask for a directory.

#include <string>

class CBrowseFolder {
public:
    void SetInitialFolder(const std::string& folder);
    const std::string& GetInitialFolder() const { return m_InitialFolder; }
    // Shows the picker (the initial folder selected when set); true with the chosen folder's
    // path, else false with an empty text.
    bool Browse(std::string* folder);

private:
    std::string m_InitialFolder;
};
