#include "platform/local_time_zone.h"

#include <cstdlib>

namespace platform {

bool NameLocalTimeZone() {
    if (std::getenv("TZ") != nullptr)
        return false;
    return ::setenv("TZ", ":/etc/localtime", 0) == 0;
}

}  // namespace platform
