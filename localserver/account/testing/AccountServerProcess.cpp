// The localserver program with its account service as a test's child.
#include "localserver/account/testing/AccountServerProcess.h"

#include "platform/TlsTrust.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>

namespace accounttest
{

// Runs the server program as a child for tests and drives it through its command line. Start
// writes the ini file, spawns the child and reads its ports and key pin; the object then owns the
// child and ends it in Stop, which the destructor also calls. The account commands each run the
// same program once more, with the same config and database paths, beside the running server.
// Their outcome is read from the exit status or from the line they print.
std::unique_ptr<AccountServerProcess> AccountServerProcess::Start(const std::string& program,
                                                                  const std::string& folder, int iterations,
                                                                  std::string& error,
                                                                  const std::vector<std::string>& extraArgs,
                                                                  const std::string& extraIni)
{
    // The constructor is private, so make_unique cannot reach it. Each early return below destroys
    // this object, which also stops a child already started.
    std::unique_ptr<AccountServerProcess> server(new AccountServerProcess());
    server->m_program = program;
    server->m_config = folder + "/localserver.ini";
    server->m_database = folder + "/totals.sqlite";
    {
        // The inner scope closes the stream, so the whole file is written out before the child
        // starts.
        std::ofstream ini(server->m_config);
        // Port 0 lets the system pick free ports, hence the port lines read back below. Lines of
        // `extraIni` before any section header of its own fall under [account].
        ini << "[room]\nid=1\nname=test\nport=0\ntables=4\ngameId=1\nprogram=land\nopenAccounts=1\n"
               "startBeans=1000\n[web]\nport=0\n[account]\nport=0\niterations="
            << iterations << "\n"
            << extraIni;
    }
    platform::SpawnOptions options;
    options.program = program;
    options.args = {"--config", server->m_config, "--database", server->m_database};
    options.args.insert(options.args.end(), extraArgs.begin(), extraArgs.end());
    server->m_child = testkit::ChildOutput::Start(std::move(options), error);
    if (!server->m_child)
        return nullptr;
    const auto bound = std::chrono::seconds(30);
    const auto room = server->m_child->ReadLine("port ", bound);
    const auto web = server->m_child->ReadLine("web port ", bound);
    const auto account = server->m_child->ReadLine("account port ", bound);
    // The formats match from the start of the line, so "web port 8080" cannot pass for the room's
    // "port %d".
    if (!room || !web || !account || std::sscanf(room->c_str(), "port %d", &server->m_roomPort) != 1 ||
        std::sscanf(web->c_str(), "web port %d", &server->m_webPort) != 1 ||
        std::sscanf(account->c_str(), "account port %d", &server->m_accountPort) != 1)
    {
        error = "the server did not print its ports";
        return nullptr;
    }
    const auto pin = platform::CertificateKeyPinFromPemFile(folder + "/localserver-cert.pem");
    if (!pin)
    {
        error = "no certificate beside the database";
        return nullptr;
    }
    server->m_pin = platform::KeyPinHex(*pin);
    return server;
}

AccountServerProcess::~AccountServerProcess()
{
    Stop();
}

void AccountServerProcess::Stop()
{
    // There is no child when the spawn failed, and an ended one is left alone, so Stop may be
    // called repeatedly.
    if (m_child && m_child->Process().IsRunning())
    {
        platform::Process& process = m_child->Process();
        (void)process.Kill(SIGTERM);
        // SIGTERM leaves the server ten seconds to end by itself before SIGKILL, which it cannot
        // catch.
        if (!process.Wait(std::chrono::seconds(10)))
        {
            (void)process.Kill(SIGKILL);
            (void)process.Wait(std::chrono::seconds(10));
        }
    }
}

bool AccountServerProcess::ReturnToLobby(const std::string& name) const
{
    return RunAccountCommand("--return-to-lobby", name);
}

bool AccountServerProcess::RunAccountCommand(const std::string& flag, const std::string& name) const
{
    platform::SpawnOptions options;
    options.program = m_program;
    options.args = {"--config", m_config, "--database", m_database, flag, name};
    std::string error;
    auto process = platform::Process::Start(options, &error);
    if (!process || !process->Wait(std::chrono::seconds(30)))
        return false;
    const auto status = process->Status();
    return status && status->exited && status->code == 0;
}

std::optional<std::string> AccountServerProcess::AddAccount(const std::string& name, unsigned* userId) const
{
    return PasswordCommand("--add-account", name, userId);
}

std::optional<std::string> AccountServerProcess::ResetPassword(const std::string& name) const
{
    return PasswordCommand("--reset-password", name, nullptr);
}

// Sends the command's standard output through a pipe, reads it to the end, then picks the id and
// password out of it. The exit status is not looked at: the printed line decides.
std::optional<std::string> AccountServerProcess::PasswordCommand(const std::string& flag,
                                                                 const std::string& name,
                                                                 unsigned* userId) const
{
    int pipeFds[2];
    // Close-on-exec keeps stray copies of the write end out of other children, which would hold
    // back the end of file.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    platform::SpawnOptions options;
    options.program = m_program;
    options.args = {"--config", m_config, "--database", m_database, flag, name};
    options.fds = {{pipeFds[1], 1}};
    std::string error;
    // The parent's write end is closed right after the start; while it stayed open, the read loop
    // would never see the end of the output.
    auto process = platform::Process::Start(options, &error);
    ::close(pipeFds[1]);
    std::string out;
    char buffer[256];
    // Reading comes before waiting, so a child that prints more than the pipe holds does not
    // block. Without a process the loop is skipped.
    for (ssize_t n; process && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    if (!process || !process->Wait(std::chrono::seconds(30)))
        return std::nullopt;
    char password[64] = {};
    unsigned id = 0;
    const std::string format = "account " + name + " id %u password %63s";
    // Both conversions must succeed: "account alice id 100001 password abc" gives 2. The width 63
    // leaves room for the terminator in `password`.
    if (std::sscanf(out.c_str(), format.c_str(), &id, password) != 2)
        return std::nullopt;
    // Written on success only; after a failure the caller's variable keeps its value.
    if (userId)
        *userId = id;
    return std::string(password);
}

} // namespace accounttest
