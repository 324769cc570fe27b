#pragma once
// What another user who shares a folder's parent can do between the program opening the folder
// and writing in it: move the folder aside and put a link to a private folder in its place. Run as
// root, the link is given to another user, as such a user's link would be.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace test_support {

inline void SwapFolderForLink(const std::string& folder, const std::string& movedTo, const std::string& linkTarget) {
    ASSERT_EQ(std::rename(folder.c_str(), movedTo.c_str()), 0);
    ASSERT_EQ(::symlink(linkTarget.c_str(), folder.c_str()), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(folder.c_str(), 65534, 65534), 0);
    }
}

}  // namespace test_support
