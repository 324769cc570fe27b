// The plug-in interface: record layouts on the wire, the code name table, message helpers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "vexa/plugin.h"

namespace {

// Pins the plug-in interface at byte level: where the record fields sit, which codes exist and how
// they print, and what the helpers do at their edges. Records are filled through their named
// fields and read back here as little-endian words at fixed offsets, so a moved field, added
// padding or a changed type fails a test. One table of codes serves both the counting and the
// naming tests. The remaining tests cover the helpers for messages, pointers, callbacks,
// parameters and entry point names.
uint32_t ReadLe32(const void* record, size_t offset) {
    const auto* bytes = static_cast<const unsigned char*>(record) + offset;
    // Each byte is widened to uint32_t before its shift. Left as it is, it would be promoted to a
    // signed int, and a high byte of 0x80 or more shifted by 24 would not fit. Bytes FE FF FF FF
    // give 0xFFFFFFFE.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The code is a plain int, so values outside the set, such as -1, can be rows as well. The name is
// the exact text expected from GetProtocolMessageName.
struct NamedCode {
    int code;
    const char* name;
};

// Every code of the set with its system name; the seven without a table name print as digits.
const std::vector<NamedCode>& AllCodes() {
    // Built on the first call and shared by reference afterwards. A new code needs a row here as
    // well as a change to the count constants, or the counting test fails.
    static const std::vector<NamedCode> codes = {
        {0, "PROTMSG_IOCTL_NONE"},
        {100, "PROTMSG_IOCTL_VERSION"},
        {101, "PROTMSG_IOCTL_IDENTIFIER"},
        {102, "PROTMSG_IOCTL_BYTEBUFSIZE"},
        {103, "PROTMSG_IOCTL_GETBYTEBUF"},
        {104, "PROTMSG_IOCTL_SETBYTEBUF"},
        {105, "PROTMSG_IOCTL_LINKPROT"},
        {106, "PROTMSG_IOCTL_UNLINKPROT"},
        {107, "PROTMSG_IOCTL_ADDPAGES"},
        {108, "PROTMSG_IOCTL_SETDEVICETIMEOUTS"},
        {109, "PROTMSG_IOCTL_GETDEVICETIMEOUTS"},
        {110, "PROTMSG_IOCTL_SETERRORHANDLE"},
        {111, "PROTMSG_IOCTL_PURGECOMM"},
        {112, "PROTMSG_IOCTL_SETMACHINECALLBACK"},
        {113, "PROTMSG_IOCTL_SETPROTOCOLHEADERCALLBACK"},
        {114, "PROTMSG_IOCTL_CANCELREADIO"},
        {115, "115"},
        {120, "PROTMSG_IOCTL_CLOSEPORT"},
        {121, "PROTMSG_IOCTL_WRITEDATA"},
        {122, "PROTMSG_IOCTL_SETPARENTNODEDATA"},
        {123, "123"},
        {130, "PROTMSG_IOCTL_WRITE"},
        {131, "PROTMSG_IOCTL_READ"},
        {140, "PROTMSG_IOCTL_HASCLOSED"},
        {150, "PROTMSG_IOCTL_RESTARTBRIDGE"},
        {151, "151"},
        {160, "160"},
        {161, "161"},
        {200, "PROTMSG_READSTART"},
        {201, "PROTMSG_READFILESTART"},
        {202, "PROTMSG_READ"},
        {203, "PROTMSG_READFILEDONE"},
        {204, "PROTMSG_READDONE"},
        {205, "PROTMSG_READNEEDED"},
        {206, "PROTMSG_READFILECANCEL"},
        {210, "PROTMSG_READGETDEVICETIMEOUTS"},
        {211, "PROTMSG_READSETDEVICETIMEOUTS"},
        {212, "PROTMSG_READBINARYON"},
        {213, "PROTMSG_READBINARYOFF"},
        {214, "PROTMSG_READ_IOCTL_CANCELWRITEIO"},
        {220, "220"},
        {222, "222"},
        {300, "PROTMSG_WRITESTART"},
        {301, "PROTMSG_WRITEFILESTART"},
        {302, "PROTMSG_WRITE"},
        {303, "PROTMSG_WRITEFILEDONE"},
        {304, "PROTMSG_WRITEDONE"},
        {305, "PROTMSG_WRITELINE"},
        {306, "PROTMSG_WRITE_NEXT"},
        {307, "PROTMSG_WRITENEEDED"},
        {309, "PROTMSG_WRITEFILECANCEL"},
        {310, "PROTMSG_WRITEGETDEVICETIMEOUTS"},
        {311, "PROTMSG_WRITESETDEVICETIMEOUTS"},
        {312, "PROTMSG_WRITEBINARYON"},
        {313, "PROTMSG_WRITEBINARYOFF"},
        {314, "PROTMSG_WRITE_IOCTL_CANCELREADIO"},
        {400, "PROTMSG_CANCEL"},
        {401, "PROTMSG_CLOSE"},
        {402, "PROTMSG_THREADCOMPLETE"},
        {403, "PROTMSG_FINALIZE"},
        {404, "PROTMSG_QUITANDCLOSE"},
        {500, "PROTMSG_ERROR"},
        {501, "PROTMSG_ERROR_ANSISTRING"},
        {600, "PROTMSG_COMMAND_BLOCK"},
        {700, "PROTMSG_SEND_MESSAGE"},
    };
    return codes;
}

TEST(PluginHeader, CodeSetHasSixtyFiveCodesOfWhichFiftyEightAreNamed) {
    size_t named = 0;
    // A set, so a code entered twice in the table lowers the count and fails the test instead of
    // hiding a missing row.
    std::set<int> distinct;
    for (const auto& entry : AllCodes()) {
        distinct.insert(entry.code);
        // This lookup gives null for a code without a table name, such as 115, where
        // GetProtocolMessageName falls back to the digits. Seven rows do so, which leaves 58 of
        // 65.
        if (ProtocolMessageCodeName(entry.code) != nullptr)
            ++named;
    }
    EXPECT_EQ(distinct.size(), size_t{PROTMSG_CODE_COUNT});
    EXPECT_EQ(named, size_t{PROTMSG_NAMED_CODE_COUNT});
}

TEST(PluginHeader, NameTableGivesNamesOrDigits) {
    for (const auto& entry : AllCodes())
        EXPECT_EQ(GetProtocolMessageName(entry.code), entry.name) << "code " << entry.code;
    // Codes outside the set print as digits: the gap at 308 between two named codes, a negative
    // one and both ends of int. The smallest int is written as a subtraction because 2147483648
    // does not fit an int literal.
    const std::vector<NamedCode> others = {{308, "308"},
                                           {-1, "-1"},
                                           {99, "99"},
                                           {1000, "1000"},
                                           {-2147483647 - 1, "-2147483648"},
                                           {2147483647, "2147483647"}};
    for (const auto& entry : others)
        EXPECT_EQ(GetProtocolMessageName(entry.code), entry.name) << "code " << entry.code;
}

TEST(PluginHeader, NamesMatchTheirEnumerators) {
    // The table test works with bare numbers and would not notice an enumerator that has the wrong
    // value. Here the enumerator itself is passed in and must give its own spelling.
    EXPECT_EQ(GetProtocolMessageName(PROTMSG_IOCTL_SETPROTOCOLHEADERCALLBACK),
              "PROTMSG_IOCTL_SETPROTOCOLHEADERCALLBACK");
    EXPECT_EQ(GetProtocolMessageName(PROTMSG_WRITE_IOCTL_CANCELREADIO), "PROTMSG_WRITE_IOCTL_CANCELREADIO");
}

TEST(PluginHeader, FormatCutsToCapacityAndReportsFullLength) {
    char small[6];
    // Six bytes hold five characters and the terminator, hence PROTM, while the return value is
    // the full length of 12. A result not smaller than the capacity therefore tells the caller
    // that the text was cut.
    EXPECT_EQ(FormatProtocolMessageName(PROTMSG_READ, small, sizeof small), std::strlen("PROTMSG_READ"));
    EXPECT_STREQ(small, "PROTM");
    char digits[3];
    EXPECT_EQ(FormatProtocolMessageName(308, digits, sizeof digits), 3u);
    EXPECT_STREQ(digits, "30");
    // A null buffer with capacity 0 is a pure length query, which lets a caller size its buffer
    // before a second call.
    EXPECT_EQ(FormatProtocolMessageName(308, nullptr, 0), 3u);
}

TEST(PluginHeader, CodeRangesHaveTheirEdges) {
    struct Case {
        int code;
        bool ioctl, read, write;
    };
    // The ranges are 100 to 199, 200 to 299 and 300 to 399, tested at both ends and just outside.
    // 0 and 400 are codes of the set that belong to none of the three.
    const Case cases[] = {{99, false, false, false}, {100, true, false, false},  {199, true, false, false},
                          {200, false, true, false}, {299, false, true, false},  {300, false, false, true},
                          {399, false, false, true}, {400, false, false, false}, {0, false, false, false}};
    for (const auto& c : cases) {
        // The helpers return an int, so the result is turned into a bool before it is compared
        // with the expected flag.
        EXPECT_EQ(IsIoctlCode(c.code) != 0, c.ioctl) << c.code;
        EXPECT_EQ(IsReadCode(c.code) != 0, c.read) << c.code;
        EXPECT_EQ(IsWriteCode(c.code) != 0, c.write) << c.code;
    }
}

TEST(PluginHeader, InitMessageClearsEverythingButBufferSizeAndCode) {
    ProtocolMessage message;
    // Filled with a nonzero pattern first, since a fresh local could hold zeros by chance and hide
    // a field that InitMessage does not clear.
    std::memset(&message, 0xAB, sizeof message);
    EXPECT_EQ(InitMessage(&message, PROTMSG_WRITE), PROTMSG_WRITE);
    EXPECT_EQ(ReadLe32(&message, 0), uint32_t{PROTMSG_WRITE});
    // The buffer size is the length of Data, 2048, and is the one field besides the code that is
    // not zero afterwards.
    EXPECT_EQ(ReadLe32(&message, 8), 2048u);
    EXPECT_EQ(ReadLe32(&message, 4), 0u);
    EXPECT_EQ(ReadLe32(&message, 12), 0u);
    EXPECT_EQ(ReadLe32(&message, 16), 0u);
    for (unsigned char byte : message.Data)
        ASSERT_EQ(byte, 0);
}

TEST(PluginHeader, MessageFieldsSitAtTheirWireOffsets) {
    ProtocolMessage message;
    InitMessage(&message, PROTMSG_READFILESTART);
    message.Param = -2;
    // Every byte of these two values is different, so a swapped byte order or two exchanged fields
    // cannot read back as correct.
    message.DataLength = 0x01020304;
    message.Reserved = 0x0A0B0C0D;
    message.Data[0] = 0x55;
    message.Data[2047] = 0x66;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&message);
    // Five words of 4 bytes and 2048 data bytes make 20 + 2048 = 2068, so there is no padding. The
    // last data byte is therefore at 20 + 2047 = 2067.
    EXPECT_EQ(sizeof message, 2068u);
    EXPECT_EQ(ReadLe32(bytes, 0), 201u);
    // Param is signed, and -2 must travel as its two's complement word 0xFFFFFFFE.
    EXPECT_EQ(ReadLe32(bytes, 4), 0xFFFFFFFEu);
    EXPECT_EQ(ReadLe32(bytes, 12), 0x01020304u);
    EXPECT_EQ(ReadLe32(bytes, 16), 0x0A0B0C0Du);
    EXPECT_EQ(bytes[20], 0x55);
    EXPECT_EQ(bytes[2067], 0x66);
}

TEST(PluginHeader, ChainRecordFieldsSitAtTheirWireOffsets) {
    // The braces zero the record, so the texts stay terminated and bytes not set below have a
    // known value.
    ProtocolChainRecord record{};
    record.Version = 3;
    record.Build = 4;
    record.Signature[0] = 74;
    record.Signature[3] = 9;
    record.LayerFlags = PROTLAYER_LAST;
    record.SettingsLength = 2048;
    record.Settings[2047] = 0x77;
    std::strcpy(record.Name, "Loop");
    std::strcpy(record.DllPath, "/opt/Protocols/loop.so");
    record.FirstPassiveFTPPort = -1;
    record.LastPassiveFTPPort = 5000;
    record.DocumentVersion = 7;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    // The settings start at 32 and end at 2080, the name takes 256 bytes up to 2336 and the path
    // another 256 up to 2592. Three words then reach 2604, and the record is four bytes longer
    // than that.
    EXPECT_EQ(sizeof record, 2608u);
    EXPECT_EQ(ReadLe32(bytes, 0), 3u);
    EXPECT_EQ(ReadLe32(bytes, 4), 4u);
    EXPECT_EQ(ReadLe32(bytes, 8), 74u);
    // The signature is four words starting at offset 8, so its last element is at 8 + 3 * 4 = 20.
    EXPECT_EQ(ReadLe32(bytes, 20), 9u);
    EXPECT_EQ(ReadLe32(bytes, 24), 4u);
    EXPECT_EQ(ReadLe32(bytes, 28), 2048u);
    EXPECT_EQ(bytes[32 + 2047], 0x77);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 2080)), "Loop");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 2336)), "/opt/Protocols/loop.so");
    EXPECT_EQ(ReadLe32(bytes, 2592), 0xFFFFFFFFu);
    EXPECT_EQ(ReadLe32(bytes, 2596), 5000u);
    EXPECT_EQ(ReadLe32(bytes, 2600), 7u);
}

TEST(PluginHeader, InitBlockAndEntryTableShareTheHandleWord) {
    // The same 88 bytes and the same place for Handle are what allow one structure to be passed
    // where the other is expected. A change to either has to be made in both.
    EXPECT_EQ(sizeof(ProtocolInitBlock), 88u);
    EXPECT_EQ(sizeof(ProtocolEntryTable), 88u);
    ProtocolEntryTable table{};
    int instance = 0;
    // Kestrun passes its entry table in place of the block: the handle written back lands in the table.
    auto* block = reinterpret_cast<ProtocolInitBlock*>(&table);
    block->Handle = &instance;
    EXPECT_EQ(table.Handle, &instance);
}

TEST(PluginHeader, DocumentDataCarriesBothPortsAndTheVersion) {
    ProtocolMessage message;
    // The message is handed over uninitialised on purpose: the helper has to set the code and the
    // buffer size itself.
    ProtocolMessageSetDocumentData(&message, -5, 40000, 12);
    EXPECT_EQ(message.Code, PROTMSG_IOCTL_SETDOCUMENTDATA);
    EXPECT_EQ(message.Param, 12);
    EXPECT_EQ(message.BufferSize, 2048u);
    // The two ports take 4 bytes each, at data offsets 0 and 4. The version travels in Param and
    // is not counted in the length.
    EXPECT_EQ(message.DataLength, 8u);
    EXPECT_EQ(ProtocolMessageGetInt32(&message, 0), -5);
    EXPECT_EQ(ProtocolMessageGetInt32(&message, 4), 40000);
}

TEST(PluginHeader, PointerPayloadsUseEightBytes) {
    ProtocolMessage message;
    InitMessage(&message, PROTMSG_IOCTL_ADDPAGES);
    int first = 0, second = 0;
    ProtocolMessageSetPointer(&message, PROTOCOL_POINTER_SLOT0, &first);
    ProtocolMessageSetPointer(&message, PROTOCOL_POINTER_SLOT1, &second);
    EXPECT_EQ(ProtocolMessageGetPointer(&message, PROTOCOL_POINTER_SLOT0), &first);
    EXPECT_EQ(ProtocolMessageGetPointer(&message, PROTOCOL_POINTER_SLOT1), &second);
    // Two slots of 8 bytes fill data bytes 0 to 15. Byte 16 still has the zero from InitMessage,
    // so the second store did not run past its slot.
    EXPECT_EQ(message.Data[16], 0);
}

// Stands in for a host callback. It stores the index through the context, which must point to an
// unsigned int, and answers 87 when no parameter comes with the call and 0 otherwise.
int AnswerIndex(unsigned int index, void* parameter, void* context) {
    *static_cast<unsigned int*>(context) = index;
    return parameter != nullptr ? 0 : 87;
}

TEST(PluginHeader, CallbackInvokeHandsBackTheContext) {
    unsigned int seen = 0;
    VexaCallback callback{VEXA_CALLBACK_MAGIC, VEXA_CALLBACK_MACHINE, &seen, &AnswerIndex};
    int parameter = 0;
    EXPECT_EQ(VexaCallbackInvoke(&callback, 7, &parameter), 0);
    EXPECT_EQ(seen, 7u);
    // This 87 comes from AnswerIndex, which was reached with a null parameter. The two below come
    // from the invoke helper, which has no function to call.
    EXPECT_EQ(VexaCallbackInvoke(&callback, 8, nullptr), 87);
    VexaCallback empty{VEXA_CALLBACK_MAGIC, VEXA_CALLBACK_BASE, nullptr, nullptr};
    EXPECT_EQ(VexaCallbackInvoke(&empty, 1, &parameter), 87);
    EXPECT_EQ(VexaCallbackInvoke(nullptr, 1, &parameter), 87);
}

TEST(PluginHeader, ParameterTypeComparisonIsCaseSensitive) {
    VexaProtocolParameter parameter{};
    parameter.Size = sizeof parameter;
    parameter.TypeName = VEXA_PARAMETER_STRING;
    EXPECT_TRUE(VexaParameterIsType(&parameter, "CProtocolString"));
    EXPECT_FALSE(VexaParameterIsType(&parameter, "cprotocolstring"));
    // The whole name must match. CProtocolString is a prefix of CProtocolStringList, and a prefix
    // comparison would take one type for the other.
    EXPECT_FALSE(VexaParameterIsType(&parameter, "CProtocolStringList"));
    // A parameter without a type name matches no type, and the null must not be read as a string.
    parameter.TypeName = nullptr;
    EXPECT_FALSE(VexaParameterIsType(&parameter, "CProtocolString"));
}

TEST(PluginHeader, EntryPointNamesInSlotOrder) {
    const std::array<const char*, 8> names = {"ProtocolInitialize", "ProtocolOpen",    "ProtocolRead",
                                              "ProtocolWrite",      "ProtocolIOCTL",   "ProtocolClose",
                                              "ProtocolCancel",     "ProtocolFinalize"};
    // The loop is bounded by the constant and the array has eight names, so if the count grows the
    // array has to grow with it. Slots 8 and -1, just outside the range, give null.
    for (int slot = 0; slot < PROTOCOL_ENTRY_POINT_COUNT; ++slot)
        EXPECT_STREQ(ProtocolEntryPointName(slot), names[size_t(slot)]);
    EXPECT_EQ(ProtocolEntryPointName(8), nullptr);
    EXPECT_EQ(ProtocolEntryPointName(-1), nullptr);
}

}  // namespace
