#include "engine/plugin/error_pipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/result_codes.h"

CErrorPipe::~CErrorPipe() { CloseHandles(); }

uint32_t CErrorPipe::Create() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_ReadEnd >= 0) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
    return platform::ResultCodeFromErrno(errno);
  int flags = ::fcntl(fds[1], F_GETFL);
  if (flags >= 0) ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
  // Only protocols write; the reader never answers.
  ::shutdown(fds[0], SHUT_WR);
  ::shutdown(fds[1], SHUT_RD);
  m_ReadEnd = fds[0];
  m_WriteEnd = fds[1];
  return 0;
}

bool CErrorPipe::Exists() const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_ReadEnd >= 0;
}

int CErrorPipe::GetWriteHandle() const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_WriteEnd;
}

void CErrorPipe::CloseHandles() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_ReadEnd >= 0) ::close(m_ReadEnd);
  if (m_WriteEnd >= 0) ::close(m_WriteEnd);
  m_ReadEnd = -1;
  m_WriteEnd = -1;
}

void CErrorPipe::Drain(const LogFunction& log, const std::function<bool()>& keepReading) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  std::vector<char> buffer(kErrorPipeMessageLimit);
  while (m_ReadEnd >= 0 && (!keepReading || keepReading())) {
    try {
      char probe;
      ssize_t waiting = ::recv(m_ReadEnd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
      if (waiting <= 0) return;  // nothing waiting (or an empty message, the peer gone)
      // MSG_TRUNC reports the whole message length while keeping only what fits.
      ssize_t length = ::recv(m_ReadEnd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
      if (length < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        char text[64];
        std::snprintf(text, sizeof text, "ErrorPipe read failure %u", platform::ResultCodeFromErrno(errno));
        log(text);
        return;
      }
      if (length == 0) return;
      size_t kept = std::min(static_cast<size_t>(length), kErrorPipeMessageLimit);
      std::string message(buffer.data(), kept);
      if (static_cast<size_t>(length) > kErrorPipeMessageLimit) message += kErrorPipeTruncatedMarker;
      log(message);
    } catch (...) {
      // One bad line must not stop the drain; the next message follows.
    }
  }
}

uint32_t CErrorPipe::Serve(const Events& events, const LogFunction& log) {
  std::vector<const platform::Event*> waitOn;
  for (const platform::Event* e : {events.stop, events.ownStop, events.wake})
    if (e) waitOn.push_back(e);
  auto isSet = [](const platform::Event* e) { return e && e->IsSet(); };
  auto keepReading = [&] {
    return !isSet(events.ownStop) && (!isSet(events.stop) || isSet(events.closing));
  };
  try {
    while (Exists()) {
      if (!waitOn.empty()) platform::WaitAny(waitOn, platform::Deadline::AfterMs(200));
      if (isSet(events.ownStop)) break;
      if (isSet(events.stop) && !isSet(events.closing)) break;
      Drain(log, keepReading);
      if (events.wake) events.wake->Reset();
    }
  } catch (...) {
    // An exception ends the reader; the run goes on without it.
  }
  return 0;
}
