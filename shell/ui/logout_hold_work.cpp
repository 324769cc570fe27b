#include "shell/ui/logout_hold_work.h"

#include <wx/docview.h>

#include <filesystem>

#include "engine/command/protocol_header_node.h"
#include "engine/run/command_run.h"
#include "shell/ui/cell_document.h"
#include "shell/ui/ui_text.h"
#include "shopfloor/machine.h"
#include "shopfloor/shop_doc.h"
#include "shopfloor/ui/shop_document.h"

namespace {

void GatherRunningCommands(const CCellNodeBase& node, std::vector<LogoutHoldTransfer>& transfers) {
    // A subtree where nothing runs is passed over: IsBusy looks at the few running nodes only, so
    // the timer's pass costs nothing at rest whatever the document's size.
    if (!node.IsBusy())
        return;
    if (const auto* command = dynamic_cast<const CProtocolHeaderNode*>(&node); command != nullptr) {
        if (!command->IsRunning())
            return;
        // What the command's picture shows: a file under way, or a run between files.
        LogoutHoldTransfer transfer;
        const int state = command->GetState();
        transfer.kind = state == kRunDisplaySending     ? LogoutHoldTransfer::Kind::Send
                        : state == kRunDisplayReceiving ? LogoutHoldTransfer::Kind::Receive
                                                        : LogoutHoldTransfer::Kind::Run;
        if (transfer.kind != LogoutHoldTransfer::Kind::Run)
            transfer.file = std::filesystem::path(command->m_Run->GetTransferName()).filename().string();
        transfer.command = command->GetName();
        if (const CCellNodeBase* machine = command->GetParent())
            transfer.machine = machine->GetName();
        transfers.push_back(std::move(transfer));
        return;
    }
    NodePosition position = node.GetHeadPosition();
    while (position)
        GatherRunningCommands(*node.GetNext(position), transfers);
}

// A shop-floor machine's serial transfer, named by the file its port was asked for: the start
// records are written only once the port's thread has begun, and until then hold nothing or the
// file of the machine's previous transfer.
void GatherShopTransfers(const CShopDoc& shop, std::vector<LogoutHoldTransfer>& transfers) {
    for (size_t i = 0; i < shop.GetMachineCount(); ++i) {
        CMachine* machine = shop.GetMachine(i);
        if (machine == nullptr || (!machine->IsReceiving() && !machine->IsSending()))
            continue;
        const bool receiving = machine->IsReceiving();
        LogoutHoldTransfer transfer;
        transfer.kind = receiving ? LogoutHoldTransfer::Kind::Receive : LogoutHoldTransfer::Kind::Send;
        const std::string file = receiving ? machine->Port().ReceiveFilePath() : machine->Port().SendFilePath();
        transfer.file = std::filesystem::path(file).filename().string();
        transfer.command = machine->GetName();
        transfer.machine = machine->GetName();
        transfers.push_back(std::move(transfer));
    }
}

}  // namespace

LogoutHoldWork GatherLogoutHoldWork(wxDocManager& documents) {
    LogoutHoldWork work;
    for (wxDocument* document : documents.GetDocumentsVector()) {
        if (auto* cell = dynamic_cast<CCellDocument*>(document))
            if (const CCellNodeBase* root = cell->GetModel().GetRootNode())
                GatherRunningCommands(*root, work.transfers);
        if (auto* shop = dynamic_cast<CShopDocument*>(document))
            GatherShopTransfers(shop->GetModel(), work.transfers);
        if (document->IsModified())
            work.modifiedDocuments.push_back(ToUtf8(document->GetUserReadableName()));
    }
    return work;
}
