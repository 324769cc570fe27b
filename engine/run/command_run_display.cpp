// The transfer display of a run: the name, byte total, ring buffer and status text of the file
// being transferred, and the hints that tell the views (at most one data hint a second without
// data, one per message with data).
#include <cstring>

#include "celltree/cell_hint.h"
#include "celltree/cell_node_base.h"
#include "celltree/node_document.h"
#include "engine/run/command_run.h"
#include "platform/deadline.h"

namespace {

constexpr uint64_t kDisplayRefreshMs = 1000;

// One direction's set: the first three are compared with a message's Code, the last three are the
// hint types posted for them. The tables below fill it by position and each field is an int, so a
// changed field order would still compile and pair the wrong codes.
struct DisplayCodes {
    int fileStart;
    int data;
    int fileDone;
    int hintStart;
    int hintData;
    int hintDone;
};

constexpr DisplayCodes kReceiveCodes{PROTMSG_READFILESTART, PROTMSG_READ,   PROTMSG_READFILEDONE,
                                     HINT_READ_FILE_START,  HINT_READ_DATA, HINT_READ_FILE_DONE};
constexpr DisplayCodes kSendCodes{PROTMSG_WRITEFILESTART, PROTMSG_WRITE,   PROTMSG_WRITEFILEDONE,
                                  HINT_WRITE_FILE_START,  HINT_WRITE_DATA, HINT_WRITE_FILE_DONE};

}  // namespace

namespace {
// A node without a document has no one to tell: the hint is then simply destroyed with its
// unique_ptr.
void PostToDocument(CCellNodeBase* node, std::unique_ptr<CCellHint> hint) {
    if (INodeDocument* doc = node->GetDocument())
        doc->PostHint(std::move(hint), false);
}

// Serves both directions, which pass the same name, total and time fields. The lock covers only
// the name and the time; the total is atomic, and hints are posted after the lock is released. The
// send side also passes messages the protocol has already answered, so Code may be one that
// matches none of the three.
void UpdateDisplay(CCommandRun& run, IRunCommand& command, const ProtocolMessage* message, const DisplayCodes& codes,
                   std::mutex& lock, std::string& transferName, std::atomic<uint32_t>& total, uint64_t& lastUpdate) {
    if (message == nullptr)
        return;
    const uint32_t length = ClampedDataLength(message);
    const char* data = reinterpret_cast<const char*>(message->Data);
    if (message->Code == codes.fileStart) {
        auto hint = std::make_unique<CCellHint>(&command.CommandNode(), codes.hintStart, 0);
        {
            std::lock_guard<std::mutex> guard(lock);
            transferName.assign(data, length);
            hint->SetText(transferName);
            // Zero makes the last update look long past, so an empty data message right after the
            // start is not held back.
            lastUpdate = 0;
        }
        run.SetStatusTextId(kStatusStarting);
        command.RingBuffer().Reset();
        PostToDocument(&command.CommandNode(), std::move(hint));
        return;
    }
    if (message->Code == codes.data) {
        if (command.CommandNode().GetDocument() == nullptr) {
            // No views to tell: only the ring buffer and the total.
            if (length > 0) {
                command.RingBuffer().Write(data, length);
                total.fetch_add(length);
            }
            return;
        }
        const uint64_t now = platform::TickCount64Ms();
        {
            std::lock_guard<std::mutex> guard(lock);
            // With a last update at 10000, an empty message at 11000 is dropped and one at 11001
            // goes out. Data passes at any time and restarts the interval.
            if (length == 0 && now - lastUpdate <= kDisplayRefreshMs)
                return;
            lastUpdate = now;
        }
        auto hint = std::make_unique<CCellHint>(&command.CommandNode(), codes.hintData, 0);
        if (length > 0) {
            hint->SetData(data, length);
            command.RingBuffer().Write(data, length);
            total.fetch_add(length);
            run.SetStatusTextId(kStatusActive);
        }
        PostToDocument(&command.CommandNode(), std::move(hint));
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        // Reached by the file's end and by codes outside the table alike; the latter do nothing
        // more.
        lastUpdate = 0;
    }
    if (message->Code == codes.fileDone) {
        // A cancel status stays visible instead of being overwritten as done.
        if (command.GetStatusTextId() != static_cast<int>(kStatusCancel))
            run.SetStatusTextId(kStatusDone);
        total.store(0);
        PostToDocument(&command.CommandNode(), std::make_unique<CCellHint>(&command.CommandNode(), codes.hintDone, 0));
    }
}
}  // namespace

void CCommandRun::OnReceiveMessage(const ProtocolMessage* message) {
    UpdateDisplay(*this, *m_Command, message, kReceiveCodes, m_DisplayLock, m_TransferName, m_TransferTotal,
                  m_LastDisplayUpdate);
}

void CCommandRun::OnTransferMessage(const ProtocolMessage* message) {
    UpdateDisplay(*this, *m_Command, message, kSendCodes, m_DisplayLock, m_TransferName, m_TransferTotal,
                  m_LastDisplayUpdate);
}

// Posts only the hint, leaving status and total alone; other codes keep type 0 and post nothing.
void CCommandRun::NotifyFileDone(int code) {
    int type = 0;
    if (code == PROTMSG_READFILEDONE)
        type = HINT_READ_FILE_DONE;
    if (code == PROTMSG_WRITEFILEDONE)
        type = HINT_WRITE_FILE_DONE;
    if (type != 0)
        PostToDocument(&m_Command->CommandNode(), std::make_unique<CCellHint>(&m_Command->CommandNode(), type, 0));
}

std::string CCommandRun::GetTransferName() const {
    // The copy is made under the lock because a file start may reassign the name meanwhile.
    std::lock_guard<std::mutex> guard(m_DisplayLock);
    return m_TransferName;
}

std::vector<CProtocolInstance*> CCommandRun::ChainInOrder() {
    CProtocolInstance* instances[16] = {};
    const int count = m_Command->GetChainInstances(instances, 16);
    std::vector<CProtocolInstance*> inOrder;
    // Reverses the order the command reports: A, B, C becomes C, B, A. A count of 0 gives an empty
    // vector.
    for (int i = count - 1; i >= 0; --i)
        inOrder.push_back(instances[i]);
    return inOrder;
}
