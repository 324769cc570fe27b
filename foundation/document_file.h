#pragma once
// The one save path of the program's documents (cell document, shop floor, job).

#include <functional>
#include <string>

namespace platform {
class Archive;
}

// Stores a document with `store` into a storing archive and replaces the file at `path` with the
// result in one step, readable by the owner only when the archive holds a secret. A file nobody
// may write, or a failure, is shown to the user and gives false.
bool SaveDocumentFile(const std::string& path, const std::function<void(platform::Archive&)>& store);
