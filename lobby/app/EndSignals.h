// Ends the lobby on SIGTERM, SIGINT or SIGHUP the way its own exit does (the account logged out
// at its service, the modules released): the handler only writes a byte to a pipe the Qt event
// loop watches, and the ending runs there.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace orvantis
{

class CEndSignals
{
public:
    // Installs the handlers; `end` runs on the event loop of the calling thread at the first
    // signal. A signal ignored when the object is made (the lobby started under nohup) is left
    // ignored. A second signal while the lobby ends acts as it would without this object (the
    // first puts back what each signal did before). One object at a time in a process.
    explicit CEndSignals(std::function<void()> end);
    // Puts the handlers that were there before back and closes the pipe.
    ~CEndSignals();
    CEndSignals(const CEndSignals&) = delete;
    CEndSignals& operator=(const CEndSignals&) = delete;

    // False when the pipe or a handler could not be made (the signals then act as before).
    [[nodiscard]] bool Installed() const { return m_installed; }
    // True once a signal to end has come, even before the event loop has run `end`: a handler
    // that runs ahead of it in the same turn of the loop (a second start's knock) sees the end.
    [[nodiscard]] bool Received() const;

private:
    bool m_installed = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_end;
};

} // namespace orvantis
