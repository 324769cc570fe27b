// The benchmarks' protocol plug-in: every call is answered at once and nothing is kept, so a
// round trip through Kestrun measures the host and not the plug-in (a plug-in that stores what
// it is sent pays for fresh memory on every write).
#include <cstdint>

#include "vexa/plugin.h"

#define NULL_PROTOCOL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int gInstance;  // the one handle handed out

}  // namespace

NULL_PROTOCOL_EXPORT int ProtocolInitialize(ProtocolInitBlock* block) {
    if (block == nullptr)
        return PROTRESULT_INVALID_PARAMETER;
    block->Handle = &gInstance;
    return 0;
}

NULL_PROTOCOL_EXPORT int ProtocolOpen(ProtocolHandle) { return 0; }
NULL_PROTOCOL_EXPORT int ProtocolRead(ProtocolHandle, ProtocolMessage*) { return 0; }
NULL_PROTOCOL_EXPORT int ProtocolWrite(ProtocolHandle, ProtocolMessage* message) {
    if (message != nullptr && message->Code == PROTMSG_WRITE)
        message->DataLength = 0;  // taken
    return 0;
}
NULL_PROTOCOL_EXPORT int ProtocolIOCTL(ProtocolHandle, ProtocolMessage*) { return PROTRESULT_NOT_IMPLEMENTED; }
NULL_PROTOCOL_EXPORT int ProtocolClose(ProtocolHandle) { return 0; }
NULL_PROTOCOL_EXPORT int ProtocolCancel(ProtocolHandle) { return 0; }
NULL_PROTOCOL_EXPORT int ProtocolFinalize(ProtocolHandle) { return 0; }
NULL_PROTOCOL_EXPORT void RunAsExe(void) {}
