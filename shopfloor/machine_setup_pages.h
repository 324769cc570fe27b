#pragma once
// The seven set-up pages of a shop-floor machine without their windows: what each page shows of
// the machine (Fill), what it writes back when the sheet is confirmed (Apply, in page order), and
// the maps between stored codes and list entries. Pages hold copies; nothing reaches the machine
// before Apply. A page that was never shown applies what Fill gave it.

#include <array>
#include <cstdint>
#include <string>

class CMachine;

// The lists of the RS-232 page, in entry order. The lists of words (parity, flow) are string-table
// texts (window_string::kParityEntries, kFlowEntries in resources/window_strings.h).
extern const std::array<const char*, 15> kBaudEntries;
extern const std::array<const char*, 5> kDataBitsEntries;
extern const std::array<const char*, 3> kStopBitsEntries;
inline constexpr int kPortEntries = 64;

struct Rs232Page {
    int port = -1, baud = -1, parity = -1, dataBits = -1, stopBits = -1, flow = -1, dtr = -1, rts = -1;
    bool waitForCnc = false;

    // Reads the machine's port (the page's dialog initialisation).
    void Fill(const CMachine& machine);
    void Apply(CMachine& machine) const;

    static int PortIndex(int portNumber);  // -1: no entry
    static int BaudIndex(int code);
    static int ParityIndex(int code);
    static int DataBitsIndex(int code);
    static int StopBitsIndex(int code);
    static int FlowIndex(int code);
    static int PortNumberOf(int index);
    static int BaudCodeOf(int index);
    static int ParityCodeOf(int index);
    static int DataBitsCodeOf(int index);
    static int StopBitsCodeOf(int index);
    static int HandshakeCodeOf(int index);
};

struct DirectoryPage {
    std::string receiveFolder, sendFolder;
    void Fill(const CMachine& machine);
    void Apply(CMachine& machine) const;
    // Leaving the page: a folder that does not exist is offered for creation (262); a failed
    // creation says so (263) and empties the field.
    void CheckFolders();
};

// One selector, one value field, one slot per entry (the Strings and Constants pages).
template <typename T, size_t N>
struct SelectorPage {
    std::array<T, N> slots{};
    int selected = -1;
    T value{};
    bool shown = false;

    // Dialog initialisation: entry 0 into the value field.
    void Show() {
        shown = true;
        selected = 0;
        value = slots[0];
    }
    // The value field goes into the slot left, the new entry's slot into the field.
    void Select(int entry) {
        if (selected >= 0 && static_cast<size_t>(selected) < N)
            slots[static_cast<size_t>(selected)] = value;
        selected = entry;
        value = entry >= 0 && static_cast<size_t>(entry) < N ? slots[static_cast<size_t>(entry)] : T{};
    }
    // The slots, with the last value field in the selected entry once the page was shown.
    std::array<T, N> Result() const {
        std::array<T, N> result = slots;
        if (shown && selected >= 0 && static_cast<size_t>(selected) < N)
            result[static_cast<size_t>(selected)] = value;
        return result;
    }
};

struct StringsPage : SelectorPage<std::string, 18> {
    static const std::array<uint32_t, 18> kEntryStringIds;
    void Fill(const CMachine& machine);
    void Apply(CMachine& machine) const;
};

struct ConstantsPage : SelectorPage<uint32_t, 9> {
    static const std::array<uint32_t, 9> kEntryStringIds;
    void Fill(const CMachine& machine);
    void Apply(CMachine& machine) const;
};

struct NamePage {
    std::string name;
    int picture = 0;
    void Fill(const CMachine& machine);
    void Apply(CMachine& machine) const;
};

struct StartupPage {
    enum Receiving : int { kReceiveIdle = 0, kReceiveRemote = 1, kReceiveFile = 2 };
    enum Sending : int { kSendIdle = 0, kSendFile = 1 };
    int receiving = -1, sending = -1;
    std::string receiveFile, sendFile;
    void Fill(const CMachine& machine);
    void Apply(CMachine& machine) const;
};

struct CharsPage {
    enum Choice : int { kNone = 0, kRemove = 1, kAdd = 2 };
    // Receive CR, receive LF, send CR, send LF.
    std::array<int, 4> choices{-1, -1, -1, -1};
    bool removeNulls = false;
    void Fill(const CMachine& machine);
    void Apply(CMachine& machine) const;
};

// All seven, filled and applied in page order.
struct MachineSetupPages {
    Rs232Page rs232;
    DirectoryPage directories;
    StringsPage strings;
    ConstantsPage constants;
    NamePage name;
    StartupPage startup;
    CharsPage chars;

    void Fill(const CMachine& machine);
    void Apply(CMachine& machine) const;
};
