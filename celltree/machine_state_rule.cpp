/*
 * Takes the greatest state among a machine's children and gives it to the machine only where the
 * rule allows: with children at 0, 2 becomes 0, while 9 stays 9 when the greatest is 2.
 */
#include "celltree/machine_state_rule.h"

#include <algorithm>

#include "celltree/cell_node_base.h"

bool ShouldUpdateMachineState(int m, int c) {
    if (m == c)
        return false;
    const bool known = m == 1 || m == 2 || m == 3 || m == 9;
    if (!known)
        return true;
    if (c == 0 || c == 8)
        return true;
    return m >= 1 && m <= 3 && c >= 1 && c <= 3;
}

bool FollowChildStates(CCellNodeBase& machine) {
    int greatest = 0;
    for (NodePosition pos = machine.GetHeadPosition(); pos;)
        greatest = std::max(greatest, machine.GetNext(pos)->GetState());
    if (!ShouldUpdateMachineState(machine.GetState(), greatest))
        return false;
    machine.SetState(greatest);
    return true;
}
