/*
 * Checks the relay against a dispatcher with a real loop thread, so the queued and the inline path
 * of HandOver both run as they would between two threads. Each test declares the dispatcher first
 * and the relay after it, because the relay borrows the dispatcher and has to be destroyed before
 * it. The handlers write to plain locals; the tests read these after a hand-over has returned or
 * after an empty Run has passed through the loop.
 */
#include "net/relay/MessageRelay.h"
#include "net/relay/tests/ThreadDispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace
{

PacketHeader Header(WORD main)
{
    PacketHeader h;
    h.MainCmd = main;
    return h;
}

} // namespace

TEST(MessageRelay, DeliversCopiesOnTheDispatcherThreadInOrder)
{
    nettest::ThreadDispatcher ui;
    std::vector<std::string> seen;
    net::MessageRelay relay(ui,
                            [&](const PacketHeader& h, const std::uint8_t* body, std::size_t len)
                            {
                                EXPECT_TRUE(ui.IsDispatcherThread());
                                seen.push_back(
                                    std::to_string(h.MainCmd) + ":" +
                                    std::string(body ? reinterpret_cast<const char*>(body) : "", len));
                            });
    std::thread network(
        [&]
        {
            std::string text = "hello";
            EXPECT_TRUE(relay.HandOver(Header(1), text.data(), text.size()));
            text = "XXXXX"; // the relay copied the first body
            EXPECT_TRUE(relay.HandOver(Header(2), nullptr, 0));
            EXPECT_TRUE(relay.HandOver(Header(3), text.data(), text.size()));
        });
    network.join();
    ui.Run([] {});
    EXPECT_EQ(seen, (std::vector<std::string>{"1:hello", "2:", "3:XXXXX"}));
}

// The limit is inclusive: 10,241 bytes are refused and 10,240 pass. A null body with length 5 is
// refused too, so the handler runs once in three calls.
TEST(MessageRelay, RefusesBodiesOverTheBufferSize)
{
    nettest::ThreadDispatcher ui;
    int calls = 0;
    net::MessageRelay relay(ui, [&](const PacketHeader&, const std::uint8_t*, std::size_t) { ++calls; });
    std::vector<std::uint8_t> big(net::MessageRelay::kMaxBody + 1);
    EXPECT_FALSE(relay.HandOver(Header(1), big.data(), big.size()));
    EXPECT_TRUE(relay.HandOver(Header(1), big.data(), big.size() - 1));
    EXPECT_FALSE(relay.HandOver(Header(1), nullptr, 5));
    EXPECT_EQ(calls, 1);
}

TEST(MessageRelay, CloseReleasesAWaitingNetworkThread)
{
    nettest::ThreadDispatcher ui;
    int calls = 0;
    net::MessageRelay relay(ui, [&](const PacketHeader&, const std::uint8_t*, std::size_t) { ++calls; });
    // Hold the UI thread so that the hand-over stays queued.
    std::promise<void> release;
    std::promise<void> blocked;
    ASSERT_TRUE(ui.Post(
        [&]
        {
            blocked.set_value();
            release.get_future().wait();
        }));
    // From here the loop thread is known to sit inside the first task, so the hand-over below
    // cannot start running.
    blocked.get_future().wait();
    auto result = std::async(std::launch::async, [&] { return relay.HandOver(Header(7), "x", 1); });
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    relay.Close();
    // The result is fetched before the loop thread is let go, which shows that Close alone ends
    // the wait.
    EXPECT_FALSE(result.get());
    release.set_value();
    // The empty task queues behind the abandoned packet, so once it has run, that packet's task
    // has seen the closed relay and skipped the handler.
    ui.Run([] {});
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(relay.HandOver(Header(8), nullptr, 0));
}

TEST(MessageRelay, ClosedDispatcherFailsTheHandOver)
{
    nettest::ThreadDispatcher ui;
    net::MessageRelay relay(ui, [](const PacketHeader&, const std::uint8_t*, std::size_t) {});
    // Only the dispatcher is closed; the relay is still open, so the refusal comes from Post.
    ui.Close();
    std::thread network([&] { EXPECT_FALSE(relay.HandOver(Header(1), nullptr, 0)); });
    network.join();
}

TEST(MessageRelay, RunsInlineOnTheDispatcherThread)
{
    nettest::ThreadDispatcher ui;
    int calls = 0;
    net::MessageRelay relay(ui, [&](const PacketHeader&, const std::uint8_t*, std::size_t) { ++calls; });
    // A queued hand-over would never return here, since the loop thread would be waiting for
    // itself.
    ui.Run([&] { EXPECT_TRUE(relay.HandOver(Header(1), "ab", 2)); });
    EXPECT_EQ(calls, 1);
}
