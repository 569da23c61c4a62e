// Opening web addresses in the desktop's browser, and knowing when that did not happen.
#pragma once

#include "platform/UiDispatcher.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform
{
class Process;
}

namespace lobby
{

// Opens http and https addresses outside the lobby through the desktop's opener program
// (started without a shell, the address its only argument). An open fails when the opener
// cannot be started (a desktop without one) or when it ends with a failure status (no browser
// behind it): the second is known only later, so each opener is watched on the dispatcher
// without blocking for a while; one still running after that has handed the address on.
// Dispatcher thread only.
class CExternalOpener
{
public:
    // Runs once, on the dispatcher thread, for an address whose opener failed after Open
    // returned true.
    using Failed = std::function<void(const std::string& url)>;

    // `ui` is borrowed and must outlive this object. `opener`: a program name looked up in PATH
    // or a path. `watchFor`: how long an opener's end is waited for (by the dispatcher's clock).
    explicit CExternalOpener(platform::IUiDispatcher& ui, std::string opener = "xdg-open",
                             std::chrono::milliseconds watchFor = std::chrono::seconds(20));
    // Stops every watch; `failed` is not called any more. Openers are not ended.
    ~CExternalOpener();
    CExternalOpener(const CExternalOpener&) = delete;
    CExternalOpener& operator=(const CExternalOpener&) = delete;

    // Starts the opener for `url`. False, and nothing more happens, when `url` is not an http or
    // https address or the opener cannot be started (the caller acts on it at once). True
    // otherwise; `failed` (may be empty) runs later, at most once, when the opener ends with a
    // failure status (an exit code other than 0, or a signal) within the watch time.
    bool Open(const std::string& url, Failed failed);

    // Openers whose end is still watched.
    [[nodiscard]] std::size_t Watched() const { return m_watches.size(); }

private:
    struct Watch
    {
        std::unique_ptr<platform::Process> process; // the opener
        std::string url;                            // what it was asked to open
        Failed failed;                              // the caller's fallback
        int fd = -1;                                // its end descriptor, watched; -1: polled
        platform::IUiDispatcher::TimerId poll = 0;  // looks at the opener now and then (no fd)
        platform::IUiDispatcher::TimerId bound = 0; // ends the watch
    };

    void Look(std::uint64_t id);                  // ends the watch once the opener has ended
    void StopWatching(std::uint64_t id, bool failed);
    void Unhook(Watch& watch);                    // the fd watch and the timers

    platform::IUiDispatcher& m_ui;                 // where the watches run (borrowed)
    std::string m_opener;                          // the opener program
    std::chrono::milliseconds m_watchFor;          // how long an end is waited for
    std::map<std::uint64_t, Watch> m_watches;      // by id
    std::uint64_t m_nextId = 1;                    // next watch id
    std::vector<std::unique_ptr<platform::Process>> m_unwatched; // still running, reaped later
};

} // namespace lobby
