#pragma once
// Ends the test program at once with a failure that names the running test: for code under test
// that would otherwise go round for ever (a question or a login offered again and again), which no
// answer of the test can end and gtest would never name.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_support {

[[noreturn]] inline void EndRunningTest(const std::string& why) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "[  FAILED  ] %s.%s: %s; the test program ends here\n",
                 test != nullptr ? test->test_suite_name() : "(no test)", test != nullptr ? test->name() : "",
                 why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace test_support
