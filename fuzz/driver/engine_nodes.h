#pragma once
// For fuzz targets over node trees: the engine's node classes registered as the workstation
// registers them, and one fixed GUID for every node that makes one up, so stored trees and
// blocks compare whole. Once per process.

#include <mutex>

#include "engine/engine_node_classes.h"
#include "foundation/guid.h"

inline void UseEngineNodesWithFixedGuids() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterEngineNodeClasses();
        SetSystemGuidGenerator([](GUID& out) {
            out = GUID{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
            return true;
        });
    });
}
