/*
 * Turns each registration into a row covering an id range, with handlers and rules wrapped to take
 * the id, so one lookup serves single ids and ranges alike. Find picks the newest matching row,
 * and the ICommandTarget methods answer from that row alone. Query combines the answers of several
 * targets, and Dispatch asks Query before it calls a handler.
 */
#include "foundation/command_table.h"

#include <algorithm>

void CCommandTable::Add(uint32_t id, Action run, Test enabled) {
    Remove(id);
    Row row;
    row.first = row.last = id;
    row.run = [run = std::move(run)](uint32_t) { run(); };
    if (enabled) {
        row.state = [enabled = std::move(enabled)](uint32_t) { return CommandState{enabled(), false}; };
        row.hasRule = true;
    }
    m_Rows.push_back(std::move(row));
}

void CCommandTable::AddCheck(uint32_t id, Action run, Test checked, Test enabled) {
    Remove(id);
    Row row;
    row.first = row.last = id;
    row.run = [run = std::move(run)](uint32_t) { run(); };
    row.state = [checked = std::move(checked), enabled = std::move(enabled)](uint32_t) {
        // A missing enabled test counts as on, but checked is called without such a test and must
        // be set.
        return CommandState{!enabled || enabled(), checked()};
    };
    row.hasRule = true;
    m_Rows.push_back(std::move(row));
}

// Unlike the single-id forms, this leaves earlier rows in the table; the new range hides them
// because Find searches backwards.
void CCommandTable::AddRange(uint32_t first, uint32_t last, RangeAction run, RangeState state) {
    Row row;
    row.first = first;
    row.last = last;
    row.run = std::move(run);
    // Read before the move on the next line, after which the content of state is unspecified.
    row.hasRule = static_cast<bool>(state);
    row.state = std::move(state);
    m_Rows.push_back(std::move(row));
}

void CCommandTable::AddRule(uint32_t id, std::function<CommandState()> state) {
    Remove(id);
    Row row;
    row.first = row.last = id;
    row.state = [state = std::move(state)](uint32_t) { return state(); };
    row.hasRule = true;
    m_Rows.push_back(std::move(row));
}

void CCommandTable::AddDisabled(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids)
        AddRule(id, [] { return CommandState{false, false}; });
}

void CCommandTable::Remove(uint32_t id) {
    // A range registered with first equal to last matches too and is removed as well.
    std::erase_if(m_Rows, [id](const Row& row) { return row.first == id && row.last == id; });
}

const CCommandTable::Row* CCommandTable::Find(uint32_t id) const {
    // With 100..110 added and then 105, id 105 finds its own row and 106 the range; removing 105
    // lets the range answer for it again.
    for (auto it = m_Rows.rbegin(); it != m_Rows.rend(); ++it)
        if (id >= it->first && id <= it->last)
            return &*it;
    return nullptr;
}

std::optional<CommandState> CCommandTable::QueryCommandState(uint32_t id) const {
    const Row* row = Find(id);
    if (row == nullptr || !row->hasRule)
        return std::nullopt;
    return row->state(id);
}

bool CCommandTable::HandlesCommand(uint32_t id) const {
    const Row* row = Find(id);
    return row != nullptr && static_cast<bool>(row->run);
}

bool CCommandTable::OnCommand(uint32_t id) {
    const Row* row = Find(id);
    if (row == nullptr || !row->run)
        return false;
    // The handler may change this table (a command that rebuilds a menu): run a copy.
    const RangeAction run = row->run;
    run(id);
    return true;
}

namespace command_route {

RoutedCommandState Query(std::span<ICommandTarget* const> steps, uint32_t id) {
    RoutedCommandState result;
    for (ICommandTarget* step : steps) {
        if (step == nullptr)
            continue;
        const bool handles = step->HandlesCommand(id);
        if (!result.known) {
            // The first step that knows the id decides: its rule, else on (it carries it out).
            const std::optional<CommandState> rule = step->QueryCommandState(id);
            if (rule || handles) {
                result.known = true;
                result.state = rule ? *rule : CommandState{true, false};
            }
        }
        // Deciding and handling may fall to different steps: a rule-only row in the first and a
        // handler in the second give the first's state with handled true.
        result.handled = result.handled || handles;
        if (result.known && result.handled)
            break;
    }
    return result;
}

bool Dispatch(std::span<ICommandTarget* const> steps, uint32_t id) {
    // An unknown id keeps the default disabled state and stops here too.
    if (!Query(steps, id).state.enabled)
        return false;
    for (ICommandTarget* step : steps)
        if (step != nullptr && step->HandlesCommand(id))
            return step->OnCommand(id);
    return false;
}

}  // namespace command_route
