// The formatting trace writers: printf-style into a 1024-byte buffer, cut rather than refused.

#include <cstdio>

#include "foundation/trace_log.h"

namespace {

constexpr size_t kFormatBufferSize = 1024;

// Passing a null pointer for %s is undefined in printf, so the text arguments go through here
// first.
const char* OrEmpty(const char* text) { return text == nullptr ? "" : text; }

// The mode is checked before any formatting is done, so a call made while tracing is off costs
// next to nothing.
bool ShouldFormat(const char* format) { return format != nullptr && format[0] != '\0' && IsTraceEnabled(); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// The arguments reach snprintf as they are, so each must be a plain int, unsigned or char pointer,
// in the order and of the type the format's conversions name. With the warnings off here, the
// compiler does not check that match.
template <typename... Args>
void FormatAndWrite(const char* format, Args... args) {
    char buffer[kFormatBufferSize];
    std::snprintf(buffer, sizeof buffer, format, args...);
    WriteTraceLine(buffer);
}
#pragma GCC diagnostic pop

}  // namespace

void WriteTraceUnsigned(const char* format, unsigned int value) {
    if (ShouldFormat(format))
        FormatAndWrite(format, value);
}

void WriteTraceIntText(const char* format, int value, const char* text) {
    if (ShouldFormat(format))
        FormatAndWrite(format, value, OrEmpty(text));
}

void WriteTraceText(const char* format, const char* text) {
    if (ShouldFormat(format))
        FormatAndWrite(format, OrEmpty(text));
}

void WriteTraceTextInt(const char* format, const char* text, int value) {
    if (ShouldFormat(format))
        FormatAndWrite(format, OrEmpty(text), value);
}

void WriteTraceTextTextInt(const char* format, const char* text1, const char* text2, int value) {
    if (ShouldFormat(format))
        FormatAndWrite(format, OrEmpty(text1), OrEmpty(text2), value);
}
