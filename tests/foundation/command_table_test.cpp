/*
 * Checks command tables on their own and then chained into a route. A table row can carry a
 * handler, a state rule or both, and the tests keep the two apart: a state query answers from the
 * rule, while OnCommand runs the handler. A route walks its steps in order, asks each table for an
 * id and combines the answers into one enabled, known and handled result, which Dispatch then
 * obeys. Handlers here just count or record ids, so the vectors show which step ran.
 */
#include "foundation/command_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A step that knows ids only by its table and records what it ran.
struct RecordingStep {
    CCommandTable table;
    std::vector<uint32_t> ran;
    // The handler captures `this`, so a step must stay where it is once a command is added: a
    // copy's table would still record into the original.
    void Add(uint32_t id, bool enabled) {
        table.Add(
            id, [this, id] { ran.push_back(id); }, [enabled] { return enabled; });
    }
};

TEST(CommandTableTest, RowsAnswerTheirIdsAndTheNewestRegistrationWins) {
    CCommandTable table;
    int runs = 0;
    // The predicates capture this by reference and are asked at each query, so changing it later
    // changes the answers without a new registration.
    bool on = false;
    table.Add(
        10, [&] { ++runs; }, [&] { return on; });
    // For a check row the predicate sets the check mark and the row stays enabled, while for Add
    // above it decides whether the row is enabled.
    table.AddCheck(
        11, [&] { ++runs; }, [&] { return on; });
    table.AddRule(12, [] { return CommandState{true, true}; });
    table.AddDisabled({13});
    table.AddRange(
        20, 29, [&](uint32_t id) { runs += static_cast<int>(id); },
        [](uint32_t id) {
            return CommandState{id % 2 == 0, false};
        });
    // Without a predicate the row has no opinion on its state: the query gives nullopt though the
    // command is handled.
    table.Add(30, [&] { ++runs; });

    struct Case {
        uint32_t id;
        std::optional<CommandState> state;
        bool handled;
    };
    const Case cases[] = {
        {10, CommandState{false, false}, true},
        {11, CommandState{true, false}, true},
        {12, CommandState{true, true}, false},
        {13, CommandState{false, false}, false},
        {24, CommandState{true, false}, true},
        {25, CommandState{false, false}, true},
        {30, std::nullopt, true},
        {31, std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.QueryCommandState(c.id), c.state) << c.id;
        EXPECT_EQ(table.HandlesCommand(c.id), c.handled) << c.id;
    }
    on = true;
    EXPECT_EQ(table.QueryCommandState(10), (CommandState{true, false}));
    EXPECT_EQ(table.QueryCommandState(11), (CommandState{true, true}));

    // The range's rule disables odd ids, yet the handler runs: the table itself does not consult
    // the state. `runs` was still 0, so it becomes exactly 25.
    EXPECT_TRUE(table.OnCommand(25));
    EXPECT_EQ(runs, 25) << "a range hands the id to its handler";
    EXPECT_FALSE(table.OnCommand(12)) << "a rule alone carries nothing out";

    // The owner of a disabled command enables it by registering it again.
    table.Add(13, [&] { runs = -1; });
    // The new row replaces the disabled one whole, its state included; otherwise the old rule
    // would keep the command off.
    EXPECT_EQ(table.QueryCommandState(13), std::nullopt);
    EXPECT_TRUE(table.OnCommand(13));
    EXPECT_EQ(runs, -1);
    // A single id registered over a range takes that id only.
    table.AddDisabled({22});
    EXPECT_EQ(table.QueryCommandState(22), (CommandState{false, false}));
    EXPECT_EQ(table.QueryCommandState(24), (CommandState{true, false}));
}

TEST(CommandRouteTest, TheFirstRuleDecidesTheFirstHandlerRunsAndUnknownIdsAreDisabled) {
    RecordingStep view, document, application;
    view.Add(1, true);
    document.Add(1, true);  // hidden behind the view
    document.table.AddRule(2, [] { return CommandState{false, false}; });
    application.Add(2, true);  // disabled by the document's rule
    application.Add(3, true);
    document.table.AddRule(4, [] { return CommandState{true, false}; });  // nobody handles 4
    document.table.Add(5, [&] { document.ran.push_back(5); });            // no rule: on
    application.table.AddDisabled({5, 7});  // 7: a feature not built yet, which then lands at the view
    view.table.Add(7, [&] { view.ran.push_back(7); });
    // A null step is passed over, so a route can be built while one of its targets is absent.
    ICommandTarget* steps[] = {&view.table, nullptr, &document.table, &application.table};

    struct Case {
        uint32_t id;
        bool enabled, known, handled, inert, ran;
    };
    // Id 5 is on because the document's handler, having no rule, settles the state before the
    // application's disabled row is reached. Id 2 is handled further down but the document's rule
    // turns it off, so nothing runs. Id 4 is enabled with no handler anywhere, which is what inert
    // means.
    const Case cases[] = {
        {1, true, true, true, false, true}, {2, false, true, true, false, false},
        {3, true, true, true, false, true}, {4, true, true, false, true, false},
        {5, true, true, true, false, true}, {6, false, false, false, false, false},
        {7, true, true, true, false, true},
    };
    for (const Case& c : cases) {
        const RoutedCommandState routed = command_route::Query(steps, c.id);
        EXPECT_EQ(routed.state.enabled, c.enabled) << c.id;
        EXPECT_EQ(routed.known, c.known) << c.id;
        EXPECT_EQ(routed.handled, c.handled) << c.id;
        EXPECT_EQ(routed.IsInert(), c.inert) << c.id;
        EXPECT_EQ(command_route::Dispatch(steps, c.id), c.ran) << c.id;
    }
    EXPECT_EQ(view.ran, (std::vector<uint32_t>{1, 7}));
    EXPECT_EQ(document.ran, std::vector<uint32_t>{5});
    EXPECT_EQ(application.ran, std::vector<uint32_t>{3});
}

TEST(CommandTableTest, AHandlerMayChangeItsOwnTable) {
    CCommandTable table;
    int runs = 0;
    table.Add(7, [&] {
        ++runs;
        // The row is removed while its own handler is still running, and the handler uses its
        // captures afterwards. The table must therefore keep the running callable alive until it
        // returns. 1 from this handler and 10 from the new one make 11.
        table.Remove(7);
        table.Add(8, [&] { runs += 10; });
    });
    EXPECT_TRUE(table.OnCommand(7));
    EXPECT_FALSE(table.OnCommand(7));
    EXPECT_TRUE(table.OnCommand(8));
    EXPECT_EQ(runs, 11);
}

}  // namespace
