#pragma once
// The settings of a machine edited by its property page, as one plain value: the page fills from
// a copy (GetSettings) and hands it back through one apply step (ApplySettings), which refuses
// while any command of the machine runs. The record's bytes are written from and read into
// these fields.
#include <cstdint>
#include <string>

struct MachineSettings {
    std::string MessageStart = "%\r\nO1";
    std::string MessageEnd = "\r\nM30\r\n%";
    std::string CommentStart = "(";
    std::string CommentEnd = ")";
    std::string CancelKeyword = "CANCEL";  // stored as the "Cancel" setting
    std::string ParaDelimiter;
    std::string LineNumberChar = "N";
    std::string DirFormat = "(\\FileName \\FileSize)\r\n";
    std::string ErrLogFile;
    uint32_t MultipleTasks = 0;
    uint32_t ScheduleNode = 0;
    uint32_t Delay = 2000;

    bool operator==(const MachineSettings&) const = default;
};
