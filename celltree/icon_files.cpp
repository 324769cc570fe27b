/*
 * Reads icon files and library text files into memory under a byte limit, and turns each failure
 * into a refusal text for the caller to report. Both public readers go through ReadBoundedFile,
 * which opens the file, takes its identity from the open descriptor, and only then decides between
 * unchanged, refused and read. ReadIconFile adds a check of the PNG header for names that do not
 * end in ".svg". Nothing is shared between calls: a caller that wants to skip unchanged files
 * keeps the identity and passes it back as known.
 */
#include "celltree/icon_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/text_utils.h"
#include "platform/safe_file.h"
#include "platform/unique_fd.h"

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// The length test comes first because the subtraction would wrap for a path shorter than the tail.
bool EndsWithNoCaseIcon(const std::string& path, std::string_view tail) {
    return path.size() >= tail.size() && EqualsNoCase(std::string_view(path).substr(path.size() - tail.size()), tail);
}

// The caller guarantees four bytes from at. Each goes through unsigned char, or a byte of 0x80 and
// above would be sign-extended and spoil the higher bits.
uint32_t BigEndianAt(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Refused: the identity is kept (when known), so an unchanged file is not read again.
IconFileContent RefusedIcon(std::string why, const IconFileIdentity& identity = {}) {
    IconFileContent content;
    content.identity = identity;
    content.refusal = std::move(why);
    return content;
}

}  // namespace

// 24 bytes cover signature (8), length (4), type (4), width (4) and height (4). The outputs are
// written only on success.
bool ReadPngDimensions(std::string_view bytes, uint32_t& width, uint32_t& height) {
    // The signature, then the IHDR chunk: its length (13), its type, width and height.
    if (bytes.size() < 24 || bytes.substr(0, kPngSignature.size()) != kPngSignature || BigEndianAt(bytes, 8) != 13 ||
        bytes.substr(12, 4) != "IHDR")
        return false;
    width = BigEndianAt(bytes, 16);
    height = BigEndianAt(bytes, 20);
    return true;
}

namespace {

// Reads the file whole (see ReadIconFile) unless its identity is *known; refused beyond bound bytes.
IconFileContent ReadBoundedFile(const std::string& path, const IconFileIdentity* known, size_t bound) {
    platform::UniqueFd file(platform::OpenNamedFileForReading(path.c_str()));
    if (file.Get() < 0)
        return RefusedIcon(platform::NamedFileOpenErrorText(errno));
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        return RefusedIcon(std::strerror(errno));
    IconFileContent content;
    content.identity.device = static_cast<uint64_t>(info.st_dev);
    content.identity.inode = static_cast<uint64_t>(info.st_ino);
    content.identity.size = static_cast<uint64_t>(info.st_size);
    content.identity.modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    content.identity.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
    // Compared before the size check, so a known file that was refused as too large also comes
    // back as kUnchanged.
    if (known != nullptr && *known == content.identity) {
        content.outcome = IconFileContent::Outcome::kUnchanged;
        return content;
    }
    if (content.identity.size > bound)
        return RefusedIcon("it is larger than " + std::to_string(bound) + " bytes", content.identity);
    // One byte more than the size seen: a file that grew meanwhile is refused, never read cut.
    content.bytes.resize(static_cast<size_t>(content.identity.size) + 1);
    size_t filled = 0;
    // For a size of 100 the buffer holds 101: an unchanged file stops at 100 on the end-of-file
    // read, a grown one fills 101, a shortened one stops below 100. The last two fail the
    // comparison after the loop.
    while (filled < content.bytes.size()) {
        const ssize_t got = ::read(file.Get(), content.bytes.data() + filled, content.bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return RefusedIcon(std::strerror(errno), content.identity);
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
    }
    if (filled != content.identity.size)
        return RefusedIcon("it changed while it was read", content.identity);
    // Drops the spare byte.
    content.bytes.resize(filled);
    content.outcome = IconFileContent::Outcome::kRead;
    return content;
}

}  // namespace

IconFileContent ReadLibraryTextFile(const std::string& path, size_t maxBytes) {
    return ReadBoundedFile(path, nullptr, maxBytes);
}

IconFileContent ReadIconFile(const std::string& path, const IconFileIdentity* known) {
    const bool svg = EndsWithNoCaseIcon(path, ".svg");
    IconFileContent content = ReadBoundedFile(path, known, svg ? kIconSvgMaxBytes : kIconFileMaxBytes);
    // An unchanged file leaves here too, with empty bytes that must not reach the header check.
    if (content.outcome != IconFileContent::Outcome::kRead)
        return content;
    if (!svg) {  // decoded as a PNG
        uint32_t width = 0;
        uint32_t height = 0;
        if (!ReadPngDimensions(content.bytes, width, height) || width == 0 || height == 0)
            return RefusedIcon("it is not a PNG picture", content.identity);
        // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass. 2048 x 2048 is
        // exactly the limit and is accepted.
        if (uint64_t{width} * height > kIconMaxPixels)
            return RefusedIcon("its picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                   " pixels is larger than " + std::to_string(kIconMaxPixels) + " pixels",
                               content.identity);
    }
    return content;
}

std::string RefusedIconFileText(const std::string& path, const std::string& refusal) {
    return "Icon file " + path + " not drawn: " + refusal;
}

std::string RefusedMachineLibraryText(const std::string& path, const std::string& refusal) {
    return "Machine pictures: " + path + " not used: " + refusal + "; the program's own pictures are shown";
}
