// The sign-up host on loopback against hostile links: links that never log on cannot hold its
// pool, a link cannot guess tickets without end, and the pool's refusals reach the log as UTF-8.
#include "localserver/signup/SignUpHost.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "testkit/LoopbackListener.h"
#include "testkit/PacketWire.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace localserver;
using namespace room::match;
using namespace std::chrono_literals;

namespace
{

enum class Read
{
    Packet,
    Closed,
    Nothing, // nothing within the bound
};

// The next whole packet of the link, or its end, within `bound`.
Read ReadPacket(int fd, std::vector<std::uint8_t>& buffer, testkit::WirePacket& packet,
                std::chrono::milliseconds bound = 5s)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        if (testkit::TakeWirePacket(buffer, packet) == testkit::WireTake::Whole)
            return Read::Packet;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return Read::Nothing;
        std::uint8_t bytes[4096];
        const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        if (n <= 0)
            return Read::Closed;
        buffer.insert(buffer.end(), bytes, bytes + n);
    }
}

// Reads past the link's packets to its end; true when it ended within the bound.
bool EndsWithin(int fd, std::chrono::milliseconds bound)
{
    std::vector<std::uint8_t> buffer;
    testkit::WirePacket packet;
    for (;;)
    {
        const Read r = ReadPacket(fd, buffer, packet, bound);
        if (r != Read::Packet)
            return r == Read::Closed;
    }
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(SignUpHost, LinksThatNeverLogOnLeaveThePoolToPeople)
{
    // The pool's links and the test's ends of them, with room to spare.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t wanted = 4 * CSignUpHost::kLinks;
    if (files.rlim_cur < wanted && files.rlim_max >= wanted)
    {
        files.rlim_cur = wanted;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    testkit::TempFolder folder("signup-host");
    const std::string log = folder.Path() + "/log";
    ASSERT_TRUE(platform::SetLogFile(log.c_str()));
    struct RestoreLog
    {
        ~RestoreLog() { (void)platform::SetLogFile(nullptr); }
    } restore;

    SignUpSettings settings;
    settings.enabled = true;
    settings.logonLimitMs = 10000;
    platform::ManualClock clock;
    CSignUpHost host(
        settings, nullptr,
        [](DWORD userId, const std::string& text) -> std::optional<std::string>
        {
            if (text != "ticket")
                return std::nullopt;
            return "p" + std::to_string(userId);
        },
        clock);
    std::string error;
    ASSERT_TRUE(host.Start(error, false, false)) << error;
    const auto logOn = [](const char* ticket)
    {
        room::tagRoomStartInfo start;
        start.userId = 42;
        std::strcpy(start.logonText, ticket);
        return testkit::EncodeWirePacket(1, 0, kMainApply, APPLY_SUB_LOGON, EncodeLogon(start));
    };
    const auto guess = logOn("guess");

    // Every slot taken by a link that keeps itself active with a wrong ticket now and then (each
    // refusal shows it in).
    std::vector<int> held;
    for (DWORD i = 0; i < CSignUpHost::kLinks; ++i)
    {
        const int fd = testkit::ConnectToLoopback(host.GetPort());
        ASSERT_GE(fd, 0) << i;
        held.push_back(fd);
        ASSERT_TRUE(testkit::SendAll(fd, guess));
        std::vector<std::uint8_t> buffer;
        testkit::WirePacket refusal;
        ASSERT_EQ(ReadPacket(fd, buffer, refusal), Read::Packet) << i;
        ASSERT_EQ(refusal.sub, APPLY_SUB_LOGON_RESULT);
    }
    // A person now finds the pool full; the refusal is logged in UTF-8.
    const int refused = testkit::ConnectToLoopback(host.GetPort());
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(EndsWithin(refused, 5s));
    ::close(refused);
    // The line follows the close.
    const auto logEnd = std::chrono::steady_clock::now() + 5s;
    while (ReadAll(log).find("网络连接池资源耗尽") == std::string::npos && std::chrono::steady_clock::now() < logEnd)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(ReadAll(log).find("网络连接池资源耗尽"), std::string::npos) << ReadAll(log);

    // They go on guessing, but the log-on limit passes: every held link is closed.
    clock.Advance(5s);
    for (int fd : held)
        ASSERT_TRUE(testkit::SendAll(fd, guess));
    clock.Advance(5s);
    host.TickNow();
    for (int fd : held)
    {
        ASSERT_TRUE(EndsWithin(fd, 5s));
        ::close(fd);
    }

    // The person gets in and logs on (a slot whose close is still being reported may refuse one
    // more link for a moment); a wrong ticket tried again and again ends its link.
    int person = -1;
    std::vector<std::uint8_t> buffer;
    testkit::WirePacket packet;
    for (int attempt = 0; attempt < 50 && person < 0; ++attempt)
    {
        person = testkit::ConnectToLoopback(host.GetPort());
        ASSERT_GE(person, 0);
        ASSERT_TRUE(testkit::SendAll(person, logOn("ticket")));
        buffer.clear();
        Read r = Read::Packet;
        do
            r = ReadPacket(person, buffer, packet);
        while (r == Read::Packet && packet.sub != APPLY_SUB_LOGON_RESULT);
        if (r != Read::Packet)
        {
            ::close(person);
            person = -1;
            std::this_thread::sleep_for(20ms);
        }
    }
    ASSERT_GE(person, 0) << "the person never got in";
    EXPECT_EQ(packet.payload.at(0), 0);

    const int guesser = testkit::ConnectToLoopback(host.GetPort());
    ASSERT_GE(guesser, 0);
    for (int i = 0; i < kSignUpLogonTries; ++i)
        ASSERT_TRUE(testkit::SendAll(guesser, guess));
    EXPECT_TRUE(EndsWithin(guesser, 5s));
    ::close(guesser);
    ::close(person);
    host.Stop();
}
