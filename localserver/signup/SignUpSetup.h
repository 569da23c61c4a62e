// The sign-up service's start in the local server program: its settings, its bank on the totals
// file, the log-on rule of the room's ini accounts, and its host.
#pragma once

#include "localserver/server/ServerConfig.h"
#include "localserver/server/TotalsStore.h"
#include "localserver/signup/SignUpHost.h"

#include <memory>
#include <mutex>
#include <string>

namespace localserver
{

class CSignUpSetup final : public ISignUpBank
{
public:
    CSignUpSetup(const ServerConfig& room, SignUpSettings settings);
    ~CSignUpSetup();

    // Opens the totals file and listens. False with a text.
    [[nodiscard]] bool Start(std::string& error, bool anyAddress);
    void Stop();
    [[nodiscard]] CSignUpHost& Host() { return *m_host; }
    [[nodiscard]] std::size_t FinishedMatches();
    [[nodiscard]] const SignUpSettings& Settings() { return m_settings; }

    // ISignUpBank, called under the service's lock.
    std::int64_t Beans(DWORD userId) override;
    void AddBeans(DWORD userId, std::int64_t delta) override;

private:

    ServerConfig m_room;
    SignUpSettings m_settings;
    CTotalsStore m_store; // a connection of its own to the room's totals file
    std::unique_ptr<CSignUpHost> m_host;
};

// Starts the service when the ini file has a [signup] section (`out` stays empty otherwise).
[[nodiscard]] bool StartSignUpService(const std::string& iniPath, const ServerConfig& room, bool anyAddress,
                                      std::unique_ptr<CSignUpSetup>& out, std::string& error);

} // namespace localserver
