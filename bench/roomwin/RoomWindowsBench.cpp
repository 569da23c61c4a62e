// Table area repaints with 200 tables (one changed cell against the whole visible area) and chat
// history appends at the 150-block limit.
#include "panels/murmelo/HtmlChatCtrl.h"
#include "panels/murmelo/MurmeloFormat.h"
#include "room/windows/TableFrame.h"

#include "room/core/UserManager.h"
#include "room/userdata/UserData.h"

#include "platform/Paths.h"
#include "platform/qt/QtText.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

class NullSink final : public room::ITableSink
{
public:
    bool OnTableEvent(const room::tagTableEvent*) override { return true; }
};

// A 1280 × 960 table area of the land game with 200 full tables.
struct Area
{
    Area()
    {
        frame.SetLibraryFolder(platform::ProgramFolder());
        (void)frame.Create(nullptr, QRect(0, 0, 1280, 960), 1, &sink);
        if (frame.InitTables(200, 3, "land.exe", 0) != room::kInitTablesOk)
            std::abort();
        (void)frame.SetRedraw(true);
        for (WORD t = 0; t < 200; ++t)
            for (WORD c = 0; c < 3; ++c)
            {
                tagUserData d{};
                d.userId = 1 + t * 3 + c;
                std::snprintf(d.nickname, sizeof d.nickname, "player%u", d.userId);
                d.gender = c % 2;
                d.status = USER_SEATED;
                (void)frame.SetUserItem(t, c, users.AddUser(&d), 0);
            }
        target = QImage(frame.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }

    NullSink sink;
    room::CClientUserManager users;
    room::CTableFrame frame;
    QImage target;
};

// Made on first use and destroyed by main while the application object still exists (the
// widgets of a function-local static would outlive it and crash at exit).
std::unique_ptr<Area> g_area;

Area& TheArea()
{
    if (!g_area)
        g_area = std::make_unique<Area>();
    return *g_area;
}

// One player gets ready: the area repaints that table's cell.
void BM_TableRepaintChangedCell(benchmark::State& state)
{
    Area& area = TheArea();
    room::IUserItem* user = area.frame.GetUserItem(8, 1);
    bool ready = false;
    for (auto _ : state)
    {
        ready = !ready;
        user->GetUserData()->status = ready ? USER_READY : USER_SEATED;
        area.frame.InvalidateTable(8, false);
        QPainter painter(&area.target);
        area.frame.PaintArea(painter, area.frame.CellRect(8));
    }
    state.counters["cells"] = 1;
}
BENCHMARK(BM_TableRepaintChangedCell)->Unit(benchmark::kMicrosecond);

// The whole visible area.
void BM_TableRepaintFullArea(benchmark::State& state)
{
    Area& area = TheArea();
    const QRect all = area.frame.viewport()->rect();
    for (auto _ : state)
    {
        QPainter painter(&area.target);
        area.frame.PaintArea(painter, all);
    }
    const room::TableGrid& g = area.frame.Grid();
    state.counters["cells"] = g.columns * (all.height() / area.frame.Resource().CellHeight());
}
BENCHMARK(BM_TableRepaintFullArea)->Unit(benchmark::kMicrosecond);

// One chat line into a history of n blocks (n = 10, 50, 150): the view lays out the new block
// and, at 150, takes the oldest away in place. The history is brought back to n blocks between
// iterations, untimed.
std::string ChatLine()
{
    murmelo::CMurmeloFormat format;
    format.SetEmotionPath((platform::ProgramFolder() + "/Frame/Emotion/face/Face").c_str());
    return format.Format(3, "player", "", "hello everyone /:05 let us play", 0x924C2F);
}

void BM_ChatAppend(benchmark::State& state)
{
    const int blocks = static_cast<int>(state.range(0));
    const std::string line = ChatLine();
    murmelo::CHtmlChatCtrl view;
    view.resize(420, 300);
    for (int i = 0; i < blocks; ++i)
        view.AppendBlock(line);
    for (auto _ : state)
    {
        view.AppendBlock(line);
        if (blocks < murmelo::CHtmlChatCtrl::kMaxBlocks)
        {
            state.PauseTiming();
            view.Clear();
            for (int i = 0; i < blocks; ++i)
                view.AppendBlock(line);
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(view.Messages().size());
}
BENCHMARK(BM_ChatAppend)->Arg(10)->Arg(50)->Arg(150)->Iterations(300)->Unit(benchmark::kMicrosecond);

// The same line the way every append used to show it: the whole history of n blocks laid out
// again from its HTML.
void BM_ChatFullRedraw(benchmark::State& state)
{
    const int blocks = static_cast<int>(state.range(0));
    const std::string line = ChatLine();
    murmelo::CHtmlChatCtrl view;
    view.resize(420, 300);
    std::string history;
    for (int i = 0; i < blocks; ++i)
        history += line;
    const QString html = platform::QStringFromGbk(history);
    for (auto _ : state)
    {
        view.setHtml(html);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    }
}
BENCHMARK(BM_ChatFullRedraw)->Arg(10)->Arg(50)->Arg(150)->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_area.reset();
    return 0;
}
