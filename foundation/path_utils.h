#pragma once
// Path and file-name texts, without touching the file system.
//
// Both '/' and '\' are separators on input; every separator this code adds or rewrites is '/'.
// A path that begins with a separator is a full path. Drive letters and UNC names carry no
// meaning here (':' is an ordinary file-name character). Names are compared without regard to
// ASCII case where the rules say so (masks, extensions, sorted lists).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The separator every function here emits.
inline constexpr char kPathSeparator = '/';

// --- Separators and parts ------------------------------------------------------------------

bool IsPathSeparator(char c);
// Index of the last separator; -1 when there is none.
int FindLastPathSeparator(std::string_view text);
// -1 for an empty text, else FindLastPathSeparator.
int GetSeparatorIndex(std::string_view text);

// A non-empty text that does not end with a separator gets '/' appended; an empty text becomes
// "/" only when rootIfEmpty is set.
void AddTrailingBackslash(std::string& text, bool rootIfEmpty);
// Puts '/' in front when the text does not begin with a separator (an empty text becomes "/");
// true when it did.
bool AddLeadingBackslash(std::string& text);
// AddTrailingBackslash(text, rootIfEmpty), then appends name; when the text is not empty one
// leading separator of the name is skipped. Returns text.
std::string& AppendToPath(std::string& text, std::string_view name, bool rootIfEmpty);
// Trims blanks at both ends, then every trailing separator; true when a separator was removed.
bool TrimTrailingSeparators(std::string& text);
// Trims blanks at both ends, then every leading separator. Always false.
bool TrimLeadingSeparators(std::string& text);
// a (trailing separators trimmed) + "/" + b (leading separators trimmed), every '\' turned into '/'.
std::string JoinPath(std::string_view a, std::string_view b);
// The same join for URL paths.
std::string JoinUrlPath(std::string_view a, std::string_view b);

// folder = the text before the last separator (withSeparator: including it); empty when the
// path has no separator.
void GetFolderFromPath(std::string_view path, std::string& folder, bool withSeparator);
// The text after the last separator (the whole path when there is none), cut before its first
// ".lnk" (case-sensitive).
void GetFileNameFromPath(std::string_view path, std::string& name);
// The text after the last separator; the whole path when there is none.
std::string GetPathFileName(std::string_view path);
// False (extension unchanged) when the name has no '.'; else extension = the text after the last
// '.' of the whole text (withDot: including the '.').
bool GetFileExtension(std::string_view name, std::string& extension, bool withDot);
// True for a path that begins with a separator.
bool IsFullPath(std::string_view path);
// A full path as it stands; any other joined to the current folder (unchanged when that is not
// known). A relative name handed to another program could be read as one of its options.
std::string MakeFullPath(const std::string& path);
// True for a text longer than 2 characters beginning with two separators. Such names have no
// special meaning on this system; callers use it only to refuse or flag them.
bool IsUNCPath(std::string_view text);
// first = the text up to and including the first separator, rest = the text after it; with no
// separator first is empty and rest is the path.
void SplitFirstPathComponent(std::string_view path, std::string& first, std::string& rest);
// True for "." and "..".
bool IsDotEntry(std::string_view name);
// True when the extension is ".txt" or ".text" in any case.
bool IsTextFileName(std::string_view name);
// True when the name contains ".lnk" (case-sensitive); position = 1-based index of the first
// occurrence, -1 when absent.
bool FindLnkExtension(std::string_view name, int* position = nullptr);
// The folder part (no trailing separator) of the process's command line (its arguments joined
// with blanks), every double quote removed.
void GetCommandLineFolder(std::string& folder);
// The same rule applied to a given command-line text.
std::string CommandLineFolderOf(std::string_view commandLine);

// --- Wildcards, masks and lists ------------------------------------------------------------

bool HasWildcards(std::string_view text);
void RemoveWildcards(std::string& text);
// Drops leading blanks, then keeps only ASCII letters, digits, blank, '.', '\' and '_'.
// Not a guard against "..": use only on the program's own texts.
void RemoveUnsafeNameChars(std::string& text);
// True with value = the decimal number when the text is non-empty and all digits '0'..'9'
// (false when the number does not fit in 64 bits).
bool ParseDigits(std::string_view text, uint64_t* value = nullptr);
// Splits at ';' (empty pieces skipped, blanks kept); a piece without a leading '.' gets one.
void ParseExtensionList(std::string_view text, std::vector<std::string>& list);
// The program's own simple wildcard match ('*' ends the comparison with success; '?' matches
// one character; either side may hold wildcards; ASCII case ignored).
bool MatchWildcard(std::string_view a, std::string_view b);
// True for an empty list; else false for an empty name; else true when a mask matches.
bool MatchesMaskList(std::string_view name, const std::vector<std::string>& masks);
// Inserts item into a list kept sorted without regard to ASCII case (ascending or descending);
// an equal item goes before the element it equals.
void InsertSortedNoCase(std::string item, std::vector<std::string>& list, bool ascending);
