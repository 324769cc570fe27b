#include "security/security_startup.h"

#include <memory>
#include <string>

#include "foundation/path_utils.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "foundation/user_interface.h"
#include "security/security_query.h"

namespace {

// A security data file that is present but cannot be used stops the start-up.
bool RefuseBrokenDataFile(SecurityLoadStatus status) {
    switch (status) {
    case SecurityLoadStatus::kUnreadable:
    case SecurityLoadStatus::kDamaged:
    case SecurityLoadStatus::kNewerFile:
    case SecurityLoadStatus::kNewerRecord:
    case SecurityLoadStatus::kTwoSpellings: break;
    default: return false;
    }
    std::string path;
    CSecurityData::GetDataFilePath(&path);
    const std::string reason = CSecurityData::GetLoadError();
    WriteTraceText("Security: start-up refused, the security data file cannot be used: %s", reason);
    theGlobal.MessageBoxByText("The security data file \"" + DisplayName(path) + "\" cannot be used (" + reason +
                                   ").\nThe program cannot start until the file is repaired or replaced.",
                               MB_OK | MB_ICONSTOP);
    return true;
}

// The menu-permission file in two spellings: which one would restrict the menus is up to
// whoever wrote one last, so the start-up stops.
bool RefuseTwoSpellingsOfMenuPermissions() {
    std::string path;
    theGlobal.GetMenuPermissionFile(path);
    std::string folder;
    theGlobal.GetAppFolder(folder);
    const std::string reason = SpellingsRefusal(folder, GetPathFileName(path));
    if (reason.empty())
        return false;
    WriteTraceText("Security: start-up refused, the menu-permission file cannot be used: %s", reason);
    theGlobal.MessageBoxByText("The menu-permission file \"" + DisplayName(path) + "\" cannot be used (" + reason +
                                   ").\nThe program cannot start until the file is repaired or replaced.",
                               MB_OK | MB_ICONSTOP);
    return true;
}

}  // namespace

bool InitializeSecurity() {
    // Nothing is allowed until security turns out to be off or a login has succeeded: a cancelled
    // login or a data file that cannot be used leaves every command refused, never allowed.
    theGlobal.SetSecurityFlags(kSecurityLoginPending);
    auto query = std::make_shared<CSecurityQuery>();
    theGlobal.SetSecurityQuery(query);

    query->GetData().Reload();
    if (RefuseBrokenDataFile(CSecurityData::GetLoadStatus()) || RefuseTwoSpellingsOfMenuPermissions()) {
        theGlobal.SetSecurityQuery(nullptr);
        return false;
    }
    if (query->HasNoUsers()) {
        theGlobal.SetSecurityQuery(nullptr);
        theGlobal.SetSecurityFlags(kSecurityAllowAll);
        return true;
    }
    if (query->ShowLoginDialog()) {
        theGlobal.SetSecurityFlags(kSecurityActive);
        WriteTraceText("Security: user %s logged in",
                       query->GetLoggedInUser() ? query->GetLoggedInUser()->GetName() : std::string());
        return true;
    }
    theGlobal.SetSecurityQuery(nullptr);
    return false;
}
