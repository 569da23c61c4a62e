// The program started again in the same data folder: services the ini file leaves on any free
// port take the ports of the last start while they are free, and a free port when one is taken,
// the file names it twice or the ini file names it for another service.
#include "localserver/e2e/LocalServerProcess.h"
#include "platform/Process.h"
#include "testkit/ChildOutput.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace
{

// The ports a start printed, by service ("room" for the room server's).
using Ports = std::map<std::string, int>;

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PortMemoryRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* program = std::getenv("LOCALSERVER_PROGRAM");
        ASSERT_NE(program, nullptr) << "LOCALSERVER_PROGRAM names the server program";
        m_program = program;
        std::ofstream(m_ini) << "[room]\nid=1\nname=ports\nport=0\ntables=2\ngameId=1\nprogram=land\nopenAccounts=1\n"
                                "[lobby]\nport=0\n[web]\nport=0\n[account]\nport=0\niterations=1000\n";
    }

    // Starts the server in the test's folder with the lobby's configuration written into
    // `config`, reads its ports and stops it.
    Ports RunOnce()
    {
        std::string error;
        auto server = e2e::LocalServerProcess::Start(m_program, m_ini, m_folder / "totals.sqlite", 30s, error,
                                                     {"--client-config", m_folder / "config"});
        EXPECT_TRUE(server) << error;
        if (!server)
            return {};
        Ports ports{{"room", server->Port()}};
        for (const char* service : {"lobby", "web", "account"}) // in the order they are printed
            ports[service] = server->ServicePort(service, 30s);
        EXPECT_TRUE(server->ReadLine("client config ", 30s)) << "no client configuration written";
        (void)server->Stop(30s);
        return ports;
    }

    // Writes the ini file with the ports it names for the room, the lobby list, the web side and
    // the account service (0 for those `named` leaves out).
    void WriteIni(const Ports& named)
    {
        const auto port = [&named](const char* service)
        { return std::to_string(named.contains(service) ? named.at(service) : 0); };
        std::ofstream(m_ini, std::ios::trunc)
            << "[room]\nid=1\nname=ports\nport=" << port("room")
            << "\ntables=2\ngameId=1\nprogram=land\nopenAccounts=1\n[lobby]\nport=" << port("lobby")
            << "\n[web]\nport=" << port("web") << "\n[account]\nport=" << port("account") << "\niterations=1000\n";
    }

    // Starts the server in the test's folder with what it logs (its standard error) going to
    // server.log; `--port 0` unless `iniRoomPort` (the room takes the ini file's port then).
    std::unique_ptr<testkit::ChildOutput> StartLogged(bool iniRoomPort = false)
    {
        platform::SpawnOptions options;
        options.program = m_program;
        options.args = {"--config", m_ini, "--database", m_folder / "totals.sqlite", "--client-config",
                        m_folder / "config"};
        if (!iniRoomPort)
            options.args.insert(options.args.end(), {"--port", "0"});
        std::string error;
        auto child = testkit::ChildOutput::StartLogged(std::move(options), m_folder / "server.log", error);
        EXPECT_TRUE(child) << error;
        return child;
    }

    // RunOnce, with what the server logs (its standard error) in `log`; nothing when it did not
    // come up.
    Ports RunLogged(std::string& log, bool iniRoomPort = false)
    {
        const std::string logPath = m_folder / "server.log";
        auto child = StartLogged(iniRoomPort);
        if (!child)
            return {};
        Ports ports;
        for (const std::string service : {"room", "lobby", "web", "account"}) // in the order they are printed
        {
            const std::string prefix = service == "room" ? "port " : service + " port ";
            int port = 0;
            if (const auto line = child->ReadLine(prefix, 30s))
                (void)std::sscanf(line->c_str() + prefix.size(), "%d", &port);
            if (port > 0)
                ports[service] = port;
        }
        const bool configured = child->ReadLine("client config ", 30s).has_value();
        (void)child->Process().Kill(SIGTERM);
        if (!child->Process().Wait(30s))
        {
            (void)child->Process().Kill(SIGKILL);
            (void)child->Process().Wait(30s);
        }
        log = Read(logPath);
        EXPECT_TRUE(configured) << "no client configuration written; the server logged:\n" << log;
        return ports;
    }

    // Checks that every service but `moved` got its kept port back. The kept ports come from the
    // system's pool of free ports, which any program's outgoing link may draw from while the
    // server is down: a port taken so may move, and only with the log saying so.
    static void ExpectKept(const Ports& kept, const Ports& got, const std::string& log, const std::string& moved = {})
    {
        ASSERT_EQ(got.size(), kept.size()) << "the server did not come up; it logged:\n" << log;
        for (const auto& [service, port] : kept)
        {
            if (service == moved || got.at(service) == port)
                continue;
            EXPECT_NE(log.find("port " + std::to_string(port) + " of " + service + " in "), std::string::npos)
                << service << " moved from " << port << " to " << got.at(service)
                << " with no word that it was taken; the server logged:\n" << log;
        }
    }
    // Starts again: every service takes its kept port back.
    void ExpectKeptAgain(const Ports& kept, bool iniRoomPort = false)
    {
        std::string log;
        const Ports again = RunLogged(log, iniRoomPort);
        ExpectKept(kept, again, log);
    }

    testkit::TempFolder m_folder{"port-memory"};
    const std::string m_ini = m_folder / "ports.ini";
    std::string m_program;
};

// A socket bound to the port without listening: nobody else may listen there, and a connection
// to it is refused.
class PortHolder
{
public:
    // `listen`: a listener of another program rather than a bare bound socket.
    explicit PortHolder(int port, bool listen = false)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_held = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 (!listen || ::listen(m_fd, 4) == 0);
    }
    ~PortHolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    [[nodiscard]] bool Held() const { return m_held; }
    // The port held (one the system picked for port 0).
    [[nodiscard]] int Port() const
    {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (!m_held || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return 0;
        return ntohs(address.sin_port);
    }

private:
    int m_fd = -1;
    bool m_held = false;
};

// Free ports, one for each service, below the range the system draws ports from for outgoing
// links and port 0: no other program's link can take one of them while the server is down. The
// search starts at a point of this process's own, so that the same test run twice at once on one
// machine hardly ever picks the same ports.
Ports PortsBelowTheSystemsRange()
{
    int low = 32768;
    int high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    const int span = low - 1 - 1024;
    if (span <= 0)
        return {};
    const char* services[] = {"room", "lobby", "web", "account"};
    Ports ports;
    std::size_t next = 0;
    const int start = static_cast<int>(::getpid() % 4096) * 4 % span;
    for (int step = 0; step < span && next < std::size(services); ++step)
        if (const int port = 1025 + (start + step) % span; PortHolder(port).Held())
            ports[services[next++]] = port;
    return ports;
}

} // namespace

TEST_F(PortMemoryRoad, ARestartTakesTheLastPortsAgainOrAFreeOneWhenTaken)
{
    const Ports first = RunOnce();
    ASSERT_EQ(first.size(), 4u);
    for (const auto& [service, port] : first)
        ASSERT_GT(port, 0) << service;
    struct stat st{};
    ASSERT_EQ(::stat((m_folder / "localserver-ports").c_str(), &st), 0) << "the ports were not kept";
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Nothing holds them: every service listens where it did.
    ExpectKeptAgain(first);

    // The web side's port is taken meanwhile: it gets another one, which the lobby's files name;
    // the others keep theirs.
    Ports third;
    std::string log;
    {
        PortHolder holder(first.at("web"));
        ASSERT_TRUE(holder.Held());
        third = RunLogged(log);
    }
    ASSERT_EQ(third.size(), 4u);
    EXPECT_GT(third.at("web"), 0);
    EXPECT_NE(third.at("web"), first.at("web"));
    ExpectKept(first, third, log, "web");
    EXPECT_NE(Read(m_folder / "config/urlconfig.xml").find("https://127.0.0.1:" + std::to_string(third.at("web")) + "/web"),
              std::string::npos);

    // The next start takes the port the last one got.
    ExpectKeptAgain(third);
}

// A kept port the service cannot listen on does not stop the start: a port the file names for two
// services, a port another program listens on. The service takes a free one, the log names the
// file, and the file is written anew with the ports the services got.
TEST_F(PortMemoryRoad, AKeptPortThatCannotBeHadIsPassedOverNamedInTheLogAndWrittenAnew)
{
    const Ports first = RunOnce();
    ASSERT_EQ(first.size(), 4u);
    const std::string file = m_folder / "localserver-ports";
    const auto kept = [&first](int lobby) {
        return "[ports]\nroom=" + std::to_string(first.at("room")) + "\nlobby=" + std::to_string(lobby) +
               "\nweb=" + std::to_string(first.at("web")) + "\naccount=" + std::to_string(first.at("account")) + "\n";
    };
    struct Case
    {
        const char* what;
        std::string fileText;   // the kept ports before the start
        const char* moved;      // the service that must take another port
        int unusable;           // the kept port it cannot have
        bool listenerOnWeb;     // another program listens on the web side's kept port
    };
    const Case cases[] = {
        {"the lobby list kept on the room's port", kept(first.at("room")), "lobby", first.at("room"), false},
        {"the web side's port held by another program's listener", kept(first.at("lobby")), "web", first.at("web"),
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(file, std::ios::trunc) << c.fileText;
        std::string log;
        Ports now;
        {
            std::unique_ptr<PortHolder> listener;
            if (c.listenerOnWeb)
            {
                listener = std::make_unique<PortHolder>(first.at("web"), true);
                ASSERT_TRUE(listener->Held());
            }
            now = RunLogged(log);
        }
        ASSERT_EQ(now.size(), 4u) << "the server did not come up; it logged:\n" << log;
        EXPECT_NE(now.at(c.moved), c.unusable);
        ExpectKept(first, now, log, c.moved);
        EXPECT_NE(log.find(file), std::string::npos) << "the log does not name the file:\n" << log;
        // The file holds what this start got, so the next start takes it again.
        const std::string written = Read(file);
        for (const auto& [service, port] : now)
            EXPECT_NE(written.find(service + "=" + std::to_string(port) + "\n"), std::string::npos)
                << service << " in:\n" << written;
        ExpectKeptAgain(now);
    }
}

// A port the ini file names is its service's at this start, whichever service kept it in the file
// and whichever of the two starts first: the one that kept it takes a free port with the file
// named in the log, and the file is written anew.
TEST_F(PortMemoryRoad, APortTheIniNamesIsTakenFromTheServiceThatKeptIt)
{
    // The kept ports lie below the system's range: a port the ini names must still be free when
    // the server starts, and one the system handed out could meanwhile be another link's.
    const Ports first = PortsBelowTheSystemsRange();
    ASSERT_EQ(first.size(), 4u);
    const std::string file = m_folder / "localserver-ports";
    struct Case
    {
        const char* what;
        Ports named; // the ports the ini file names, each the kept port of another service
    };
    // The room starts first, then the lobby list, the web side and the account service.
    const Case cases[] = {
        {"the lobby list named on the room's kept port", {{"lobby", first.at("room")}}},
        {"the room named on the lobby list's kept port", {{"room", first.at("lobby")}}},
        {"the web side and the account service named on the room's and the lobby list's kept ports",
         {{"web", first.at("room")}, {"account", first.at("lobby")}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteIni(c.named);
        std::ofstream(file, std::ios::trunc) << "[ports]\nroom=" << first.at("room") << "\nlobby=" << first.at("lobby")
                                             << "\nweb=" << first.at("web") << "\naccount=" << first.at("account")
                                             << "\n";
        const bool iniRoomPort = c.named.contains("room");
        std::string log;
        const Ports now = RunLogged(log, iniRoomPort);
        ASSERT_EQ(now.size(), 4u) << "the server did not come up; it logged:\n" << log;
        Ports expected = first;
        for (const auto& [service, port] : c.named)
        {
            EXPECT_EQ(now.at(service), port) << service << " is not on the port the ini names";
            expected[service] = port;
            for (const auto& [keeper, kept] : first)
                if (kept == port && keeper != service)
                {
                    EXPECT_NE(now.at(keeper), port) << keeper;
                    EXPECT_NE(log.find("port " + std::to_string(port) + " of " + keeper + " in " + file),
                              std::string::npos)
                        << keeper << "'s kept port passed over with no word naming the file; the server logged:\n"
                        << log;
                    expected[keeper] = now.at(keeper);
                }
        }
        ExpectKept(expected, now, log);
        // The file holds what this start got, so the next start takes it again.
        const std::string written = Read(file);
        for (const auto& [service, port] : now)
            EXPECT_NE(written.find(service + "=" + std::to_string(port) + "\n"), std::string::npos)
                << service << " in:\n" << written;
        ExpectKeptAgain(now, iniRoomPort);
    }
}

// A port the ini file names that another program holds is the operator's choice: the start fails
// with an error naming the port and the ini file.
TEST_F(PortMemoryRoad, APortTheIniNamesThatAnotherProgramHoldsFailsTheStartNamingTheIni)
{
    for (const char* service : {"lobby", "web"})
    {
        SCOPED_TRACE(service);
        PortHolder listener(0, true);
        ASSERT_TRUE(listener.Held());
        const int port = listener.Port();
        ASSERT_GT(port, 0);
        WriteIni({{service, port}});
        auto child = StartLogged();
        ASSERT_TRUE(child);
        const auto status = child->Process().Wait(60s);
        if (!status)
        {
            (void)child->Process().Kill(SIGKILL);
            (void)child->Process().Wait(30s);
        }
        const std::string log = Read(m_folder / "server.log");
        ASSERT_TRUE(status) << "the server started on a port another program listens on; it logged:\n" << log;
        EXPECT_TRUE(status->exited && status->code == 1) << log;
        EXPECT_NE(log.find("port " + std::to_string(port)), std::string::npos) << log;
        EXPECT_NE(log.find(m_ini), std::string::npos) << "the error does not name the ini file:\n" << log;
    }
}
