#pragma once
// A close of the main window that arrives while modal work runs (the processing dialog of a
// document's start-up, a sheet, a box: each a nested loop inside the code that opened it) is kept
// until that work has ended. Run under it, the close would delete the documents under the code
// still working on them.

#include <optional>

class CDeferredClose {
public:
    // A close asked for now: true when it may run at once. While modal work runs it is kept
    // instead (a forced one stays forced, whichever comes later) and the answer is false.
    bool Request(bool force, bool modalWorkRuns);
    // The kept close once no modal work runs, with its force; nothing while none is kept or the
    // work still runs. A close taken is no longer kept.
    std::optional<bool> TakeDue(bool modalWorkRuns);
    bool IsPending() const { return m_Pending.has_value(); }

private:
    std::optional<bool> m_Pending;
};
