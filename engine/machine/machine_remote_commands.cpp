// Remote machine commands (a command program sent by the CNC names commands of its machine by
// keyword, or cancels what runs) and message-triggered commands (a numbered event with a
// configured text queues the machine's "Send Machine Errors" command).

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "engine/machine/command_queue.h"
#include "engine/machine/machine_command.h"
#include "engine/machine/machine_node.h"
#include "engine/machine/remote_command_text.h"
#include "engine/machine/task_log_strings.h"
#include "foundation/file_utils.h"
#include "foundation/message_tables.h"
#include "foundation/path_utils.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_strings.h"
#include "foundation/text_utils.h"
#include "vexa/plugin.h"

namespace {

// Turns text from the CNC, or a numbered event, into queued requests. ProcessRemoteCommands
// collects the keywords of the machine's commands, reads the program line by line, strips the
// comment marks and builds an entry per matching line. It then freezes what runs, waits for the
// other commands to let go, closes their ports if they do not, and only then queues the new
// entries with the frozen tasks behind them. QueueMessageCommand is the shorter path: it looks up
// the text configured for a code, fills in the file placeholders and pushes one request to the
// front.
constexpr uint32_t kStrProcessingProgram = 20098;
constexpr uint32_t kStrNoCommands = 20099;
constexpr uint32_t kStrProcessingString = 20100;
constexpr uint32_t kStrNoMatchingCommand = 20115;
constexpr uint32_t kSendMachineErrors = 0x2;
// Together with the pause of 100 ms this bounds a wait at about five seconds: 50 polls with 49
// pauses between them.
constexpr int kWaitPolls = 50;
constexpr uint32_t kPollPauseMs = 100;

// One keyword of a machine's commands (CPtrObject): the text and the command it names.
struct CommandKeyword {
    std::string keyword;
    CCellNodeBase* command;
};

void Verbose(CMachineNode& machine, const std::string& line) {
    if (IsVerboseLogEnabled())
        machine.LogMessage(line, 0);
}

std::string Seconds(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", seconds);
    return buffer;
}

// A text shorter than the prefix does not match, but an empty prefix matches every text. Callers
// therefore leave out empty keywords.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Removes everything up to and including the start text, then everything from the end text on.
// With "(" and ")" the line "N10 (SEND 1234) M30" becomes "SEND 1234". A mark that is empty or not
// found cuts nothing.
std::string CutComment(std::string line, const std::string& start, const std::string& end) {
    if (!start.empty()) {
        if (const size_t at = line.find(start); at != std::string::npos)
            line.erase(0, at + start.size());
    }
    // Searched after the first cut, so an end text standing before the start text does not count.
    if (!end.empty()) {
        if (const size_t at = line.find(end); at != std::string::npos)
            line.erase(at);
    }
    return TrimWhiteSpace(line);
}

}  // namespace

// ---- Text helpers ----------------------------------------------------------------------------------

bool ReadTextLine(const char* text, size_t length, size_t* position, std::string* line) {
    // Returning false at the end of the data is what stops the caller's loop. A blank line still
    // returns true, with an empty string.
    if (text == nullptr || position == nullptr || line == nullptr || *position >= length)
        return false;
    line->clear();
    while (*position < length) {
        const char c = text[(*position)++];
        line->push_back(c);
        // Either character ends a line, so "A\r\nB" is read as "A", an empty line and "B". Callers
        // have to skip empty lines.
        if (c == '\r' || c == '\n')
            break;
    }
    *line = TrimWhiteSpace(*line);
    return true;
}

// Splits at the delimiter and leaves out empty pieces: "1001,,1002" with "," gives "1001" and
// "1002". Blank parameters return false and leave out unchanged. Pieces are not trimmed one by
// one.
bool SplitParameters(const std::string& parameters, const std::string& delimiter, std::list<std::string>* out) {
    if (out == nullptr)
        return false;
    std::string rest = TrimWhiteSpace(parameters);
    if (rest.empty())
        return false;
    out->clear();
    // An empty delimiter would be found at position 0 for ever and the loop below would not end,
    // so the whole text is taken as one piece.
    if (delimiter.empty()) {
        out->push_back(rest);
        return true;
    }
    for (size_t at = rest.find(delimiter); at != std::string::npos; at = rest.find(delimiter)) {
        if (at > 0)
            out->push_back(rest.substr(0, at));
        rest.erase(0, at + delimiter.size());
    }
    // What follows the last delimiter. Text made of delimiters alone leaves nothing, so the result
    // can be true with an empty list.
    if (!rest.empty())
        out->push_back(rest);
    return true;
}

std::string TrimWhiteSpace(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    // Text made of blanks alone ends here; past this point a last character that is not blank must
    // exist.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

namespace {

// Gives the file's modification time in local time. An empty string stands for a file that cannot
// be read or a text that does not fit the buffer, and the caller then keeps the placeholder's
// word.
std::string FileTimeText(const std::string& path, const char* format) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::string();
    std::tm local{};
    if (::localtime_r(&info.st_mtime, &local) == nullptr)
        return std::string();
    char buffer[128];
    return std::string(buffer, std::strftime(buffer, sizeof buffer, format, &local));
}

std::string PlaceholderValue(int index, const std::string& fileName) {
    std::string value;
    switch (index) {
    case 0: GetFileNameFromPath(fileName, value); break;
    case 1: GetFolderFromPath(fileName, value, false); break;
    case 2: value = fileName; break;
    case 3: {
        uint32_t size = 0;
        // A size that cannot be read becomes "0", not an empty text, so this placeholder is always
        // replaced, unlike the date and time.
        if (!GetFileSizeByName(fileName, size))
            size = 0;
        value = std::to_string(size);
        break;
    }
    case 4: value = FileTimeText(fileName, "%x"); break;
    case 5: value = FileTimeText(fileName, "%X"); break;
    // Reached by index 6, the last id in the caller's table, which gives the full name just as
    // index 2 does.
    default: value = fileName; break;
    }
    return value;
}

}  // namespace

std::string ExpandMessagePlaceholders(const std::string& text, const std::string& fileName) {
    // Without a file name there is nothing to insert, and the text is returned with its
    // placeholders as they stand.
    if (fileName.empty())
        return text;
    static const char* const kPlaceholderIds[] = {"\\FileName", "\\FilePath", "\\FileFullName", "\\FileSize",
                                                  "\\FileDate", "\\FileTime", "\\STRINGNAME"};
    // One pass from left to right; an inserted value is never searched again, so a file name
    // that holds a placeholder cannot make the text grow without end.
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        int found = -1;
        if (text[i] == '\\') {
            // The position in the table is the case number in PlaceholderValue, so both must
            // change together, as must the count of 7. No id is the beginning of another, so their
            // order does not affect the match.
            for (int k = 0; k < 7; ++k) {
                if (text.compare(i, std::char_traits<char>::length(kPlaceholderIds[k]), kPlaceholderIds[k]) == 0) {
                    found = k;
                    break;
                }
            }
        }
        if (found < 0) {
            out.push_back(text[i++]);
            continue;
        }
        const size_t length = std::char_traits<char>::length(kPlaceholderIds[found]);
        const std::string value = PlaceholderValue(found, fileName);
        // For a missing file "\\FileDate" becomes "FileDate", while a value that was found
        // replaces the whole placeholder.
        if (value.empty())
            out.append(text, i + 1, length - 1);  // only the backslash goes
        else
            out += value;
        i += length;
    }
    return out;
}

// ---- Machine ---------------------------------------------------------------------------------------

void CMachineNode::Pause(uint32_t milliseconds) {
    // A function set in m_Pause replaces the real sleep, so a wait need not take real time.
    if (m_Pause)
        m_Pause(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Polls until no command other than the caller is busy or the poll limit is reached, and returns
// the time in seconds. The result does not say whether the wait succeeded, so callers ask
// IsOtherCommandBusy again.
double CMachineNode::WaitForOtherCommands(CCellNodeBase* caller) {
    int polls = 0;
    bool busy = false;
    do {
        // The first poll comes without a pause, so an idle machine is not delayed.
        if (busy)
            Pause(kPollPauseMs);
        busy = IsOtherCommandBusy(caller);
        ++polls;
        // Refreshes the states at polls 5, 15, 25 and so on, about once a second.
        if (polls % 10 == 5)
            RefreshCommandStates(false);
    } while (busy && polls < kWaitPolls);
    RefreshCommandStates(true);
    // Reckoned from the polls, not measured: an idle machine gives 0.1 and a full wait 5.0.
    return polls * 0.1;
}

namespace {

// The first running command of the keyword list is stopped; true when that is the caller.
bool CancelFirstRunningCommand(CMachineNode& machine, CCellNodeBase* caller,
                               const std::vector<CommandKeyword>& keywords, bool user) {
    // The schedule is ended even when no listed command runs. After that, one cancel line stops at
    // most one command, the first running one in child order.
    machine.ClearScheduleRunning();
    for (const CommandKeyword& keyword : keywords) {
        if (!keyword.command->IsRunning())
            continue;
        keyword.command->Stop(user);
        machine.LogMessage(FormatResourceString(kStrCancellingTask, {keyword.command->GetName()}), 0);
        return keyword.command == caller;
    }
    return false;
}

}  // namespace

// Returns 1 when at least one request was queued and 0 when the machine has no keywords or no line
// named a command. A program of cancel lines alone also gives 0, although its cancels have been
// carried out.
int CMachineNode::ProcessRemoteCommands(CCellNodeBase* caller, const unsigned char* data, uint32_t length,
                                        int /*param*/) {
    if (length > PROTOCOL_MESSAGE_DATA_SIZE)
        length = PROTOCOL_MESSAGE_DATA_SIZE;
    LogNodeMessageById(this, kStrProcessingProgram, 0);

    std::vector<CommandKeyword> keywords;
    NodePosition pos = GetHeadPosition();
    while (pos) {
        CCellNodeBase* child = GetNext(pos);
        if (const IMachineCommand* command = AsMachineCommand(child)) {
            std::string keyword = command->GetRemoteKeyword();
            // Commands without a keyword cannot be called remotely, and an empty one would match
            // every line.
            if (!keyword.empty())
                keywords.push_back({std::move(keyword), child});
        }
    }
    if (keywords.empty()) {
        LogNodeMessageById(this, kStrNoCommands, 2);
        return 0;
    }
    const std::string cancelKeyword = CancelKeyword;

    std::vector<std::unique_ptr<CCommandNode>> entries;
    bool selfCancel = false;
    bool lastWasCancel = false;
    const char* text = reinterpret_cast<const char*>(data);
    size_t position = 0;
    std::string line;
    while (ReadTextLine(text, data == nullptr ? 0 : length, &position, &line)) {
        LogMessage(FormatResourceString(kStrProcessingString, {line}), 0);
        line = CutComment(line, CommentStart, CommentEnd);
        if (line.empty())
            continue;
        // Tested before the command keywords, so a line that begins with the cancel text never
        // starts a command. An empty cancel text turns this off; otherwise every line would count
        // as a cancel.
        if (!cancelKeyword.empty() && StartsWith(line, cancelKeyword)) {
            lastWasCancel = true;
            if (CancelFirstRunningCommand(*this, caller, keywords, false)) {
                Verbose(*this, "MCHCMD: Cancel received within task: " + (caller ? caller->GetName() : std::string()));
                selfCancel = true;
            }
            continue;
        }
        lastWasCancel = false;
        // The first match in child order wins. If "SEND" stands before "SENDALL", a line "SENDALL"
        // goes to the first with "ALL" as its parameter.
        for (const CommandKeyword& keyword : keywords) {
            if (!StartsWith(line, keyword.keyword))
                continue;
            auto entry = std::make_unique<CCommandNode>();
            entry->SetCommand(keyword.command);
            entry->m_Delay = Delay;
            entry->m_Flags |= CMDNODE_EXTERNAL;
            std::string parameterText = line.substr(keyword.keyword.size());
            std::list<std::string> pieces;
            // The first piece becomes the file and the others become parameters. For "SEND
            // 1001,fast" with "," as the delimiter, the file is "1001" and the one parameter is
            // "fast". The list is checked too because a lone delimiter yields no piece.
            if (SplitParameters(parameterText, ParaDelimiter, &pieces) && !pieces.empty()) {
                parameterText = TrimWhiteSpace(parameterText);
                entry->m_Files.push_back(pieces.front());
                pieces.pop_front();
                entry->m_Parameters = std::move(pieces);
            } else {
                parameterText = LoadResourceString(kStrNoParameterInformation);
            }
            LogMessage(FormatResourceString(kStrQueueingTask, {keyword.keyword, parameterText}), 0);
            entries.push_back(std::move(entry));
            break;
        }
    }
    if (entries.empty()) {
        LogNodeMessageById(this, kStrNoMatchingCommand, 0);
        return 0;
    }
    if (selfCancel)
        Verbose(*this, "MCHCMD: Self Cancel received within task: " + (caller ? caller->GetName() : std::string()));
    if (lastWasCancel)
        Verbose(*this, "MCHCMD: No other commands processed when Cancel commands are processed");

    // Freeze what runs: the serving tasks come back behind the first new command.
    std::vector<CCellNodeBase*> running;
    pos = GetHeadPosition();
    while (pos) {
        CCellNodeBase* child = GetNext(pos);
        if (child->IsRunning())
            running.push_back(child);
    }
    Verbose(*this, "MCHCMD: Freezing " + std::to_string(running.size()) + " current tasks");
    CCommandNodeList frozen;
    // Comes before any push, since the freeze clears the queue when something is running. The new
    // requests are still held in entries meanwhile.
    FreezeTasks(entries.front()->GetCommand(), running, frozen, false);

    Verbose(*this, "MCHCMD: Cancelling took " + Seconds(WaitForOtherCommands(caller)) + "s");
    if (IsOtherCommandBusy(caller)) {
        Verbose(*this, "MCHCMD: Cancelling took too long. Nuking COM ports...");
        pos = GetHeadPosition();
        while (pos) {
            CCellNodeBase* child = GetNext(pos);
            // The caller is left out, as it is in the wait, so its own port stays open while the
            // others are closed.
            if (child == caller)
                continue;
            if (IMachineCommand* command = AsMachineCommand(child))
                command->CloseLastPort();
        }
        Verbose(*this, "MCHCMD: Nuked ports took " + Seconds(WaitForOtherCommands(caller)) + "s to release threads");
    }

    // Each entry waits for the one before it (the first for the caller). Consecutive entries of
    // one command become one request with all their files.
    CCellNodeBase* previous = caller;
    CCommandNode* lastQueued = nullptr;
    std::vector<std::unique_ptr<CCommandNode>> queued;
    for (std::unique_ptr<CCommandNode>& entry : entries) {
        CCellNodeBase* command = entry->GetCommand();
        SetDependsOn(command, QueueDependency::OnCommand(previous));
        previous = command;
        // Only neighbours are joined: "SEND 1001" and "SEND 1002" become one request with two
        // files, but a RECV between them keeps them apart. An entry without a file is queued on
        // its own.
        if (lastQueued != nullptr && lastQueued->GetCommand() == command && !entry->m_Files.empty() &&
            !entry->m_Files.front().empty()) {
            lastQueued->m_Files.push_back(entry->m_Files.front());
            Verbose(*this, "MCHCMD: Command Not Queued. Data added to current task: " + command->GetName());
            continue;
        }
        lastQueued = entry.get();
        queued.push_back(std::move(entry));
    }
    // Not null here: entries is not empty, and its first element is always queued because nothing
    // came before it to join.
    CCellNodeBase* lastCommand = lastQueued->GetCommand();
    for (std::unique_ptr<CCommandNode>& entry : queued)
        PushCommandBack(std::move(entry));

    Verbose(*this, "MCHCMD: Frozen commands requeued");
    // The frozen tasks wait for the last new command, not the first, so the whole program runs
    // before they resume.
    RequeueFrozenTasks(frozen, lastCommand);
    return 1;
}

// Returns 0 when the code has no text configured or no child carries the kSendMachineErrors flag,
// and 1 once a request is queued. isError chooses both the message map and the result text.
int CMachineNode::QueueMessageCommand(CCellNodeBase* /*command*/, int code, const std::string& text, bool isError) {
    const CMachineMessageMap& map = isError ? m_FileErrorMessages : m_ResultMessages;
    const auto found = map.find(static_cast<uint32_t>(code));
    if (found == map.end() || found->second.empty())
        return 0;
    const std::string pattern = found->second;
    std::string result = LoadResultText(code, isError);
    if (!result.empty()) {
        // Spaces become underscores before unsafe characters are removed, so the words stay apart:
        // "NOT READY" turns into "NOT_READY".
        for (char& c : result)
            if (c == ' ')
                c = '_';
        RemoveUnsafeNameChars(result);
    }

    CCellNodeBase* target = nullptr;
    NodePosition pos = GetHeadPosition();
    // Stops at the first child that has the flag; further ones get no request.
    while (pos && target == nullptr) {
        CCellNodeBase* child = GetNext(pos);
        const IMachineCommand* command = AsMachineCommand(child);
        if (command != nullptr && (command->GetFlags1() & kSendMachineErrors) != 0)
            target = child;
    }
    if (target == nullptr)
        return 0;

    auto entry = std::make_unique<CCommandNode>();
    entry->SetCommand(target);
    entry->m_Delay = Delay;
    entry->m_Flags |= CMDNODE_MESSAGE;
    // The event's text serves as the file name for the placeholders. The expanded message is the
    // first parameter, and the result text follows only when there is one.
    entry->m_Parameters.push_back(ExpandMessagePlaceholders(pattern, text));
    if (!result.empty())
        entry->m_Parameters.push_back(result);
    // Goes ahead of the waiting requests, and the command that was at the head now waits for this
    // one.
    PushCommandFront(std::move(entry), true);
    return 1;
}
