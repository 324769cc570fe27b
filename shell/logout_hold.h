#pragma once
// Whether the desktop's logout is held while the program works, and the reason the desktop shows:
// a running transfer first (it would be cut short), else a document with unsaved changes.

#include <string>
#include <vector>

struct LogoutHoldTransfer {
    enum class Kind { Receive, Send, Run };
    Kind kind = Kind::Run;
    // The file under way (empty before the first one is named) and the command that moves it.
    std::string file;
    std::string command;
    std::string machine;
};

struct LogoutHoldWork {
    std::vector<LogoutHoldTransfer> transfers;
    // The names of the documents with unsaved changes.
    std::vector<std::string> modifiedDocuments;
};

// The reason the logout is held for, naming the first transfer or document; empty: not held.
std::string LogoutHoldReason(const LogoutHoldWork& work);
