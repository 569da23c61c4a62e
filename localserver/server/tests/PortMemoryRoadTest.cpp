// The program started again in the same data folder: services the ini file leaves on any free
// port take the ports of the last start while they are free, and a free port when one is taken.
#include "localserver/e2e/LocalServerProcess.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

    testkit::TempFolder m_folder{"port-memory"};
    const std::string m_ini = m_folder / "ports.ini";
    std::string m_program;
};

// A socket bound to the port without listening: nobody else may listen there, and a connection
// to it is refused.
class PortHolder
{
public:
    explicit PortHolder(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_held = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~PortHolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    [[nodiscard]] bool Held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
    const Ports second = RunOnce();
    EXPECT_EQ(second, first);

    // The web side's port is taken meanwhile: it gets another one, which the lobby's files name;
    // the others keep theirs.
    Ports third;
    {
        PortHolder holder(first.at("web"));
        ASSERT_TRUE(holder.Held());
        third = RunOnce();
    }
    ASSERT_EQ(third.size(), 4u);
    EXPECT_GT(third.at("web"), 0);
    EXPECT_NE(third.at("web"), first.at("web"));
    for (const char* service : {"room", "lobby", "account"})
        EXPECT_EQ(third.at(service), first.at(service)) << service;
    EXPECT_NE(Read(m_folder / "config/urlconfig.xml").find("https://127.0.0.1:" + std::to_string(third.at("web")) + "/web"),
              std::string::npos);

    // The next start takes the port the last one got.
    EXPECT_EQ(RunOnce(), third);
}
