// The send thread: the wait for the CNC, framing strings, CR/LF translation, pacing delays and
// the writes with their time-outs and the send-cancel rule.
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/file_utils.h"
#include "shopfloor/com_callback.h"
#include "shopfloor/com_port.h"
#include "shopfloor/comm_event_code.h"
#include "shopfloor/line_end_scan.h"

namespace {

// Sent by a CNC as its go-ahead under handshake 2. Under handshake 5, WaitForStartCharacter looks
// for m_FlowStart instead.
constexpr uint8_t kXon = 0x11;
}  // namespace

// Decides whether blocks take the SendTranslated route or go straight to WriteBytes. Delays count
// even with no callback, because SendPaced is reached from SendBlock only through SendTranslated;
// leaving them out here would send the file unpaced.
bool CComPort::TranslationWanted() const {
    int characterDelay, lineDelay;
    GetDelays(characterDelay, lineDelay);
    if (characterDelay != 0 || lineDelay != 0)
        return true;
    const CComCallback* cb = m_Callback;
    return cb != nullptr && (!cb->LineSendStart.empty() || !cb->LineSendEnd.empty() || cb->CharacterFlags != 0 ||
                             cb->IncrementSendNumberLines != 0);
}

// Runs one conversation per pass of the outer loop: wait for the start character, opening string,
// every queued file, closing string, drain. m_StateLock guards the queue, m_State and
// m_SendingPath and is taken only for short steps, so files can be queued while a block is going
// out. Each return clears kSending first, under that lock.
uint32_t CComPort::SendThreadProc() {
    if (!Open()) {
        Report(kCommDeviceNotOpen, DeviceName());
        std::lock_guard lock(m_StateLock);
        m_SendQueue.clear();
        m_State &= ~kSending;
        return static_cast<uint32_t>(-1);
    }
    // Lives outside the block loop, so a line split across two buffers is still framed as one
    // line.
    SendLineState line;
    const bool translate = TranslationWanted();
    std::vector<uint8_t> buffer(kBufferSize);

    CComCallback* const cb = m_Callback;
    // A file queued while the end of a conversation was going out starts another conversation
    // rather than waiting in the queue of a thread that has finished.
    for (;;) {
        // True while an OnWriteStart is outstanding that no opened file has taken over; the exits
        // below use it to give that start its OnWriteEnd.
        bool announced = false;
        // The announcement comes once the line is ready for the start character, so a CNC that
        // answers it at once is heard.
        auto announce = [&] {
            std::string first;
            {
                // The front path is copied, not removed, since the file loop still has to take it.
                // The lock is released before the callback runs.
                std::lock_guard lock(m_StateLock);
                if (!m_SendQueue.empty())
                    first = m_SendQueue.front();
            }
            if (cb != nullptr && !first.empty()) {
                // The size is given as 0 because the file is not open yet. A second OnWriteStart
                // with the real size follows once it is.
                cb->OnWriteStart(first, 0);
                announced = true;
            }
        };

        // No start character means no conversation: an announced start is closed, the driver's
        // output is purged and all queued files are dropped, not kept for a later try.
        if (!WaitForStartCharacter(announce)) {
            if (cb != nullptr && announced)
                cb->OnWriteEnd();
            Purge(platform::PURGE_TXCLEAR | platform::PURGE_TXABORT);
            std::lock_guard lock(m_StateLock);
            m_SendQueue.clear();
            m_State &= ~kSending;
            CloseWhenLast();
            return static_cast<uint32_t>(-1);
        }

        if (cb != nullptr)
            SendString(cb->ConversationSendStart);
        m_SendBytesLeft = 0;
        // The send-cancel rule needs both numbers. With either one at zero, WriteBytes goes on
        // until the data is written, fails or is cancelled.
        m_SendCancelArmed = cb != nullptr && cb->SendCancelNumberBytes != 0 && cb->SendCancelTimeout != 0;

        bool failed = false;
        for (;;) {
            std::string path;
            {
                std::lock_guard lock(m_StateLock);
                // Tested before each file, so a cancel that interrupted the previous file also
                // empties the rest of the queue instead of starting the next one.
                if (m_SendCancelEvent.IsSet()) {
                    ResumeTransmission();
                    Report(kCommSendCancelled);
                    m_SendQueue.clear();
                    break;
                }
                if (m_SendQueue.empty()) {
                    Report(kCommNoMoreFiles);
                    break;
                }
                path = m_SendQueue.front();
                m_SendQueue.pop_front();
                m_SendingPath = path;
            }
            CBufferedFileReader reader;
            // A file that can't be opened is reported and skipped; the conversation goes on with
            // the next path in the queue.
            if (!reader.Open(path)) {
                Report(kCommOpenFileFailed, path);
                continue;
            }
            Report(kCommWritingFile, path);
            // A failure belongs to one file and doesn't stop the next. What the last opened file
            // leaves here decides between the closing string with a drain and a purge.
            failed = false;
            if (cb != nullptr) {
                // The announced start becomes this file's, so the file ends once.
                announced = false;
                cb->OnWriteStart(path, reader.GetSize());
                failed = !SendString(cb->ProgramSendStart);
            }
            // Set after the program start string, so that string doesn't use up the file's count.
            // WriteBytes subtracts what it writes, and the send-cancel rule compares the
            // remainder.
            m_SendBytesLeft = reader.GetSize();
            uint32_t position = 0;
            while (!failed) {
                size_t count = 0;
                if (!reader.Read(buffer.data(), buffer.size(), count)) {
                    Report(kCommReadFileFailed, path);
                    failed = true;
                    break;
                }
                if (count == 0)
                    break;
                const uint32_t startTick = platform::TickCountMs();
                failed = !SendBlock(buffer.data(), count, translate, line);
                // Position, count and data describe the bytes read from the file, not the
                // translated output, whose length may differ. The time does include pacing delays.
                if (cb != nullptr)
                    cb->OnWriteData(position, static_cast<uint32_t>(count), platform::TickCountMs() - startTick,
                                    buffer.data());
                position += static_cast<uint32_t>(count);
            }
            reader.Close();
            if (cb != nullptr) {
                // A last line without CR or LF has had its start string but not its end string.
                // "A\r\nB" would otherwise leave B unclosed.
                if (!failed && !line.atLineStart)
                    failed = !SendString(cb->LineSendEnd);
                if (!failed)
                    failed = !SendString(cb->ProgramSendEnd);
                cb->OnWriteEnd();
            }
            // The next file starts with fresh line state, so its line count for IncrementSend
            // doesn't carry on from this one.
            line = SendLineState();
        }
        if (cb != nullptr) {
            // Still set when no queued file could be opened, or when a cancel came before the
            // first one.
            if (announced)
                cb->OnWriteEnd();
            if (!failed)
                failed = !SendString(cb->ConversationSendEnd);
        }
        Report(kCommWriteThreadDone);
        // After a failure, whatever the driver still holds is thrown away. After success the
        // thread waits for it to leave, since CloseWhenLast may follow. With SendConstant at 500
        // the wait is at most 1500 ms.
        if (failed) {
            Purge(platform::PURGE_TXCLEAR | platform::PURGE_TXABORT);
        } else {
            // The shared pointer keeps the device object alive during the drain, which runs
            // without the lock.
            std::shared_ptr<platform::SerialDevice> device;
            {
                std::lock_guard lock(m_StateLock);
                device = m_Device;
            }
            if (device)
                device->Drain(platform::Deadline::AfterMs(m_Timeouts.SendConstant + 1000));
        }
        // The queue test and the clearing of kSending share one hold of the lock. Split them, and
        // a file queued in between would be left with no thread to send it.
        std::lock_guard lock(m_StateLock);
        if (!m_SendQueue.empty() && !m_SendCancelEvent.IsSet()) {
            m_SendingPath.clear();  // the next conversation is named by its first file
            continue;
        }
        m_State &= ~kSending;
        CloseWhenLast();
        return 0;
    }
}

// Returns true at once unless waiting is switched on and the handshake uses a start character (2
// or 5). Every path calls announce exactly once, failures included, so the caller can rely on its
// announced flag afterwards.
bool CComPort::WaitForStartCharacter(const std::function<void()>& announce) {
    if (!m_WaitForCnc || (m_HandshakeCode != 2 && m_HandshakeCode != 5)) {
        announce();
        return true;
    }
    std::shared_ptr<platform::SerialDevice> device;
    {
        std::lock_guard lock(m_StateLock);
        device = m_Device;
    }
    if (!device) {
        announce();
        return false;
    }
    platform::SerialDcb saved, working;
    // Two copies are read: one is changed for the wait, the other restores the port's flow control
    // afterwards.
    if (!device->GetState(saved) || !device->GetState(working)) {
        Report(kCommGetStateFailed);
        announce();
        return false;
    }
    // The start character must reach us rather than be taken as flow control.
    working.fOutX = working.fInX = false;
    if (!device->SetState(working)) {
        Report(kCommSetStateFailed);
        device->SetState(saved);
        announce();
        return false;
    }
    announce();
    const char start = m_HandshakeCode == 5 ? m_FlowStart : static_cast<char>(kXon);
    bool found;
    {
        // Held for the whole wait, which has no time limit; anything else that needs m_IoLock
        // waits until the character comes or the send is cancelled.
        std::lock_guard io(m_IoLock);
        found = ReadUntilCharacter(start);
    }
    // Done whether or not the character came. If the first restore fails the result is false even
    // when the character was found, so no data follows.
    if (!device->SetState(saved)) {
        Report(kCommSetStateFailed);
        device->SetState(saved);
        return false;
    }
    return found;
}

bool CComPort::ReadUntilCharacter(char character) {
    std::shared_ptr<platform::SerialDevice> device;
    {
        std::lock_guard lock(m_StateLock);
        device = m_Device;
    }
    if (!device)
        return false;
    for (;;) {
        if (m_SendCancelEvent.IsSet()) {
            ResumeTransmission();
            Report(kCommSendCancelled);
            return false;
        }
        // A read the send side makes: a send cancel (TXABORT) ends it. Bytes before the start
        // character are dropped.
        uint8_t byte = 0;
        // A fresh operation for each byte. A read that ends without a byte leaves done at 0, and
        // the loop returns to the cancel test.
        platform::SerialOperation read;
        read.StartRead(&byte, 1);
        read.abortWithSend = true;
        const platform::SerialIo result = device->Read(read, platform::Deadline::Never());
        if (result == platform::SerialIo::Failed) {
            Report(kCommReadFileFailed, DeviceName());
            return false;
        }
        if (result == platform::SerialIo::Completed)
            CheckLineErrors();
        if (read.done == 1 && static_cast<char>(byte) == character)
            return true;
    }
}

bool CComPort::SendBlock(const uint8_t* block, size_t length, bool translate, SendLineState& line) {
    return translate ? SendTranslated(block, length, line) : WriteBytes(block, length);
}

// The translated block, with its framing strings, is built in one piece and handed to the paced
// send once: the bytes and the pacing delays (which depend only on the bytes) are the same as
// sending each run and string on its own, with far fewer writes.
bool CComPort::SendTranslated(const uint8_t* block, size_t length, SendLineState& line) {
    // Example with LineSendStart "<", LineSendEnd ">" and no flags: "A\r\nB" becomes "<A>\r\n<B",
    // and SendThreadProc adds the last ">" at the end of the file.
    const CComCallback* cb = m_Callback;
    if (cb == nullptr)
        return SendPaced(block, length);
    const uint32_t flags = cb->CharacterFlags;
    // A member, so its storage is reused from block to block. SendPaced reads directly from it, so
    // it must not change until that call returns.
    std::string& out = m_TranslatedOut;
    out.clear();
    auto put = [&out](const std::string& text) { out += text; };
    auto lineStart = [&] {
        // lineCount holds finished lines. With IncrementSendNumberLines at 10, the string goes out
        // before the line that follows the tenth. The test for more than 0 keeps it from going
        // before the first line, as 0 % 10 is also 0.
        if (line.lineCount > 0 && cb->IncrementSendNumberLines != 0 &&
            line.lineCount % cb->IncrementSendNumberLines == 0)
            put(cb->IncrementSend);
        put(cb->LineSendStart);
        line.lineEndSent = false;
        line.atLineStart = false;
    };
    // Called before the CR or LF is appended, so the end string stands in front of the line
    // ending.
    auto lineEnd = [&] {
        put(cb->LineSendEnd);
        line.lineEndSent = true;
        ++line.lineCount;
        line.atLineStart = true;
    };
    for (size_t i = 0; i < length; ++i) {
        const char byte = static_cast<char>(block[i]);
        if (byte == '\r') {
            // A CR at the start of a line is an empty line and still gets both strings: "A\r\r"
            // gives "<A>\r<>\r".
            if (line.atLineStart)
                lineStart();
            if (!line.lineEndSent)
                lineEnd();
            // Adding takes precedence: with both flags set, the CR is sent as CR LF and not
            // removed.
            if (flags & kCharSendAddLfAfterCr)
                out += "\r\n";
            else if (!(flags & kCharSendRemoveCr))
                out += byte;
        } else if (byte == '\n') {
            // In a CR LF pair the CR has already closed the line, so the LF must not frame or
            // count it again.
            if (!line.lineEndSent) {
                if (line.atLineStart)
                    lineStart();
                lineEnd();
            }
            if (flags & kCharSendAddCrBeforeLf)
                out += "\r\n";
            else if (!(flags & kCharSendRemoveLf))
                out += byte;
        } else {
            line.lineEndSent = false;
            if (line.atLineStart) {
                line.atLineStart = false;
                lineStart();
            }
            // The rest of the line up to its end goes over whole.
            const size_t runEnd = FindLineEndByte(block, i, length);
            out.append(reinterpret_cast<const char*>(block + i), runEnd - i);
            // The loop's ++i then lands on the line end itself. A run from 4 to 10 appends 6 bytes
            // and sets i to 9, so the next byte looked at is 10.
            i = runEnd - 1;
        }
    }
    return SendPaced(reinterpret_cast<const uint8_t*>(out.data()), out.size());
}

// Takes the delays once per call. A character delay forces single-byte writes; a line delay alone
// needs only a split after each LF; with neither, everything goes in one write.
bool CComPort::SendPaced(const uint8_t* data, size_t count) {
    if (count == 0)
        return true;
    int characterDelay, lineDelay;
    GetDelays(characterDelay, lineDelay);
    if (characterDelay > 0) {
        for (size_t i = 0; i < count; ++i) {
            if (!WriteBytes(data + i, 1))
                return false;
            WaitMilliseconds(static_cast<uint32_t>(characterDelay));
            // An LF gets both waits: delays of 5 and 100 ms give 105 ms. A CR on its own has no
            // line delay.
            if (data[i] == kLf && lineDelay > 0)
                WaitMilliseconds(static_cast<uint32_t>(lineDelay));
        }
        return true;
    }
    if (lineDelay > 0) {
        size_t pieceStart = 0;
        for (size_t i = 0; i < count; ++i) {
            if (data[i] != kLf)
                continue;
            if (!WriteBytes(data + pieceStart, i + 1 - pieceStart))
                return false;
            WaitMilliseconds(static_cast<uint32_t>(lineDelay));
            pieceStart = i + 1;
        }
        // Sends what follows the last LF. For "AB\nC" the pieces are "AB\n", the delay, then "C".
        return pieceStart == count || WriteBytes(data + pieceStart, count - pieceStart);
    }
    return WriteBytes(data, count);
}

// Pacing must be exact to a millisecond or two: sleep on the cancel event until shortly before
// the end, then watch the clock. A send cancel ends the wait early.
void CComPort::WaitMilliseconds(uint32_t ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    constexpr auto kSpin = std::chrono::milliseconds(2);
    // For 10 ms the thread sleeps about 8 and watches the clock for the last 2; waits of 2 ms or
    // less only watch the clock. Nothing is returned on a cancel: the next WriteBytes finds the
    // event still set and fails.
    if (ms > 2 && m_SendCancelEvent.Wait(platform::Deadline::At(end - kSpin)) == platform::kWaitObject0)
        return;
    while (Clock::now() < end) {
        if (m_SendCancelEvent.IsSet())
            return;
        std::this_thread::yield();
    }
}

// Writes all the bytes or returns false. Cancel and a missing device are tested before the zero
// count, so even an empty write reports them.
bool CComPort::WriteBytes(const uint8_t* data, size_t count) {
    if (m_SendCancelEvent.IsSet()) {
        ResumeTransmission();
        Report(kCommSendCancelled);
        return false;
    }
    std::shared_ptr<platform::SerialDevice> device;
    CComTimeouts timeouts;
    {
        std::lock_guard lock(m_StateLock);
        device = m_Device;
        timeouts = m_Timeouts;
    }
    if (!device) {
        Report(kCommNoEvents);
        return false;
    }
    if (count == 0)
        return true;
    // Milliseconds this call may take before the send-cancel rule can apply. Each call starts
    // anew, so under a character delay every byte has its own budget.
    int64_t budget = m_SendCancelArmed && m_Callback != nullptr ? m_Callback->SendCancelTimeout : 0;
    bool expired = false;
    bool reportedHung = false;
    while (count > 0) {
        if (m_SendCancelEvent.IsSet()) {
            ResumeTransmission();
            Report(kCommSendCancelled);
            return false;
        }
        const uint32_t startTick = platform::TickCountMs();
        platform::SerialOperation op;
        op.StartWrite(data, count);
        // The write's own time-out comes first; ten times it is the limit of the wait.
        const uint64_t waitMs = (static_cast<uint64_t>(count) * timeouts.SendMultiplier + timeouts.SendConstant) * 10;
        // 100 bytes with a multiplier of 2 and a constant of 50 give (200 + 50) * 10 = 2500 ms.
        // The product is made in 64 bits so that a large count can't overflow it.
        const platform::Deadline limit =
            waitMs == 0 ? platform::Deadline::AfterMs(0) : platform::Deadline::After(std::chrono::milliseconds(waitMs));
        platform::SerialIo result = device->Write(op, limit);
        while (result == platform::SerialIo::Pending) {
            // The driver holds the data longer than the time-outs allow: say so once and keep going
            // until it is written or the send is cancelled.
            if (!reportedHung)
                Report(kCommDriverHung);
            reportedHung = true;
            CheckLineErrors();
            if (m_SendCancelEvent.IsSet()) {
                // The outstanding write must be ended before returning, because op is local to
                // this loop.
                device->Purge(platform::PURGE_TXABORT);
                ResumeTransmission();
                Report(kCommSendCancelled);
                return false;
            }
            // The same operation is waited for in steps of 100 ms, so a cancel is noticed soon
            // even while the driver is stuck.
            result = device->Write(op, platform::Deadline::After(std::chrono::milliseconds(100)));
        }
        if (result == platform::SerialIo::Aborted) {
            if (m_SendCancelEvent.IsSet()) {
                ResumeTransmission();
                Report(kCommSendCancelled);
                return false;
            }
            // An abort not asked by a cancel: the rest goes out with the next write.
        } else if (result == platform::SerialIo::Failed) {
            CheckLineErrors();
            Report(kCommCommunicationError, DeviceName() + ": " + platform::DescribeSerialOpenError(op.error));
            return false;
        } else {
            CheckLineErrors();
        }
        // A write may end with only part of the data gone; the pointer and count move past that
        // part and the loop sends the rest.
        const size_t written = op.done;
        m_SendBytesLeft -= static_cast<uint32_t>(written);
        data += written;
        count -= written;
        if (count == 0)
            return true;
        if (m_SendCancelArmed && m_Callback != nullptr) {
            if (!expired) {
                budget -= static_cast<int64_t>(platform::TickCountMs() - startTick);
                expired = budget <= 0;
            }
            // Reached only after a partial write. With a time-out of 3000 and a limit of 20 bytes,
            // a send that has taken 3200 ms gives up if 15 bytes are left but carries on if 400
            // are. Once expired it stays so for this call.
            if (expired && m_SendBytesLeft <= m_Callback->SendCancelNumberBytes)
                return false;
        }
    }
    return true;
}
