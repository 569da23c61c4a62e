// Merging 1,000 bulletin lines into the bulletin bar's queue and taking them one by one, against
// a TinyXML parse of the same texts alone, in one run. The lines come in four texts of 250 (the
// queue keeps at most 500), each taken out before the next arrives.
#include "lobby/views/BulletinQueue.h"
#include "platform/XmlRead.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

std::string Lines(int first, int count);

std::vector<std::string> Thousand()
{
    std::vector<std::string> texts;
    for (int part = 0; part < 4; ++part)
        texts.push_back(Lines(part * 250, 250));
    return texts;
}

std::string Lines(int first, int count)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<bulletin><lobby ver=\"1\" delay=\"30\">";
    for (int i = first; i < first + count; ++i)
        xml += "<msg font=\"2\" color=\"16777215\" event=\"1\" iconid=\"-1\" text=\"欢迎来到本地游戏大厅，第 " +
               std::to_string(i) + " 条公告\" urlid=\"" + std::to_string(i) + "\"/>";
    return xml + "</lobby></bulletin>\n";
}

void BM_ParseOnly(benchmark::State& state)
{
    const std::vector<std::string> texts = Thousand();
    for (auto _ : state)
        for (const std::string& xml : texts)
        {
            TiXmlDocument doc;
            doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
            benchmark::DoNotOptimize(doc.RootElement());
        }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMicrosecond);

void BM_MergeAndTakeAll(benchmark::State& state)
{
    const std::vector<std::string> texts = Thousand();
    std::size_t taken = 0;
    for (auto _ : state)
    {
        lobbyviews::CBulletinQueue queue;
        lobbyviews::BulletinSlot line;
        int delay = 0;
        for (const std::string& xml : texts)
        {
            queue.Merge(xml, true, 0);
            while (queue.Next(0, 0, line, &delay))
                ++taken;
        }
    }
    if (taken != static_cast<std::size_t>(state.iterations()) * 1000)
        state.SkipWithError("lines lost");
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MergeAndTakeAll)->Unit(benchmark::kMicrosecond);

} // namespace
