// What a CNC sends in remote mode, from untrusted bytes: the serial data arrives in chunks of any
// size and is cut into lines, which are read as requests naming a program. The lines taken give
// back the data (NUL bytes dropped) with a line end only at their ends, the queue knows whether
// its last line is complete, the name is the trimmed text after the keyword, and a name taken as
// safe stays inside its folder.
//
// Input: keyword length (low 4 bits) and comment end length (low 3 bits) bytes, a chunking seed
// byte, the keyword, the comment end, then the serial data.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "shopfloor/machine.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "remote command: %s\n", what);
    std::abort();
}

constexpr std::string_view kBlanks = " \t\r\n\v\f";
const std::filesystem::path kFolder = "/srv/cnc/receive";

void CheckName(const CMachine& machine, const std::string& line, const std::string& keyword) {
    std::string name = "unchanged";
    const bool found = machine.ParseRemoteCommand(line, keyword, name);
    const size_t at = line.find(keyword);
    if (found != (!keyword.empty() && at != std::string::npos))
        Fail("the keyword was found where it is not, or missed");
    if (!found)
        return;
    if (line.find(name, at + keyword.size()) == std::string::npos)
        Fail("the name is not text after the keyword");
    if (!name.empty() &&
        (kBlanks.find(name.front()) != std::string_view::npos || kBlanks.find(name.back()) != std::string_view::npos))
        Fail("the name keeps blanks at an end");
    if (!machine.RemoteCommentEnd.empty() && name.find(machine.RemoteCommentEnd) != std::string::npos)
        Fail("the name runs on past the comment end");
    if (CMachine::IsSafeRemoteName(name)) {
        const std::string path = (kFolder / name).lexically_normal().string();
        if (path.compare(0, kFolder.string().size(), kFolder.string()) != 0)
            Fail("a safe name leaves its folder");
    }
}

// One batch of lines taken from the queue: every line but the last ends at its only line end,
// and the queue's flag said whether the last one was complete.
void TakeLines(CReceivedLineQueue& queue, const CMachine& machine, const std::string& keyword, std::string& taken) {
    if (queue.IsEmpty())
        return;
    const bool incomplete = queue.LastLineIncomplete();
    std::string line;
    while (!queue.IsEmpty()) {
        line = queue.TakeHead();
        const size_t end = line.find('\n');
        if (end != std::string::npos && end + 1 != line.size())
            Fail("a line holds a line end inside it");
        if (end == std::string::npos && !queue.IsEmpty())
            Fail("a line without its end is followed by another");
        if (line.empty())
            Fail("an empty line was queued");
        taken += line;
        CheckName(machine, line, keyword);
    }
    if (incomplete != (line.back() != '\n'))
        Fail("the queue's incomplete-line flag disagrees with its last line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CMachine* machine = new CMachine("Fuzz");  // lives for the process
    if (size < 3)
        return 0;
    const size_t keywordLength = data[0] & 0x0F;
    const size_t commentLength = data[1] & 0x07;
    std::minstd_rand chunking(data[2] + 1u);
    size_t at = 3;
    if (size < at + keywordLength + commentLength)
        return 0;
    const std::string keyword(reinterpret_cast<const char*>(data + at), keywordLength);
    at += keywordLength;
    machine->RemoteCommentEnd.assign(reinterpret_cast<const char*>(data + at), commentLength);
    at += commentLength;

    CReceivedLineQueue queue;
    std::string sent, taken;
    while (at < size) {
        const size_t count = std::min<size_t>(size - at, 1 + chunking() % 48);
        queue.AddText(static_cast<uint32_t>(count), data + at);
        for (size_t i = at; i < at + count; ++i)
            if (data[i] != '\0')
                sent += static_cast<char>(data[i]);
        at += count;
        if (chunking() % 4 == 0)  // a silence: the machine reads what has come so far
            TakeLines(queue, *machine, keyword, taken);
    }
    TakeLines(queue, *machine, keyword, taken);
    if (taken != sent)
        Fail("the lines do not give back the data");
    return 0;
}
