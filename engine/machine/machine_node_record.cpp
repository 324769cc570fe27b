// The machine's record in the cell-tree file: its version word, the parent record with the
// children, then the machine's fields, each read only when the stored version carries it.

#include <string>

#include "engine/machine/machine_node.h"

namespace {

// A pair holds at least its u32 id and a one-byte string length.
constexpr size_t kMinMessagePairBytes = 5;

void StoreMessageMap(platform::Archive& ar, const CMachineMessageMap& map) {
    ar.WriteU32(static_cast<uint32_t>(map.size()));
    for (const auto& [id, text] : map) {  // ascending id order
        ar.WriteU32(id);
        ar.WriteString(text);
    }
}

void LoadMessageMap(platform::Archive& ar, CMachineMessageMap& map) {
    map.clear();
    const uint32_t count = ar.ReadU32();
    if (count > ar.GetRemaining() / kMinMessagePairBytes)
        throw platform::ArchiveException(platform::ArchiveException::Cause::kBadLength,
                                         "machine message map count beyond the data");
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = ar.ReadU32();
        map[id] = ar.ReadString();  // a later equal id replaces an earlier one
    }
}

}  // namespace

void CMachineNode::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU32(kMachineRecordVersion);
        SerializeParentRecord(ar);
        ar.WriteString(m_Guid);
        ar.WriteString(MessageStart);
        ar.WriteString(MessageEnd);
        ar.WriteString(CommentEnd);  // the end text is stored before the start text
        ar.WriteString(CommentStart);
        ar.WriteString(CancelKeyword);
        ar.WriteU32(MultipleTasks);
        ar.WriteU32(ScheduleNode);
        StoreMessageMap(ar, m_FileErrorMessages);
        StoreMessageMap(ar, m_ResultMessages);
        ar.WriteString(ParaDelimiter);
        ar.WriteString(LineNumberChar);
        ar.WriteU32(Delay);
        ar.WriteString(DirFormat);
        ar.WriteString(ErrLogFile);
        return;
    }

    const uint32_t version = ReadRecordVersion(ar, kMachineRecordVersion);
    SerializeParentRecord(ar);
    if (version >= 14)
        m_Guid = ar.ReadString();
    else
        m_Guid = "MCH" + RecreateIdentityGuidText();
    if (version > 9) {
        MessageStart = ar.ReadString();
        MessageEnd = ar.ReadString();
    }
    if (version > 1) {
        CommentEnd = ar.ReadString();
        CommentStart = ar.ReadString();
    }
    if (version > 2)
        CancelKeyword = ar.ReadString();
    if (version > 3)
        MultipleTasks = ar.ReadU32();
    if (version > 4)
        ScheduleNode = ar.ReadU32();
    if (version > 5)
        LoadMessageMap(ar, m_FileErrorMessages);
    if (version > 8)
        LoadMessageMap(ar, m_ResultMessages);
    if (version > 6)
        ParaDelimiter = ar.ReadString();
    if (version > 7)
        LineNumberChar = ar.ReadString();
    if (version > 10)
        Delay = ar.ReadU32();
    if (version > 11)
        DirFormat = ar.ReadString();
    if (version > 12)
        ErrLogFile = ar.ReadString();
}
