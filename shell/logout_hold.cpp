/*
 * Picks one message for the work under way: only the first transfer is named, and the documents
 * are looked at only when no transfer is listed.
 */
#include "shell/logout_hold.h"

#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"
#include "resources/window_strings.h"

std::string LogoutHoldReason(const LogoutHoldWork& work) {
    if (!work.transfers.empty()) {
        const LogoutHoldTransfer& transfer = work.transfers.front();
        const std::string machine = DisplayName(transfer.machine);
        // A receive or send whose file has no name yet also takes this text, which names the
        // command, since the other two need a file.
        if (transfer.kind == LogoutHoldTransfer::Kind::Run || transfer.file.empty())
            return FormatResourceString(window_string::kLogoutHeldRunning, {DisplayName(transfer.command), machine});
        const uint32_t id = transfer.kind == LogoutHoldTransfer::Kind::Receive ? window_string::kLogoutHeldReceiving
                                                                               : window_string::kLogoutHeldSending;
        return FormatResourceString(id, {DisplayName(transfer.file), machine});
    }
    if (!work.modifiedDocuments.empty())
        return FormatResourceString(window_string::kLogoutHeldUnsaved, {DisplayName(work.modifiedDocuments.front())});
    return {};
}
