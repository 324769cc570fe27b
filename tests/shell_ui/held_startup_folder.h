#pragma once
// A folder whose start-up holds the document's start-up job (and so its processing dialog) until
// the test lets it go.

#include <cstdint>

#include "celltree/plain_nodes.h"
#include "platform/event.h"

class HeldStartupFolder : public CFolderNode {
public:
    int Startup() override {
        release.Wait(kRunTimeoutMsForHeld);
        return 0;
    }
    static constexpr uint32_t kRunTimeoutMsForHeld = 30000;
    platform::Event release{platform::EventReset::Manual, false};
};
