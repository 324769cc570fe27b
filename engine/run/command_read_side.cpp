// The read side of a run: drives the receive half of the protocol chain. Sends the opening
// requests, calls ProtocolRead on the first protocol again and again, names and writes the files
// the machine sends (inside the command's folders only, through a temporary file that replaces
// the destination when the file is complete), reports outcomes to the machine and closes the
// receive side.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/run/command_run.h"
#include "foundation/resource_strings.h"
#include "engine/machine/machine_node.h"
#include "engine/command/protocol_node.h"
#include "engine/run/received_file.h"
#include "engine/run/run_text.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/text_utils.h"

namespace {

constexpr uint32_t kStrReadThreadStarted = 20119;
constexpr uint32_t kStrReadThreadCompleted = 20018;
constexpr uint32_t kStrUnableToOpenFile = 20118;
constexpr uint32_t kStrReadFileCancelled = 20128;
constexpr uint32_t kStrOpenedExisting = 20131;
constexpr uint32_t kStrCreatedFile = 20132;
constexpr uint32_t kStrTryingDefaultName = 20133;
constexpr uint32_t kStrNoFileForData = 20134;
constexpr uint32_t kStrCompletedReceiving = 20139;
constexpr uint32_t kStrCancelledReceiving = 20141;
constexpr uint32_t kStrUnableToOpenExisting = 20146;
constexpr uint32_t kStrNothingReceived = 20153;
constexpr uint32_t kStrUnableToCreateBackup = 347;
constexpr uint32_t kStrUnableToMoveToBackup = 348;
constexpr int kCommStatusWritingFile = 1053;
constexpr uint32_t kServerQueryObjectType = 74;
constexpr const char* kAskSenderPrefix = "*<?>*";
constexpr const char* kDefaultReceiveName = "DNC";

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  if (tail.size() > text.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])));
    const char b = static_cast<char>(std::tolower(static_cast<unsigned char>(tail[i])));
    if (a != b) return false;
  }
  return true;
}

bool IsAskSenderName(const std::string& name) { return name.rfind(kAskSenderPrefix, 0) == 0; }

}  // namespace

// ---- Free helpers --------------------------------------------------------------------------------

int ParseReceiveNameMarker(char* data, uint32_t* length) {
  if (data == nullptr || length == nullptr) return 0;
  for (uint32_t i = 0; i < *length; ++i) {
    if (data[i] != '\x01') continue;
    int position = 0;
    if (i + 1 < *length) {
      if (data[i + 1] == 'a') {
        position = -1;
      } else if (data[i + 1] == 'r') {
        long value = 0;
        for (uint32_t j = i + 2; j < *length && data[j] >= '0' && data[j] <= '9'; ++j) value = value * 10 + (data[j] - '0');
        position = static_cast<int>(value);
      }
    }
    data[i] = '\0';
    *length = i;
    return position;
  }
  return 0;
}

void DeleteFileIfEmpty(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) ::unlink(path.c_str());
}

std::string MessageText(const ProtocolMessage* message) {
  const uint32_t limit = ClampedDataLength(message);
  const char* data = reinterpret_cast<const char*>(message->Data);
  uint32_t n = 0;
  while (n < limit && data[n] != '\0') ++n;
  return std::string(data, n);
}

void SetMessageText(ProtocolMessage* message, const std::string& text) {
  const size_t n = std::min<size_t>(text.size(), PROTOCOL_MESSAGE_DATA_SIZE);
  std::memcpy(message->Data, text.data(), n);
  message->DataLength = static_cast<uint32_t>(n);
}

// ---- Naming received files -----------------------------------------------------------------------

bool CCommandRun::QueriesServerFileName() {
  for (CProtocolInstance* instance : ChainInOrder()) {
    const CProtocolInfo* info = instance != nullptr ? instance->GetNodeInfo() : nullptr;
    if (info != nullptr && info->Signature[0] == kServerQueryObjectType) {
      LogLine("Protocol '" + info->Name + "' queries Filename from server");
      return true;
    }
  }
  return false;
}

std::string CCommandRun::ResolveReceiveFileName(const std::string& announced, bool requestedByUs) {
  CProtocolHeaderNode& command = *m_Command;
  const bool append = (RunSettings().stored.PathOptions & kPathOptionAppend) != 0;
  for (int round = 0; round < 2; ++round) {
    std::string name = round == 0 ? announced : std::string();
    bool builtInDefault = false;
    std::string path;
    if (name.empty()) {
      name = RunSettings().stored.StartupFile;
      if (name.empty()) {
        name = kDefaultReceiveName;
        builtInDefault = true;
      }
      if (append) {
        path = command.ResolveTransferPath(name, kFileAccessWrite, true);
      } else {
        std::string extension;
        if (!RunSettings().defaultExtensionList.empty()) {
          extension = RunSettings().defaultExtensionList.front();
          RemoveWildcards(extension);
          if (EndsWithNoCase(name, extension)) extension.clear();
        }
        std::string folder = command.GetTransferFolder(name, kFileAccessWrite);
        GetNextNumberedFileName(folder, GetPathFileName(name), extension, path, -1);
      }
    } else if (IsAskSenderName(name)) {
      LogLine(FormatPrintf("%s: Protocol Receives Filename from sender", {Prefix()}));
      return name;
    } else {
      path = command.ResolveTransferPath(name, kFileAccessWrite, true,
                                         requestedByUs ? NameOrigin::Operator : NameOrigin::Outside);
      if (path.empty()) return std::string();  // refused, with its reason logged
    }
    command.LogCommStatus(kCommStatusWritingFile, path.c_str());
    command.CheckPathAccess(path, kFileAccessWrite);
    m_BytesReceived.store(0);
    if (TestWriteFile(path) == 1) {
      LogString(kStrOpenedExisting, {Prefix(), path});
      return path;
    }
    command.ReportFileError(kStrUnableToOpenExisting, path, 0);
    std::string folder;
    GetFolderFromPath(path, folder, false);
    if (!folder.empty()) CreateDirectoryPath(folder);
    const int probe = TestWriteFile(path);
    if (probe == 1 || probe == 2) {
      LogString(kStrCreatedFile, {Prefix(), path});
      return path;
    }
    if (builtInDefault) return name;
    command.ReportFileError(kStrTryingDefaultName, path, 0);
  }
  // Neither the name nor the default name can be written: the data are dropped.
  LogString(kStrNoFileForData, {Prefix()});
  return std::string();
}

bool CCommandRun::CreateReceiveFile(CReceivedFile& file, const std::string& path, bool retryNetwork, int position) {
  CProtocolHeaderNode& command = *m_Command;
  const bool append = (RunSettings().stored.PathOptions & kPathOptionAppend) != 0;
  // Append on (or the 'a' marker) writes after the existing bytes; a new file otherwise.
  const int64_t start = position != 0 ? position : (append ? -1 : 0);
  for (int attempt = 0;; ++attempt) {
    command.CheckPathAccess(path, kFileAccessWrite);
    m_BytesReceived.store(0);
    const uint32_t error = file.Open(path, start);
    if (error == 0) return true;
    command.ReportFileError(kStrUnableToOpenFile, path, error);
    if (!retryNetwork || attempt + 1 > 3) return false;
    LogLine(FormatPrintf("%sTiming loop for networks based on slow out of date technology.", {Prefix()}));
    if (m_StopEvent.Wait(m_NetworkRetryPauseMs) == platform::kWaitObject0) return false;
  }
}

bool CCommandRun::BackupExistingFile(const std::string& path) {
  if (RunSettings().stored.BackupDirectory.empty() || !FileExists(path)) return false;
  uint32_t size = 0;
  if (GetFileSizeByName(path, size) && size == 0) return false;
  std::string name;
  GetFileNameFromPath(path, name);
  if (!RunSettings().stored.BackupExtension.empty() && !EndsWithNoCase(name, RunSettings().stored.BackupExtension)) name += RunSettings().stored.BackupExtension;
  const int maximum = RunSettings().stored.BackupNum == 0 ? 1 : static_cast<int>(RunSettings().stored.BackupNum);
  std::string target;
  GetNextNumberedFileName(RunSettings().stored.BackupDirectory, name, "", target, maximum);
  if (target.empty()) {
    LogString(kStrUnableToCreateBackup);
    return false;
  }
  if (LinkOrCopyFile(path, target) != 0) {
    LogString(kStrUnableToMoveToBackup, {target});
    return false;
  }
  return true;
}

// ---- The read thread -----------------------------------------------------------------------------

int CCommandRun::ReadThread(const ThreadContext& context) {
  CProtocolHeaderNode& command = *m_Command;
  command.SetActivity(CommandActivityKind::ReadSide, true);
  m_BytesReceived.store(0);
  int result = 0;
  try {
    LogString(kStrReadThreadStarted, {Prefix()});
    if ((GetTransferFlags() & kTransferReceive) != 0)
      ClearTransferFlagBits(kTransferReadServing);
    else
      SetTransferFlagBits(kTransferReadServing);
    result = ReceiveLoop(context);
    if (context.IsForcedOut()) return result;
    ClearTransferFlagBits(kTransferReadServing);
    LogString(kStrReadThreadCompleted, {Prefix()});
  } catch (const PluginCallAbandoned&) {
    throw;
  } catch (...) {
    if (context.IsForcedOut()) return result;
  }
  command.SetActivity(CommandActivityKind::ReadSide, false);
  return result;
}

int CCommandRun::ReceiveLoop(const ThreadContext& context) {
  CProtocolHeaderNode& command = *m_Command;
  auto shared = command.GetShared();
  ProtocolMessage message;
  auto read = [&command, &message]() {
    try {
      return command.SendRead(&message);
    } catch (const PluginCallAbandoned&) {
      throw;
    } catch (...) {
      return 1;
    }
  };
  auto takeQueuedName = [&shared]() {
    std::lock_guard<std::recursive_mutex> lock(shared->receiveQueueLock);
    std::string name;
    if (!shared->receiveNames.empty()) {
      name = shared->receiveNames.front();
      shared->receiveNames.pop_front();
    }
    return name;
  };
  auto serving = [this] { return (GetTransferFlags() & kTransferReadServing) != 0; };

  if ((GetTransferFlags() & kTransferTriggered) != 0) return FinishTransferSide(true);

  // Opening.
  if (QueriesServerFileName()) {
    InitMessage(&message, PROTMSG_READNEEDED);
    std::string name;
    if ((GetTransferFlags() & kTransferReceive) != 0) name = takeQueuedName();
    if (name.empty()) name = "*SERVER* \"" + RunSettings().stored.StartupDirectory + "\"";
    SetMessageText(&message, name);
    read();
  } else if (serving()) {
    InitMessage(&message, PROTMSG_READNEEDED);
    if (const int r = read(); r != 0) {
      NotifyMachine(r, true);
      return FinishTransferSide(true);
    }
    if (message.Code == PROTMSG_THREADCOMPLETE) return FinishTransferSide(true);
  }
  InitMessage(&message, PROTMSG_READSTART);
  if (const int r = read(); r != 0) {
    NotifyMachine(r, true);
    return FinishTransferSide(true);
  }
  if (message.Code == PROTMSG_CANCEL) {
    SetRunFlagBits(kRunReadCancelled);
    return FinishTransferSide(true);
  }

  bool prepare = true;
  bool failure = false;
  bool finalDone = true;
  bool queued = false;
  bool committedAll = true;  // false when the loop ends in a way that leaves the file incomplete
  uint32_t writtenInRun = 0;
  std::string receiveName = takeQueuedName();
  std::string requestedName = receiveName;
  CReceivedFile file;
  if (!receiveName.empty()) {
    InitMessage(&message, PROTMSG_READFILESTART);
    SetMessageText(&message, receiveName);
    prepare = false;
  }

  auto completedLine = [&](uint32_t id) {
    LogLine(FormatPrintf(CResourceStringCache::GetInstance().GetString(id),
                         {Prefix(), std::to_string(m_BytesReceived.load()), receiveName}));
  };
  auto commitFile = [&]() {
    const std::string destination = file.Destination();
    const bool backup = (RunSettings().stored.PathOptions & kPathOptionAppend) == 0;
    const uint32_t error = file.Commit([&] {
      if (backup) BackupExistingFile(destination);
    });
    if (error != 0) command.ReportFileError(kStrUnableToOpenFile, destination, error);
  };

  for (;;) {
    if (context.ownStop.IsSet() || m_StopEvent.IsSet()) {
      committedAll = false;
      break;
    }
    if (prepare) InitMessage(&message, PROTMSG_READ);
    prepare = true;
    const int r = read();
    if (context.IsForcedOut()) return 0;  // abandoned: the file is discarded with `file`
    OnReceiveMessage(&message);
    if (r != 0) {
      NotifyMachineText(r, receiveName, true);
      failure = true;
      committedAll = false;
      break;
    }
    bool leave = false;
    switch (message.Code) {
      case PROTMSG_CANCEL:
        SetRunFlagBits(kRunReadCancelled);
        committedAll = false;
        leave = true;
        break;
      case PROTMSG_QUITANDCLOSE:
        leave = true;
        break;
      case PROTMSG_CLOSE:
        SetRunFlagBits(kRunReadClosed);
        leave = true;
        break;
      case PROTMSG_THREADCOMPLETE:
        SetRunFlagBits(kRunReadThreadComplete);
        finalDone = false;
        leave = true;
        break;
      case PROTMSG_FINALIZE:
        SetRunFlagBits(kRunReadFinalized);
        finalDone = false;
        leave = true;
        break;
      case PROTMSG_READFILECANCEL:
        LogString(kStrReadFileCancelled, {Prefix()});
        if (file.IsOpen()) {
          file.Discard();  // the previous file of that name stays as it was
          completedLine(kStrCancelledReceiving);
        }
        if (serving()) {
          ClearTransferFlagBits(kTransferReceive);
          UpdateDisplayState();
        } else {
          committedAll = false;
          leave = true;
        }
        break;
      case PROTMSG_READ: {
        const uint32_t length = ClampedDataLength(&message);
        if (file.IsOpen() && length > 0) {
          m_BytesReceived.fetch_add(length);
          uint32_t error = 0;
          if (file.Write(message.Data, length, error))
            writtenInRun += length;
          else
            LogLine(FormatPrintf("Write File Error %d", {std::to_string(error)}));
        }
        break;
      }
      case PROTMSG_READFILESTART: {
        int position = 0;
        uint32_t length = ClampedDataLength(&message);
        if (length > 0) {
          position = ParseReceiveNameMarker(reinterpret_cast<char*>(message.Data), &length);
          message.DataLength = length;
          receiveName = MessageText(&message);
        }
        const bool ours = !requestedName.empty() && receiveName == requestedName;
        file.Discard();  // a file still open never got its end: it is not complete
        std::string path = ResolveReceiveFileName(receiveName, ours);
        if (!path.empty() && !IsAskSenderName(path)) DeleteFileIfEmpty(path);
        receiveName = path.empty() ? receiveName : path;
        if (IsAskSenderName(path)) {
          SetTransferFlagBits(kTransferReceive);
          UpdateDisplayState();
        } else if (!path.empty()) {
          if (CreateReceiveFile(file, path, true, position)) {
            SetTransferFlagBits(kTransferReceive);
            UpdateDisplayState();
          }
        }
        break;
      }
      case PROTMSG_READFILEDONE: {
        int answer;
        if (file.IsOpen()) {
          commitFile();
          completedLine(kStrCompletedReceiving);
          answer = NotifyMachineText(kReceiveConfirmed, receiveName, false);
        } else {
          answer = NotifyMachineText(
              kReceiveConfirmed, FormatPrintf("%s (%d bytes)", {receiveName, std::to_string(writtenInRun)}), false);
        }
        if (answer != 0) queued = true;
        const std::string next = takeQueuedName();
        if (!next.empty()) {
          InitMessage(&message, PROTMSG_READFILESTART);
          SetMessageText(&message, next);
          requestedName = next;
          prepare = false;
        } else if (serving()) {
          ClearTransferFlagBits(kTransferReceive);
          UpdateDisplayState();
          if (queued && (GetTransferFlags() & kTransferSend) == 0) RestartCommand();
        } else if (ProtocolMessageGetInt32(&message, 8) == PROTMSG_READSETDEVICETIMEOUTS) {
          prepare = false;  // the reply goes back to the protocol unchanged
        } else {
          leave = true;
        }
        break;
      }
      case PROTMSG_COMMAND_BLOCK:
        if (ProcessRemoteCommands(message.Data, ClampedDataLength(&message), message.Param) == 0) {
          if (NotifyMachine(kReceiveCommandNotFound, false) != 0) RestartCommand();
        }
        break;
      case PROTMSG_SEND_MESSAGE: {
        std::string text;
        EscapeControlBytes(message.Data, ClampedDataLength(&message), text, false);
        if (NotifyMachineText(message.Param, text, false) != 0) RestartCommand();
        break;
      }
      default:
        break;
    }
    if (leave) break;
  }

  // Closing.
  const bool wasOpen = file.IsOpen();
  if (wasOpen) {
    if (committedAll)
      commitFile();
    else
      file.Discard();
    completedLine(committedAll ? kStrCompletedReceiving : kStrCancelledReceiving);
  }
  if (context.IsForcedOut()) return 0;
  if (finalDone && wasOpen) {
    InitMessage(&message, PROTMSG_READFILEDONE);
    const int r = read();
    OnReceiveMessage(&message);
    if (failure) {
      NotifyMachineText(kReceiveFailed, receiveName, false);
      if (writtenInRun == 0) LogString(kStrNothingReceived);
    } else if (r != 0) {
      NotifyMachineText(r, receiveName, true);
    } else {
      NotifyMachineText(kReceiveConfirmed, receiveName, false);
    }
  }
  if (serving()) {
    ClearTransferFlagBits(kTransferReceive);
    UpdateDisplayState();
  }
  InitMessage(&message, PROTMSG_READDONE);
  if (const int r = read(); r != 0) NotifyMachine(r, true);
  FinishTransferSide(true);
  NotifyFileDone(PROTMSG_READFILEDONE);
  UpdateDisplayState();
  return 0;
}
