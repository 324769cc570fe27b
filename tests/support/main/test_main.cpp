// Entry of every test program but the window tests': the tests run inside folders of their own.
#include <gtest/gtest.h>

#include "tools/test_process/test_folders.h"

int main(int argc, char** argv) {
    test_support::ScopedTestFolders folders(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!folders.Ok())
        return 1;
    return RUN_ALL_TESTS();
}
