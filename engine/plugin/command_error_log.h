#pragma once
// The command error log: when a command names an error log file, every line of its log also
// goes there, time-stamped. Opened at the start of a run, closed by the run's termination.
#include <cstdint>
#include <mutex>
#include <string>

class CCommandErrorLog {
public:
    CCommandErrorLog() = default;
    ~CCommandErrorLog();
    CCommandErrorLog(const CCommandErrorLog&) = delete;
    CCommandErrorLog& operator=(const CCommandErrorLog&) = delete;

    // The file's path: fileName itself when it is a full path, else joined to the startup folder
    // (the program folder when that is empty). Empty for an empty fileName.
    static std::string ResolvePath(const std::string& fileName, const std::string& startupDirectory,
                                   const std::string& programFolder);
    // Opens (or creates, 0600) the file for appending unless it is open already; true when it is
    // open. The name is the document's, so only a log of ours is taken: a symbolic link, FIFO,
    // device, a file of the kernel's, a file of another user or one that does not begin with the
    // logs' first line is refused, and so is a new file without a log name (Refusal says why). A
    // file begun here gets that first line.
    bool Open(const std::string& fileName, const std::string& startupDirectory, const std::string& programFolder);
    bool IsOpen() const;
    // Why the last Open refused the file, naming it; empty when it opened.
    std::string Refusal() const;
    // Appends "<local date and time> <text>\r\n" (text's control characters escaped) and flushes;
    // the three parts of one line never interleave with another line's.
    void Write(const std::string& text);
    void Close();

private:
    mutable std::mutex m_Lock;
    int m_File = -1;
    std::string m_Refusal;
};

// The command log's text for a low-level error: message 20108 with the code, then " (", the
// code's system text and ")". Empty for code 0.
std::string FormatLowLevelError(uint32_t code);
// The text of a communication status code; with a path, the path fills "%1" or, without one, is
// appended.
std::string FormatCommStatus(int code, const char* path);
