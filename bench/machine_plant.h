// The machine plant the cell document benchmarks share: by default 50 cells x 100 machines x 9
// commands, 50,051 nodes (the root included).
#pragma once

#include <memory>
#include <string>

#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"

// machines machines of nine commands each, 100 to a cell (the last cell holds the rest); returns
// the nodes made, the root included.
inline int BuildMachinePlant(CRootNode& root, int machines) {
    int count = 1;
    for (int c = 0; c * 100 < machines; ++c) {
        auto cell = std::make_unique<CCellNode>();
        cell->SetName("Cell " + std::to_string(c));
        for (int m = 0; m < 100 && c * 100 + m < machines; ++m) {
            auto machine = std::make_unique<CMachineNode>();
            machine->SetName("Machine " + std::to_string(c) + "." + std::to_string(m));
            for (int k = 0; k < 9; ++k) {
                auto command = std::make_unique<CProtocolHeaderNode>();
                command->SetName("Command " + std::to_string(k));
                machine->AddTail(std::move(command));
                ++count;
            }
            cell->AddTail(std::move(machine));
            ++count;
        }
        root.AddTail(std::move(cell));
        ++count;
    }
    return count;
}

inline int BuildMachinePlant(CRootNode& root) { return BuildMachinePlant(root, 5000); }
