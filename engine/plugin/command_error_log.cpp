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
}

CCommandErrorLog::~CCommandErrorLog() { Close(); }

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
    if (m_File < 0 && !fileName.empty()) {
        std::string path = ResolvePath(fileName, startupDirectory, programFolder);
        // Only a regular file is appended to, never through a link, never a FIFO that would block.
        m_File = platform::OpenLogFileForAppend(path.c_str());
    }
    return m_File >= 0;
}

bool CCommandErrorLog::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_File >= 0;
}

void CCommandErrorLog::Write(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_File < 0)
        return;
    char stamp[256] = {};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%c ", &local);
    std::string line = std::string(stamp) + platform::EscapedLogText(text) + "\r\n";
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(m_File, data, left);
        if (n <= 0)
            break;
        data += n;
        left -= static_cast<size_t>(n);
    }
}

void CCommandErrorLog::Close() {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_File >= 0)
        ::close(m_File);
    m_File = -1;
}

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
    if (path) {
        if (text.find("%1") != std::string::npos)
            text = FillPlaceholders(text, {std::string_view(path)});
        else
            text += path;
    }
    return text;
}
