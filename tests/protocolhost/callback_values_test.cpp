// The host's value table and its two callback functions, as a plug-in calls them.
#include "protocolhost/callback_values.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Drives the host's value table and both callback functions through the same call a plug-in makes.
// A test stores text under a numeric key in the context's table, then asks a callback with an
// index and a typed parameter. The callback turns parameter type and index into a key and writes
// its answer into the parameter, so the checks read the parameter and not just the return code.
// The last test passes a hand-built parameter whose functions throw.
class HostCallbacks : public ::testing::Test {
protected:
    CProtocolHostContext context;
    // Must stay declared below context: members are initialised in declaration order, and this
    // reference binds to the table inside it.
    CallbackValueTable& values = context.Values();

    // The accessor insists on a flag telling whether it made the object just now. The question
    // itself doesn't depend on that, so the flag is dropped here.
    int AskMachine(unsigned int index, CProtocolParameter& parameter) {
        bool created = false;
        return VexaCallbackInvoke(context.MachineCallback(created), index, parameter.AsPluginObject());
    }
    int AskCommand(unsigned int index, CProtocolParameter& parameter) {
        bool created = false;
        return VexaCallbackInvoke(context.HeaderCallback(created), index, parameter.AsPluginObject());
    }
};

TEST_F(HostCallbacks, ReplacingAValueAnswersTheNewText) {
    values.StoreCallbackValue(1003, "abc");
    // The second store takes over the entry of key 1003, so the count stays 1. The machine
    // callback reaches it as string index 3, that is 1000 + 3.
    values.StoreCallbackValue(1003, "x");
    CProtocolParameter text(VEXA_PARAMETER_STRING);
    EXPECT_EQ(AskMachine(3, text), 0);
    EXPECT_EQ(text.GetString(), "x");
    EXPECT_EQ(values.Count(), 1u);
}

TEST_F(HostCallbacks, FlagsAreTheLeadingOne) {
    struct Case {
        const char* text;
        uint32_t machineBoolean;
    };
    // Just the first character decides: "10" starts with 1 and counts as set, while "01" and the
    // empty text do not.
    const Case cases[] = {{"1", 1}, {"10", 1}, {"yes", 0}, {"", 0}, {"01", 0}};
    for (const auto& c : cases) {
        values.StoreCallbackValue(1200, c.text);
        CProtocolParameter flag(VEXA_PARAMETER_BOOLEAN);
        // Starting from 7 proves that a 0 was written by the callback and is not simply the
        // parameter's initial value.
        flag.SetValue(7);
        EXPECT_EQ(AskMachine(0, flag), 0);
        EXPECT_EQ(flag.GetDword(), c.machineBoolean) << c.text;
    }
    values.StoreCallbackValue(1300, "500");
    CProtocolParameter number(VEXA_PARAMETER_DWORD);
    AskMachine(0, number);
    EXPECT_EQ(number.GetDword(), 0u);  // not read as a number
    // Command flags start at 2200, so index 2 asks for key 2202.
    values.StoreCallbackValue(2202, "1");
    CProtocolParameter commandFlag(VEXA_PARAMETER_BOOLEAN);
    AskCommand(2, commandFlag);
    EXPECT_EQ(commandFlag.GetDword(), 1u);
}

TEST_F(HostCallbacks, ThirtyThirdKeyIsDropped) {
    for (uint32_t i = 0; i < 32; ++i)
        values.StoreCallbackValue(2000 + i, "v" + std::to_string(i));
    // Keys 2000 to 2031 already fill all 32 places. The new key is dropped without an error, and a
    // later lookup gives empty text.
    values.StoreCallbackValue(2032, "late");
    EXPECT_EQ(values.Count(), 32u);
    EXPECT_EQ(values.LookupCallbackValue(2032), "");
    // A full table still accepts a new text for a key it holds, since that needs no further place.
    values.StoreCallbackValue(2005, "replaced");
    EXPECT_EQ(values.LookupCallbackValue(2005), "replaced");
    CProtocolParameter text(VEXA_PARAMETER_STRING);
    // Index 32 leads to the dropped key 2032. The preset text shows that a missing value is
    // answered with empty text and doesn't leave the parameter untouched.
    text.SetString("preset");
    AskCommand(32, text);
    EXPECT_EQ(text.GetString(), "");
}

TEST_F(HostCallbacks, LongTextIsCutTo255) {
    values.StoreCallbackValue(1001, std::string(300, 'z'));
    EXPECT_EQ(values.LookupCallbackValue(1001), std::string(255, 'z'));
    // The explicit length 5 puts the zero byte and "cd" into the string. The stored text ends at
    // that zero.
    values.StoreCallbackValue(1002, std::string("ab\0cd", 5));
    EXPECT_EQ(values.LookupCallbackValue(1002), "ab");
}

TEST_F(HostCallbacks, StringListsReadTheField) {
    CProtocolParameter list(VEXA_PARAMETER_STRING_LIST);
    // The old entry makes the next check meaningful: a key without a value must clear the list,
    // not leave it alone.
    SetParameterList(list.AsPluginObject(), {"stale"});
    EXPECT_EQ(AskCommand(5, list), 0);
    EXPECT_TRUE(list.GetStringList().empty());  // never stored: empty list
    values.StoreCallbackValue(2101, "nc");
    AskCommand(1, list);
    EXPECT_EQ(list.GetStringList(), std::vector<std::string>{"nc"});
}

TEST_F(HostCallbacks, OtherTypesAndMessagesAreLeftAlone) {
    // Key 2000 is what a string parameter at index 0 would get, so a value is there to be found
    // and the DWORD must still remain 42.
    values.StoreCallbackValue(2000, "x");
    CProtocolParameter number(VEXA_PARAMETER_DWORD);
    number.SetValue(42);
    EXPECT_EQ(AskCommand(0, number), 0);  // the command callback has no DWORD answers
    EXPECT_EQ(number.GetDword(), 42u);
    CProtocolParameter odd("CProtocolstring");
    odd.SetString("kept");
    EXPECT_EQ(AskMachine(0, odd), 0);
    EXPECT_EQ(odd.GetString(), "kept");
    // Index 1111 carries a ProtocolMessage: never read as a typed parameter.
    ProtocolMessage message;
    InitMessage(&message, PROTMSG_ERROR);
    bool created = false;
    // The pointer leads to a message, not a parameter. Treating it as one would misread its
    // memory, so the index has to be checked before the type name is looked at.
    EXPECT_EQ(VexaCallbackInvoke(context.HeaderCallback(created), CALLBACK_INDEX_MESSAGE, &message), 0);
    EXPECT_EQ(message.Code, PROTMSG_ERROR);
    EXPECT_EQ(AskMachine(0, odd), 0);
    EXPECT_EQ(VexaCallbackInvoke(context.MachineCallback(created), 0, nullptr), 0);
}

TEST_F(HostCallbacks, ObjectsAreMadeOnce) {
    bool created = false;
    // Each accessor reports its own first creation: the flag is true once for the machine object,
    // false on the repeat, and true again for the header object.
    CMachineCallback* first = context.MachineCallback(created);
    EXPECT_TRUE(created);
    EXPECT_EQ(context.MachineCallback(created), first);
    EXPECT_FALSE(created);
    EXPECT_EQ(first->GetFunction(), &HostMachineCallbackProc);
    // The object holds the context's address, so the context has to outlive a callback handed to a
    // plug-in.
    EXPECT_EQ(first->GetContext(), &context);
    CProtocolHeaderCallback* header = context.HeaderCallback(created);
    EXPECT_TRUE(created);
    EXPECT_EQ(header->GetFunction(), &HostProtocolHeaderCallbackProc);
}

}  // namespace

// A plug-in's own parameter functions may throw (a C++ plug-in): the exception stops at the
// callback, which answers and leaves the parameter as it was.
TEST(HostCallbackBoundary, AnExceptionOfTheParametersFunctionsStaysInTheCallback) {
    CProtocolHostContext context;
    // One value for each case below, all at index 0: machine string 1000, command string 2000,
    // command list 2100.
    context.Values().StoreCallbackValue(1000, "text");
    context.Values().StoreCallbackValue(2000, "text");
    context.Values().StoreCallbackValue(2100, "nc");
    VexaProtocolParameter parameter{};
    parameter.Size = sizeof parameter;
    parameter.Magic = VEXA_PARAMETER_MAGIC;
    parameter.SetText = [](void*, const char*, size_t) { throw std::runtime_error("plug-in failure"); };
    parameter.GetText = [](void*) -> const char* { return ""; };
    // Clearing comes before appending, so a throw here interrupts the list answer at its first
    // step.
    parameter.ListClear = [](void*) { throw std::runtime_error("plug-in failure"); };
    parameter.ListAppend = [](void*, const char*, size_t) {};
    const struct {
        const char* type;
        bool machine;
    } cases[] = {{VEXA_PARAMETER_STRING, true}, {VEXA_PARAMETER_STRING, false}, {VEXA_PARAMETER_STRING_LIST, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.machine ? " (machine)" : " (command)"));
        parameter.TypeName = c.type;
        bool created = false;
        const VexaCallback* callback = c.machine ? context.MachineCallback(created)->AsPluginObject()
                                                 : context.HeaderCallback(created)->AsPluginObject();
        // Starts at -1 so that the 0 checked below can only come from a callback that returned
        // normally.
        int result = -1;
        EXPECT_NO_THROW(result = VexaCallbackInvoke(callback, 0, &parameter));
        EXPECT_EQ(result, 0);
    }
}
