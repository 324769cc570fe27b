/*
 * Keeps a command's error log file and words the error texts for logs. Open resolves the name to a
 * path, has the platform layer open it and keeps either the descriptor or the reason for a
 * refusal; Write then appends stamped lines until Close. One mutex guards descriptor and refusal,
 * so these calls may come from different threads. The two formatting functions at the end use no
 * state of the log.
 */
#include "engine/plugin/command_error_log.h"

#include <unistd.h>

#include <ctime>

#include "foundation/message_tables.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/trace_log.h"
#include "platform/log_text.h"
#include "platform/safe_file.h"

namespace {

constexpr uint32_t kMsgLowLevelError = 20108;

// A write may take only part of the data, so the loop goes on with the rest; an error ends it and
// is not reported to the caller.
void WriteAllTo(int fd, const std::string& line) {
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n <= 0)
            break;
        data += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

CCommandErrorLog::~CCommandErrorLog() { Close(); }

// With startup folder "/jobs", the name "logs\a.log" becomes "/jobs/logs/a.log". Only the name's
// backslashes are turned, not the folder's, and with both folders empty the name comes back
// untouched.
std::string CCommandErrorLog::ResolvePath(const std::string& fileName, const std::string& startupDirectory,
                                          const std::string& programFolder) {
    if (fileName.empty())
        return std::string();
    if (fileName.front() == '/')
        return fileName;
    std::string folder = startupDirectory.empty() ? programFolder : startupDirectory;
    if (folder.empty())
        return fileName;
    if (folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    std::string name = fileName;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return folder + name;
}

bool CCommandErrorLog::Open(const std::string& fileName, const std::string& startupDirectory,
                            const std::string& programFolder) {
    std::lock_guard<std::mutex> lock(m_Lock);
    // While a file is open, a further call keeps it and returns true, even for another name; Close
    // must come first to switch files.
    if (m_File < 0 && !fileName.empty()) {
        const std::string path = ResolvePath(fileName, startupDirectory, programFolder);
        // The startup folder is the document's; the program folder, where a name with no folder
        // goes without one, is the program's own.
        const platform::ProgramLogFile log =
            platform::OpenProgramLogForAppend(path, startupDirectory.empty() ? programFolder : std::string());
        m_Refusal.clear();
        if (log.fd < 0) {
            m_Refusal = "Command error log: the file " + path + " is not written to: " + log.refusal;
            return false;
        }
        m_File = log.fd;
        if (log.empty)
            WriteAllTo(m_File, std::string(platform::kLogFileFirstLine) + "\r\n");
    }
    return m_File >= 0;
}

std::string CCommandErrorLog::Refusal() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Refusal;
}

bool CCommandErrorLog::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_File >= 0;
}

void CCommandErrorLog::Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Lines written while no file is open are dropped, so callers need not test IsOpen first.
    if (m_File < 0)
        return;
    char stamp[256] = {};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reentrant form fills a local struct, where localtime would share a static one with other
    // threads.
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%c ", &local);
    WriteAllTo(m_File, std::string(stamp) + platform::EscapedLogText(text) + "\r\n");
}

void CCommandErrorLog::Close() {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_File >= 0)
        ::close(m_File);
    // Resetting makes a second Close harmless, such as the destructor's after an explicit one: the
    // old number may by then belong to another file.
    m_File = -1;
}

// Falls back to a built-in text when the table has none: code 5 then gives "Low level error 5 (",
// the system text and ")". Only the first "%u" is filled.
std::string FormatLowLevelError(uint32_t code) {
    if (code == 0)
        return std::string();
    std::string text = CResourceStringCache::GetInstance().GetString(kMsgLowLevelError);
    if (text.empty())
        text = "Low level error %u";
    auto pos = text.find("%u");
    if (pos != std::string::npos)
        text.replace(pos, 2, std::to_string(code));
    return text + " (" + FormatSystemError(code) + ")";
}

std::string FormatCommStatus(int code, const char* path) {
    std::string text = LoadCommStatusText(code);
    // Without a path the status text is returned as loaded, with a "%1" left standing.
    if (path) {
        if (text.find("%1") != std::string::npos)
            text = FillPlaceholders(text, {std::string_view(path)});
        else
            text += path;
    }
    return text;
}
