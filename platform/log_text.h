// Text put into log lines. A log line holds names and messages from documents, plug-ins and
// peers; escaping their control characters keeps one line one line, so no text can end it early
// or forge a line of its own.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// One byte in the backslash-decimal form of escaped texts: '\' doubled, any other byte as '\' and
// three decimal digits.
void AppendBackslashDecimal(unsigned char byte, std::string& out);

// The text with its control bytes (below 32, and 127) and '\' in the backslash-decimal form, every
// other byte unchanged (UTF-8 stays readable). Every log writer passes its texts through it.
std::string EscapedLogText(std::string_view text);

// The first line of every log file a document names (the machine log's header opens with it): a
// file that does not begin with it is no log of ours and is never appended to.
inline constexpr std::string_view kLogFileFirstLine = "=========================================================";
static_assert(kLogFileFirstLine.size() == 57);

}  // namespace platform
