// The machine log file. Each line is written on the caller's thread under the machine's log
// lock, so lines reach the file whole and in the order they were logged.

#include "engine/machine/machine_log.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <string>

#include "foundation/trace_log.h"

namespace {

constexpr size_t kMaxLogLineLength = 255;
constexpr size_t kMaxTimeTextLength = 127;
constexpr size_t kMaxHeaderPartLength = 511;
const std::string kHeaderRule(57, '=');

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

std::string LocalTimeText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr)
        return {};
    char buffer[kMaxTimeTextLength + 1];
    const size_t length = std::strftime(buffer, sizeof(buffer), format, &local);
    return std::string(buffer, length);
}

// Drops a final line feed and cuts to the header's part length.
std::string HeaderPart(std::string text) {
    if (text.size() > kMaxHeaderPartLength)
        text.resize(kMaxHeaderPartLength);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

void CMachineLogWriter::WriteLine(const std::string& path, std::string_view line, const HeaderSource& header) {
    if (line.empty())
        return;
    try {
        std::lock_guard<std::recursive_mutex> lock(m_LogLock);
        if (!m_LogHeaderWritten) {
            m_LogHeaderWritten = true;
            if (header)
                header(*this, path);
        }
        AppendLine(path, line);
    } catch (const std::exception& e) {
        // A log line never stops the run that writes it.
        WriteTrace(std::string("machine log: ") + e.what());
    }
}

void CMachineLogWriter::AppendLine(const std::string& path, std::string_view line) {
    std::lock_guard<std::recursive_mutex> lock(m_LogLock);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;  // the line is lost without a message
    std::string data(line);
    data += "\r\n";
    WriteAll(fd, data);
    ::close(fd);
}

bool CMachineLogWriter::IsHeaderWritten() const {
    std::lock_guard<std::recursive_mutex> lock(m_LogLock);
    return m_LogHeaderWritten;
}

void WriteMachineLogHeader(CMachineLogWriter& writer, const std::string& path, const std::string& machineName) {
    writer.AppendLine(path, kHeaderRule);
    std::string started = LocalTimeText("%a %b %e %H:%M:%S %Y");
    writer.AppendLine(path, "Log for " + machineName + ". Started on " + started);
    const std::string version = HeaderPart(FormatModuleVersionInfo());
    if (!version.empty())
        writer.AppendLine(path, version);
    const std::string user = HeaderPart(FormatUserComputerInfo());
    if (!user.empty())
        writer.AppendLine(path, user);
    writer.AppendLine(path, kHeaderRule);
}

std::string FormatMachineLogLine(std::string_view text) {
    std::string line = LocalTimeText("%c");
    line += ' ';
    line.append(text);
    if (line.size() > kMaxLogLineLength)
        line.resize(kMaxLogLineLength);
    return line;
}
