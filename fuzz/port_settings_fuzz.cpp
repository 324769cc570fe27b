// A port record (the serial settings of a shop-floor machine: codes, device, delays, flow
// characters, time-outs) from untrusted bytes. What is accepted survives a save unchanged, and
// the device control block it gives is either refused by the device, leaving the line as it was,
// or set on a pseudo-terminal and read back with the same bit rate, stop bits and flow control.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/serial_device.h"
#include "platform/user_exception.h"
#include "shopfloor/com_port.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "port settings: %s\n", what);
    std::abort();
}

bool Load(CComPort& port, std::span<const uint8_t> bytes) {
    static const platform::ArchiveClassRegistry noClasses;
    try {
        auto ar = platform::Archive::ForLoading(bytes, noClasses);
        port.Serialize(ar);
        return true;
    } catch (const platform::ArchiveException&) {
    } catch (const platform::UserException&) {
    }
    return false;
}

std::vector<uint8_t> Save(CComPort& port) {
    auto ar = platform::Archive::ForStoring();
    port.Serialize(ar);
    return ar.TakeBuffer();
}

// A pseudo-terminal whose far end stands in for the serial line.
struct Terminal {
    Terminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            Fail("no pseudo-terminal");
        device = platform::OpenSerialDevice(::ptsname(master));
        if (!device)
            Fail("the pseudo-terminal does not open as a serial device");
    }
    int master = -1;
    std::unique_ptr<platform::SerialDevice> device;
};

// What a pseudo-terminal keeps of a control block: it always holds 8 bits without parity.
bool SameLine(const platform::SerialDcb& a, const platform::SerialDcb& b) {
    return a.baudRate == b.baudRate && (a.stopBits == platform::ONESTOPBIT) == (b.stopBits == platform::ONESTOPBIT) &&
           a.fOutX == b.fOutX && a.fInX == b.fInX && a.xonChar == b.xonChar && a.xoffChar == b.xoffChar;
}

void CheckOnTheLine(const platform::SerialDcb& dcb) {
    static Terminal* terminal = new Terminal();  // lives for the process
    platform::SerialDcb before, after;
    if (!terminal->device->GetState(before))
        Fail("the line's settings cannot be read");
    const bool set = terminal->device->SetState(dcb);
    if (!terminal->device->GetState(after))
        Fail("the line's settings cannot be read back");
    if (set && !SameLine(after, dcb))
        Fail("the line does not hold the settings the record gave");
    if (!set && !SameLine(after, before))
        Fail("a refused control block changed the line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CComPort port;
    if (!Load(port, std::span<const uint8_t>(data, size)))
        return 0;
    const std::vector<uint8_t> saved = Save(port);
    CComPort again;
    if (!Load(again, saved))
        Fail("a saved port record is refused");
    if (Save(again) != saved)
        Fail("a saved port record does not save again unchanged");
    platform::SerialDcb dcb;
    port.BuildDcb(dcb);
    if (dcb.baudRate != BaudCodeToRate(port.GetBaudCode()))
        Fail("the bit rate is not the code's");
    CheckOnTheLine(dcb);
    return 0;
}
