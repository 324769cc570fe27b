#pragma once
// Small text helpers of the run engine's log lines.
#include <initializer_list>
#include <string>
#include <string_view>

// Fills the "%s", "%d" and "%u" conversions of a table text in order with ready-made texts
// ("%%" gives "%"); the table's texts are not trusted as printf formats.
std::string FormatPrintf(std::string_view format, std::initializer_list<std::string> args);
