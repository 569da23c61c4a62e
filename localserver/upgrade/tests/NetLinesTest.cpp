// The net-line test servers: they take connections, and the signed version answer names them
// so that the lobby's server list reads both lines.
#include "localserver/upgrade/NetLines.h"
#include "localserver/upgrade/UpgradeService.h"

#include "lobby/core/ServerEntries.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Connects to 127.0.0.1:port and waits (bounded) for the server to close the link.
bool ConnectsAndIsClosed(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (ok)
    {
        pollfd p{fd, POLLIN, 0};
        char byte = 0;
        // A read of 0 bytes is the server's orderly close; a reset gives -1 and stray data gives
        // 1, and both fail. The poll gives up after 10 seconds.
        ok = ::poll(&p, 1, 10000) == 1 && ::read(fd, &byte, 1) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    return ok;
}

TEST(NetLines, ListenersTakeConnectionsAndTheAnswerNamesThem)
{
    localserver::CNetLineListeners lines;
    std::string error;
    ASSERT_TRUE(lines.Start(false, error)) << error;
    ASSERT_GT(lines.Port(0), 0);
    ASSERT_GT(lines.Port(1), 0);
    EXPECT_NE(lines.Port(0), lines.Port(1));
    // Several rounds show that a listener goes on accepting after it has closed a connection.
    for (int round = 0; round < 3; ++round)
        for (const int line : {0, 1})
            EXPECT_TRUE(ConnectsAndIsClosed(lines.Port(line))) << "line " << line;

    testkit::TempFolder folder("netlines");
    localserver::CUpgradeService service;
    // The test writes no server.ini, so the answer rests on default settings, while the key pair
    // is made in the temporary folder.
    ASSERT_TRUE(service.Open(folder / "server.ini", folder.Path(), error)) << error;
    // The ports are read through the reference at the time of the answer, not when the list is
    // set.
    service.SetServerList([&] { return localserver::UpgradeServerList{4000, "", {lines.Port(0), lines.Port(1)}}; });
    const std::string body = service.AnswerVersion({}).body;
    const auto from = body.find("<server>");
    const auto to = body.find("</server>");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    lobby::ServerEntries entries;
    // Only the server element is parsed. The 9 is the length of "</server>", which keeps the
    // closing tag in the cut.
    ASSERT_TRUE(lobby::ParseServerEntries(body.substr(from, to + 9 - from), entries));
    for (const int line : {0, 1})
    {
        ASSERT_TRUE(entries.netLine[line]) << line;
        EXPECT_EQ(entries.netLine[line]->ip, "127.0.0.1");
        EXPECT_EQ(entries.netLine[line]->port, lines.Port(line));
    }

    // Stopped: nothing listens, and an answer without listeners names none.
    lines.Stop();
    // Stop also clears the ports, so a stopped listener cannot be advertised by its old number.
    EXPECT_EQ(lines.Port(0), 0);
    service.SetServerList([] { return localserver::UpgradeServerList{4000, "", {0, 0}}; });
    EXPECT_EQ(service.AnswerVersion({}).body.find("<netline>"), std::string::npos);
}

} // namespace
