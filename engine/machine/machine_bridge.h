#pragma once
// Bridges between a machine's BridgeIn and BridgeOut commands (the runner the run engine hands
// bridge commands to), and the traffic line of BridgeOut.
#include <string>

#include "platform/event.h"
#include "vexa/plugin.h"

class CProtocolHeaderNode;

// Runs one bridge command until its run is stopped (or BridgeOut cannot reopen its protocol).
void RunMachineBridge(CProtocolHeaderNode& command, bool bridgeIn, const std::string& name,
                      const platform::Event& stop);
// "BridgeOut sends <code>[ [preview...]]" for ret -1111, else "BridgeOut returns ... (ret=<ret>)";
// the preview is the first 40 data bytes escaped.
std::string FormatBridgeTraffic(const ProtocolMessage& msg, int ret);
