// The receive thread: reads with the line time-outs, receive translation, an optional receive
// file, the idle and file time-outs, and the receive framing strings.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "shopfloor/com_callback.h"
#include "shopfloor/com_port.h"
#include "shopfloor/comm_event_code.h"
#include "shopfloor/line_end_scan.h"
#include "shopfloor/received_file.h"

namespace {
// Bytes a read may take at once when the line already holds more than a buffer (a fast line or a
// backlog): one block instead of many, each still completing as a buffer-sized read would.
constexpr size_t kReadRoom = 65536;
constexpr uint32_t kReadWaitMs = 4000;
}  // namespace

void CComPort::TranslateReceived(uint32_t flags, const uint8_t* block, size_t length, uint8_t* out, size_t outSize,
                                 size_t& consumed, size_t& produced) {
    consumed = produced = 0;
    while (consumed < length) {
        const uint8_t byte = block[consumed];
        if (byte != kLf && byte != kCr) {
            // A run of other bytes goes over whole, as far as the output has room.
            const size_t runEnd = FindLineEndByte(block, consumed, length);
            const size_t room = outSize > produced ? outSize - produced : 0;
            const size_t run = std::min(runEnd - consumed, room);
            if (run == 0)
                break;
            std::memcpy(out + produced, block + consumed, run);
            produced += run;
            consumed += run;
            continue;
        }
        if (byte == kLf) {
            if (!(flags & kCharReceiveRemoveLf)) {
                if (produced + 2 >= outSize)
                    break;
                if (flags & kCharReceiveAddCrBeforeLf)
                    out[produced++] = kCr;
                out[produced++] = kLf;
            }
            ++consumed;
        } else {
            if (flags & kCharReceiveRemoveCr) {
                ++consumed;
                continue;
            }
            if (produced + 2 >= outSize)
                break;
            out[produced++] = kCr;
            ++consumed;
            if (flags & kCharReceiveAddLfAfterCr)
                out[produced++] = kLf;
        }
    }
}

uint32_t CComPort::ReceiveThreadProc() {
    CComCallback* const cb = m_Callback;
    const size_t bufferSize = kBufferSize;
    const size_t readRoom = std::max(bufferSize, kReadRoom);
    std::vector<uint8_t> buffer(readRoom + 1);
    const bool translate = cb != nullptr && cb->HasReceiveTranslation();
    std::vector<uint8_t> translated(translate ? readRoom : 0);
    auto endEarly = [this] {
        std::lock_guard lock(m_StateLock);
        m_State &= ~kReceiving;
        CloseWhenLast();
        return static_cast<uint32_t>(-1);
    };

    if (!Open()) {
        Report(kCommDeviceNotOpen, DeviceName());
        return endEarly();
    }
    std::shared_ptr<platform::SerialDevice> device;
    std::string filePath;
    // Named once: the waits below report it every few seconds, and naming reads the settings.
    const std::string deviceName = DeviceName();
    {
        std::lock_guard lock(m_StateLock);
        device = m_Device;
        filePath = m_ReceiveFilePath;
    }
    if (cb != nullptr && (!SendString(cb->ConversationReceiveStart) || !SendString(cb->ProgramReceiveStart)))
        return endEarly();

    CSerialReceivedFile file;
    if (!filePath.empty() && !file.Create(filePath))
        Report(kCommOpenFileFailed, filePath);
    if (cb != nullptr)
        cb->OnReadStart(filePath);

    uint32_t position = 0;
    uint32_t transferTick = platform::TickCountMs();
    uint32_t callbackTick = transferTick;
    bool dataSeen = false;
    bool complete = false;
    bool deviceFailed = false;
    bool writeFailed = false;
    bool pending = false;
    platform::SerialOperation op;

    // True when the receive into the file has ended by its time-out.
    auto timeoutChecks = [&]() -> bool {
        if (cb == nullptr)
            return false;
        const uint32_t now = platform::TickCountMs();
        if (cb->RemoteCommandTimeout != 0 && now - callbackTick > cb->RemoteCommandTimeout) {
            cb->OnReadIdle();
            callbackTick = platform::TickCountMs();
        }
        if (cb->ReceiveFileTimeout != 0 && file.IsOpen() && dataSeen && now - transferTick > cb->ReceiveFileTimeout) {
            Report(kCommReadFileTimeout);
            return true;
        }
        return false;
    };

    for (;;) {
        if (m_StopReceiveEvent.IsSet()) {
            Report(kCommReceiveCancelled);
            break;
        }
        if (!pending) {
            std::lock_guard io(m_IoLock);
            if (m_StopReceiveEvent.IsSet()) {
                Report(kCommReceiveCancelled);
                break;
            }
            op.StartRead(buffer.data(), bufferSize, readRoom);
            pending = true;
            if (timeoutChecks()) {
                complete = true;
                break;
            }
        }
        const platform::SerialIo result = device->Read(op, platform::Deadline::AfterMs(kReadWaitMs));
        if (result == platform::SerialIo::Pending) {
            Report(kCommReadFileFailed, deviceName);  // still waiting: the same read goes on
            continue;
        }
        pending = false;
        if (result == platform::SerialIo::Failed) {
            // The device is gone (an adapter pulled, the line hung up): nothing more will come, but
            // what the read took before goes to the file below.
            Report(kCommCommunicationError, deviceName + ": " + platform::DescribeSerialOpenError(op.error));
            deviceFailed = true;
            if (op.done == 0)
                break;
        }
        if (result == platform::SerialIo::Completed)
            CheckLineErrors();
        if (op.done == 0) {
            if (timeoutChecks()) {
                complete = true;
                break;
            }
            continue;
        }
        dataSeen = true;
        const uint8_t* block = buffer.data();
        size_t left = op.done;
        // Pieces as large as the block read, at least a buffer.
        const size_t pieceRoom = std::max(bufferSize, op.done);
        while (left > 0) {
            const uint8_t* piece = block;
            size_t pieceLength = left;
            if (translate) {
                size_t consumed = 0;
                TranslateReceived(cb->CharacterFlags, block, left, translated.data(), pieceRoom, consumed, pieceLength);
                piece = translated.data();
                block += consumed;
                left -= consumed;
            } else {
                left = 0;
            }
            if (pieceLength == 0)
                continue;
            if (file.IsOpen() && !file.Write(piece, pieceLength)) {
                // The program would have a gap: the receive ends here, as failed.
                Report(kCommWriteFileFailed, filePath + ": " + std::strerror(file.WriteError()));
                writeFailed = true;
                break;
            }
            if (cb != nullptr) {
                const uint32_t now = platform::TickCountMs();
                cb->OnReadData(position, static_cast<uint32_t>(pieceLength), now - transferTick, piece);
            }
            position += static_cast<uint32_t>(pieceLength);
            transferTick = callbackTick = platform::TickCountMs();
        }
        if (deviceFailed || writeFailed)
            break;
    }

    if (cb != nullptr && !deviceFailed) {
        SendString(cb->ProgramReceiveEnd);
        SendString(cb->ConversationReceiveEnd);
    }
    if (file.IsOpen()) {
        // A receive without a file time-out has no end but the operator's cancel.
        const bool cancelEndsIt = cb == nullptr || cb->ReceiveFileTimeout == 0;
        const bool ended = !writeFailed && (complete || (cancelEndsIt && !deviceFailed));
        const bool committed = ended && file.Commit();
        if (committed) {
            Report(kCommClosingFile, filePath);
        } else {
            if (ended)  // the flush or the rename failed
                Report(kCommWriteFileFailed, filePath + ": " + std::strerror(errno));
            file.Abandon();
            // The old program stays; what arrived is named with what its file really holds.
            Report(kCommClosingFile, file.KeptPath().empty() ? filePath : file.KeptText());
        }
    }
    Report(kCommReadThreadDone);
    {
        std::lock_guard lock(m_StateLock);
        m_State &= ~kReceiving;
        CloseWhenLast();
    }
    // The state lock is not taken again: a new receive may already be waiting for this thread.
    if (cb != nullptr)
        cb->OnReadEnd();
    return 0;
}
