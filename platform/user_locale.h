#pragma once
// The user's locale: what the program shows follows it, what it stores or exchanges never does.

#include <string>

namespace platform {

// Takes the locale the environment names (LC_ALL, LC_*, LANG) for the C library's shown forms:
// dates and times ("%x", "%X", "%c"), collation, messages. Called once at start, before any window
// or thread. Two categories stay locale-free, so no stored or exchanged text can change with the
// user: LC_NUMERIC stays "C" (documents, settings, logs, pipe replies and plug-in messages write
// and parse numbers with the C library: a decimal comma must never reach them), and LC_CTYPE is
// "C.UTF-8" where the system has it (the program's texts are UTF-8, and its case-blind matching of
// switches, extensions and keywords must not follow a language's own case rules, as the dotless i
// does). A category whose locale is missing or whose text is not UTF-8 stays "C". The C++ global
// locale stays the classic one. False when the environment named a locale that is missing.
bool AdoptUserLocale();

// A decimal number with `places` digits after the separator, as the user writes it (the
// environment's LC_NUMERIC once AdoptUserLocale ran; "C" before). For shown texts only.
std::string FormatShownDecimal(double value, int places);

}  // namespace platform
