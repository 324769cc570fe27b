#pragma once
// What a machine offers other programs through the request pipe: a file queued for one of its
// commands, ahead of everything already waiting. Machines implement it; the document's request
// replies find it on a machine node.
#include <string>

class CCellNodeBase;

class IFileQueueTarget {
public:
    virtual ~IFileQueueTarget() = default;
    // Puts a request for `command` (a child of this machine) with the one file at the front of
    // the machine's command queue.
    virtual void QueueFileForCommand(CCellNodeBase* command, const std::string& fileName) = 0;
};
