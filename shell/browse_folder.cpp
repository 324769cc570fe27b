/*
 * Shortens a folder path to a byte limit without splitting a UTF-8 character.
 */
#include "shell/browse_folder.h"

std::string CutInitialFolder(const std::string& folder) {
    if (folder.size() <= kMaxInitialFolderLength)
        return folder;
    size_t cut = kMaxInitialFolderLength;
    // Steps back while the first dropped byte continues a character.
    while (cut > 0 && (static_cast<unsigned char>(folder[cut]) & 0xC0) == 0x80)
        --cut;  // keep whole characters
    return folder.substr(0, cut);
}
