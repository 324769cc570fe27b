#pragma once
// The stored settings of a command as one plain value: the property pages fill from a copy
// (GetSettings) and hand it back through one apply step (ApplySettings), which refuses while the
// command runs. A run takes a copy at its start and its threads read only that copy, so an edit
// never meets a run thread. The record's bytes are written from and read into these fields.
#include <cstdint>
#include <string>
#include <vector>

struct CommandSettings {
    uint32_t InitialTransferFlags = 0;
    uint32_t StartupFlags = 0;
    uint32_t Flags1 = 0;
    uint32_t Flags2 = 0;
    uint32_t Flags3 = 0;
    uint32_t PathOptions = 0;
    uint32_t BackupNum = 1;
    uint32_t CommandIcon = 0;
    std::string StartupDirectory;
    std::string BackupDirectory;
    std::string StartupFile;
    std::string DefaultExtensions;
    std::string ExcludeExtensions;
    std::string BackupExtension;
    std::string ErrorLogFileName;
    std::string RemoteCommand;
    std::string ReservedText1;
    std::string ReservedText2;
    std::string ReservedText3;
    std::string ReservedText4;

    bool operator==(const CommandSettings&) const = default;
};

// What a run reads of its command's settings: the stored values and the extension lists derived
// from them, copied when the run starts.
struct CommandRunSettings {
    CommandSettings stored;
    std::vector<std::string> defaultExtensionList;
    std::vector<std::string> excludeExtensionList;
    // The machine's pause before each open and each file (ms).
    uint32_t machineDelay = 0;
    // The run writes a message the machine triggered: its read side asks the protocol nothing. Taken
    // at the start: the write side clears the command's flag at its end, which may come before the
    // read side has looked.
    bool triggered = false;
};
