/*
 * Saves and loads one protocol of a command's chain, looks its plug-in up under the program folder
 * and builds its context menu. Both halves of Serialize must handle the fields in the same order,
 * since nothing in the record names them. The loading half checks the two stored counts against
 * the bytes left and throws an archive exception when one is too large. It then looks the stored
 * plug-in path up again, so the path in memory can differ from the saved one.
 */
#include "engine/command/protocol_node.h"

#include <algorithm>

#include "celltree/node_menu.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/registry_settings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "platform/archive.h"

namespace {

// Must equal the number of entries in the signature: the storing half writes this count and then
// every entry, and the loader trusts the count to find the layer flags.
constexpr uint32_t kSignatureWords = 4;

[[noreturn]] void Malformed(const char* what) {
    throw platform::ArchiveException(platform::ArchiveException::Cause::kBadLength, what);
}

bool EndsWithNoCase(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() && EqualsNoCase(std::string_view(text).substr(text.size() - tail.size()), tail);
}

}  // namespace

CProtocolNode::~CProtocolNode() = default;

std::string CProtocolNode::RerootDllPath(const std::string& storedPath) {
    if (storedPath.empty())
        return {};
    std::string programFolder;
    theGlobal.GetAppFolder(programFolder);
    std::string found = FindInSubfolderOf(programFolder, "PROTOCOLS", storedPath);
    // The stored name is tried first, then its stem: "serial.dll" loses its last four characters
    // and is looked for as "serial.so".
    if (found.empty() && EndsWithNoCase(storedPath, ".dll"))
        found = FindInSubfolderOf(programFolder, "PROTOCOLS", storedPath.substr(0, storedPath.size() - 4) + ".so");
    return found;
}

void CProtocolNode::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU32(IsWriteAsV11Enabled() ? kProtocolRecordVersionV11 : kProtocolRecordVersion);
        SerializeChildRecord(ar);
        ar.WriteU32(m_Info.Version);
        ar.WriteU32(m_Info.Build);
        ar.WriteU32(kSignatureWords);
        for (uint32_t word : m_Info.Signature)
            ar.WriteU32(word);
        ar.WriteU32(m_Info.LayerFlags);
        if (m_Info.Settings.empty())
            m_Info.SettingsLength = 0;
        // Takes the smaller of the two lengths, so the loop below stays inside the buffer and the
        // written length matches the bytes that follow.
        const uint32_t length = static_cast<uint32_t>(std::min<size_t>(m_Info.SettingsLength, m_Info.Settings.size()));
        ar.WriteU32(length);
        for (uint32_t i = 0; i < length; ++i)
            ar.WriteU8(m_Info.Settings[i]);
        ar.WriteString(m_Info.Name);
        ar.WriteString(m_Info.DllName);
        return;
    }

    ReadRecordVersion(ar, kProtocolRecordVersion);
    SerializeChildRecord(ar);
    m_Info.Version = ar.ReadU32();
    m_Info.Build = ar.ReadU32();
    const uint32_t words = ar.ReadU32();
    // Divides what is left because words * 4 wraps in 32 bits: 0x40000000 words would come out as
    // 0 bytes.
    if (words > ar.GetRemaining() / 4)
        Malformed("protocol signature word count beyond the data");
    // Extra words are read and dropped to keep the stream in step; with six words the first four
    // are kept and the layer flags follow the sixth.
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t word = ar.ReadU32();
        if (i < kSignatureWords)
            m_Info.Signature[i] = word;
    }
    m_Info.LayerFlags = ar.ReadU32();
    const uint32_t length = ar.ReadU32();
    if (length > ar.GetRemaining())
        Malformed("protocol settings length beyond the data");
    // Freed before the length is tested, so a record without settings leaves none from an earlier
    // load.
    m_Info.FreeSettings();
    if (length != 0) {
        if (!m_Info.AllocSettings(length))
            Malformed("protocol settings cannot be held");
        for (uint32_t i = 0; i < length; ++i)
            m_Info.Settings[i] = ar.ReadU8();
    }
    m_Info.Name = ar.ReadString();
    // A plug-in not installed here keeps the name it was saved with: the warning shows it, and
    // the next save must not lose it.
    const std::string stored = ar.ReadString();
    const std::string rerooted = RerootDllPath(stored);
    m_Info.DllName = rerooted.empty() ? stored : rerooted;
}

bool CProtocolNode::BuildContextMenu(CCellMenu* menu) {
    if (menu == nullptr)
        return false;
    menu->CreatePopupMenu();
    menu->AppendItem(kStrProperties, kCmdProperties);
    menu->EnableItem(kCmdProperties, !IsSelfOrAncestorRunning());
    return true;
}

bool CProtocolNode::BuildNewMenu(CCellMenu* /*menu*/) { return false; }
