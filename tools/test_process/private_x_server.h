#pragma once
// An X server of the test process's own (Xvfb on a display number it picks itself), so window
// test processes running side by side share no clipboard, key focus, pointer or stacking order.
// It ends with the object, and with the process that started it however that process ends.

#include <sys/types.h>

#include <string>

namespace test_support {

class PrivateXServer {
public:
    // Starts the server and waits until it accepts clients (it then writes its display number).
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // False when Xvfb could not be started.
    bool Ok() const { return m_Pid > 0; }
    // ":<number>", for DISPLAY.
    const std::string& Display() const { return m_Display; }

private:
    pid_t m_Pid = -1;
    std::string m_Display;
};

}  // namespace test_support
