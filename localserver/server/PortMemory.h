// CPortMemory: the ports the services listened on at the last start, kept in the server's data
// folder, so that a restarted server takes them again and the clients' addresses stay right.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

namespace localserver
{

// The port a service asks for at its start, given the one its settings name (0: any free one).
// Empty: the settings' port.
using PortWish = std::function<std::uint16_t(const std::string& service, std::uint16_t configured)>;

class CPortMemory
{
public:
    // `path`: the file (an ini file with one section "ports"); `anyAddress`: the services
    // listen on every address (a port is free only when no address of this machine holds it).
    CPortMemory(std::string path, bool anyAddress) : m_path(std::move(path)), m_anyAddress(anyAddress) {}

    // Reads the file; a missing or unreadable file remembers nothing.
    void Load();
    // Before any service starts: the port the settings name for `service` (0: none). That port is
    // the service's at this start whichever starts first, so another service that kept it is
    // given a free one (Wish).
    void Name(const std::string& service, std::uint16_t port);
    // The port `service` asks for: `configured` when the ini file names one (not 0), else the
    // one it had last time unless another service was given it at this start, the settings name
    // it for another (Name) or a start failed on it (PassOver), else 0 (any free port). A kept
    // port passed over is named in the log with the file.
    [[nodiscard]] std::uint16_t Wish(const std::string& service, std::uint16_t configured);
    // After a start of `services` failed: the kept ports Wish gave them that cannot be bound now
    // (another program has them) are passed over from now on, named in the log with the file, so
    // that the start may be made again on free ports. False when none was (the failure was not
    // the file's).
    [[nodiscard]] bool PassOver(std::initializer_list<const char*> services);
    // Records the port `service` listens on now (0: it does not run; nothing is recorded).
    void Remember(const std::string& service, int port);
    // Writes what was recorded at this start (mode 0600), with the earlier ports of services
    // that did not run this time unless a running one has the port now. False with `error`.
    [[nodiscard]] bool Save(std::string& error) const;

    // Whether a listener may take `port` on 127.0.0.1 (every address with `anyAddress`) now.
    [[nodiscard]] static bool IsFree(std::uint16_t port, bool anyAddress);

private:
    std::string m_path;                       // the file
    bool m_anyAddress = false;                // the services listen on every address
    std::map<std::string, std::uint16_t> m_last; // the last start's ports by service
    std::map<std::string, std::uint16_t> m_now;  // this start's ports by service
    std::map<std::string, std::uint16_t> m_taken; // ports Wish gave at this start (named or kept), by service
    std::map<std::string, std::uint16_t> m_named; // ports the settings name for this start, by service
    std::map<std::string, std::uint16_t> m_given; // kept ports Wish gave at this start, by service
    std::map<std::string, std::uint16_t> m_passedOver; // kept ports a start failed on, by service
};

} // namespace localserver
