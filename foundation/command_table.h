#pragma once
// The one command path of the window program, without windows.
//
// Every command the menus, the toolbar, the keys and the context menus offer is an id. Each step
// of the route (the focused view, the document, the frame, the application) is an
// ICommandTarget, and most of them keep a CCommandTable: one row per id with its handler and its
// enabling rule. command_route asks the steps in turn; the first step that knows an id decides
// whether it is enabled (and checked) by its rule (no rule: enabled), the first step with a
// handler carries it out.
// An id no step knows is disabled, and a disabled command is never carried out, whether it came
// from a menu, a key or a toolbar button.
//
// Registering a command (the only place a command gets its handler and rule):
//
//     table.Add(id, [this] { DoIt(); }, [this] { return CanDoIt(); });   // rule optional: always on
//     table.AddCheck(id, [this] { Toggle(); }, [this] { return IsOn(); });
//     table.AddRange(first, last, handler(id), state(id));
//     table.AddRule(id, state);            // the rule only; a later step carries the command out
//     table.AddDisabled({id, ...});        // a command whose feature is not built yet
//
// A later registration of an id replaces an earlier one in the same table, so the owner of a
// feature enables its command by adding it where the command was registered disabled.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

struct CommandState {
    bool enabled = true;
    bool checked = false;
    friend bool operator==(const CommandState&, const CommandState&) = default;
};

class ICommandTarget {
public:
    virtual ~ICommandTarget() = default;
    // The rule of id: enabled and checked; none when this step has no rule for it.
    virtual std::optional<CommandState> QueryCommandState(uint32_t id) const = 0;
    // Whether this step carries id out.
    virtual bool HandlesCommand(uint32_t id) const = 0;
    // Carries id out; false when this step has no handler for it.
    virtual bool OnCommand(uint32_t id) = 0;
};

class CCommandTable : public ICommandTarget {
public:
    using Action = std::function<void()>;
    using Test = std::function<bool()>;
    using RangeAction = std::function<void(uint32_t id)>;
    using RangeState = std::function<CommandState(uint32_t id)>;

    CCommandTable() = default;
    CCommandTable(const CCommandTable&) = delete;
    CCommandTable& operator=(const CCommandTable&) = delete;

    // A command with its handler; enabled while enabled() holds (no rule: always).
    void Add(uint32_t id, Action run, Test enabled = {});
    // A command with a check mark.
    void AddCheck(uint32_t id, Action run, Test checked, Test enabled = {});
    // Every id of first..last; the handler and the rule get the id.
    void AddRange(uint32_t first, uint32_t last, RangeAction run, RangeState state = {});
    // The rule of a command another step carries out.
    void AddRule(uint32_t id, std::function<CommandState()> state);
    // Commands offered in menus whose feature is not built: disabled, no handler.
    void AddDisabled(std::initializer_list<uint32_t> ids);
    // Forgets id (a single id's rows; ranges stay).
    void Remove(uint32_t id);

    bool Knows(uint32_t id) const { return Find(id) != nullptr; }

    // ICommandTarget
    std::optional<CommandState> QueryCommandState(uint32_t id) const override;
    bool HandlesCommand(uint32_t id) const override;
    bool OnCommand(uint32_t id) override;

private:
    struct Row {
        uint32_t first = 0;
        uint32_t last = 0;
        RangeAction run;   // none: the rule only
        RangeState state;  // none: enabled
        bool hasRule = false;
    };
    const Row* Find(uint32_t id) const;

    std::vector<Row> m_Rows;  // searched from the newest
};

// A window that brings steps of its own to the route, ahead of the application's: a document's
// frame adds its focused view, its document and itself, in that order.
class ICommandStepSource {
public:
    virtual ~ICommandStepSource() = default;
    virtual void AppendCommandSteps(std::vector<ICommandTarget*>& steps) = 0;
};

// What the route says about one id.
struct RoutedCommandState {
    CommandState state{false, false};
    bool known = false;    // some step has a rule or a handler for it
    bool handled = false;  // some step carries it out
    // Enabled although no step would carry it out: a fault of the tables.
    bool IsInert() const { return state.enabled && !handled; }
};

namespace command_route {
// The state of id along the steps (null steps are passed over): the first step that has a rule
// or a handler for it decides (a handler without a rule: enabled); an id nobody knows is
// disabled.
RoutedCommandState Query(std::span<ICommandTarget* const> steps, uint32_t id);
// Carries id out at the first step that handles it, when the route enables it. True when a
// step carried it out.
bool Dispatch(std::span<ICommandTarget* const> steps, uint32_t id);
}  // namespace command_route
