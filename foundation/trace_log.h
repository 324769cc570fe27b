#pragma once
// The trace log: the diagnostic text file "DNC_TRACE.TXT" that the program and every protocol
// plug-in append to while tracing is on.
//
// Every module (the program, each plug-in .so) links its own copy of this code and keeps its own
// trace state: mode, lock, nesting depth, header flag and cached file name. The module's Log ID
// (the address of that state, cut to 32 bits) tells the modules' lines apart in the shared file.
// Only the three VEXA_debug_* functions are exported from a module; everything else is hidden.
//
// Tracing is off until VEXA_debug_settracemode(1); while off no writer touches the file system.

#include <cstddef>
#include <cstdint>
#include <string>

#define VEXA_TRACE_EXPORT __attribute__((visibility("default")))

extern "C" {
// 1 switches tracing on, 0 off; any other value is traced as a bad parameter and ignored.
VEXA_TRACE_EXPORT void VEXA_debug_settracemode(int mode);
// The trace file name: the registry folder + "DNC_TRACE.TXT", else the default file in the
// per-user state folder. The text stays valid until the next call on the same thread.
VEXA_TRACE_EXPORT const char* VEXA_debug_gettracefilename();
// This module never writes a header block (the program writes the one header).
VEXA_TRACE_EXPORT void VEXA_debug_disablelogstart();
}

// Writes one message line; a null text writes an empty message.
void WriteTrace(const char* text);
inline void WriteTrace(const std::string& text) { WriteTrace(text.c_str()); }

// printf-style writers over a 1024-byte buffer: a longer result is cut to 1023 characters.
// A null or empty format writes nothing; a null text argument stands for an empty text.
void WriteTraceUnsigned(const char* format, unsigned int value);
void WriteTraceIntText(const char* format, int value, const char* text);
void WriteTraceText(const char* format, const char* text);
void WriteTraceTextInt(const char* format, const char* text, int value);
void WriteTraceTextTextInt(const char* format, const char* text1, const char* text2, int value);

inline void WriteTraceIntText(const char* format, int value, const std::string& text) {
    WriteTraceIntText(format, value, text.c_str());
}
inline void WriteTraceText(const char* format, const std::string& text) { WriteTraceText(format, text.c_str()); }
inline void WriteTraceTextInt(const char* format, const std::string& text, int value) {
    WriteTraceTextInt(format, text.c_str(), value);
}
inline void WriteTraceTextTextInt(const char* format, const std::string& text1, const std::string& text2, int value) {
    WriteTraceTextTextInt(format, text1.c_str(), text2.c_str(), value);
}

// True while tracing is on in this module. Cheap: check it before building costly texts.
bool IsTraceEnabled();

// The core writer every writer above ends in: time, Log ID, thread id, nesting markers, text.
void WriteTraceLine(const char* text);

// "User: ...,  Computer: ...  [architecture #processors:N RAM:...GB (used:N%) paged:...GB]\n".
// The buffer form writes at most size-1 characters plus a terminator and returns the length of
// what it wrote.
std::string FormatUserComputerInfo();
size_t FormatUserComputerInfo(char* buffer, size_t size);

// "Module: <program path>\n<product name> <build number> (<build date>)\n".
std::string FormatModuleVersionInfo();
size_t FormatModuleVersionInfo(char* buffer, size_t size);

// The text of a result code ("no error" for 0 and for codes without a text), without trailing
// blanks or line ends.
std::string FormatSystemError(uint32_t code);
void FormatSystemError(uint32_t code, char* buffer, size_t size);

// Puts this module's trace state back to its initial form (off, depth 0, header not written,
// file name not looked up). For tests only: a real run never forgets its header.
void ResetTraceStateForTesting();
