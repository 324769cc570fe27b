// This user's folders: the private runtime folder (sockets, lock files, temporary folders), the
// state folder (logs), the configuration folder, and the running program's own path.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result_codes.h"

namespace platform {

// Makes sure `path` is a private folder of the calling user: creates it 0700 when missing (its
// parent must exist), then refuses it (kErrorAccessDenied) when it is a link, not a folder,
// owned by another user, or writable by group or others. 0 when usable.
uint32_t EnsurePrivateFolder(const std::string& path);

// $XDG_RUNTIME_DIR/zorvanta-dnc when XDG_RUNTIME_DIR is an absolute path to an existing folder and
// that folder passes EnsurePrivateFolder. Otherwise a folder of an unpredictable name in $TMPDIR
// (else /tmp), "zorvanta-dnc-<uid>-XXXXXX", made by mkdtemp and recorded in the state folder
// ("runtime-folder") so every program of this user finds the same one while it stays private.
// A name another user took first never makes this fail; it fails only when no folder can be made
// at all (then `path` is empty, or names the folder that was refused).
uint32_t RuntimeFolder(std::string& path);

// $XDG_STATE_HOME/zorvanta-dnc (default ~/.local/state/zorvanta-dnc); not created.
std::string StateFolder();
// $XDG_CONFIG_HOME/zorvanta-dnc (default ~/.config/zorvanta-dnc); not created.
std::string ConfigFolder();
// $XDG_DATA_HOME/zorvanta-dnc (default ~/.local/share/zorvanta-dnc); not created.
std::string DataFolder();
// $HOME, else the user database's home folder, else "/".
std::string HomeFolder();

// The running program's file (/proc/self/exe resolved) and its folder (no trailing separator).
// Empty when the system cannot tell.
std::string ExecutablePath();
std::string ExecutableFolder();

// Creates `path` and its missing parents with `mode` (0 when it already is a folder).
uint32_t CreateFolders(const std::string& path, unsigned mode = 0700);

}  // namespace platform
