// The line under the port: error checks on a line without error counters, reads that take what
// the line already holds, the line-end scan and the receive translation in runs, and line errors
// of a device reaching the port's owner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_device.h"
#include "port_fixture.h"
#include "shopfloor/com_port.h"
#include "shopfloor/comm_event_code.h"
#include "shopfloor/line_end_scan.h"
#include "shopfloor/received_file.h"
#include "support/temp_dir.h"

namespace {

// A pseudo-terminal whose slave the serial layer opens; the test writes on the master side.
class PtyLine {
public:
    PtyLine() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master_, 0);
        // The slave side cannot be opened until access has been granted and the lock removed.
        grantpt(master_);
        unlockpt(master_);
        char name[128] = {};
        ptsname_r(master_, name, sizeof name);
        device_ = platform::OpenSerialDevice(name);
        EXPECT_NE(device_, nullptr);
        platform::SerialDcb dcb;
        // Writing back the state just read is enough to make the serial layer program the tty.
        // Without raw mode the terminal would hold back input such as "M30", which has no line
        // end.
        EXPECT_TRUE(device_->GetState(dcb) && device_->SetState(dcb));  // raw bytes, as the port sets it
    }
    ~PtyLine() {
        // The slave side is closed while the master is still open. In the other order the device
        // would see its line hang up.
        device_.reset();
        ::close(master_);
    }
    void Write(const std::string& bytes) {
        // A short write counts as a failure too, since the tests wait for exact byte counts.
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // The pty hands written bytes to the line a moment later: wait (bounded) until it holds count.
    bool WaitUntilQueued(uint32_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        platform::SerialStatus status;
        while (std::chrono::steady_clock::now() < end) {
            // The error check also reports how many bytes are queued and takes none of them, so
            // polling leaves the data for the read under test.
            if (device_->ClearError(status) && status.inQueue >= count)
                return true;
            std::this_thread::yield();
        }
        return false;
    }
    platform::SerialDevice& Device() { return *device_; }

private:
    int master_ = -1;
    std::unique_ptr<platform::SerialDevice> device_;
};

TEST(SerialLine, ALineWithoutErrorCountersAnswersEveryCheckWithoutErrors) {
    PtyLine line;  // a pty keeps no break, frame, parity or overrun counters
    line.Write("N10\r\n");
    ASSERT_TRUE(line.WaitUntilQueued(5));
    // Repeated to show that a check neither uses up the five queued bytes nor starts to fail
    // later.
    for (int i = 0; i < 3; ++i) {
        // Preset to a value other than 0, so a call that succeeds without filling it in is
        // noticed.
        uint32_t errors = 0xFFFF;
        EXPECT_TRUE(line.Device().TakeLineErrors(errors));
        EXPECT_EQ(errors, 0u);
        platform::SerialStatus status;
        ASSERT_TRUE(line.Device().ClearError(status));
        EXPECT_EQ(status.errors, 0u);
        EXPECT_EQ(status.inQueue, 5u);  // the queue counts still come from the line
    }
    line.Device().Close();
    // After Close the call must report failure instead of an error-free line.
    uint32_t errors = 0;
    EXPECT_FALSE(line.Device().TakeLineErrors(errors));
}

TEST(SerialLine, AReadTakesWhatTheLineHoldsBeyondTheCountAsked) {
    PtyLine line;
    platform::SerialTimeouts timeouts;
    // Ends a read that does not get its count after 30 ms. The 20-second deadlines passed to Read
    // only bound a hanging test.
    timeouts.readTotalTimeoutConstant = 30;
    ASSERT_TRUE(line.Device().SetTimeouts(timeouts));
    std::vector<uint8_t> buffer(64, 0);

    line.Write("G01 X1 Y2\n");
    ASSERT_TRUE(line.WaitUntilQueued(10));
    platform::SerialOperation read;
    // Asks for 4 bytes but gives room for 64, so the read may return all 10 that are queued.
    read.StartRead(buffer.data(), 4, buffer.size());
    ASSERT_EQ(line.Device().Read(read, platform::Deadline::AfterMs(20000)), platform::SerialIo::Completed);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + read.done), "G01 X1 Y2\n");

    // Less than asked: the read still ends only by its time-out, with what came.
    line.Write("M30");
    ASSERT_TRUE(line.WaitUntilQueued(3));
    // Asks for 8 with only 3 queued, so the count is never reached and the time-out ends the read.
    read.StartRead(buffer.data(), 8, buffer.size());
    ASSERT_EQ(line.Device().Read(read, platform::Deadline::AfterMs(20000)), platform::SerialIo::Completed);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + read.done), "M30");

    // No room beyond the count: never more than asked.
    line.Write("ABCDEF");
    ASSERT_TRUE(line.WaitUntilQueued(6));
    // Without a third argument the room equals the count: 2 of the 6 queued bytes are taken.
    read.StartRead(buffer.data(), 2);
    ASSERT_EQ(line.Device().Read(read, platform::Deadline::AfterMs(20000)), platform::SerialIo::Completed);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + read.done), "AB");
}

TEST(SerialLine, LineEndScanFindsEveryCrAndLfAtEveryOffset) {
    for (int value = 0; value < 256; ++value) {
        // The length 21 is no multiple of 4 or 8, so a scan that steps in words meets both whole
        // words and a remainder.
        for (size_t at = 0; at < 21; ++at) {
            std::vector<uint8_t> bytes(21, 'A');
            bytes[at] = static_cast<uint8_t>(value);
            const bool lineEnd = value == '\r' || value == '\n';
            // Starting at the byte itself must still find it. A line end before the start must be
            // ignored: a line feed at 2 with a start of 3 gives 21, the length, which means not
            // found.
            for (size_t from : {size_t{0}, size_t{3}, at}) {
                const size_t expected = lineEnd && at >= from ? at : bytes.size();
                ASSERT_EQ(FindLineEndByte(bytes.data(), from, bytes.size()), expected)
                    << "byte " << value << " at " << at << " from " << from;
            }
        }
    }
}

// Byte by byte, the rule the receive translation follows.
void TranslateByteByByte(uint32_t flags, const uint8_t* block, size_t length, uint8_t* out, size_t outSize,
                         size_t& consumed, size_t& produced) {
    // On an early return consumed is the index of the byte that did not fit, so the caller goes on
    // from there and no byte is lost or handled twice.
    consumed = produced = 0;
    for (; consumed < length; ++consumed) {
        const uint8_t byte = block[consumed];
        if (byte == '\n') {
            if (!(flags & kCharReceiveRemoveLf)) {
                // Asks for room for two bytes and one to spare, even if only one will be written.
                // With an output of 3 a line feed fits only at the start; with 2 it never fits.
                if (produced + 2 >= outSize)
                    return;
                if (flags & kCharReceiveAddCrBeforeLf)
                    out[produced++] = '\r';
                out[produced++] = '\n';
            }
        } else if (byte == '\r') {
            // A dropped byte needs no room, so it is consumed even when the output is full.
            if (flags & kCharReceiveRemoveCr)
                continue;
            if (produced + 2 >= outSize)
                return;
            out[produced++] = '\r';
            if (flags & kCharReceiveAddLfAfterCr)
                out[produced++] = '\n';
        } else {
            // Other bytes may fill the output to its last place, unlike line ends.
            if (produced >= outSize)
                return;
            out[produced++] = byte;
        }
    }
}

TEST(SerialLine, ReceiveTranslationInRunsGivesTheSamePiecesAsByteByByte) {
    // The fixed seed gives the same blocks on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // 0x8D and 0x8A are CR and LF with the top bit set. They must pass as ordinary bytes, which a
    // scan that ignores that bit would get wrong.
    const uint8_t alphabet[] = {'\r', '\n', 'G', '1', 0x8D, 0x8A, 0x00, 0xFF};
    for (uint32_t flags = 0; flags < 16; ++flags) {
        // Sizes 1 and 2 can never take a line end that is kept, 3 takes one only at its start, and
        // the larger sizes let runs grow.
        for (size_t outSize : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{2048}}) {
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<uint8_t> block(1 + random() % 300);
                for (auto& b : block)
                    b = alphabet[random() % sizeof alphabet];
                std::vector<uint8_t> out(outSize), expected(outSize);
                size_t offset = 0;
                while (offset < block.size()) {
                    size_t consumed = 0, produced = 0, wantConsumed = 0, wantProduced = 0;
                    // Both translations start at the same offset and get the same room, so the
                    // pieces must agree one by one and not just in their sum.
                    CComPort::TranslateReceived(flags, block.data() + offset, block.size() - offset, out.data(),
                                                outSize, consumed, produced);
                    TranslateByteByByte(flags, block.data() + offset, block.size() - offset, expected.data(), outSize,
                                        wantConsumed, wantProduced);
                    ASSERT_EQ(consumed, wantConsumed) << "flags " << flags << " out " << outSize;
                    ASSERT_EQ(produced, wantProduced) << "flags " << flags << " out " << outSize;
                    // Only the produced bytes are compared; what lies behind them is left over
                    // from earlier pieces.
                    ASSERT_EQ(std::memcmp(out.data(), expected.data(), produced), 0);
                    // Nothing was consumed, so the offset would never move and the loop would not
                    // end.
                    if (consumed == 0)
                        break;  // no room for a line end in so small an output
                    offset += consumed;
                }
            }
        }
    }
}

// A device that delivers one block, reports line errors at the first check, and then has nothing
// more until the receive is stopped. Or one whose line hangs up with the first block still in the
// read: the read fails holding the bytes it took.
class ErrorLineDevice : public platform::SerialDevice {
public:
    explicit ErrorLineDevice(uint32_t errors, bool hangUpWithBlock = false)
        : errors_(errors), hangUpWithBlock_(hangUpWithBlock) {}

    bool GetState(platform::SerialDcb& dcb) override {
        dcb = dcb_;
        return true;
    }
    bool SetState(const platform::SerialDcb& dcb) override {
        dcb_ = dcb;
        return true;
    }
    bool GetTimeouts(platform::SerialTimeouts& timeouts) override {
        timeouts = timeouts_;
        return true;
    }
    bool SetTimeouts(const platform::SerialTimeouts& timeouts) override {
        timeouts_ = timeouts;
        return true;
    }
    bool GetProperties(platform::SerialProperties& properties) override {
        properties = {};
        return true;
    }
    bool SetupQueues(uint32_t, uint32_t) override { return true; }
    platform::SerialIo Read(platform::SerialOperation& op, const platform::Deadline&) override {
        std::unique_lock lock(lock_);
        // Only the first read delivers data. The block is cut to the size asked, and what is cut
        // off is not delivered later.
        if (!delivered_) {
            delivered_ = true;
            const std::string block = "G1\n";
            op.done = std::min(op.size, block.size());
            std::memcpy(op.buffer, block.data(), op.done);
            // The byte count is already set when the read fails, which is the case
            // HangUpHandsTheBytesOfTheReadToTheFile depends on.
            if (hangUpWithBlock_) {
                op.error = EIO;
                return platform::SerialIo::Failed;
            }
            return platform::SerialIo::Completed;
        }
        // Like a read time-out on a quiet line, unless a stop comes first.
        changed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return aborted_; });
        if (aborted_) {
            // A stop ends one read only. One that arrives between two reads stays set and ends the
            // next, so it is not lost.
            aborted_ = false;
            return platform::SerialIo::Aborted;
        }
        return platform::SerialIo::Completed;
    }
    platform::SerialIo Write(platform::SerialOperation& op, const platform::Deadline&) override {
        op.done = op.size;
        return platform::SerialIo::Completed;
    }
    bool Drain(const platform::Deadline&) override { return true; }
    bool Purge(uint32_t flags) override {
        // Only this flag wakes a waiting read; other purge requests succeed without effect.
        if (flags & platform::PURGE_RXABORT)
            Abort();
        return true;
    }
    bool Escape(platform::SerialEscape) override { return true; }
    bool GetModemStatus(uint32_t& status) override {
        status = 0;
        return true;
    }
    bool ClearError(platform::SerialStatus& status) override {
        std::lock_guard lock(lock_);
        status = {};
        status.errors = errors_;
        // Reading the errors clears them, so a second check finds none. The owner can therefore be
        // told of each error only once.
        errors_ = 0;
        return true;
    }
    void Close() override { Abort(); }
    const std::string& Path() const override { return path_; }

private:
    // Takes lock_ itself, so it must not be called with the lock held. A waiting read gives the
    // lock up, which lets a stop from another thread get in.
    void Abort() {
        std::lock_guard lock(lock_);
        aborted_ = true;
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    uint32_t errors_;
    bool hangUpWithBlock_;
    bool delivered_ = false;
    bool aborted_ = false;
    platform::SerialDcb dcb_;
    platform::SerialTimeouts timeouts_;
    std::string path_ = "fake";
};

TEST(SerialLine, LineErrorsOfADeviceReachTheOwnerOnceEach) {
    RecordingCallback callback;
    callback.RemoteCommandTimeout = 0;
    CComPort port;
    port.SetCallback(&callback);
    port.SetDevicePath("COM1");
    // The opener takes the place of the real device lookup, so the name COM1 set above touches no
    // hardware.
    port.SetDeviceOpener([](const std::string&) {
        return std::make_unique<ErrorLineDevice>(platform::CE_FRAME | platform::CE_RXPARITY);
    });
    // The port was not opened before: starting the receive opens it through the opener.
    ASSERT_TRUE(port.StartReceive(""));
    ASSERT_TRUE(callback.WaitForReceived(3));
    // Both errors are awaited before the cancel, which could otherwise end the receive before they
    // are reported.
    ASSERT_TRUE(callback.WaitForCode(kCommFrame));
    ASSERT_TRUE(callback.WaitForCode(kCommReceiveParity));
    port.CancelReceive();
    // Once the read thread has reported its end, the counts below can be compared exactly.
    ASSERT_TRUE(callback.WaitForCode(kCommReadThreadDone));
    EXPECT_EQ(callback.Received(), "G1\n");
    EXPECT_EQ(callback.Count(kCommFrame), 1);
    EXPECT_EQ(callback.Count(kCommReceiveParity), 1);
    EXPECT_EQ(callback.Count(kCommBreak), 0);
}

TEST(SerialLine, HangUpHandsTheBytesOfTheReadToTheFile) {
    test_support::ScopedTempDir dir;
    RecordingCallback callback;
    callback.RemoteCommandTimeout = 0;
    CComPort port;
    port.SetCallback(&callback);
    port.SetDevicePath("COM1");
    // No line errors, but the first read takes its three bytes and fails with EIO.
    port.SetDeviceOpener([](const std::string&) { return std::make_unique<ErrorLineDevice>(0, true); });
    const std::string target = dir.Join("h.nc");
    ASSERT_TRUE(port.StartReceive(target));
    // No cancel is needed here, since the failed read ends the receive by itself.
    ASSERT_TRUE(callback.WaitForCode(kCommReadThreadDone));
    EXPECT_EQ(callback.Count(kCommCommunicationError), 1);
    EXPECT_EQ(callback.Received(), "G1\n");
    // The transfer did not finish, so the bytes are kept under the partial name and not under the
    // target's.
    EXPECT_EQ(ReadTextFile(CSerialReceivedFile::PartialPath(target)), "G1\n");
    port.Close();
}

}  // namespace
