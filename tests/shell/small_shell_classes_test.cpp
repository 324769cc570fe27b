/*
 * Checks the length limit on an initial folder, which counts bytes.
 */
#include <gtest/gtest.h>

#include "shell/browse_folder.h"

namespace {

TEST(BrowseFolder, AnInitialFolderIsCutTo259Characters) {
    EXPECT_EQ(CutInitialFolder("/srv/nc"), "/srv/nc");
    const std::string longFolder = "/" + std::string(299, 'a');
    EXPECT_EQ(CutInitialFolder(longFolder), longFolder.substr(0, 259));
    // A character of several bytes is never split.
    const std::string umlauts = "/" + std::string(257, 'a') + "\xC3\xA4\xC3\xA4";
    // Byte 259 is the first half of a two-byte character, so the cut moves back to 1 + 257 = 258.
    EXPECT_EQ(CutInitialFolder(umlauts), umlauts.substr(0, 258));
}

}  // namespace
