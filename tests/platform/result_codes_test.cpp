/*
 * Pins the numeric result codes of the platform layer and the two conversions around them: from
 * errno to a code, and from a code to text. Each test walks a table or list. The first ties the
 * named constants to plain numbers; the other two work mostly with the numbers themselves, so a
 * changed constant shows up in the first.
 */
#include "platform/result_codes.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using platform::ErrnoContext;

TEST(ResultCodes, KeepTheSystemNumbers) {
    // The numbers stand as literals, since comparing a constant with itself would prove nothing.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {platform::kErrorSuccess, 0},
        {platform::kErrorFileNotFound, 2},
        {platform::kErrorPathNotFound, 3},
        {platform::kErrorAccessDenied, 5},
        {platform::kErrorInvalidHandle, 6},
        {platform::kErrorSharingViolation, 32},
        {platform::kErrorFileExists, 80},
        {platform::kErrorInvalidParameter, 87},
        {platform::kErrorBrokenPipe, 109},
        {platform::kErrorDiskFull, 112},
        {platform::kErrorFileTooLarge, 223},
        {platform::kErrorInsufficientBuffer, 122},
        {platform::kErrorAlreadyExists, 183},
        {platform::kErrorWaitTimeout, 258},
        {platform::kErrorUnhandledException, 574},
        {platform::kErrorOperationAborted, 995},
        {platform::kErrorNotFound, 1168},
        {platform::kErrorCancelled, 1223},
        {platform::kErrorTimeout, 1460},
        {platform::kErrorRequestRefused, 4306},
    };
    for (const auto& [constant, number] : cases)
        EXPECT_EQ(constant, number);
}

TEST(ResultCodes, ErrnoMapsToTheCodeTheCallerExpects) {
    const struct {
        int error;
        // The same errno can lead to different codes: ENOENT gives 2 for a file but 3 for a path,
        // and EEXIST gives 80 or 183. A caller has to pass the context that fits its call.
        ErrnoContext context;
        uint32_t code;
    } cases[] = {
        {0, ErrnoContext::File, 0},
        {ENOENT, ErrnoContext::File, 2},
        {ENOENT, ErrnoContext::Path, 3},
        {ENOTDIR, ErrnoContext::File, 3},
        {EACCES, ErrnoContext::File, 5},
        {EPERM, ErrnoContext::File, 5},
        {EEXIST, ErrnoContext::File, 80},
        {EEXIST, ErrnoContext::Path, 183},
        {ENOSPC, ErrnoContext::File, 112},
        {EFBIG, ErrnoContext::File, 223},  // a file size limit is no full disk
        {EBUSY, ErrnoContext::File, 32},
        {ETXTBSY, ErrnoContext::File, 32},
        {EINVAL, ErrnoContext::File, 87},
        {EPIPE, ErrnoContext::Other, 109},
        {EINTR, ErrnoContext::Other, 995},
        {ETIMEDOUT, ErrnoContext::Other, 1460},
        {ENAMETOOLONG, ErrnoContext::File, 206},
        {ENOTEMPTY, ErrnoContext::Path, 145},
        {EHOSTDOWN, ErrnoContext::Other, 31},  // anything unknown: general failure
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(platform::ResultCodeFromErrno(entry.error, entry.context), entry.code) << entry.error;
    }
}

TEST(ResultCodes, TextsExistForTheCodesInUse) {
    for (const uint32_t code :
         {0u, 2u, 3u, 5u, 6u, 32u, 80u, 87u, 109u, 112u, 122u, 183u, 223u, 258u, 574u, 995u, 1223u, 1460u, 4306u}) {
        const char* text = platform::ResultCodeText(code);
        // Has to be fatal, because building a std::string from a null pointer is undefined.
        ASSERT_NE(text, nullptr) << code;
        const std::string sentence(text);
        EXPECT_FALSE(sentence.empty());
        EXPECT_EQ(sentence.back(), '.') << code;
    }
    // For an unknown code ResultCodeText returns null, so its result needs a check;
    // DescribeResultCode puts the number into a sentence instead.
    EXPECT_EQ(platform::ResultCodeText(999999), nullptr);
    EXPECT_EQ(platform::DescribeResultCode(2), "The file was not found.");
    EXPECT_EQ(platform::DescribeResultCode(999999), "Unknown error 999999.");
}

}  // namespace
