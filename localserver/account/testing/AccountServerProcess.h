// The localserver program with its account service, started as a child for the tests of the
// log-in client, the log-in window and the benchmarks.
#pragma once

#include "platform/Http.h"
#include "testkit/ChildOutput.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace accounttest
{

class AccountServerProcess
{
public:
    // Writes an ini file in `folder` (a room, [web] and [account] with `iterations`), starts
    // `program` (out/localserver) on free loopback ports and waits for its three ports. Null,
    // with `error`, when it does not come up within 30 s. `extraArgs` follow the program's own;
    // `extraIni` is added at the end of the ini file (more sections).
    [[nodiscard]] static std::unique_ptr<AccountServerProcess> Start(const std::string& program,
                                                                     const std::string& folder, int iterations,
                                                                     std::string& error,
                                                                     const std::vector<std::string>& extraArgs = {},
                                                                     const std::string& extraIni = {});
    ~AccountServerProcess();
    AccountServerProcess(const AccountServerProcess&) = delete;
    AccountServerProcess& operator=(const AccountServerProcess&) = delete;

    // Runs `program --add-account name` on the same files; the password it printed, or nothing.
    [[nodiscard]] std::optional<std::string> AddAccount(const std::string& name, unsigned* userId = nullptr) const;
    // Runs `program --reset-password name` as its own process beside the server; the new
    // password it printed, or nothing.
    [[nodiscard]] std::optional<std::string> ResetPassword(const std::string& name) const;
    // Runs `program --return-to-lobby name`; true when it marked the account.
    [[nodiscard]] bool ReturnToLobby(const std::string& name) const;
    // Runs `program <flag> name` (--disable-account, --enable-account, ...) as its own process;
    // true when it ended with status 0.
    [[nodiscard]] bool RunAccountCommand(const std::string& flag, const std::string& name) const;

    [[nodiscard]] int RoomPort() const { return m_roomPort; }
    [[nodiscard]] int WebPort() const { return m_webPort; }
    [[nodiscard]] int AccountPort() const { return m_accountPort; }
    [[nodiscard]] std::string AccountOrigin() const { return "https://127.0.0.1:" + std::to_string(m_accountPort); }
    [[nodiscard]] std::string WebOrigin() const { return "https://127.0.0.1:" + std::to_string(m_webPort); }
    // The pin of the server's key (64 hexadecimal characters).
    [[nodiscard]] const std::string& Pin() const { return m_pin; }
    [[nodiscard]] const std::string& ConfigPath() const { return m_config; }
    [[nodiscard]] const std::string& DatabasePath() const { return m_database; }
    void Stop();

private:
    AccountServerProcess() = default;
    // Runs `program <flag> name` on the same files and reads the password line it prints.
    [[nodiscard]] std::optional<std::string> PasswordCommand(const std::string& flag, const std::string& name,
                                                             unsigned* userId) const;

    std::string m_program, m_config, m_database, m_pin;
    std::unique_ptr<testkit::ChildOutput> m_child; // the server and what it prints
    int m_roomPort = 0, m_webPort = 0, m_accountPort = 0;
};

// What a loopback client of the server asks with: its key's `pin`, no proxy, bounded waits, and
// the answer kept whatever its status.
inline platform::HttpOptions Pinned(const std::string& pin)
{
    using namespace std::chrono_literals;
    platform::HttpOptions o;
    o.connectTimeout = 5s;
    o.stallTimeout = 10s;
    o.totalTimeout = 15s;
    o.proxyMode = platform::ProxyMode::None;
    o.failOnErrorStatus = false;
    o.pinSha256 = pin;
    return o;
}

// The text between <tag> and </tag> in an answer's body; empty when either is missing.
inline std::string Between(const std::string& body, const std::string& tag)
{
    const std::size_t from = body.find("<" + tag + ">");
    const std::size_t to = body.find("</" + tag + ">");
    return from == std::string::npos || to == std::string::npos || to < from
               ? std::string()
               : body.substr(from + tag.size() + 2, to - from - tag.size() - 2);
}

} // namespace accounttest
