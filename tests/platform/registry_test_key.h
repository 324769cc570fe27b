// The product's key that the registry store tests read and write.
#pragma once

namespace platform_test {

inline constexpr const char* kKey = "Software\\Zorvanta\\DNC";

}  // namespace platform_test
