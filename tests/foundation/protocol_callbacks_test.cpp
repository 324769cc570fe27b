// Callback and parameter objects as a plug-in sees them through the C interface.
#include "foundation/protocol_callbacks.h"

#include <gtest/gtest.h>

namespace {

// Holds what the callback was given. The start values differ from what the test passes, so a call
// that never happened is noticed.
struct Answer {
    unsigned int index = 0;
    void* parameter = nullptr;
};

// The context must point to a living Answer, because it is cast without a check. The returned 0 is
// what the invoking side gets back.
int RecordCall(unsigned int index, void* parameter, void* context) {
    auto* answer = static_cast<Answer*>(context);
    answer->index = index;
    answer->parameter = parameter;
    return 0;
}

TEST(ProtocolCallbacks, FreshCallbackHasNoFunctionAndNoContext) {
    CBaseCallback base;
    CMachineCallback machine;
    CProtocolHeaderCallback header;
    // The casts give the list elements one common pointer type. Without a function, Invoke returns
    // 87 and does not call through a null pointer, and the C object is not accepted as valid.
    for (const CBaseCallback* callback :
         {&base, static_cast<CBaseCallback*>(&machine), static_cast<CBaseCallback*>(&header)}) {
        EXPECT_EQ(callback->GetFunction(), nullptr);
        EXPECT_EQ(callback->GetContext(), nullptr);
        EXPECT_EQ(callback->Invoke(0, nullptr), 87);
        EXPECT_FALSE(IsValidCallbackObject(callback->AsPluginObject()));
    }
    EXPECT_EQ(machine.Kind, uint32_t{VEXA_CALLBACK_MACHINE});
    EXPECT_EQ(header.Kind, uint32_t{VEXA_CALLBACK_PROTOCOL_HEADER});
}

TEST(ProtocolCallbacks, PluginCallsThroughTheCObject) {
    Answer answer;
    CMachineCallback machine;
    // Only the address of the answer is stored as context, so it has to outlive the calls.
    machine.SetCallback(&RecordCall, &answer);
    // What a plug-in receives in Data[0..7] of the request.
    ProtocolMessage message;
    InitMessage(&message, PROTMSG_IOCTL_SETMACHINECALLBACK);
    // Slot 0 carries the address of the object, not a copy, so the callback object must exist as
    // long as the receiver uses it.
    ProtocolMessageSetPointer(&message, 0, machine.AsPluginObject());
    auto* received = static_cast<const VexaCallback*>(ProtocolMessageGetPointer(&message, 0));
    ASSERT_TRUE(IsValidCallbackObject(received));
    CProtocolParameter parameter(VEXA_PARAMETER_STRING);
    // The caller supplies the index and the parameter; the context comes from the callback object
    // itself.
    EXPECT_EQ(VexaCallbackInvoke(received, 9, parameter.AsPluginObject()), 0);
    EXPECT_EQ(answer.index, 9u);
    EXPECT_EQ(answer.parameter, parameter.AsPluginObject());
}

TEST(ProtocolCallbacks, IsTypeIsCaseSensitive) {
    CProtocolParameter parameter(VEXA_PARAMETER_STRING_LIST);
    EXPECT_TRUE(parameter.IsType("CProtocolStringList"));
    // One letter in the wrong case is enough to fail, and so is a name that is only the beginning
    // of the type name, as the next check shows.
    EXPECT_FALSE(parameter.IsType("CProtocolStringlist"));
    EXPECT_FALSE(parameter.IsType("CProtocolString"));
    EXPECT_TRUE(ParameterIsType(parameter.AsPluginObject(), "CProtocolStringList"));
}

TEST(ProtocolCallbacks, HostWritesValuesThroughThePluginsFunctions) {
    CProtocolParameter text(VEXA_PARAMETER_STRING);
    text.SetString("old");
    EXPECT_EQ(GetParameterText(text.AsPluginObject()), "old");
    // The length of 8 is given explicitly because the text contains a zero byte; a plain C string
    // would end after "new".
    EXPECT_TRUE(SetParameterText(text.AsPluginObject(), std::string_view("new\0tail", 8)));
    EXPECT_EQ(text.GetString(), std::string("new\0tail", 8));

    CProtocolParameter list(VEXA_PARAMETER_STRING_LIST);
    EXPECT_TRUE(SetParameterList(list.AsPluginObject(), {"a", "b"}));
    // The second write replaces the list, so "a" and "b" must be gone.
    EXPECT_TRUE(SetParameterList(list.AsPluginObject(), {"c"}));
    EXPECT_EQ(list.GetStringList(), std::vector<std::string>{"c"});

    CProtocolParameter flag(VEXA_PARAMETER_BOOLEAN);
    EXPECT_TRUE(SetParameterValue(flag.AsPluginObject(), 1));
    EXPECT_TRUE(flag.GetBoolean());
    CProtocolParameter number(VEXA_PARAMETER_DWORD);
    // The value is above 2147483647, so it would come back wrong if it passed through a signed
    // 32-bit number.
    EXPECT_TRUE(SetParameterValue(number.AsPluginObject(), 4000000000u));
    EXPECT_EQ(number.GetDword(), 4000000000u);
}

TEST(ProtocolCallbacks, HostRefusesObjectsItCannotUse) {
    VexaProtocolParameter stale{};
    // The type name is right, so the refusal comes from the size alone. The size has to be checked
    // before other fields are used, and the value must stay 0.
    stale.Size = 16;  // an older, shorter layout
    stale.TypeName = VEXA_PARAMETER_STRING;
    EXPECT_FALSE(IsUsableParameter(&stale));
    EXPECT_FALSE(SetParameterText(&stale, "x"));
    EXPECT_FALSE(SetParameterValue(&stale, 1));
    EXPECT_EQ(stale.Value, 0u);

    // Size and type are valid here, but the function pointers are null. Writers must then return
    // false and the reader an empty text.
    VexaProtocolParameter noFunctions{};
    noFunctions.Size = sizeof noFunctions;
    noFunctions.TypeName = VEXA_PARAMETER_STRING;
    EXPECT_FALSE(SetParameterText(&noFunctions, "x"));
    EXPECT_FALSE(SetParameterList(&noFunctions, {"x"}));
    EXPECT_EQ(GetParameterText(&noFunctions), "");
    EXPECT_FALSE(IsUsableParameter(nullptr));
}

}  // namespace
