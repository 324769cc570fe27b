/*
 * Checks the port settings at three depths: the code tables and the device block built from them,
 * the rules on a port that is not open, and the state of a real tty after an open. The tty is the
 * slave side of the simulator's pseudo-terminal, read back through a second descriptor. Refused
 * opens and refused changes are checked by the status codes that reach the recording callback. The
 * termios2 structure comes from <asm/termbits.h>, whose definitions clash with <termios.h>, so the
 * two must not be included together here.
 */
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/registry_store.h"
#include "port_fixture.h"
#include "shopfloor/com_port.h"
#include "shopfloor/comm_event_code.h"
#include "support/scoped_env.h"
#include "tools/cnc_simulator/cnc_simulator.h"

namespace {

TEST(ComPortCodes, TablesMapEveryCodeAndFallBackForOthers) {
    // Codes 0 and 16 lie just outside the table and fall back to 110, the rate of code 1.
    const std::pair<int, uint32_t> bauds[] = {{0, 110},     {1, 110},     {2, 300},    {6, 4800},
                                              {7, 9600},    {8, 14400},   {11, 56000}, {13, 115200},
                                              {14, 128000}, {15, 256000}, {16, 110}};
    for (auto [code, rate] : bauds)
        EXPECT_EQ(BaudCodeToRate(code), rate) << code;
    // Code 0 is no table entry and falls back to no parity, the result of code 1.
    EXPECT_EQ(ParityCodeToDcb(0), platform::NOPARITY);
    EXPECT_EQ(ParityCodeToDcb(1), platform::NOPARITY);
    EXPECT_EQ(ParityCodeToDcb(2), platform::ODDPARITY);
    EXPECT_EQ(ParityCodeToDcb(3), platform::EVENPARITY);
    EXPECT_EQ(ParityCodeToDcb(4), platform::MARKPARITY);
    EXPECT_EQ(ParityCodeToDcb(5), platform::SPACEPARITY);
    // Code 9 falls back to 8 bits, the result of code 4. Code 5 gives 16 bits here without
    // complaint; it is refused only when a device is asked to take it, see
    // SixteenDataBitsIsRefusedByTheLine.
    const std::pair<int, uint8_t> sizes[] = {{1, 5}, {2, 6}, {3, 7}, {4, 8}, {5, 16}, {9, 8}};
    for (auto [code, size] : sizes)
        EXPECT_EQ(DataBitsCodeToByteSize(code), size) << code;
    EXPECT_EQ(StopBitsCodeToDcb(1), platform::ONESTOPBIT);
    EXPECT_EQ(StopBitsCodeToDcb(2), platform::ONE5STOPBITS);
    EXPECT_EQ(StopBitsCodeToDcb(3), platform::TWOSTOPBITS);
}

TEST(ComPortCodes, DeviceBlockFollowsTheHandshake) {
    // The outX column is compared with both fOutX and fInX, so software flow control goes on or
    // off in both directions together. Codes 2 and 5 differ only in the start character, 0x11
    // against 0x12.
    struct Case {
        int handshake;
        bool outX, ctsFlow, dsrFlow;
        uint8_t rts, dtr;
        char xon;
    } cases[] = {
        {1, false, false, false, platform::RTS_CONTROL_ENABLE, platform::DTR_CONTROL_ENABLE, 0x11},
        {2, true, false, false, platform::RTS_CONTROL_ENABLE, platform::DTR_CONTROL_ENABLE, 0x11},
        {3, false, true, false, platform::RTS_CONTROL_HANDSHAKE, platform::DTR_CONTROL_ENABLE, 0x11},
        {4, false, false, true, platform::RTS_CONTROL_ENABLE, platform::DTR_CONTROL_HANDSHAKE, 0x11},
        {5, true, false, false, platform::RTS_CONTROL_ENABLE, platform::DTR_CONTROL_ENABLE, 0x12},
    };
    for (const Case& c : cases) {
        // A new port for each case, so the last four checks see the default line settings and show
        // that the handshake code leaves them alone.
        CComPort port;
        ASSERT_TRUE(port.SetHandshakeCode(c.handshake));
        platform::SerialDcb dcb;
        port.BuildDcb(dcb);
        EXPECT_EQ(dcb.fOutX, c.outX) << c.handshake;
        EXPECT_EQ(dcb.fInX, c.outX) << c.handshake;
        EXPECT_EQ(dcb.fOutxCtsFlow, c.ctsFlow) << c.handshake;
        EXPECT_EQ(dcb.fOutxDsrFlow, c.dsrFlow) << c.handshake;
        EXPECT_EQ(dcb.rtsControl, c.rts) << c.handshake;
        EXPECT_EQ(dcb.dtrControl, c.dtr) << c.handshake;
        EXPECT_EQ(dcb.xonChar, c.xon) << c.handshake;
        EXPECT_EQ(dcb.baudRate, 4800u);
        EXPECT_EQ(dcb.parity, platform::EVENPARITY);
        EXPECT_EQ(dcb.byteSize, 7);
        EXPECT_EQ(dcb.stopBits, platform::TWOSTOPBITS);
    }
}

TEST(ComPortSettings, PortNumberAndRtsRules) {
    CComPort port;
    EXPECT_EQ(port.GetPortNumber(), 1);
    // One number sets both forms: 12 gives the device path with its prefix and the plain name
    // COM12.
    ASSERT_TRUE(port.SetPortNumber(12));
    EXPECT_EQ(port.GetDevicePath(), "\\\\.\\COM12");
    EXPECT_EQ(port.GetPortName(), "COM12");
    EXPECT_EQ(port.GetPortNumber(), 12);
    port.SetDevicePath("/dev/ttyUSB0");
    // A path that is not of the COM form has no port number, which is reported as 0.
    EXPECT_EQ(port.GetPortNumber(), 0);

    ASSERT_TRUE(port.SetHandshakeCode(3));
    EXPECT_FALSE(port.SetRts(false));  // the handshake owns RTS, open or not
    EXPECT_TRUE(port.GetRts());
    ASSERT_TRUE(port.SetHandshakeCode(4));
    // Code 4 hands DTR to the handshake in the device block, yet the setter accepts the change on
    // this closed port, unlike RTS under code 3.
    EXPECT_TRUE(port.SetDtr(false));
    EXPECT_FALSE(port.GetDtr());
}

TEST(SerialDevicePath, ComPortsMapThroughTheRegistryWithTtySDefault) {
    test_support::ScopedRegistryDir registry;
    // Without a registry entry COMn becomes ttyS(n-1), with or without the prefix: COM12 gives
    // ttyS11. Other paths pass through unchanged.
    EXPECT_EQ(platform::MapSerialDevicePath("\\\\.\\COM1"), "/dev/ttyS0");
    EXPECT_EQ(platform::MapSerialDevicePath("COM12"), "/dev/ttyS11");
    EXPECT_EQ(platform::MapSerialDevicePath("/dev/ttyUSB3"), "/dev/ttyUSB3");
    platform::KeyScope key =
        platform::KeyScope::Create(platform::RegistryRoot::CurrentUser, "Software\\Zorvanta\\DNC\\Ports");
    ASSERT_TRUE(key.IsOpen());
    // The value name is the bare COM name, although the lookup below uses the prefixed path. COM4
    // has no entry and still follows the default rule.
    ASSERT_EQ(key.WriteValue("COM3", platform::RegistryValue::String("/dev/ttyUSB0")), 0u);
    EXPECT_EQ(platform::MapSerialDevicePath("\\\\.\\COM3"), "/dev/ttyUSB0");
    EXPECT_EQ(platform::MapSerialDevicePath("\\\\.\\COM4"), "/dev/ttyS3");
}

// The settings reach the line: read them back from the tty with termios2.
TEST(ComPortSettings, OpenPortProgramsTheLine) {
    // The first five columns are setting codes, the rest what the tty should show. In the first
    // row baud code 6 stands for 4800, stop code 3 sets CSTOPB and handshake 2 sets IXON.
    struct Case {
        int baud, parity, dataBits, stopBits, handshake;
        speed_t speed;
        tcflag_t size;
        bool parenb, parodd, cmspar, cstopb, crtscts, ixon;
    } cases[] = {
        {6, 3, 3, 3, 2, 4800, CS7, true, false, false, true, false, true},
        {14, 1, 4, 1, 1, 128000, CS8, false, false, false, false, false, false},  // a rate without a B-constant
        {13, 2, 4, 1, 3, 115200, CS8, true, true, false, false, true, false},
        {7, 4, 2, 1, 5, 9600, CS6, true, true, true, false, false, true},
        {9, 5, 1, 2, 1, 19200, CS5, true, false, true, true, false, false},  // 1.5 stop bits with 5 data bits
    };
    for (const Case& c : cases) {
        cnc::Simulator sim;
        // Declared before the port and so destroyed after it, because the port is given its
        // address.
        RecordingCallback callback;
        CComPort port;
        port.SetCallback(&callback);
        port.SetDevicePath(sim.SlavePath());
        // Set while the port is closed, so these calls only store the codes and Open applies them
        // together.
        ASSERT_TRUE(port.SetBaudCode(c.baud) && port.SetParityCode(c.parity) && port.SetDataBitsCode(c.dataBits) &&
                    port.SetStopBitsCode(c.stopBits) && port.SetHandshakeCode(c.handshake));
        // Only handshake 5 uses these characters; code 2 keeps 0x11 as its start character, so
        // they are compared for code 5 alone.
        port.SetFlowCharacters(0x12, 0x14);
        ASSERT_TRUE(port.Open()) << callback.TextOf(kCommOpenDeviceFailed);
        // Line settings belong to the tty and not to a descriptor, so this second one sees what
        // the port has set. O_NOCTTY keeps the terminal from becoming the controlling terminal of
        // the test process.
        const int fd = ::open(sim.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        // In termios2 the speed is a plain number, which is what lets the 128000 row be compared
        // directly.
        struct termios2 tio {};
        ASSERT_EQ(::ioctl(fd, TCGETS2, &tio), 0);
        ::close(fd);
        EXPECT_EQ(tio.c_ospeed, c.speed) << c.baud;
        // A pseudo-terminal always reports 8 data bits without parity; size and parity are checked
        // on the device block above.
        (void)c.size, (void)c.parenb, (void)c.parodd, (void)c.cmspar;
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.crtscts);
        EXPECT_EQ((tio.c_iflag & IXON) != 0, c.ixon);
        // With ICANON set, a read would wait for a line end; with ECHO set, received bytes would
        // go back to the sender.
        EXPECT_EQ((tio.c_lflag & (ICANON | ECHO)), 0u);
        if (c.handshake == 5) {
            EXPECT_EQ(tio.c_cc[VSTART], 0x12);
            EXPECT_EQ(tio.c_cc[VSTOP], 0x14);
        }
        // Live change of an open, idle port.
        ASSERT_TRUE(port.SetBaudCode(10));
        port.Close();
    }
}

TEST(ComPortSettings, SixteenDataBitsIsRefusedByTheLine) {
    cnc::Simulator sim;
    RecordingCallback callback;
    CComPort port;
    port.SetCallback(&callback);
    port.SetDevicePath(sim.SlavePath());
    // The closed port takes the code without asking a device, so the refusal shows up only in
    // Open.
    ASSERT_TRUE(port.SetDataBitsCode(5));
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(callback.Count(kCommSetStateFailed), 1);
    // The failed open leaves the port usable: the same object opens once the code is valid.
    port.SetDataBitsCode(4);
    ASSERT_TRUE(port.Open());
    EXPECT_FALSE(port.SetDataBitsCode(5));  // the open device rejects it; the stored code stays
    EXPECT_EQ(port.GetDataBitsCode(), 4);
    // One report comes from the failed Open and one from the change refused on the open port.
    EXPECT_EQ(callback.Count(kCommSetStateFailed), 2);
}

TEST(ComPortSettings, PortInUseIsRefusedWithAClearReason) {
    cnc::Simulator sim;
    // Separate callbacks show that the refusal is reported to the port that was refused.
    RecordingCallback first, second;
    CComPort a, b;
    a.SetCallback(&first);
    b.SetCallback(&second);
    a.SetDevicePath(sim.SlavePath());
    b.SetDevicePath(sim.SlavePath());
    ASSERT_TRUE(a.Open());
    EXPECT_FALSE(b.Open());
    ASSERT_EQ(second.Count(kCommOpenDeviceFailed), 1);
    EXPECT_NE(second.TextOf(kCommOpenDeviceFailed).find("in use"), std::string::npos);
    a.Close();
    EXPECT_TRUE(b.Open());  // free again once closed
}

TEST(ComPortSettings, MissingDeviceIsReported) {
    RecordingCallback callback;
    CComPort port;
    port.SetCallback(&callback);
    port.SetDevicePath("/dev/does-not-exist-vexa");
    EXPECT_FALSE(port.Open());
    EXPECT_NE(callback.TextOf(kCommOpenDeviceFailed).find("no such device"), std::string::npos);
}

}  // namespace
