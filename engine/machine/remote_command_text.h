#pragma once
// The text rules of remote machine commands and message-triggered commands.
#include <cstddef>
#include <list>
#include <string>

// The next line of text from *position: characters up to and including a CR or LF, then trimmed
// of white space. False when nothing was left. A CR LF pair gives one line and one empty line.
bool ReadTextLine(const char* text, size_t length, size_t* position, std::string* line);
// The pieces of a parameter text between delimiters (empty pieces skipped); the whole trimmed
// text when the delimiter is empty. False for a missing out or an empty text.
bool SplitParameters(const std::string& parameters, const std::string& delimiter, std::list<std::string>* out);
// The text without white space at either end.
std::string TrimWhiteSpace(const std::string& text);
// Fills "\FileName", "\FilePath", "\FileFullName", "\FileSize", "\FileDate", "\FileTime" and
// "\STRINGNAME" from fileName; an empty value leaves the placeholder's name without its backslash.
// Unchanged for an empty fileName.
std::string ExpandMessagePlaceholders(const std::string& text, const std::string& fileName);
