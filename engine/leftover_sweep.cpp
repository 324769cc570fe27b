/*
 * Walks the cell tree, gathers the folders its commands write to, and then removes leftover
 * temporaries from each. Collecting into a set first means that a folder shared by many commands
 * is swept once per prefix, not once per command.
 */
#include "engine/leftover_sweep.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "celltree/cell_node_base.h"
#include "engine/command/protocol_header_node.h"
#include "engine/files/command_file_services.h"
#include "engine/run/received_file.h"
#include "foundation/path_utils.h"
#include "platform/file_replacement.h"
#include "platform/leftover_files.h"

namespace {

using SweptFolders = std::set<std::pair<std::string, std::string>>;  // folder, temporary prefix

// Empty and relative folders are skipped, so the sweep never depends on the current directory.
void AddFullPathFolder(SweptFolders& folders, const std::string& folder, const char* prefix) {
    if (!folder.empty() && IsFullPath(folder))
        folders.emplace(folder, prefix);
}

// Checks the node itself before its children, so a root that is a command is covered too. A folder
// used for both receives and backups is entered under each prefix.
void CollectCommandFolders(CCellNodeBase& node, SweptFolders& folders) {
    if (const auto* command = dynamic_cast<const CProtocolHeaderNode*>(&node)) {
        const CommandSettings& settings = *command;
        AddFullPathFolder(folders, settings.StartupDirectory, CReceivedFile::kTemporaryPrefix);
        if (IsFullPath(settings.StartupFile)) {
            std::string folder;
            GetFolderFromPath(settings.StartupFile, folder, false);
            AddFullPathFolder(folders, folder, CReceivedFile::kTemporaryPrefix);
        }
        AddFullPathFolder(folders, DefaultDataFolder(), CReceivedFile::kTemporaryPrefix);
        // Backups are copies made by the replacement's own default naming.
        AddFullPathFolder(folders, settings.BackupDirectory, platform::kShortReplacementPrefix);
    }
    for (NodePosition pos = node.GetHeadPosition(); pos;) {
        if (CCellNodeBase* child = node.GetNext(pos))
            CollectCommandFolders(*child, folders);
    }
}

}  // namespace

int SweepCommandLeftovers(CCellNodeBase& root) {
    SweptFolders folders;
    CollectCommandFolders(root, folders);
    int removed = 0;
    for (const auto& [folder, prefix] : folders)
        removed += platform::RemoveLeftoverTemporariesInFolder(folder, {prefix});
    return removed;
}
