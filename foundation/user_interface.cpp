/*
 * Answers message boxes without a user: the text is traced and the button follows from the box's
 * type.
 */
#include "foundation/user_interface.h"

#include "foundation/trace_log.h"

int DefaultMessageBoxAnswer(uint32_t type) {
    // The mask drops icon and default-button bits: 0x24 (question, yes/no) becomes 4 and answers
    // IDNO.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

int NullUserInterface::ShowMessageBox(const MessageBoxRequest& request) {
    const int answer = DefaultMessageBoxAnswer(request.type);
    WriteTraceTextInt("Message box without a user interface: \"%s\", answered %d", request.text, answer);
    return answer;
}

template <>
IUserInterface& NullServiceOf<IUserInterface>() {
    // Built on first use, so it is ready however early a caller asks.
    static NullUserInterface none;
    return none;
}
