/*
 * Gives access by index to sixteen of the callback's own strings, in a fixed order that the caller
 * relies on; the pointers allow writing and are valid only while the object lives.
 */
#include "shopfloor/com_callback.h"

std::array<std::string*, 16> CComCallback::CallbackStrings() {
    return {&RemoteCommentStart,
            &RemoteCommentEnd,
            &LineSendStart,
            &LineSendEnd,
            &ConversationSendStart,
            &ConversationSendEnd,
            &ConversationReceiveStart,
            &ConversationReceiveEnd,
            &ProgramSendStart,
            &ProgramSendEnd,
            &ProgramReceiveStart,
            &ProgramReceiveEnd,
            &ReceiveFileDirectory,
            &SendFileDirectory,
            &RemoteCancelSendCommand,
            &RemoteSendCommand};
}
