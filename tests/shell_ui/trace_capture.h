#pragma once
// The trace switched on for a scope, and the text written to it meanwhile. The trace file is the
// process's own: it keeps what earlier tests of the run wrote, so only what follows the start
// counts. The trace is off again when the scope ends, however the test ends.

#include <string>

#include "foundation/trace_log.h"
#include "support/file_contents.h"

class ScopedTraceCapture {
public:
    ScopedTraceCapture() {
        ResetTraceStateForTesting();
        VEXA_debug_settracemode(1);
        m_File = VEXA_debug_gettracefilename();
        m_Start = test_support::ReadFile(m_File).size();
    }
    ~ScopedTraceCapture() { Stop(); }
    ScopedTraceCapture(const ScopedTraceCapture&) = delete;
    ScopedTraceCapture& operator=(const ScopedTraceCapture&) = delete;

    // Switches the trace off (and closes its file) before the scope ends.
    void Stop() {
        if (!m_On)
            return;
        m_On = false;
        VEXA_debug_settracemode(0);
        ResetTraceStateForTesting();
    }
    // What the trace file gained since the start (all of it if the file was begun again).
    std::string Text() const {
        const std::string all = test_support::ReadFile(m_File);
        return all.size() >= m_Start ? all.substr(m_Start) : all;
    }
    const std::string& File() const { return m_File; }

private:
    std::string m_File;
    size_t m_Start = 0;
    bool m_On = true;
};
