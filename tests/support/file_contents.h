// Whole files as byte strings, for tests that write fixtures and check what code wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file with exactly these bytes.
void WriteFile(const std::string& path, const std::string& bytes);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace test_support
