/*
 * Implements both sides of passing values through plug-in parameter objects. CProtocolParameter
 * fills a C struct with function pointers that lead back to its own strings. The Set and Get
 * functions check such a struct and then work through those pointers, so text memory is allocated
 * and released by the side that owns the object.
 */
#include "foundation/protocol_callbacks.h"

#include <utility>

// Magic is read only after the null test, and the callback's kind is not compared.
bool IsValidCallbackObject(const VexaCallback* callback) {
    return callback != nullptr && callback->Magic == VEXA_CALLBACK_MAGIC && callback->Function != nullptr;
}

CProtocolParameter::CProtocolParameter(std::string typeName)
    : VexaProtocolParameter{}, m_TypeName(std::move(typeName)) {
    Size = sizeof(VexaProtocolParameter);
    Magic = VEXA_PARAMETER_MAGIC;
    // Points into this object's own string, as Owner points to the object itself. A bytewise copy
    // of the struct would still refer to the original, which must outlive it.
    TypeName = m_TypeName.c_str();
    Owner = this;
    SetText = &CProtocolParameter::SetTextThunk;
    GetText = &CProtocolParameter::GetTextThunk;
    ListClear = &CProtocolParameter::ListClearThunk;
    ListAppend = &CProtocolParameter::ListAppendThunk;
}

void CProtocolParameter::SetTextThunk(void* owner, const char* text, size_t length) {
    auto* self = static_cast<CProtocolParameter*>(owner);
    // A null text clears the value whatever the length says; assign must not be given a null
    // pointer with a length.
    if (text == nullptr)
        self->m_Text.clear();
    else
        self->m_Text.assign(text, length);
}

const char* CProtocolParameter::GetTextThunk(void* owner) {
    // The pointer holds only until the text is next changed or the object is destroyed.
    return static_cast<CProtocolParameter*>(owner)->m_Text.c_str();
}

void CProtocolParameter::ListClearThunk(void* owner) { static_cast<CProtocolParameter*>(owner)->m_List.clear(); }

void CProtocolParameter::ListAppendThunk(void* owner, const char* text, size_t length) {
    auto* self = static_cast<CProtocolParameter*>(owner);
    // A null text still adds an empty entry, so the number of entries matches the number of calls.
    self->m_List.emplace_back(text == nullptr ? std::string() : std::string(text, length));
}

bool IsUsableParameter(const VexaProtocolParameter* parameter) {
    // Size and magic first: only then is the object known to be a parameter at all, and its
    // type name a pointer.
    return parameter != nullptr && parameter->Size == sizeof(VexaProtocolParameter) &&
           parameter->Magic == VEXA_PARAMETER_MAGIC && parameter->TypeName != nullptr;
}

bool ParameterIsType(const VexaProtocolParameter* parameter, const char* typeName) {
    return IsUsableParameter(parameter) && VexaParameterIsType(parameter, typeName);
}

bool SetParameterText(VexaProtocolParameter* parameter, std::string_view text) {
    if (!IsUsableParameter(parameter) || parameter->SetText == nullptr)
        return false;
    parameter->SetText(parameter->Owner, text.data(), text.size());
    return true;
}

std::string GetParameterText(const VexaProtocolParameter* parameter) {
    if (!IsUsableParameter(parameter) || parameter->GetText == nullptr)
        return {};
    const char* text = parameter->GetText(parameter->Owner);
    // Copied at once, because the plug-in owns the characters. The copy ends at the first NUL,
    // even if the text was set with a longer length.
    return text != nullptr ? std::string(text) : std::string();
}

bool SetParameterList(VexaProtocolParameter* parameter, const std::vector<std::string>& texts) {
    if (!IsUsableParameter(parameter) || parameter->ListClear == nullptr || parameter->ListAppend == nullptr)
        return false;
    // Cleared first, so the new list replaces the old one instead of extending it.
    parameter->ListClear(parameter->Owner);
    for (const auto& text : texts)
        parameter->ListAppend(parameter->Owner, text.data(), text.size());
    return true;
}

bool SetParameterValue(VexaProtocolParameter* parameter, uint32_t value) {
    if (!IsUsableParameter(parameter))
        return false;
    // A plain number involves no allocation, so it is written directly. The type name is not
    // compared here; ParameterIsType does that.
    parameter->Value = value;
    return true;
}
