#pragma once
// Folders of the test process's own: every test program makes them in main() before any test
// runs, so nothing a test does reaches the user's temporary, home, XDG or registry folders, and
// removes them (with whatever a test left, a died death-test child's files included) at the end.

#include <string>

namespace test_support {

class ScopedTestFolders {
public:
    // Makes <$TMPDIR or /tmp>/vexa-tests-XXXXXX with tmp/, home/, config/, cache/, data/, state/
    // and registry/, and a short <$TMPDIR when short, else /tmp>/vexa-XXXXXX for sockets (names
    // as TestFolderPrefix gives them)
    // (XDG_RUNTIME_DIR is its run/), then
    // points TMPDIR, HOME, XDG_* and ZORVANTA_DNC_REGISTRY at them. A death-test child keeps its
    // parent's folders (it may die without cleaning up; the parent removes them).
    ScopedTestFolders(int argc, char** argv);
    ~ScopedTestFolders();
    ScopedTestFolders(const ScopedTestFolders&) = delete;
    ScopedTestFolders& operator=(const ScopedTestFolders&) = delete;

    // False when a folder could not be made: the program then runs no test.
    bool Ok() const { return m_Ok; }
    const std::string& Root() const { return m_Root; }

private:
    bool m_Ok = true;
    std::string m_Root;
    std::string m_Short;
};

// The start of the name of a folder a test makes in `base`: "vexa-", or, directly in the folder
// the litter check watches (/tmp, or $VEXA_LITTER_SHARED) while scripts/test runs the tests, the
// run folder's own name and a dash ("vexa-run-Ab12Cd-"), so the run's litter check
// (tests/support/litter) tells what this run left there from another run's live folders.
std::string TestFolderPrefix(const std::string& base);

// A folder with a short path for socket files (sun_path holds 108 bytes, whatever TMPDIR is):
// the short folder of this test program, else "/tmp".
std::string ShortFolderBase();

}  // namespace test_support
