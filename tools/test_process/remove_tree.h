// Removing a test's files without the test framework, so the benchmarks use it too.
#pragma once

#include <string>

namespace test_support {

// Removes a file or a whole folder tree without following links. True when nothing is left.
bool RemoveTree(const std::string& path);

}  // namespace test_support
