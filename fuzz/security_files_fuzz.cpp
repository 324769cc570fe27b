// Reads arbitrary bytes as a security data file and as a menu-permission file. Every outcome
// must be a clean result or an ArchiveException/UserException, with no leak or out-of-bounds
// access; the second reading also checks that an accepted permission file is sorted and that it
// writes back to bytes that read as the same entries and write again unchanged (the workstation
// writes that file; the security data file it only reads, so that one has no write to check).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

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
    std::vector<uint8_t> written;
    try {
        CMenuItemArray items;
        ParseMenuPermissionFile(bytes, items);
        for (int i = 1; i < items.GetCount(); ++i)
            if (items.GetItem(i - 1)->GetCommandId() >= items.GetItem(i)->GetCommandId())
                std::abort();
        written = FormatMenuPermissionFile(items);
    } catch (const platform::ArchiveException&) {
        return 0;
    } catch (const platform::UserException&) {
        return 0;
    }
    try {
        CMenuItemArray again;
        ParseMenuPermissionFile(written, again);
        if (FormatMenuPermissionFile(again) != written) {
            std::fprintf(stderr, "menu permissions: the file written reads back as other entries\n");
            std::abort();
        }
    } catch (const platform::ArchiveException&) {
        std::fprintf(stderr, "menu permissions: the file written does not read back\n");
        std::abort();
    } catch (const platform::UserException&) {
        std::fprintf(stderr, "menu permissions: the file written does not read back\n");
        std::abort();
    }
    return 0;
}
