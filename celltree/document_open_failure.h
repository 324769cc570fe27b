#pragma once
// What the open of a document file tells when it fails, the same for every document kind: a
// file that cannot be read (moved away, deleted, no permission) is named with the system's
// reason; a file that was read but is not a document of the kind is called damaged.

#include <exception>
#include <string>

// kindText names the document kind as the sentence needs it: "a cell document".
std::string DocumentOpenFailureText(const std::string& path, const std::string& kindText, const std::exception& e);
