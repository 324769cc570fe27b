/*
 * Derives the toolbar's contents and sizes as plain data and keeps its group flags in the
 * registry. A toolkit bar height becomes a desktop menu height, which selects the icon sizes and
 * their resources; a negative height carries "not known" from one step to the other. The layout
 * filters one fixed item list by the ids of the hidden groups, and a single table of names and
 * members serves both loading and saving.
 */
#include "shell/toolbar_layout.h"

#include <algorithm>
#include <cmath>

#include "celltree/node_images.h"
#include "foundation/registry_settings.h"

namespace {

ToolbarIconSizes ScreenToolbarIconSizes(int menuHeight) {
    if (menuHeight < 0)
        return {32, 64, 625, 617};
    if (menuHeight < 30)
        return {24, 48, 626, 314};
    if (menuHeight < 45)
        return {32, 64, 625, 617};
    if (menuHeight < 60)
        return {48, 96, 314, 624};
    return {64, 128, 617, 627};
}

}  // namespace

ToolbarIconSizes SelectToolbarIconSizes(int menuHeight, double scale) {
    ToolbarIconSizes sizes = ScreenToolbarIconSizes(menuHeight);
    // Without the desktop's metrics the ordinary sizes stand as they are, in toolkit units.
    if (menuHeight < 0)
        return sizes;
    sizes.small = ToToolkitIconSize(sizes.small, scale);
    sizes.large = ToToolkitIconSize(sizes.large, scale);
    return sizes;
}

int DesktopMenuHeightFromToolkit(int barHeight, double scale) {
    constexpr int kOrdinaryBar = 25;
    constexpr int kOrdinaryMenu = 40;
    if (barHeight <= 0)
        return -1;
    // Written as a negation so that a NaN scale, which fails the comparison, becomes 1.0 as well.
    if (!(scale >= 1.0))
        scale = 1.0;
    // A 25-unit bar gives 40 at scale 1 and so icons of 32 and 64 screen pixels; at scale 2 it
    // gives 80, past the last limit, and so 64 and 128.
    return static_cast<int>(std::lround(barHeight * scale * kOrdinaryMenu / kOrdinaryBar));
}

// Multiplies before dividing, as integers: 32 gives 352 / 10 = 35, and the column width below
// gives 3680 / 100 = 36.
int ToolbarRowHeight(int iconSize) { return iconSize * 11 / 10; }

int ToolbarColumnWidth(int iconSize) { return iconSize * 115 / 100; }

const std::vector<uint32_t>& ToolbarItems() {
    static const std::vector<uint32_t> items = {
        57600, 57601, 57603, 0,     57635, 57634, 57637, 0,     32870, 32898, 0,     32914, 32932, 0,     32788,
        32787, 32841, 0,     32886, 32780, 32777, 32781, 32784, 32775, 0,     57636, 32935, 32936, 32937, 32938,
        0,     30001, 30002, 30003, 30004, 30005, 30006, 0,     32971, 32927, 32925, 32883, 0,     33000, 32956,
        11203, 11201, 11204, 11205, 0,     32873, 32874, 32940, 32943, 32880, 32876, 32878, 11200};
    return items;
}

namespace {

const std::vector<uint32_t> kMainGroup = {57600, 57601, 57603, 57635, 57634, 57637, 32870, 32898,
                                          32914, 32932, 33000, 32956, 11203, 11201, 11204, 11205};
const std::vector<uint32_t> kExplorerGroup = {57636, 32935, 32936, 32937, 32938};
const std::vector<uint32_t> kJobGroup = {32788, 32787, 32841};
const std::vector<uint32_t> kShopFloorGroup = {32886, 32780, 32777, 32781, 32784, 32775};
const std::vector<uint32_t> kWebGroup = {30001, 30002, 30003, 30004, 30005, 30006};
const std::vector<uint32_t> kScheduleGroup = {32971, 32927, 32925, 32883};
// 32932 is in the main group too; its place here keeps it out even while that group is shown. Ids
// that end up in the removal list twice do no harm, as the list is only searched.
const std::vector<uint32_t> kAlwaysRemoved = {32873, 32874, 32940, 32943, 32880, 32876, 32878, 11200, 32932};

}  // namespace

std::vector<uint32_t> ToolbarLayoutItems(const ToolbarGroups& groups) {
    if (!groups.AnyShown())
        return {};
    std::vector<uint32_t> removed;
    auto removeGroup = [&](int shown, const std::vector<uint32_t>& ids) {
        if (!shown)
            removed.insert(removed.end(), ids.begin(), ids.end());
    };
    removeGroup(groups.main, kMainGroup);
    removeGroup(groups.explorer, kExplorerGroup);
    removeGroup(groups.job, kJobGroup);
    removeGroup(groups.shopFloor, kShopFloorGroup);
    removeGroup(0, kWebGroup);  // the web buttons never show
    removeGroup(groups.schedule, kScheduleGroup);
    removed.insert(removed.end(), kAlwaysRemoved.begin(), kAlwaysRemoved.end());
    // A separator stays only between two kept buttons: a hidden group leaves no empty run.
    std::vector<uint32_t> items;
    bool separatorDue = false;
    for (uint32_t id : ToolbarItems()) {
        if (id == 0) {
            // The separator is only noted here and written ahead of the next kept button. With
            // just the job and schedule groups shown, the separators between them shrink to one 0
            // between 32841 and 32971, and the one after 32883 is never written.
            separatorDue = !items.empty();
        } else if (std::find(removed.begin(), removed.end(), id) == removed.end()) {
            if (separatorDue)
                items.push_back(0);
            separatorDue = false;
            items.push_back(id);
        }
    }
    return items;
}

namespace {

struct StateValue {
    const char* name;
    int ToolbarGroups::*flag;
    bool defaultValue;
};

// The stored names are the settings files' own, crossed over: "ZSF_active" holds the job group and
// "ZJB_active" the shop-floor group.
constexpr StateValue kStateValues[] = {
    {"main_active", &ToolbarGroups::main, true},          {"ZXP_active", &ToolbarGroups::explorer, false},
    {"ZSF_active", &ToolbarGroups::job, false},           {"ZJB_active", &ToolbarGroups::shopFloor, false},
    {"Schedule_active", &ToolbarGroups::schedule, false},
};

}  // namespace

ToolbarGroups LoadToolbarState() {
    ToolbarGroups groups;
    for (const auto& value : kStateValues)
        groups.*value.flag = ReadRegistryFlag(kToolbarStateKey, value.name, value.defaultValue) ? 1 : 0;
    return groups;
}

bool SaveToolbarState(const ToolbarGroups& groups) {
    if (CreateRegistryKey(kToolbarStateKey) == 0)
        return false;
    bool ok = true;
    // The write stands before ok in the condition, so one failed value does not keep the rest from
    // being written.
    for (const auto& value : kStateValues)
        ok = WriteRegistryUserText(kToolbarStateKey, value.name, groups.*value.flag ? "ON" : "OFF") == 0 && ok;
    return ok;
}
