#pragma once
// The clipboard formats of job-document nodes: the job block ("ZJobV100") and the file-drop
// format that goes with it. Registered once at start-up, beside the cell node formats; the job
// views offer both, the cell tree takes the job block.

#include <cstdint>
#include <span>

class CJobClipboardFormats {
public:
    // The toolkits' file-drop format (a list of paths); kept as the fixed number the format
    // tables use for it.
    static constexpr uint32_t kFileDropFormat = 15;

    // Registers "ZJobV100" as the job format and sets the file-drop format.
    bool RegisterFormats();
    uint32_t GetJobFormat() const { return m_JobFormat; }
    uint32_t GetFileDropFormat() const { return m_FileDropFormat; }
    int GetStartPosition() const { return 1; }
    // Position 1: the job format (then 2); 2: the file-drop format (then 0); any other: 0 and
    // the position becomes 0. Callers go on while the position is not 0.
    uint32_t GetNextFormat(int& pos) const;
    // Whether id is one of these formats.
    bool IsJobFormat(uint32_t id) const { return id != 0 && id == m_JobFormat; }

private:
    uint32_t m_JobFormat = 0;
    uint32_t m_FileDropFormat = 0;
};

// The program's job formats (registered at start-up).
CJobClipboardFormats& GetJobClipboardFormats();

// Whether offered (the formats a data object offers) holds a job format other than the file-drop
// one, that is the job block.
bool HasJobClipboardFormat(std::span<const uint32_t> offered);
