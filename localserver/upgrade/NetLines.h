// The two net-line test servers the version answer names: a listener per line that takes each
// connection and closes it at once (the lobby only measures which line answers first).
#pragma once

#include <string>
#include <thread>

namespace localserver
{

class CNetLineListeners
{
public:
    CNetLineListeners() = default;
    ~CNetLineListeners();
    CNetLineListeners(const CNetLineListeners&) = delete;
    CNetLineListeners& operator=(const CNetLineListeners&) = delete;

    // Listens on two free ports of 127.0.0.1 (every address with `anyAddress`). False with `error`.
    [[nodiscard]] bool Start(bool anyAddress, std::string& error);
    void Stop();
    // The port of line 0 or 1 (0 while not listening).
    [[nodiscard]] int Port(int line) const { return line == 0 || line == 1 ? m_ports[line] : 0; }

private:
    void Run();

    int m_fds[2] = {-1, -1};
    int m_ports[2] = {0, 0};
    int m_wake = -1; // eventfd: Stop
    std::thread m_thread;
};

} // namespace localserver
