/*
 * Keeps the texts, progress and viewer content of a transfer tab in step with one command.
 * Initialize fills the state once; after that OnNodeHint turns each hint into changes of the
 * stored file name, size, count and progress, and RefreshViewer hands ring bytes and machine log
 * lines to the viewer. The file size has to be read before the progress or the file labels are
 * worked out, since both use the stored size. The lock is recursive because these steps call each
 * other while holding it. CommandTransferSource, at the end, answers the presenter's questions by
 * finding the command node again on each call.
 */
#include "explorer/transfer_tab_presenter.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "celltree/cell_group_node.h"
#include "celltree/cell_hint.h"
#include "celltree/cell_node_type.h"
#include "celltree/document_view.h"
#include "engine/command/protocol_header_node.h"
#include "engine/run/command_run.h"
#include "explorer/cell_view_logic.h"
#include "explorer/machine_log_lines.h"
#include "explorer/tab_label_text.h"
#include "foundation/display_label.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/transfer_ring_buffer.h"

TransferTabPresenter::TransferTabPresenter(ITransferTabSource& source, ITransferViewer& viewer)
    : m_Source(source), m_Viewer(viewer) {}

// Only the shown text is shortened to the file name; m_TransferFile keeps the full path, which the
// size and time lookups need.
void TransferTabPresenter::UpdatePathLine() {
    std::string path = m_TransferFile;
    if (theGlobal.GetFullPath() == 0)
        GetFileNameFromPath(m_TransferFile, path);
    m_Texts.path = DisplayLabel(path);
}

void TransferTabPresenter::UpdateNameLine() {
    m_Texts.nameLine = DisplayLabel(m_NodeName) + (m_Source.IsAlive() ? m_Source.GetStatusText() : std::string());
}

// Needs ReadFileSize to have run for the current file, because the size label comes from
// m_FileSize. On failure the old labels stay, so a new file's start clears them first.
bool TransferTabPresenter::UpdateFileInfo() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    std::chrono::system_clock::time_point written;
    if (m_TransferFile.empty() || !GetFileWriteTime(m_TransferFile, written))
        return false;
    SetFileLabels(m_Texts, written, m_FileSize);
    return true;
}

void TransferTabPresenter::UpdateTransferred() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Texts.transferred =
        m_Transferred != 0 ? FormatTabLabel(kStrTransferred, std::to_string(m_Transferred) + " ") : "";
}

bool TransferTabPresenter::ReadFileSize() {
    uint32_t low = 0;
    uint32_t high = 0;
    if (m_TransferFile.empty() || !GetFileSizeByName(m_TransferFile, low, &high)) {
        m_FileSize = 0;
        return false;
    }
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    m_FileSize = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

// Scales the count to 0..10000: 512 of 2048 bytes gives 2500. Both callers take the count from a
// 32-bit value, so the product fits 64 bits. A size of 0 must leave early to avoid dividing by
// zero.
void TransferTabPresenter::SetProgressFromCount() {
    if (m_FileSize == 0) {
        m_Progress = 0;
        return;
    }
    // A file that grew after it was sized would pass the end of the bar: it stops there.
    const uint64_t progress = m_Transferred * kProgressMax / m_FileSize;
    m_Progress = static_cast<int>(std::min<uint64_t>(progress, kProgressMax));
}

// Moves the bar when no share can be worked out. It wraps on reaching the maximum, so 9900 goes to
// 0 and a full bar never comes from here.
void TransferTabPresenter::StepProgress() {
    m_Progress += kProgressStep;
    if (m_Progress >= kProgressMax)
        m_Progress = 0;
}

void TransferTabPresenter::Initialize() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_Source.IsAlive())
        return;
    m_NodeName = m_Source.GetName();
    m_TransferFile = m_Source.GetTransferFile();
    UpdatePathLine();
    UpdateNameLine();
    if (!m_TransferFile.empty()) {
        // An empty or unreadable file gives nothing to divide by, so the bar just takes one step
        // and the count and file labels stay blank.
        if (ReadFileSize() && m_FileSize != 0) {
            m_Transferred = m_Source.GetTransferredBytes();
            SetProgressFromCount();
            UpdateTransferred();
            UpdateFileInfo();
        } else {
            StepProgress();
        }
    }
    m_Texts.machineMemo = m_Source.GetParentMemo();
}

// Once the command is gone, the last description read is returned. The result refers to the member
// itself, so a later read changes what the caller sees.
const std::string& TransferTabPresenter::ReadMachineMemo() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_Source.IsAlive())
        m_Texts.machineMemo = m_Source.GetParentMemo();
    return m_Texts.machineMemo;
}

// The code is handled before the null check, so a call without a hint can still refresh the
// viewer.
void TransferTabPresenter::OnNodeHint(const CCellHint* hint, uint32_t code) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (code == kQueuedHintWord)
        RefreshViewer(false);
    else if (code == kTabJustOpenedCode)
        RefreshViewer(true);
    if (hint == nullptr)
        return;
    // A busy value ends the handling here, whatever the hint's type. The mark stays until the next
    // file start clears it.
    if (hint->m_Value == kBusyValue) {
        m_Busy = true;
        return;
    }
    switch (hint->m_Type) {
    case HINT_READ_FILE_START:
    case HINT_WRITE_FILE_START:
        m_Texts.date.clear();
        m_Texts.time.clear();
        m_Texts.size.clear();
        m_Busy = false;
        m_Progress = 0;
        m_TransferFile.assign(hint->GetData() != nullptr ? hint->GetData() : "", hint->GetDataLength());
        UpdatePathLine();
        UpdateNameLine();
        m_Transferred = 0;
        m_Texts.transferred.clear();
        if (ReadFileSize())
            UpdateFileInfo();
        break;
    case HINT_READ_FILE_DONE:
    case HINT_WRITE_FILE_DONE:
        m_Progress = kProgressMax;
        UpdateNameLine();
        // With the busy mark set, the count reached so far stays, although the bar is already
        // full. Otherwise the last size read is taken as the count.
        if (!m_Busy) {
            m_Transferred = m_FileSize;
            UpdateTransferred();
        }
        break;
    case HINT_READ_DATA:
    case HINT_WRITE_DATA:
        if (m_Source.IsAlive())
            m_TransferFile = m_Source.GetTransferFile();
        UpdatePathLine();
        UpdateNameLine();
        ReadFileSize();
        if (hint->m_Type == HINT_READ_DATA) {
            // Read hints carry the bar round without a share: 9900 goes to 10000, is shown full
            // once, and the next hint starts at 0. The count is left alone until the file is done.
            if (m_Progress == kProgressMax)
                m_Progress = 0;
            else
                m_Progress = m_Progress + kProgressStep > kProgressMax ? 0 : m_Progress + kProgressStep;
        } else {
            // Relies on the size read just above: with no size or no command the count becomes 0,
            // which also blanks its label.
            m_Transferred = m_FileSize != 0 && m_Source.IsAlive() ? m_Source.GetTransferredBytes() : 0;
            SetProgressFromCount();
            UpdateTransferred();
            UpdateFileInfo();
        }
        RefreshViewer(false);
        break;
    case HINT_NAME_CHANGED:
        if (const CCellNodeBase* node = hint->GetNode())
            m_NodeName = node->GetName();
        UpdateNameLine();
        break;
    case HINT_LOG_LINE: {
        // The machine's kept lines, not the hint's text: the hint of a line logged on one thread
        // may come after the hint of a later line, or after a rebuild showed its line already.
        if (!m_Source.IsAlive())
            break;
        uint64_t newest = m_LogShown;
        // The lines come newest first and each AddLogLine goes on top, so they are walked
        // backwards. With 5 shown and 7, 6 returned, 6 is added before 7; a late hint for 6 then
        // finds nothing above 7.
        const std::deque<std::string> lines = m_Source.GetMachineMessages(m_LogShown, &newest);
        for (auto line = lines.rbegin(); line != lines.rend(); ++line)
            m_Viewer.AddLogLine(line->c_str());
        // The source reports 0 when there is no machine; the maximum keeps that from lowering the
        // mark and adding old lines twice.
        m_LogShown = std::max(m_LogShown, newest);
        break;
    }
    default: break;
    }
}

void TransferTabPresenter::RefreshViewer(bool force) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    const bool alive = m_Source.IsAlive();
    CTransferRingBuffer* ring = alive ? m_Source.GetRingBuffer() : nullptr;
    // A changed ring counts as forced, so it also rebuilds the log block further down.
    if (ring != nullptr && ring->IsChanged())
        force = true;
    if (!force)
        return;
    // This buffer lives only until the method returns, and so does the pointer given to SetBuffer.
    std::vector<char> bytes;
    unsigned count = 0;
    int older = 0;
    if (ring != nullptr && ring->GetCapacity() != 0) {
        bytes.resize(ring->GetCapacity());
        if (!ring->Read(bytes.data(), static_cast<unsigned>(bytes.size()), &count, &older))
            count = 0;
    }
    if (count == 0)
        m_Viewer.SetBuffer(nullptr, 0, 0);
    else
        m_Viewer.SetBuffer(bytes.data(), static_cast<int>(count), older);
    if (alive && m_Source.IsUnderMachine()) {
        // Put in front oldest first, so the rebuilt block is newest first like the lines the
        // hints add on top: the top of the pane is always the newest line, and the order never
        // turns round partway. Log hints still queued add only what is newer.
        uint64_t newest = 0;
        const std::deque<std::string> messages = m_Source.GetMachineMessages(0, &newest);
        m_Viewer.AddLogLine(nullptr);
        for (auto line = messages.rbegin(); line != messages.rend(); ++line)
            m_Viewer.AddLogLine(line->c_str());
        // Assigned outright, not as a maximum, because the block was emptied and now holds exactly
        // what this read returned.
        m_LogShown = newest;
        m_Viewer.Refresh(true, false);
    }
}

// Without the check, a forced refresh for a vanished command would empty the viewer; this way the
// last bytes stay on show.
void TransferTabPresenter::Refresh() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_Source.IsAlive())
        RefreshViewer(true);
}

// ---- The source over a command node ----------------------------------------------------------------

namespace {
CProtocolHeaderNode* Command(const NodeHandle& handle) { return handle.ResolveAs<CProtocolHeaderNode>(); }

// Looks at the direct parent only: a command with another node between it and the machine counts
// as having no machine.
CCellGroupNode* MachineOf(const CProtocolHeaderNode* command) {
    CCellNodeBase* parent = command != nullptr ? command->GetParent() : nullptr;
    if (parent == nullptr || parent->GetNodeType() != CELLNODE_MACHINE)
        return nullptr;
    return dynamic_cast<CCellGroupNode*>(parent);
}
}  // namespace

bool CommandTransferSource::IsAlive() const { return Command(m_Command) != nullptr; }

std::string CommandTransferSource::GetName() const {
    const CProtocolHeaderNode* command = Command(m_Command);
    return command != nullptr ? command->GetName() : std::string();
}

std::string CommandTransferSource::GetStatusText() {
    CProtocolHeaderNode* command = Command(m_Command);
    return command != nullptr ? command->GetStatusText() : std::string();
}

std::string CommandTransferSource::GetTransferFile() const {
    const CProtocolHeaderNode* command = Command(m_Command);
    return command != nullptr && command->m_Run ? command->m_Run->GetTransferName() : std::string();
}

uint32_t CommandTransferSource::GetTransferredBytes() const {
    const CProtocolHeaderNode* command = Command(m_Command);
    return command != nullptr && command->m_Run ? command->m_Run->GetTransferTotal() : 0;
}

// The buffer belongs to the command node, so the pointer must not be kept beyond the node's life.
CTransferRingBuffer* CommandTransferSource::GetRingBuffer() {
    CProtocolHeaderNode* command = Command(m_Command);
    return command != nullptr ? &command->RingBuffer() : nullptr;
}

bool CommandTransferSource::IsUnderMachine() const { return MachineOf(Command(m_Command)) != nullptr; }

std::string CommandTransferSource::GetParentMemo() const {
    const CProtocolHeaderNode* command = Command(m_Command);
    const CCellNodeBase* parent = command != nullptr ? command->GetParent() : nullptr;
    return parent != nullptr ? parent->GetMemoText() : std::string();
}

// The number is zeroed first, so a caller gets 0 and an empty list when the command or its machine
// is gone.
std::deque<std::string> CommandTransferSource::GetMachineMessages(uint64_t after, uint64_t* newest) {
    if (newest != nullptr)
        *newest = 0;
    CCellGroupNode* machine = MachineOf(Command(m_Command));
    if (machine == nullptr)
        return {};
    return ReadNodeMessagesAfter(*machine, after, MachineLogLines::kMessageBufferSize, newest);
}
