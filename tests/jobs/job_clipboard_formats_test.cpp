// The job clipboard formats: registration, the walk over them and the offer check.

#include "jobs/job_clipboard_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "celltree/cell_clipboard.h"

namespace {

// Follows the two formats in which a job can be offered on the clipboard, from the zero ids before
// registration to the walk and the check of an offer. The walk keeps its place in a position the
// caller holds: each call returns one format, moves the position on and leaves 0 after the last
// one.
TEST(JobClipboardFormatsTest, NothingIsRegisteredBeforeTheStart) {
    CJobClipboardFormats formats;
    EXPECT_EQ(formats.GetJobFormat(), 0u);
    EXPECT_EQ(formats.GetFileDropFormat(), 0u);
}

TEST(JobClipboardFormatsTest, RegistrationNamesTheJobFormatAndWalkYieldsJobThenFileDrop) {
    CJobClipboardFormats formats;
    ASSERT_TRUE(formats.RegisterFormats());
    EXPECT_EQ(GetClipboardFormatName(formats.GetJobFormat()), "ZJobV100");
    EXPECT_EQ(formats.GetJobFormat(), RegisterClipboardFormatName("ZJobV100")) << "one id per name";
    int pos = formats.GetStartPosition();
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(formats.GetNextFormat(pos), formats.GetJobFormat());
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(formats.GetNextFormat(pos), CJobClipboardFormats::kFileDropFormat);
    EXPECT_EQ(pos, 0);
    // The valid positions are 1 and 2, so these lie just below, just above and on the negative
    // side.
    for (int outside : {0, 3, -1}) {
        pos = outside;
        EXPECT_EQ(formats.GetNextFormat(pos), 0u) << outside;
        EXPECT_EQ(pos, 0) << outside;
    }
}

TEST(JobClipboardFormatsTest, OnlyTheJobBlockCountsAsJobData) {
    // The check takes no formats object, so the shared ones are registered before their ids are
    // read.
    GetJobClipboardFormats().RegisterFormats();
    GetCellClipboardFormats().RegisterFormats();
    const uint32_t job = GetJobClipboardFormats().GetJobFormat();
    const uint32_t files = CJobClipboardFormats::kFileDropFormat;
    const uint32_t folder = GetCellClipboardFormats().GetFormat(8);
    struct Case {
        std::vector<uint32_t> offered;
        bool expected;
    };
    for (const Case& c :
         {Case{{job}, true}, Case{{files, job}, true}, Case{{files}, false}, Case{{folder}, false}, Case{{}, false}})
        EXPECT_EQ(HasJobClipboardFormat(c.offered), c.expected) << c.offered.size();
}

}  // namespace
