// An https request reads the system's CAs before it opens its connection. A server may drop a
// link whose handshake has not ended within its deadline, and the first read of the CAs in a
// process takes seconds on a machine under load: inside the handshake it counted against that
// deadline. A program of its own: only a process's first read of the CAs can be watched.
#include "net/sarvik/SarvikRequest.h"
#include "testkit/CaReadWatch.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(SarvikTrust, TheSystemsCasAreReadBeforeTheConnectionOpens)
{
    testkit::TempFolder folder{"sarvik-trust"};
    testkit::CaReadWatch watch(folder / "cas.pem");
    ASSERT_TRUE(watch.Ready());
    SarvikResult result = SarvikResult::Success;
    std::thread client(
        [&]
        {
            sarvik::SarvikRequest request;
            std::vector<char> buffer(4096);
            unsigned length = static_cast<unsigned>(buffer.size());
            const std::string url = "https://127.0.0.1:" + std::to_string(watch.Port()) + "/";
            result = request.RunGet(url.c_str(), buffer.data(), &length, 60, 60, SarvikProxy{});
        });
    const testkit::CaReadWatch::Order order = watch.WaitForTheRead(std::chrono::seconds(60));
    client.join();
    EXPECT_EQ(order, testkit::CaReadWatch::Order::CasFirst);
    EXPECT_NE(result, SarvikResult::Success) << "the listener closes every link unanswered";
}
