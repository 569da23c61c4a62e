// 10,000 page addresses through the lobby's builder (each value form-encoded, the signature
// digest computed, texts converted to UTF-8) against the URL table's BuildUrl of the same pairs
// with their plain values, on one table of 60 entries. The figure to compare is the ratio of
// the two times per 10,000 requests.
#include "lobby/core/WebAddress.h"

#include "testkit/TempFolder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

constexpr int kRequests = 10000;
const int kIds[] = {4, 7, 11, 13, 16, 21, 28, 29, 32, 33, 49, 56, 58, 301, 303};

struct Table
{
    Table()
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<urlconfig>\n";
        for (int id = 0; id < 60; ++id)
            xml += "<url id=\"" + std::to_string(id) + "\" uri=\"https://web.example/page" + std::to_string(id) +
                   ".php\"/>\n";
        for (int id : {301, 302, 303})
            xml += "<url id=\"" + std::to_string(id) + "\" uri=\"https://web.example/m.php\"/>\n";
        xml += "</urlconfig>\n";
        (void)folder.Write("urlconfig.xml", xml);
        table = CRefPtr<ILannoretObj>::Adopt(CreateILannoretObj());
        (void)table->Load((folder / "urlconfig.xml").c_str());
    }
    testkit::TempFolder folder{"addrbench"};
    CRefPtr<ILannoretObj> table;
};

lobby::WebIdentity Identity()
{
    lobby::WebIdentity id;
    id.userId = 12345678;
    id.memberOrder = 2;
    id.mobileUid = 77;
    id.apiKey = "0123456789abcdef0123456789abcdef";
    id.account = "player\xD5\xC5\xC8\xFD";
    id.logonText = "0123456789abcdef";
    id.token = "tok-0123456789abcdef0123456789";
    return id;
}

lobby::WebSettings Settings()
{
    lobby::WebSettings s;
    s.tnid = 9;
    s.client = "15";
    return s;
}

void BM_LobbyAddresses(benchmark::State& state)
{
    Table t;
    const lobby::CWebAddress web(*t.table.Get());
    const lobby::WebIdentity identity = Identity();
    const lobby::WebSettings settings = Settings();
    for (auto _ : state)
    {
        for (int i = 0; i < kRequests; ++i)
        {
            const int id = kIds[i % std::size(kIds)];
            std::string url = web.Build({id, i & 0xFF, 500, 1}, &identity, settings);
            benchmark::DoNotOptimize(url);
        }
    }
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(kRequests) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LobbyAddresses)->Unit(benchmark::kMillisecond);

// The same pair names and plain values (what the builder would send before encoding and with
// `code` already known), joined by the table alone.
void BM_TableJoinPlain(benchmark::State& state)
{
    Table t;
    const lobby::WebIdentity identity = Identity();
    std::vector<LannoretParams> lists;
    for (int id : kIds)
    {
        LannoretParams encoded = lobby::CWebAddress::RequestPairs({id, 1, 500, 1}, &identity, Settings(), true);
        LannoretParams plain;
        for (auto& [name, value] : encoded)
            plain.emplace_back(name, name == "username" || name == "a" ? identity.account : value);
        lists.push_back(std::move(plain));
    }
    for (auto _ : state)
    {
        for (int i = 0; i < kRequests; ++i)
        {
            std::string url;
            (void)t.table->BuildUrl(0, lists[i % lists.size()], url);
            benchmark::DoNotOptimize(url);
        }
    }
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(kRequests) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TableJoinPlain)->Unit(benchmark::kMillisecond);

} // namespace
