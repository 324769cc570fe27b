// Icon library files are bounded before any decoder sees them: by file size, by the pixels a PNG
// header claims, and by kind (a FIFO is never waited on); an unchanged file is not read again.

#include "celltree/icon_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace {

// The first bytes of a PNG whose header claims width x height (nothing after the header).
std::string PngHeader(uint32_t width, uint32_t height) {
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (const uint32_t number : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((number >> shift) & 0xFF);
    bytes += std::string("\x08\x06\0\0\0", 5);
    return bytes;
}

void WriteIconFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(IconFiles, FilesOverTheBoundsAreRefusedUnread) {
    test_support::ScopedTempDir folder;
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;    // written unless the case makes its own file
        const char* refusal;  // nullptr: read
    };
    const std::string svgAtBound = "<svg>" + std::string(kIconSvgMaxBytes - 11, ' ') + "</svg>";
    std::string pngAtBound = PngHeader(2048, 2048);
    pngAtBound.resize(kIconFileMaxBytes, '\0');
    const Case cases[] = {
        {"an SVG at its bound", "at.svg", svgAtBound, nullptr},
        {"an SVG a byte over", "over.svg", svgAtBound + " ", "larger than 131072 bytes"},
        {"a PNG at the file bound and the pixel bound", "at.png", pngAtBound, nullptr},
        {"a PNG a byte over", "over.png", pngAtBound + " ", "larger than 1048576 bytes"},
        {"16000 x 16000 pixels", "huge.png", PngHeader(16000, 16000), "16000 x 16000 pixels"},
        {"a pixel over in one dimension", "wide.png", PngHeader(2049, 2048), "2049 x 2048 pixels"},
        {"a row of 2^32-1 pixels", "row.png", PngHeader(0xFFFFFFFF, 1), "4294967295 x 1 pixels"},
        {"no pixels", "empty.png", PngHeader(0, 7), "not a PNG"},
        {"not a PNG at all", "text.png", "just some text, long enough for a header", "not a PNG"},
        {"an SVG named in capitals", "CAPS.SVG", "<svg/>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.Join(c.name);
        WriteIconFile(path, c.bytes);
        const IconFileContent content = ReadIconFile(path);
        if (c.refusal == nullptr) {
            EXPECT_EQ(content.outcome, IconFileContent::Outcome::kRead) << content.refusal;
            EXPECT_EQ(content.bytes, c.bytes);
            continue;
        }
        EXPECT_EQ(content.outcome, IconFileContent::Outcome::kRefused);
        EXPECT_NE(content.refusal.find(c.refusal), std::string::npos) << content.refusal;
        EXPECT_TRUE(content.bytes.empty());
    }

    // A 100 GB sparse file is refused from its size: nothing is read (the test would run out of
    // memory otherwise), and a FIFO is refused without waiting for a writer.
    const std::string sparse = folder.Join("sparse.png");
    {
        const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{100} << 30), 0);
        ::close(fd);
    }
    const IconFileContent sparseContent = ReadIconFile(sparse);
    EXPECT_EQ(sparseContent.outcome, IconFileContent::Outcome::kRefused);
    EXPECT_NE(sparseContent.refusal.find("larger than"), std::string::npos) << sparseContent.refusal;
    EXPECT_EQ(sparseContent.identity.size, uint64_t{100} << 30);
    const std::string fifo = folder.Join("fifo.svg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadIconFile(fifo).outcome, IconFileContent::Outcome::kRefused);
}

TEST(IconFiles, AnUnchangedFileIsNotReadAgainAndAChangedOneIs) {
    test_support::ScopedTempDir folder;
    const std::string path = folder.Join("1.svg");
    WriteIconFile(path, "<svg/>");
    const IconFileContent first = ReadIconFile(path);
    ASSERT_EQ(first.outcome, IconFileContent::Outcome::kRead);
    const IconFileContent again = ReadIconFile(path, &first.identity);
    EXPECT_EQ(again.outcome, IconFileContent::Outcome::kUnchanged);
    EXPECT_TRUE(again.bytes.empty());
    // Another file at the same path (a new inode, another size) is read afresh.
    const std::string other = folder.Join("other.svg");
    WriteIconFile(other, "<svg></svg>");
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    const IconFileContent changed = ReadIconFile(path, &first.identity);
    EXPECT_EQ(changed.outcome, IconFileContent::Outcome::kRead);
    EXPECT_EQ(changed.bytes, "<svg></svg>");
    // A refused file keeps its identity, so it is not read again either.
    const std::string huge = folder.Join("huge.png");
    WriteIconFile(huge, PngHeader(16000, 16000));
    const IconFileContent refused = ReadIconFile(huge);
    ASSERT_EQ(refused.outcome, IconFileContent::Outcome::kRefused);
    EXPECT_EQ(ReadIconFile(huge, &refused.identity).outcome, IconFileContent::Outcome::kUnchanged);
}

}  // namespace
