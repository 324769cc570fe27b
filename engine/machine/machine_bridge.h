#pragma once
// Bridges between a machine's BridgeIn and BridgeOut commands (the runner the run engine hands
// bridge commands to), and the traffic line of BridgeOut.
#include <memory>
#include <string>

#include "platform/event.h"
#include "vexa/plugin.h"

class CCommandRun;
class IRunCommand;

// Runs one bridge command until its run is stopped (or BridgeOut cannot reopen its protocol).
void RunMachineBridge(IRunCommand& command, const std::shared_ptr<CCommandRun>& run, bool bridgeIn,
                      const std::string& name, const platform::Event& stop);
// "BridgeOut sends <code>[ [preview...]]" for ret -1111, else "BridgeOut returns ... (ret=<ret>)";
// the preview is the first 40 data bytes escaped.
std::string FormatBridgeTraffic(const ProtocolMessage& msg, int ret);
