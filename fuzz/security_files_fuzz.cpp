// Reads arbitrary bytes as a security data file and as a menu-permission file. Every outcome
// must be a clean result or an ArchiveException/UserException, with no leak or out-of-bounds
// access; the second reading also checks that an accepted permission file is sorted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/archive.h"
#include "security/menu_permissions.h"
#include "security/security_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    try {
        SecurityDataSet set;
        CSecurityData::ParseDataFile(bytes, set);
        for (const auto& user : set.users)
            (void)set.users.CheckLogin(user->GetName(), "pw", nullptr);
    } catch (const platform::ArchiveException&) {
    } catch (const platform::UserException&) {
    }
    try {
        CMenuItemArray items;
        ParseMenuPermissionFile(bytes, items);
        for (int i = 1; i < items.GetCount(); ++i)
            if (items.GetItem(i - 1)->GetCommandId() >= items.GetItem(i)->GetCommandId())
                std::abort();
    } catch (const platform::ArchiveException&) {
    } catch (const platform::UserException&) {
    }
    return 0;
}
