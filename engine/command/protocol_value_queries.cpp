// The two callbacks every protocol of a command's chain receives: the machine callback answers
// the machine's settings, the command callback the command's settings and lists and takes the
// messages a protocol sends outside its replies. Both run on plug-in threads.

#include <algorithm>
#include <cstring>

#include "celltree/cell_hint.h"
#include "celltree/cell_node_base.h"
#include "celltree/node_document.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"
#include "foundation/resource_strings.h"
#include "foundation/trace_log.h"

namespace {

constexpr int kUnknown = PROTRESULT_INVALID_PARAMETER;

int AnswerText(VexaProtocolParameter* parameter, const std::string& text) {
    SetParameterText(parameter, text);
    return 0;
}

// The name is copied while the lock is held, so the caller may use it after another thread has
// changed the list. It stays on the list.
std::string FrontOf(std::recursive_mutex& lock, const std::list<std::string>& list) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return list.empty() ? std::string() : list.front();
}

// The NUL-terminated text of a message's data, never reading past the record.
std::string MessageText(const ProtocolMessage& msg) {
    // A negative length clamps to 0, and 0 opens the whole buffer. With a DataLength of 10 at most
    // 10 bytes are looked at, fewer when a NUL comes first, so text without a NUL still ends at
    // the bound.
    const size_t limit = static_cast<size_t>(std::clamp<int32_t>(msg.DataLength, 0, PROTOCOL_MESSAGE_DATA_SIZE));
    const size_t bound = limit != 0 ? limit : PROTOCOL_MESSAGE_DATA_SIZE;
    const char* data = reinterpret_cast<const char*>(msg.Data);
    return std::string(data, strnlen(data, bound));
}

// Plug-ins ask by these index numbers, so an existing one must keep its meaning; an index without
// a case leaves the parameter untouched.
int MachineString(CMachineNode& machine, unsigned int index, VexaProtocolParameter* parameter) {
    switch (index) {
    case 0: return AnswerText(parameter, machine.CommentStart);
    case 1: return AnswerText(parameter, machine.CommentEnd);
    case 2: return AnswerText(parameter, machine.CancelKeyword);
    case 3: return AnswerText(parameter, machine.ParaDelimiter);
    case 4: return AnswerText(parameter, machine.LineNumberChar);
    case 5: return AnswerText(parameter, machine.MessageStart);
    case 6: return AnswerText(parameter, machine.MessageEnd);
    case 7: return AnswerText(parameter, machine.DirFormat);
    case 8: return AnswerText(parameter, CMachineNode::GetCurrentUserName());
    case 9: return AnswerText(parameter, machine.GetName());
    default: return kUnknown;
    }
}

// Answers 0 for each message code, whatever became of the message. Codes without a case of their
// own go on to the command's run.
int CommandMessage(CProtocolHeaderNode& command, ProtocolMessage& msg) {
    switch (msg.Code) {
    case PROTMSG_ERROR:
        // The operator reads it in the command's log (and so the machine's), whoever else hears of it.
        command.LogMessage(command.GetMessagePrefix() + "The protocol reported error " + std::to_string(msg.Param) +
                               ": " + MessageText(msg),
                           0);
        // The log entry above is written either way; only a transfer without this flag passes the
        // error on as a machine message.
        if ((command.m_TransferFlags.load() & kTransferForMessage) == 0)
            command.NotifyMachineMessage(msg.Param, MessageText(msg));
        break;
    case PROTMSG_IOCTL_DOCUMENTCHANGED:
        if (INodeDocument* document = command.GetDocument())
            document->UpdateNode(&command, HINT_MODIFIED, nullptr);
        break;
    default: command.OnTransferMessage(&msg); break;
    }
    return 0;
}

int CommandString(CProtocolHeaderNode& command, unsigned int index, VexaProtocolParameter* parameter) {
    const std::shared_ptr<CCommandSharedState>& shared = command.GetShared();
    switch (index) {
    case 0: return AnswerText(parameter, command.EffectiveSettings().StartupDirectory);
    // Adds to the text the plug-in already put in the parameter. With "*.nc;" there and the list
    // "tap", "txt" the answer is "*.nc;tap;txt": the separator goes between list entries only,
    // none after the last.
    case 1: {
        std::string value = GetParameterText(parameter);
        const auto& list = command.EffectiveDefaultExtensionList();
        for (size_t i = 0; i < list.size(); ++i) {
            value += list[i];
            if (i + 1 < list.size())
                value += ';';
        }
        return AnswerText(parameter, value);
    }
    case 3: return AnswerText(parameter, FrontOf(shared->sendListLock, shared->sendList));
    case 4: return AnswerText(parameter, FrontOf(shared->receiveQueueLock, shared->receiveNames));
    case 6: return AnswerText(parameter, command.EffectiveSettings().BackupDirectory);
    case 7: return AnswerText(parameter, command.EffectiveSettings().BackupExtension);
    default: return kUnknown;
    }
}

void CommandStringList(CProtocolHeaderNode& command, unsigned int index, VexaProtocolParameter* parameter) {
    const std::shared_ptr<CCommandSharedState>& shared = command.GetShared();
    // Held for the whole switch, so the run parameters are copied out as one consistent list.
    std::lock_guard<std::recursive_mutex> lock(shared->runParameterLock);
    switch (index) {
    case 1: SetParameterList(parameter, command.EffectiveDefaultExtensionList()); break;
    case 2: SetParameterList(parameter, command.EffectiveExcludeExtensionList()); break;
    case 5: SetParameterList(parameter, {shared->runParameters.begin(), shared->runParameters.end()}); break;
    // An unknown index gets an empty list, and the callback still answers 0; the string queries
    // answer kUnknown instead.
    default: SetParameterList(parameter, {}); break;
    }
}

}  // namespace

int MachineCallbackProc(unsigned int index, void* parameter, void* machine) {
    CLanguageResourceScope resources;
    auto* value = static_cast<VexaProtocolParameter*>(parameter);
    auto* node = static_cast<CMachineNode*>(machine);
    // The order matters: the null tests must pass before IsUsableParameter looks at the record,
    // and the type tests below rely on a usable one.
    if (value == nullptr || node == nullptr || !IsUsableParameter(value))
        return kUnknown;
    try {
        // The parameter's type chooses the group of settings and the index counts within it: index
        // 0 is CommentStart for a string, MultipleTasks for a boolean and Delay for a DWORD.
        if (ParameterIsType(value, VEXA_PARAMETER_STRING))
            return MachineString(*node, index, value);
        if (ParameterIsType(value, VEXA_PARAMETER_BOOLEAN)) {
            if (index != 0)
                return kUnknown;
            SetParameterValue(value, node->MultipleTasks != 0 ? 1 : 0);
            return 0;
        }
        if (ParameterIsType(value, VEXA_PARAMETER_DWORD)) {
            if (index != 0)
                return kUnknown;
            SetParameterValue(value, node->Delay);
            return 0;
        }
    } catch (...) {
        // The exception ends here, since the caller is plug-in code that cannot be expected to
        // handle it. Control then goes on to the final return.
        WriteTraceTextInt("Exception in the machine callback of %s, index %d", node->GetName(),
                          static_cast<int>(index));
    }
    // A parameter type with no branch above also ends here, with its value unchanged.
    return 0;
}

int ProtocolHeaderCallbackProc(unsigned int index, void* parameter, void* command) {
    CLanguageResourceScope resources;
    auto* node = static_cast<CProtocolHeaderNode*>(command);
    if (parameter == nullptr || node == nullptr)
        return kUnknown;
    try {
        // Tested before the parameter is taken as a value record: for this index it points to a
        // ProtocolMessage, which the usability and type checks would misread.
        if (index == CALLBACK_INDEX_MESSAGE)
            return CommandMessage(*node, *static_cast<ProtocolMessage*>(parameter));
        auto* value = static_cast<VexaProtocolParameter*>(parameter);
        if (!IsUsableParameter(value))
            return kUnknown;
        if (ParameterIsType(value, VEXA_PARAMETER_STRING))
            return CommandString(*node, index, value);
        if (ParameterIsType(value, VEXA_PARAMETER_STRING_LIST)) {
            CommandStringList(*node, index, value);
        } else if (ParameterIsType(value, VEXA_PARAMETER_BOOLEAN)) {
            // Other boolean indexes leave the value as it came and still answer 0.
            if (index == 0)
                SetParameterValue(value, (node->Flags1 & kFlags1SearchSubdirectories) != 0 ? 1 : 0);
        }
    } catch (...) {
        // As in the machine callback, nothing is thrown back into the plug-in; the trace names the
        // command and the index asked for.
        WriteTraceTextInt("Exception in the command callback of %s, index %d", node->GetName(),
                          static_cast<int>(index));
    }
    return 0;
}
