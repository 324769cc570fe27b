// The zip reader behind zip folders over an untrusted archive: list every entry, step through
// them, extract them all. The count matches the steps; extraction writes nothing outside its
// destination and nothing but folders and files the archive names (no links, no temporaries
// left), each file of a size its entry states; when extraction reports success every file
// entry is there.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "celltree/folders/unzip_control.h"
#include "driver/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& name = {}) {
    std::fprintf(stderr, "zip reader: %s %s\n", what, name.c_str());
    std::abort();
}

// Kept small: an entry above it is refused before anything is written.
constexpr uint64_t kEntryLimit = 1u << 20;

struct Sandbox {
    fs::path root = MakeScratchFolder("zip-reader-fuzz");
    fs::path zip = root / "in.zip";
    fs::path destination = root / "out";
};

// The path an entry name stands for below the destination: its components split at either
// separator, empty and "." components left out.
std::string Normalized(const std::string& name) {
    std::string path, part;
    for (char c : name + "/") {
        if (c == '/' || c == '\\') {
            if (!part.empty() && part != ".")
                path += (path.empty() ? "" : "/") + part;
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    return path;
}

struct Listing {
    std::map<std::string, std::set<long>> files;  // normalized path -> stated sizes
    std::set<std::string> folders;                // normalized paths of folders and parents
};

Listing ListAll(Cduzactxctrl& reader) {
    reader.SetActionCode(kUnzipActionList);
    Listing listing;
    if (reader.GetErrorCode() != kUnzipOk)
        return listing;
    long steps = 0;
    for (;;) {
        reader.SetActionCode(kUnzipActionNext);
        if (reader.GetErrorCode() != kUnzipOk)
            break;
        ++steps;
        const std::string& name = reader.GetItemName();
        if (name.empty() || name.back() == '/')
            Fail("a listed name is empty or ends with a separator", name);
        const std::string path = Normalized(name);
        if (reader.GetItemAttributes() & kUnzipAttributeFolder)
            listing.folders.insert(path);
        else
            listing.files[path].insert(reader.GetItemSize());
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            listing.folders.insert(path.substr(0, slash));
        if (steps > reader.GetItemCount())
            Fail("more steps than listed items");
    }
    if (steps != reader.GetItemCount())
        Fail("fewer steps than listed items");
    return listing;
}

void CheckExtracted(const Sandbox& box, const Listing& listing, bool succeeded) {
    std::set<std::string> present;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(box.destination, ec); !ec && it != fs::end(it); it.increment(ec)) {
        const std::string path = fs::relative(it->path(), box.destination).string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_directory(status)) {
            if (!listing.folders.count(path))
                Fail("a folder no entry names was made", path);
        } else if (fs::is_regular_file(status)) {
            const auto file = listing.files.find(path);
            if (file == listing.files.end())
                Fail("a file no entry names was left", path);
            if (!file->second.count(static_cast<long>(fs::file_size(it->path()))))
                Fail("a file's size is none its entry states", path);
            present.insert(path);
        } else {
            Fail("something other than a folder or a file was made", path);
        }
    }
    if (ec)
        Fail("the destination cannot be walked");
    for (const auto& entry : fs::directory_iterator(box.root))
        if (entry.path() != box.zip && entry.path() != box.destination)
            Fail("something was written beside the destination", entry.path().string());
    if (succeeded)
        for (const auto& [path, sizes] : listing.files)
            if (!present.count(path) && !listing.folders.count(path))
                Fail("extraction succeeded without a listed file", path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sandbox* box = new Sandbox();  // lives for the process
    {
        std::ofstream out(box->zip, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::error_code ec;
    fs::remove_all(box->destination, ec);
    fs::create_directory(box->destination);

    Cduzactxctrl reader;
    reader.SetDefaults();
    reader.SetZipFile(box->zip.string());
    reader.SetFileSpec("*.*");
    reader.SetDestination(box->destination.string());
    reader.SetEntrySizeLimit(kEntryLimit);
    const Listing listing = ListAll(reader);
    reader.SetActionCode(kUnzipActionExtract);
    CheckExtracted(*box, listing, reader.GetErrorCode() == kUnzipOk);
    return 0;
}
