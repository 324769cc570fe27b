#pragma once
// The machine log file: lines appended one at a time, each followed by CR LF, with a header
// block before the first line a machine writes in a program run. Callers on any thread; the
// writer's lock makes the hand-over strictly one line at a time per machine. The file is opened
// and closed for every line, so other programs may read or rotate it between lines.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class CMachineLogWriter {
 public:
    // The header block's lines, written through the same path as any line.
    using HeaderSource = std::function<void(CMachineLogWriter&, const std::string& path)>;

    // Writes the header (once per writer) and then the line to path. A file that cannot be
    // opened loses the line silently.
    void WriteLine(const std::string& path, std::string_view line, const HeaderSource& header);
    // Appends one line as it is (used by the header block).
    void AppendLine(const std::string& path, std::string_view line);
    bool IsHeaderWritten() const;

 private:
    mutable std::recursive_mutex m_LogLock;
    bool m_LogHeaderWritten = false;
};

// Header block lines for a machine's log: a rule of 57 '=', "Log for %s. Started on %s", the
// program's version lines and the user and computer line when not empty, the rule again.
void WriteMachineLogHeader(CMachineLogWriter& writer, const std::string& path, const std::string& machineName);

// "%c" local time and one blank in front of text, cut to 255 characters in all.
std::string FormatMachineLogLine(std::string_view text);
