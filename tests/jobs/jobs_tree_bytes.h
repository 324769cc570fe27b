#pragma once
// The stored bytes of the small job tree both the node and the document tests build:
// Jobs / A (C:\nc\a.nc), Sub.

#include <cstdint>
#include <vector>

#include "celltree/celltree_test_helpers.h"

namespace jobs_test {

inline std::vector<uint8_t> JobsTreeBytes() {
    return celltree_test::Bytes()
        .U32(1)
        .U16(2)
        .NewClass("CChildNode")
        .U32(1)
        .Str("A")
        .U32(1)
        .Str("C:\\nc\\a.nc")
        .NewClass("CParentNode")
        .U16(0)
        .U32(1)
        .Str("Sub")
        .U32(1)
        .U32(1)
        .Str("Jobs")
        .U32(1)
        .data;
}

}  // namespace jobs_test
