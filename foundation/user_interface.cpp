#include "foundation/user_interface.h"

#include <atomic>

#include "foundation/trace_log.h"

namespace {

NullUserInterface g_nullUserInterface;
std::atomic<IUserInterface*> g_installed{nullptr};

}  // namespace

int DefaultMessageBoxAnswer(uint32_t type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    default:
      return IDOK;
  }
}

int NullUserInterface::ShowMessageBox(const MessageBoxRequest& request) {
  const int answer = DefaultMessageBoxAnswer(request.type);
  WriteTraceTextInt("Message box without a user interface: \"%s\", answered %d", request.text, answer);
  return answer;
}

IUserInterface& CurrentUserInterface() {
  IUserInterface* ui = g_installed.load();
  return ui != nullptr ? *ui : g_nullUserInterface;
}

ScopedUserInterface::ScopedUserInterface(IUserInterface& ui) : previous_(g_installed.exchange(&ui)) {}

ScopedUserInterface::~ScopedUserInterface() { g_installed.store(previous_); }
