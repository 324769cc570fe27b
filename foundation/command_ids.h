#pragma once
// The program's command ids (11000..59409, as the menus and the nodes number them) and the
// window ids wx accepts for menu items and tools (below 32767, clear of wx's own 4999..5999).
// Commands above 32767 move into two free blocks; the others keep their number.

#include <cstdint>

// The file commands the documents and the main window handle.
inline constexpr uint32_t kCmdFileNew = 57600;
inline constexpr uint32_t kCmdFileOpen = 57601;
inline constexpr uint32_t kCmdFileClose = 57602;
inline constexpr uint32_t kCmdFileSave = 57603;
inline constexpr uint32_t kCmdFileSaveAs = 57604;
inline constexpr uint32_t kCmdFileSaveAll = 32785;
inline constexpr uint32_t kCmdViewStatusBar = 59393;   // View > Status Bar
inline constexpr uint32_t kHelpButtonCommand = 57670;  // the dialogs' Help button

inline constexpr uint32_t kHighCommandBlock1 = 32768;  // 32768..33535 -> 24000..24767
inline constexpr uint32_t kHighCommandBlock2 = 57344;  // 57344..59903 -> 26000..28559
inline constexpr int kWindowBlock1 = 24000;
inline constexpr int kWindowBlock2 = 26000;

constexpr int ToWxId(uint32_t command) {
    if (command >= kHighCommandBlock2 && command < kHighCommandBlock2 + 2560)
        return kWindowBlock2 + static_cast<int>(command - kHighCommandBlock2);
    if (command >= kHighCommandBlock1 && command < kHighCommandBlock1 + 768)
        return kWindowBlock1 + static_cast<int>(command - kHighCommandBlock1);
    return static_cast<int>(command);
}

constexpr uint32_t FromWxId(int id) {
    if (id >= kWindowBlock2 && id < kWindowBlock2 + 2560)
        return kHighCommandBlock2 + static_cast<uint32_t>(id - kWindowBlock2);
    if (id >= kWindowBlock1 && id < kWindowBlock1 + 768)
        return kHighCommandBlock1 + static_cast<uint32_t>(id - kWindowBlock1);
    return static_cast<uint32_t>(id);
}

static_assert(FromWxId(ToWxId(57600)) == 57600 && ToWxId(59409) < 32767 && ToWxId(33035) < kWindowBlock2);
static_assert(ToWxId(11205) == 11205 && ToWxId(30006) == 30006);
