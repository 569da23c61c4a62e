// An https request reads the system's CAs before it opens its connection. A server may drop a
// link whose handshake has not ended within its deadline, and the first read of the CAs in a
// process takes seconds on a machine under load: inside the handshake it counted against that
// deadline. A program of its own: only a process's first read of the CAs can be watched.
#include "platform/Http.h"
#include "testkit/CaReadWatch.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(HttpTrust, TheSystemsCasAreReadBeforeTheConnectionOpens)
{
    testkit::TempFolder folder{"http-trust"};
    testkit::CaReadWatch watch(folder / "cas.pem");
    ASSERT_TRUE(watch.Ready());
    platform::HttpOptions options;
    options.proxyMode = platform::ProxyMode::None;
    options.totalTimeout = 60s;
    platform::HttpResponse answer;
    std::thread client(
        [&] { answer = platform::HttpGet("HTTPS://127.0.0.1:" + std::to_string(watch.Port()) + "/", options); });
    const testkit::CaReadWatch::Order order = watch.WaitForTheRead(60s);
    client.join();
    EXPECT_EQ(order, testkit::CaReadWatch::Order::CasFirst);
    EXPECT_FALSE(answer.Ok()) << "the listener closes every link unanswered";
}
