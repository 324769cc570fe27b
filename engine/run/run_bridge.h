#pragma once
// The hand-over of bridge commands: a command whose name contains "*BridgeIn*" or "BridgeOut*"
// does not transfer files itself; its run hands the chain to the machine's bridge and returns
// when the bridge ends. The bridges install their runner here.
#include <functional>
#include <memory>
#include <string>

#include "platform/event.h"

class CCommandRun;
class IRunCommand;

enum class BridgeKind { None, In, Out };

// Plain case-sensitive substring test; "*BridgeIn*" wins when both occur.
BridgeKind GetBridgeKind(const std::string& commandName);

// Runs one bridge until it ends or stop is set. name: the command's name without surrounding blanks.
using BridgeRunner = std::function<void(IRunCommand& command, const std::shared_ptr<CCommandRun>& run, bool bridgeIn,
                                        const std::string& name, const platform::Event& stop)>;
// Installs the runner (empty: a bridge ends at once); returns the previous one.
BridgeRunner SetBridgeRunner(BridgeRunner runner);
