#pragma once
// A copy of a built program in a folder of this process's own. Vexa's start ends every Kestrun of
// the user that runs the Kestrun beside it, which in a build tree is the one the tests and
// benchmarks would run: they run a private copy instead, so a Vexa of the same build started
// meanwhile (a window test, another test run, a developer's try) leaves their hosts alone.

#include <string>

namespace test_support {

// The copy of program in a folder under $TMPDIR (the process's own, removed at its end), made at
// the first call and kept for the process; empty (and a line on standard error) when it could not
// be made.
std::string PrivateProgramCopy(const std::string& program);

// The private copy of the build's Kestrun.
std::string PrivateKestrunPath();

}  // namespace test_support
