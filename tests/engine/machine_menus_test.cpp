// The machine's menus as data.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "celltree/node_menu.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "machine_test_helpers.h"

using machine_test::FakeCommand;
using machine_test::MachineTest;

namespace {

// Builds menus from a machine's child nodes and compares them, entry by entry, with expected
// lists. A test first adds its tasks and sets their flags, then builds the menu, since the entries
// depend on the children present at that moment. Describe flattens the result into strings that
// keep the numeric string and command ids, while the last two tests use ToMenuItems to check the
// text a user would read.
class MachineMenusTest : public MachineTest {};

// "-" separator, "name=id" text items, "#string=id" table items, "[#string: ...]" popups.
std::vector<std::string> Describe(const CCellMenu& menu) {
    std::vector<std::string> out;
    for (const CellMenuEntry& e : menu.GetEntries()) {
        switch (e.kind) {
        case CellMenuEntry::Kind::Separator: out.push_back("-"); break;
        case CellMenuEntry::Kind::Command:
            // An entry's own text wins over its string id. With empty text, string 10017 and
            // command 11200 the result is "#10017=11200"; a disabled entry gets " (off)" at the
            // end.
            out.push_back((e.text.empty() ? "#" + std::to_string(e.stringId) : e.text) + "=" +
                          std::to_string(e.commandId) + (e.enabled ? "" : " (off)"));
            break;
        case CellMenuEntry::Kind::Popup: {
            std::string popup = "[#" + std::to_string(e.stringId) + ":";
            // The recursion folds a whole submenu into one string, so a popup counts as a single
            // line however many items it holds.
            for (const std::string& inner : Describe(*e.popup))
                popup += " " + inner;
            out.push_back(popup + "]");
            break;
        }
        }
    }
    return out;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(MachineMenusTest, NewMenuOffersTheMachineChildren) {
    CCellMenu menu;
    ASSERT_TRUE(machine->BuildNewMenu(&menu));
    EXPECT_EQ(Describe(menu), (Lines{"#10026=32874", "#10027=32940", "#10028=32943", "#10041=32873", "#10025=32878",
                                     "-", "#10024=32876"}));
    // A null menu is refused with false.
    EXPECT_FALSE(machine->BuildNewMenu(nullptr));
}

// A task's id is 11000 plus its position among all tasks, hidden ones included. Send, Receive,
// Hidden and Spaced hold positions 0 to 3, so the two that are shown get 11001 and 11003, not
// 11000 and 11001.
TEST_F(MachineMenusTest, TaskMenuNumbersEveryTaskAndSkipsInaccessibleOnes) {
    FakeCommand* first = AddCommand("Send");
    AddCommand("Receive");
    first->accessible = false;
    FakeCommand* hidden = AddCommand("Hidden");
    // A nonzero flags2 keeps the task out of the menu, just as accessible = false does for the
    // first one.
    hidden->flags2 = 1;
    FakeCommand* spaced = AddCommand("Spaced");
    // flags3 puts a separator ahead of the task's item.
    spaced->flags3 = 1;

    CCellMenu menu;
    ASSERT_TRUE(machine->BuildTaskMenu(&menu, 0));
    EXPECT_EQ(Describe(menu), (Lines{"Receive=11001", "-", "Spaced=11003", "-", "#10017=11200"}));

    CCellMenu drop;
    // The second argument changes only the cancel item here: its command is 11202 instead of
    // 11200, and the task ids stay the same.
    ASSERT_TRUE(machine->BuildTaskMenu(&drop, 1));
    EXPECT_EQ(Describe(drop), (Lines{"Receive=11001", "-", "Spaced=11003", "-", "#10017=11202"}));
}

// Each cancel id is the task's own id plus 100, so A is started by 11000 and cancelled by 11100.
// The separator ahead of B is repeated in the submenu, whose last item, 11200, cancels for the
// whole machine.
TEST_F(MachineMenusTest, MultipleTasksAddsACancelSubmenu) {
    machine->MultipleTasks = 1;
    AddCommand("A");
    AddCommand("B")->flags3 = 1;
    CCellMenu menu;
    ASSERT_TRUE(machine->BuildTaskMenu(&menu, 0));
    EXPECT_EQ(Describe(menu),
              (Lines{"A=11000", "-", "B=11001", "-", "[#10017: Cancel A=11100 - Cancel B=11101 - #10018=11200]"}));
}

TEST_F(MachineMenusTest, ScheduleAddsRunSchedule) {
    AddCommand("A");
    // A schedule gets no numbered task item; its presence adds one entry, 32971, between
    // separators.
    auto schedule = std::make_unique<celltree_test::FakeTaskNode>(CELLNODE_SCHEDULE);
    machine->AddTail(std::move(schedule));
    CCellMenu menu;
    ASSERT_TRUE(machine->BuildTaskMenu(&menu, 0));
    EXPECT_EQ(Describe(menu), (Lines{"A=11000", "-", "#10029=32971", "-", "#10017=11200"}));
}

TEST_F(MachineMenusTest, AtMostOneHundredTasks) {
    // One task over the limit. The hundredth has id 11099, and a further one would get 11100,
    // which is the first cancel id.
    for (int i = 0; i < 101; ++i)
        AddCommand("T" + std::to_string(i));
    CCellMenu menu;
    ASSERT_TRUE(machine->BuildTaskMenu(&menu, 0));
    const Lines lines = Describe(menu);
    ASSERT_EQ(lines.size(), 102u);  // 100 tasks, separator, cancel
    EXPECT_EQ(lines[99], "T99=11099");
    EXPECT_EQ(lines[100], "-");
}

TEST_F(MachineMenusTest, NoTaskMenuWithoutAccessibleTasks) {
    AddCommand("A")->accessible = false;
    CCellMenu menu;
    EXPECT_FALSE(machine->BuildTaskMenu(&menu, 0));
    // On failure the menu is left unattached, so not even a lone cancel item is in it.
    EXPECT_FALSE(menu.IsAttached());
}

TEST_F(MachineMenusTest, ContextMenuDisablesSettingsWhileRunning) {
    AddCommand("A");
    // The part that follows the task items and their separator; the two settings items are kept
    // out of it because their state is checked again below.
    const Lines tail{"#10001=57636",
                     "-",
                     "#10003=57635",
                     "#10004=57634",
                     "#10005=57637",
                     "-",
                     "#10006=32870",
                     "#10007=32898",
                     "-",
                     "[#10008: #10026=32874 #10027=32940 #10028=32943 #10041=32873 #10025=32878 - #10024=32876]",
                     "-"};
    CCellMenu menu;
    ASSERT_TRUE(machine->BuildContextMenu(&menu));
    Lines expected{"A=11000", "-", "#10017=11200", "-"};
    expected.insert(expected.end(), tail.begin(), tail.end());
    expected.push_back("#10010=32887");
    expected.push_back("#10009=32956");
    EXPECT_EQ(Describe(menu), expected);

    // A single running task is enough to turn both settings items off.
    machine->IncrementRunningTasks();
    CCellMenu running;
    ASSERT_TRUE(machine->BuildContextMenu(&running));
    const Lines lines = Describe(running);
    EXPECT_EQ(lines[lines.size() - 2], "#10010=32887 (off)");
    EXPECT_EQ(lines.back(), "#10009=32956 (off)");

    // A machine without tasks starts its context menu with Find.
    CMachineNode empty;
    CCellMenu plain;
    ASSERT_TRUE(empty.BuildContextMenu(&plain));
    EXPECT_EQ(Describe(plain).front(), "#10001=57636");
}

// A plain file under a machine offers the machine's tasks at the head of its menu; a schedule
// file, whose runs the schedule makes, starts with Find.
TEST_F(MachineMenusTest, AScheduleFilesMenuHasNoTaskItems) {
    AddCommand("Send");
    auto plain = std::make_unique<CFileNode>();
    plain->SetName("/nc/a.nc");
    CFileNode* file = plain.get();
    machine->AddTail(std::move(plain));
    auto owned = std::make_unique<CScheduleNode>();
    owned->SetName("Shift");
    CScheduleNode* schedule = owned.get();
    machine->AddTail(std::move(owned));
    auto item = std::make_unique<CScheduleFileNode>();
    item->SetName("/nc/p.nc");
    CScheduleFileNode* scheduled = item.get();
    schedule->AddTail(std::move(item));
    document->AttachNodes(machine);

    CCellMenu fileMenu;
    ASSERT_TRUE(file->BuildContextMenu(&fileMenu));
    // front() on an empty vector is undefined, so an empty menu has to stop the test here.
    ASSERT_FALSE(Describe(fileMenu).empty());
    EXPECT_EQ(Describe(fileMenu).front(), "Send=11000");
    CCellMenu scheduledMenu;
    ASSERT_TRUE(scheduled->BuildContextMenu(&scheduledMenu));
    const Lines lines = Describe(scheduledMenu);
    ASSERT_FALSE(lines.empty());
    // The same string as the machine's Find, but with command 32915 where the machine uses 57636.
    EXPECT_EQ(lines.front(), "#10001=32915");
    // Searches the whole menu, so a task item further down would fail too.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Send=11000"), 0) << ::testing::PrintToString(lines);
}

TEST_F(MachineMenusTest, CancelTextComesFromTheStringTable) {
    machine->MultipleTasks = 1;
    AddCommand("Mill");
    CCellMenu menu;
    ASSERT_TRUE(machine->BuildTaskMenu(&menu, 0));
    const std::vector<MenuItemDef> items = menu.ToMenuItems();
    // Three entries: the task, a separator and the cancel submenu. The submenu also has three,
    // with the separator at index 1.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "Mill");
    EXPECT_EQ(items[2].text, "Cancel ");
    ASSERT_EQ(items[2].children.size(), 3u);
    EXPECT_EQ(items[2].children[0].text, "Cancel Mill");
    EXPECT_EQ(items[2].children[2].text, "Cancel Machine");
}

// A command's name is shown, never obeyed: a tab would start a shortcut, a line break split the
// item, U+202E reverse it and a single '&' underline the next letter; a name of thousands of
// characters is cut, so its menu does not grow as wide as the screen.
TEST_F(MachineMenusTest, TaskItemsShowCommandNamesAsTheyAreDisplayed) {
    machine->MultipleTasks = 1;
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {{"Send\tA", "Send\\x09A"},
                 {"Two\nLines", "Two\\x0ALines"},
                 {"\u202E"
                  "evil",
                  "\\u202Eevil"},
                 {"Drill & Tap", "Drill && Tap"},
                 {std::string(4000, 'W'), std::string(80, 'W') + "\u2026"}};
    for (const auto& c : cases)
        AddCommand(c.name);
    CCellMenu menu;
    ASSERT_TRUE(machine->BuildTaskMenu(&menu, 0));
    const std::vector<MenuItemDef> items = menu.ToMenuItems();
    // Five tasks plus a separator and the cancel submenu make seven. The submenu has seven as
    // well: five cancels, a separator and the machine's own. No task sets flags3, so no separator
    // falls between tasks and index i means the same command in both lists.
    ASSERT_EQ(items.size(), std::size(cases) + 2);
    const std::vector<MenuItemDef>& cancels = items.back().children;
    ASSERT_EQ(cancels.size(), std::size(cases) + 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].shown);
        EXPECT_EQ(items[i].text, cases[i].shown);
        // The prefix does not count towards the cut: the longest name still shows 80 letters and
        // the ellipsis after "Cancel ".
        EXPECT_EQ(cancels[i].text, std::string("Cancel ") + cases[i].shown);
    }
}
