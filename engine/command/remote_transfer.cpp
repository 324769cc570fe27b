// Two short exchanges of a command with its chain outside any run, for live and zip folders:
// listing a remote folder and fetching one remote file. Each builds the chain, opens it, reads
// through the first protocol, closes it and destroys it again.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/command/protocol_header_node.h"
#include "engine/command/remote_listing.h"
#include "foundation/trace_log.h"
#include "platform/event.h"
#include "platform/file_replacement.h"
#include "platform/result_codes.h"

namespace {

bool IsSet(const platform::Event* cancel) { return cancel != nullptr && cancel->IsSet(); }

// The fetched file is written beside its final name and put there only when complete, so a
// cancelled or failed fetch leaves nothing under that name. It is a copy for the user alone.
class FetchFile {
public:
    // Does not throw for a folder or file that cannot be opened: the error code is kept for
    // OpenError, and Begin is tried only when the folder opened.
    explicit FetchFile(const std::string& finalPath) {
        std::string folder;
        std::string name;
        platform::SplitFolderAndName(finalPath, folder, name);
        platform::FolderHandle held;
        m_OpenError = held.Open(folder);
        if (m_OpenError == 0) {
            platform::ReplacementOptions options;
            options.temporaryPrefix = ".fetch-";
            options.maxMode = 0600;
            m_OpenError = m_File.Begin(held, name, options);
        }
    }

    bool IsOpen() const { return m_File.IsOpen(); }
    int OpenError() const { return m_OpenError; }
    bool Write(const void* data, size_t size) { return m_File.Write(data, size); }
    bool Commit() { return m_File.Commit() == 0; }

private:
    platform::FileReplacement m_File;  // dropped unless committed
    int m_OpenError = 0;
};

}  // namespace

void TakeRemoteListingNames(const ProtocolMessage& msg, std::list<std::string>& names) {
    // A negative DataLength counts as 0 and so also means the whole buffer; a length above the
    // buffer size is cut to it.
    const size_t limit = std::min<size_t>(sizeof msg.Data, static_cast<size_t>(std::max<int32_t>(msg.DataLength, 0)));
    const size_t end = limit == 0 ? sizeof msg.Data : limit;
    const unsigned count = msg.Data[0];
    // Starts past the count byte. For the bytes 2, 'A', 0, 'B', 'C', 0 with DataLength 6, "A" is
    // taken at 1 and "BC" at 3, and the offset ends at 6.
    size_t at = 1;
    for (unsigned n = 0; n < count && at < end; ++n) {
        const void* nul = std::memchr(msg.Data + at, '\0', end - at);
        if (nul == nullptr)
            break;
        const size_t length = static_cast<const uint8_t*>(nul) - (msg.Data + at);
        names.emplace_back(reinterpret_cast<const char*>(msg.Data + at), length);
        at += length + 1;
    }
}

int CProtocolHeaderNode::ReadRemoteDirectory(std::list<std::string>& names, const std::string& folder,
                                             const platform::Event* cancel) {
    // Remains the answer when the chain is empty or has no first protocol, so the caller sees a
    // failure and not an empty folder.
    int result = 1;
    BuildProtocolChain();
    if (GetChainCount() > 0 && GetFirstProtocol() != nullptr) {
        ProtocolMessage msg;
        try {
            result = OpenRemoteTransfer(&msg, PROTMSG_READDIRECTORY, cancel, folder);
            // Each SendRead replaces the message with the next reply. The listing ends on an
            // error, another message code, a cancel or a count byte of 0; names already taken stay
            // in the list.
            while (result == 0 && msg.Code == PROTMSG_READDIRECTORY) {
                if (IsSet(cancel))
                    break;
                if (msg.Data[0] == 0) {
                    msg.Code = PROTMSG_READDONE;
                    break;
                }
                TakeRemoteListingNames(msg, names);
                result = SendRead(&msg);
            }
        } catch (...) {
            WriteTrace("ReadRemoteDirectory: exception in the listing");
        }
        try {
            // Also runs after a failed open or an exception, in a try of its own so that nothing
            // thrown here skips the destruction of the chain.
            CloseRemoteTransfer(cancel);
        } catch (...) {
        }
    }
    DestroyProtocolChain();
    return result;
}

int CProtocolHeaderNode::ReadRemoteFile(const std::string& localPath, const std::string& remoteName,
                                        const platform::Event* cancel, uint32_t maxBytes) {
    // Remains the answer when the chain is empty or either name is empty; no transfer is opened
    // then.
    int result = 2;
    BuildProtocolChain();
    if (GetChainCount() > 0 && !localPath.empty() && !remoteName.empty() && GetFirstProtocol() != nullptr) {
        ProtocolMessage msg;
        try {
            result = OpenRemoteTransfer(&msg, PROTMSG_READSELECTFILE, cancel, remoteName);
            if (result == 0) {
                msg.Code = PROTMSG_READFILESTART;
                result = SendRead(&msg);
                if (IsSet(cancel))
                    result = PROTRESULT_CANCELLED;
            }
            if (result == 0) {
                // Created only after the protocol has accepted the file start, so a remote file
                // that cannot be read never touches the local folder.
                FetchFile file(localPath);
                if (!file.IsOpen()) {
                    // Reported, not passed off as a fetched file.
                    result = static_cast<int>(platform::ResultCodeFromErrno(file.OpenError()));
                } else {
                    uint64_t written = 0;
                    bool cut = false;
                    msg.Code = PROTMSG_READ;
                    result = SendRead(&msg);
                    // The first read may be answered with another file start, which carries no
                    // file data to keep; one more read asks for the first block.
                    if (result == 0 && msg.Code == PROTMSG_READFILESTART) {
                        msg.Code = PROTMSG_READ;
                        result = SendRead(&msg);
                    }
                    while (result == 0 && msg.Code == PROTMSG_READ) {
                        if (IsSet(cancel) || msg.DataLength <= 0)
                            break;
                        uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(msg.DataLength), sizeof msg.Data);
                        written += length;
                        // With maxBytes 2048, 2000 bytes written and a block of 100, the total
                        // becomes 2100 and the block shrinks by 52 to 48. The excess cannot be
                        // larger than the block, because the loop ends at the first cut.
                        if (written > maxBytes) {
                            length -= static_cast<uint32_t>(written - maxBytes);
                            cut = true;
                        }
                        if (length > 0 && !file.Write(msg.Data, length)) {
                            result = 13;
                            break;
                        }
                        if (cut) {
                            // The text and the largest possible number together take about 30
                            // characters, so the size snprintf returns stays within the buffer.
                            char marker[64];
                            const int size =
                                std::snprintf(marker, sizeof marker, "\n\r... file length > %uK", maxBytes / 1024);
                            file.Write(marker, static_cast<size_t>(size));
                            break;
                        }
                        // Cleared before the next read, so a reply that sets no length ends the
                        // loop and does not write the previous block again.
                        msg.DataLength = 0;
                        result = SendRead(&msg);
                    }
                    // A file cut at the limit also comes here with result 0 and is committed with
                    // its marker. After an error or a cancel the commit is skipped, and leaving
                    // the block drops the temporary file.
                    if (result == 0 && !IsSet(cancel)) {
                        if (!file.Write("\n\r", 2) || !file.Commit())
                            result = 13;
                    }
                    if (IsSet(cancel))
                        result = PROTRESULT_CANCELLED;
                }
            }
        } catch (...) {
            WriteTrace("ReadRemoteFile: exception in the fetch");
        }
        // Checked once more outside the try, so a cancel also takes precedence over a failed open
        // or an exception.
        if (IsSet(cancel))
            result = PROTRESULT_CANCELLED;
        try {
            CloseRemoteTransfer(cancel);
        } catch (...) {
        }
    }
    DestroyProtocolChain();
    return result;
}

// The old chain is wound down before the new one is built. The result is 0 in every case, so it
// tells nothing about whether a chain came up.
int CProtocolHeaderNode::RebuildProtocolChain() {
    WindDownProtocolChain();
    BuildProtocolChain();
    return 0;
}
