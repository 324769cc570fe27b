#pragma once
// The message lines a group node (a cell, a machine) keeps, newest first, read under its lock.

#include <string>
#include <vector>

template <class GroupNode>
std::vector<std::string> GroupMessageLines(GroupNode& node) {
    std::vector<std::string> lines;
    char buffer[4096];
    node.LockMessages();
    auto pos = node.GetFirstMessagePosition();
    while (pos != 0 && node.GetNextMessage(pos, buffer, sizeof(buffer)))
        lines.emplace_back(buffer);
    node.UnlockMessages();
    return lines;
}
