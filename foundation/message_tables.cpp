/*
 * Maps three sets of numeric codes to string ids and, through the resource loader, to texts.
 * Status codes go through a table of ranges, receive results through an array counted from 5000,
 * file errors through a fixed offset. A code outside its set answers kNoErrorStringId, so the
 * loaders have an id to ask for whatever the code.
 */
#include "foundation/message_tables.h"

#include <iterator>

#include "foundation/resource_strings.h"

namespace {

// Both ends are included and ids climb in step with codes: 1026 lies in 1024 to 1041 and gives
// 20006 + 2 = 20008.
struct CodeRange {
    int first;
    int last;
    uint32_t firstStringId;
};

// Communication status codes map linearly, range by range, onto their string ids.
constexpr CodeRange kCommStatusRanges[] = {
    {1, 6, 20000},       {1024, 1041, 20006}, {1042, 1061, 20047}, {1062, 1069, 20024}, {1070, 1078, 20037},
    {1079, 1079, 20068}, {1080, 1080, 20046}, {1081, 1085, 20032}, {1086, 1089, 20069}, {11053, 11053, 20163},
};

// An array rather than an offset because the ids skip 22005: code 5005 is index 5 and gives 22006.
constexpr uint32_t kReceiveResultStringIds[] = {22000, 22001, 22002, 22003, 22004, 22006};
constexpr int kFirstReceiveResult = 5000;
constexpr int kFileErrorCount = 21;
constexpr uint32_t kFirstFileErrorStringId = 21000;

}  // namespace

uint32_t GetCommStatusStringId(int code) {
    for (const auto& range : kCommStatusRanges)
        if (code >= range.first && code <= range.last)
            return range.firstStringId + static_cast<uint32_t>(code - range.first);
    return kNoErrorStringId;
}

void LoadCommStatusText(int code, std::string& text) { text = LoadResourceString(GetCommStatusStringId(code)); }

std::string LoadCommStatusText(int code) { return LoadResourceString(GetCommStatusStringId(code)); }

uint32_t GetReceiveResultCount() { return static_cast<uint32_t>(std::size(kReceiveResultStringIds)); }

uint32_t GetReceiveResultCode(uint32_t index) {
    return index < GetReceiveResultCount() ? static_cast<uint32_t>(kFirstReceiveResult) + index : 0;
}

uint32_t GetReceiveResultStringId(int code) {
    // Compared before subtracting: a code near INT_MIN must not overflow.
    if (code < kFirstReceiveResult)
        return kNoErrorStringId;
    const auto index = static_cast<size_t>(static_cast<int64_t>(code) - kFirstReceiveResult);
    if (index >= std::size(kReceiveResultStringIds))
        return kNoErrorStringId;
    return kReceiveResultStringIds[index];
}

uint32_t GetFileErrorCount() { return kFileErrorCount; }

uint32_t GetFileErrorCode(uint32_t index) { return index < GetFileErrorCount() ? index + 1 : 0; }

uint32_t GetFileErrorStringId(int code) {
    if (code < 1 || code > kFileErrorCount)
        return kNoErrorStringId;
    // Code 1 gives 21000 and code 21, the last, 21020.
    return kFirstFileErrorStringId + static_cast<uint32_t>(code - 1);
}

std::string LoadResultText(int code, bool fileError) {
    return LoadResourceString(fileError ? GetFileErrorStringId(code) : GetReceiveResultStringId(code));
}
