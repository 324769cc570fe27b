#pragma once
// A CNC on the master side of a pseudo-terminal. The port under test opens SlavePath(). The
// simulator keeps reading what the port sends and writes what it is told to, in its own thread;
// tests wait for what they expect with WaitFor...(), never with sleeps.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace cnc {

// How this CNC frames its remote requests.
struct Dialect {
    std::string commentStart = "(";
    std::string commentEnd = ")";
    std::string loadKeyword = "LOAD";
    std::string saveKeyword = "SAVE";
    std::string cancelKeyword = "CANCEL";
    std::string lineEnd = "\r\n";
};

class Simulator {
public:
    explicit Simulator(Dialect dialect = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const std::string& SlavePath() const { return m_SlavePath; }
    const Dialect& GetDialect() const { return m_Dialect; }

    // Queues bytes to send to the port.
    void Send(const std::string& bytes);
    void SendLine(const std::string& text) { Send(text + m_Dialect.lineEnd); }
    // "(LOAD name)", "(SAVE name)", "(CANCEL)" in this CNC's dialect.
    void RequestLoad(const std::string& name);
    void AnnounceSave(const std::string& name);
    void RequestCancel();
    void SendXon() { Send(std::string(1, '\x11')); }
    // Flow control stop; a CNC that misbehaves never sends the XON after it.
    void SendXoff() { Send(std::string(1, '\x13')); }

    // Misbehaviour: stop reading (the port's output backs up) until Resume().
    void Stall();
    void Resume();
    // Misbehaviour: every later Send() has `count` noise bytes (never CR, LF, XON, XOFF) mixed in.
    void SetNoise(unsigned count, uint32_t seed = 1);
    // Misbehaviour: hang up once `bytes` bytes have been received (0: at once).
    void HangUpAfter(size_t bytes);
    void HangUp();
    bool HasHungUp() const;

    // Everything received so far.
    std::string Received() const;
    size_t ReceivedSize() const;
    void ClearReceived();
    // Waits until the received bytes satisfy the test; false after timeoutMs (a generous bound
    // that only a failing test reaches).
    bool WaitFor(const std::function<bool(const std::string&)>& test, uint32_t timeoutMs = 20000);
    bool WaitForText(const std::string& text, uint32_t timeoutMs = 20000);
    bool WaitForSize(size_t size, uint32_t timeoutMs = 20000);
    // Waits until everything queued with Send() has been written to the line.
    bool WaitUntilSent(uint32_t timeoutMs = 20000);
    // Waits until the port's line has taken an XOFF as flow control and holds its output (an XOFF
    // that arrives while the port has no flow control on is plain data and stops nothing).
    bool WaitUntilPortStopped(uint32_t timeoutMs = 20000);

private:
    void Run();
    void Wake();
    void CloseMaster();

    Dialect m_Dialect;
    std::string m_SlavePath;
    int m_Master = -1;
    int m_SlaveKeeper = -1;
    int m_WakeFd = -1;
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::string m_Received;
    std::string m_Outgoing;
    bool m_Stalled = false;
    bool m_Stopping = false;
    bool m_HungUp = false;
    bool m_PortStopped = false;
    size_t m_HangUpAfter = static_cast<size_t>(-1);
    unsigned m_Noise = 0;
    uint32_t m_NoiseState = 1;
    std::thread m_Thread;
};

}  // namespace cnc
