/*
 * Moves a machine's settings between the CMachine and the copies that the set-up pages hold. Fill
 * turns stored codes into list entries, escaped text and numbers, and Apply turns them back.
 * Besides the RS-232 page, Strings and Constants also reach the serial port, for the flow
 * characters and the delays. Start-up and character flags are rebuilt from zero on Apply. Run Fill
 * before Apply, since an unfilled page writes its defaults over the machine's settings.
 * CheckFolders changes the page's copies and may create folders on disk.
 */
#include "shopfloor/machine_setup_pages.h"

#include "foundation/file_utils.h"
#include "foundation/resource_strings.h"
#include "foundation/settings.h"
#include "foundation/text_utils.h"
#include "foundation/user_interface.h"
#include "shopfloor/machine.h"

// Entry i belongs to baud code i + 1, so the order and length are tied to the limits in BaudIndex
// and BaudCodeOf: code 7 is entry 6, "9600".
const std::array<const char*, 15> kBaudEntries = {"110",   "300",   "600",    "1200",   "2400",
                                                  "4800",  "9600",  "14400",  "19200",  "38400",
                                                  "56000", "57600", "115200", "128000", "256000"};
// DataBitsIndex falls back to entry 3, "8". Inserting an entry would shift the indices that both
// data-bits switches name.
const std::array<const char*, 5> kDataBitsEntries = {"5", "6", "7", "8", "16"};
const std::array<const char*, 3> kStopBitsEntries = {"1", "1.5", "2"};

namespace {

constexpr uint32_t kMsgCreateFolder = 262;
constexpr uint32_t kMsgCreateFolderFailed = 263;

// The machine is only read; the port's getters are not marked const.
CMachine& Writable(const CMachine& machine) { return const_cast<CMachine&>(machine); }

}  // namespace

// ---- RS-232 ---------------------------------------------------------------------------------

int Rs232Page::PortIndex(int portNumber) {
    // Port numbers count from 1 and entries from 0. Zero and negative numbers land on entry 0, 64
    // gives 63, the last entry, and 65 gives -1, which Apply hands to the port as 0.
    const int index = portNumber - 1 < 0 ? 0 : portNumber - 1;
    return index < kPortEntries ? index : -1;
}
// A code outside 1 to 15 shows entry 6, "9600"; BaudCodeOf falls back to the matching code 7.
int Rs232Page::BaudIndex(int code) { return code >= 1 && code <= 15 ? code - 1 : 6; }
int Rs232Page::ParityIndex(int code) { return code >= 1 && code <= 5 ? code - 1 : 0; }
// Code 4 has no case of its own because it shares entry 3, "8", with the unknown codes.
int Rs232Page::DataBitsIndex(int code) {
    switch (code) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 5: return 4;
    default: return 3;
    }
}
int Rs232Page::StopBitsIndex(int code) { return code >= 1 && code <= 3 ? code - 1 : 0; }
// Only codes 2, 3 and 5 have a case here. A stored 4 shows as entry 0, and HandshakeCodeOf then
// turns that into code 1.
int Rs232Page::FlowIndex(int code) {
    switch (code) {
    case 2: return 1;
    case 3: return 2;
    case 5: return 3;
    default: return 0;
    }
}
// Undoes PortIndex for entries 0 to 63: entry 0 gives port 1. An index of -1 gives 0.
int Rs232Page::PortNumberOf(int index) { return index + 1 < 0 ? 0 : index + 1; }
int Rs232Page::BaudCodeOf(int index) { return index >= 0 && index <= 14 ? index + 1 : 7; }
// Entry 0 and an index outside the list both give code 1, so only 1 to 4 need the shift: entry 4
// gives code 5.
int Rs232Page::ParityCodeOf(int index) { return index >= 1 && index <= 4 ? index + 1 : 1; }
int Rs232Page::DataBitsCodeOf(int index) {
    switch (index) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 4: return 5;
    default: return 4;
    }
}
int Rs232Page::StopBitsCodeOf(int index) { return index == 1 ? 2 : index == 2 ? 3 : 1; }
// The jump from 3 to 5 mirrors FlowIndex, so the two must change together. No selection, -1, gives
// code 1.
int Rs232Page::HandshakeCodeOf(int index) {
    switch (index) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 5;
    default: return 1;
    }
}

void Rs232Page::Fill(const CMachine& machine) {
    CComPort& p = Writable(machine).Port();
    port = PortIndex(p.GetPortNumber());
    baud = BaudIndex(p.GetBaudCode());
    parity = ParityIndex(p.GetParityCode());
    dataBits = DataBitsIndex(p.GetDataBitsCode());
    stopBits = StopBitsIndex(p.GetStopBitsCode());
    flow = FlowIndex(p.GetHandshakeCode());
    // Entry 0 is off and entry 1 is on. Apply takes any value but 1, the unfilled -1 included, as
    // off.
    dtr = p.GetDtr() ? 1 : 0;
    rts = p.GetRts() ? 1 : 0;
    waitForCnc = p.GetWaitForCnc();
}

void Rs232Page::Apply(CMachine& machine) const {
    CComPort& p = machine.Port();
    // The setters decide what they take (a busy or open port keeps some settings).
    p.SetPortNumber(port < 0 ? 0 : PortNumberOf(port));
    p.SetBaudCode(BaudCodeOf(baud));
    p.SetParityCode(ParityCodeOf(parity));
    p.SetDataBitsCode(DataBitsCodeOf(dataBits));
    p.SetStopBitsCode(StopBitsCodeOf(stopBits));
    p.SetHandshakeCode(HandshakeCodeOf(flow));
    p.SetDtr(dtr == 1);
    p.SetRts(rts == 1);
    p.SetWaitForCnc(waitForCnc);
}

// ---- Directories ----------------------------------------------------------------------------

void DirectoryPage::Fill(const CMachine& machine) {
    receiveFolder = machine.ReceiveFileDirectory;
    sendFolder = machine.SendFileDirectory;
}

void DirectoryPage::Apply(CMachine& machine) const {
    machine.ReceiveFileDirectory = receiveFolder;
    machine.SendFileDirectory = sendFolder;
}

void DirectoryPage::CheckFolders() {
    // The loop runs over pointers so that the clear below empties the page's own field, not a
    // copy.
    for (std::string* folder : {&receiveFolder, &sendFolder}) {
        if (folder->empty() || IsDirectory(*folder))
            continue;
        // Answering no keeps the typed name, so Apply can store a folder that does not exist; only
        // a failed creation clears it.
        if (theGlobal.MessageBoxByText(FormatResourceString(kMsgCreateFolder, {DisplayName(*folder)}), MB_YESNO) !=
            IDYES)
            continue;
        if (!CreateDirectoryPath(*folder)) {
            theGlobal.MessageBoxByText(FormatResourceString(kMsgCreateFolderFailed, {DisplayName(*folder)}), MB_OK);
            folder->clear();
        }
    }
}

// ---- Strings --------------------------------------------------------------------------------

const std::array<uint32_t, 18> StringsPage::kEntryStringIds = {200, 201, 204, 205, 202, 203, 232, 233, 206,
                                                               207, 234, 235, 228, 225, 244, 265, 266, 210};

namespace {
// The callback strings in entry order; 15 and 16 are the flow characters.
std::array<std::string*, 18> StringSlots(CMachine& m) {
    // The position is the selector entry and must match kEntryStringIds. Entries 15 and 16 are
    // null because those two characters live in the port, so whoever walks the array has to skip
    // them. The pointers lead into the machine and last only as long as it does.
    return {&m.RemoteCommentEnd,
            &m.RemoteCommentStart,
            &m.LineSendEnd,
            &m.LineSendStart,
            &m.ConversationSendEnd,
            &m.ConversationSendStart,
            &m.ConversationReceiveEnd,
            &m.ConversationReceiveStart,
            &m.ProgramSendEnd,
            &m.ProgramSendStart,
            &m.ProgramReceiveEnd,
            &m.ProgramReceiveStart,
            &m.RemoteCancelSendCommand,
            &m.RemoteSendCommand,
            &m.IncrementSend,
            nullptr,
            nullptr,
            &m.RemoteReceiveCommand};
}
}  // namespace

void StringsPage::Fill(const CMachine& machine) {
    CMachine& m = Writable(machine);
    const auto strings = StringSlots(m);
    char start = 0, stop = 0;
    m.Port().GetFlowCharacters(start, stop);
    for (size_t i = 0; i < slots.size(); ++i) {
        // Entries 15 and 16 are caught first because their slots are null. Each character becomes
        // a string of length one, so even a NUL reaches the escaping as a character and not as
        // empty text.
        if (i == 15 || i == 16)
            slots[i] = EscapedControlString(std::string(1, i == 15 ? start : stop), false);
        else
            slots[i] = EscapedControlString(*strings[i], false);
    }
}

void StringsPage::Apply(CMachine& machine) const {
    const auto strings = StringSlots(machine);
    // Result is used and not slots, because the entry edited last may still sit only in the value
    // field.
    const std::array<std::string, 18> result = Result();
    for (size_t i = 0; i < result.size(); ++i)
        if (strings[i] != nullptr)
            *strings[i] = UnescapedControlString(result[i]);
    // A flow character is one byte: only the first of the unescaped text counts, and an empty text
    // gives NUL.
    auto firstByte = [](const std::string& text) { return text.empty() ? '\0' : text[0]; };
    machine.Port().SetFlowCharacters(firstByte(UnescapedControlString(result[15])),
                                     firstByte(UnescapedControlString(result[16])));
}

// ---- Constants ------------------------------------------------------------------------------

const std::array<uint32_t, 9> ConstantsPage::kEntryStringIds = {296, 297, 226, 227, 229, 245, 267, 370, 371};

void ConstantsPage::Fill(const CMachine& machine) {
    CMachine& m = Writable(machine);
    int characterDelay = 0, lineDelay = 0;
    m.Port().GetDelays(characterDelay, lineDelay);
    // The order must match kEntryStringIds and the indices in Apply. The port's delays are int and
    // the slots uint32_t, hence the casts here and back.
    slots = {static_cast<uint32_t>(characterDelay),
             static_cast<uint32_t>(lineDelay),
             m.RemoteSendDelay,
             m.RemoteProgramLength,
             m.RemoteCommandTimeout,
             m.IncrementSendNumberLines,
             m.ReceiveFileTimeout,
             m.SendCancelNumberBytes,
             m.SendCancelTimeout};
}

void ConstantsPage::Apply(CMachine& machine) const {
    const std::array<uint32_t, 9> r = Result();
    // Both delays go in one call, so editing one also writes back the other as Fill read it.
    machine.Port().SetDelays(static_cast<int>(r[0]), static_cast<int>(r[1]));
    machine.RemoteSendDelay = r[2];
    machine.RemoteProgramLength = r[3];
    machine.RemoteCommandTimeout = r[4];
    machine.IncrementSendNumberLines = r[5];
    machine.ReceiveFileTimeout = r[6];
    machine.SendCancelNumberBytes = r[7];
    machine.SendCancelTimeout = r[8];
}

// ---- Name, start-up, characters -------------------------------------------------------------

void NamePage::Fill(const CMachine& machine) {
    name = machine.GetName();
    picture = machine.GetPictureIndex();
}

void NamePage::Apply(CMachine& machine) const {
    machine.SetName(name);
    machine.SetPictureIndex(picture);
}

void StartupPage::Fill(const CMachine& machine) {
    // A file name is shown only when its flag is set, so names from an earlier Fill must go first.
    receiveFile.clear();
    sendFile.clear();
    // Remote mode is tested first and wins when both receive flags are set; Apply then writes only
    // the remote flag.
    if (machine.StartupFlags & kStartupRemoteMode) {
        receiving = kReceiveRemote;
    } else if (machine.StartupFlags & kStartupReceiveFile) {
        receiving = kReceiveFile;
        receiveFile = machine.StartupReceiveFile;
    } else {
        receiving = kReceiveIdle;
    }
    if (machine.StartupFlags & kStartupSendFile) {
        sending = kSendFile;
        sendFile = machine.StartupSendFile;
    } else {
        sending = kSendIdle;
    }
}

void StartupPage::Apply(CMachine& machine) const {
    // Starting from empty drops the file name of a mode that was not chosen, and any flag the page
    // has no choice for. Remote receiving with a file to send ends as kStartupRemoteMode |
    // kStartupSendFile.
    machine.StartupFlags = 0;
    machine.StartupReceiveFile.clear();
    machine.StartupSendFile.clear();
    if (receiving == kReceiveRemote) {
        machine.StartupFlags |= kStartupRemoteMode;
    } else if (receiving == kReceiveFile) {
        machine.StartupFlags |= kStartupReceiveFile;
        machine.StartupReceiveFile = receiveFile;
    }
    if (sending == kSendFile) {
        machine.StartupFlags |= kStartupSendFile;
        machine.StartupSendFile = sendFile;
    }
}

namespace {
struct CharBits {
    uint32_t remove, add;
};
// The rows follow the order of CharsPage::choices, since both loops use one index for the two
// arrays.
constexpr std::array<CharBits, 4> kCharBits = {{{kCharReceiveRemoveCr, kCharReceiveAddLfAfterCr},
                                                {kCharReceiveRemoveLf, kCharReceiveAddCrBeforeLf},
                                                {kCharSendRemoveCr, kCharSendAddLfAfterCr},
                                                {kCharSendRemoveLf, kCharSendAddCrBeforeLf}}};
}  // namespace

void CharsPage::Fill(const CMachine& machine) {
    // Remove is tested before add, so a machine with both bits set shows kRemove and loses the add
    // bit on Apply.
    for (size_t i = 0; i < kCharBits.size(); ++i)
        choices[i] = (machine.CharacterFlags & kCharBits[i].remove) ? kRemove
                     : (machine.CharacterFlags & kCharBits[i].add)  ? kAdd
                                                                    : kNone;
    removeNulls = (machine.CharacterFlags & kCharRemoveNul) != 0;
}

void CharsPage::Apply(CMachine& machine) const {
    // A choice of kNone or -1 adds no bit. Remove for entry 0 and add for entry 3 give
    // kCharReceiveRemoveCr | kCharSendAddCrBeforeLf.
    uint32_t flags = 0;
    for (size_t i = 0; i < kCharBits.size(); ++i) {
        if (choices[i] == kRemove)
            flags |= kCharBits[i].remove;
        else if (choices[i] == kAdd)
            flags |= kCharBits[i].add;
    }
    if (removeNulls)
        flags |= kCharRemoveNul;
    machine.CharacterFlags = flags;
}

// ---- The sheet ------------------------------------------------------------------------------

void MachineSetupPages::Fill(const CMachine& machine) {
    rs232.Fill(machine);
    directories.Fill(machine);
    strings.Fill(machine);
    constants.Fill(machine);
    name.Fill(machine);
    startup.Fill(machine);
    chars.Fill(machine);
}

void MachineSetupPages::Apply(CMachine& machine) const {
    // No page reports a failure, so a setting the port refuses does not hold back the pages after
    // it.
    rs232.Apply(machine);
    directories.Apply(machine);
    strings.Apply(machine);
    constants.Apply(machine);
    name.Apply(machine);
    startup.Apply(machine);
    chars.Apply(machine);
}
