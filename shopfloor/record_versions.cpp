/*
 * Compares a stored version with the current one: a newer one ends in an exception, an older one
 * only sets the global converted flag.
 */
#include "shopfloor/record_versions.h"

#include "foundation/settings.h"
#include "foundation/user_interface.h"
#include "platform/user_exception.h"

namespace {
constexpr uint32_t kMsgNewerVersion = 243;
}

void CheckRecordVersion(uint32_t version, uint32_t current) {
    if (version > current) {
        theGlobal.MessageBoxById(kMsgNewerVersion, MB_OK);
        throw platform::UserException();
    }
    if (version != current)
        theGlobal.SetFileConverted(1);
}
