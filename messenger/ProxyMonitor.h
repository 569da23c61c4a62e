// CProxyMonitor: the command channel from the starter. A shared-memory record
// "/game_IM_map_cmd_fhahsldfhalds_<id>" (2016 bytes, 0600, owner and size checked) and a FIFO
// "game_IM_map_cmd_quehfldaweuha_<id>" in the user's private runtime folder, held open
// read-write; the starter writes the record, then one byte. A watch thread polls the FIFO and a
// pidfd of the parent: each byte hands a copy of the record to `onCommand`, the parent's end
// calls `onParentEnded` once. Both callbacks run on the watch thread.
#pragma once

#include "messenger/MessengerCore.h"
#include "platform/SharedRecord.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace messenger
{

[[nodiscard]] std::string CommandRecordName(DWORD userId);
[[nodiscard]] std::string CommandFifoPath(DWORD userId); // empty without a private runtime folder

class CProxyMonitor
{
public:
    CProxyMonitor() = default;
    ~CProxyMonitor();
    CProxyMonitor(const CProxyMonitor&) = delete;
    CProxyMonitor& operator=(const CProxyMonitor&) = delete;

    // 0 on success, -1 when the record or the FIFO cannot be had (no thread then). A parent pid
    // of 0, or one that cannot be opened, is logged and only the FIFO is watched.
    int Start(DWORD userId, int parentPid, std::function<void(const IMCommand&)> onCommand,
              std::function<void()> onParentEnded);
    void Stop();

private:
    void Run();

    std::unique_ptr<platform::SharedRecord> m_record;
    int m_fifo = -1;
    int m_pidfd = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::function<void(const IMCommand&)> m_onCommand;
    std::function<void()> m_onParentEnded;
};

} // namespace messenger
