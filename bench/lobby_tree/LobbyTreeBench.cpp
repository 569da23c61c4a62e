// The game tree with 5,000 rooms in 50 areas: filling it against a plain QStandardItemModel fill
// of the same texts, and an online update that changes one count (update and repaint) against a
// full repaint of the same viewport.
#include "lobby/halvorin/LobbyTreeView.h"
#include "lobby/halvorin/tests/FakeQuastor.h"

#include "platform/qt/SkinKit.h"

#include <QApplication>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{

constexpr int kAreas = 50;
constexpr int kRoomsPerArea = 100;

halvorin::test::FakeQuastor* g_module = nullptr;
IQuastorV2* MakeModule() { return g_module; }

// One game with 50 areas of 100 rooms, each room with an online count.
void BuildLists(halvorin::test::FakeQuastor& module)
{
    module.AddConfig(1, "DDZ", "land");
    module.Add({.id = 1, .parent = 0, .type = 100, .label = "all"});
    module.Add({.id = 10, .parent = 1, .type = 101, .gameId = 1, .label = "game", .flags = 1, .showPeople = 1,
                .iconId = 1});
    for (int a = 0; a < kAreas; ++a)
    {
        const int area = 100 + a;
        module.Add({.id = area, .parent = 10, .type = 101, .gameId = 1, .label = "area " + std::to_string(a),
                    .flags = 1, .showPeople = 1, .iconId = 2});
        for (int r = 0; r < kRoomsPerArea; ++r)
        {
            const int room = 10000 + a * kRoomsPerArea + r;
            module.Add({.id = room, .parent = area, .type = 102, .gameId = 1, .label = "room " + std::to_string(room),
                        .flags = 1, .showPeople = 1, .iconId = 3, .maxPeople = 300});
            module.SetOnline(room, static_cast<DWORD>(r));
        }
    }
}

struct Tree
{
    Tree()
    {
        g_module = &module;
        BuildLists(module);
        parent.resize(300, 560);
        view = new CRefImpl<halvorin::CLobbyTreeView>(&MakeModule);
        view->AddRef();
        view->Create(0, 0, 0, 300, 560, 1, &parent);
        view->Init(nullptr, nullptr, 0);
        parent.show();
    }
    ~Tree() { view->Release(); }
    halvorin::test::FakeQuastor module;
    QWidget parent;
    CRefImpl<halvorin::CLobbyTreeView>* view = nullptr;
};

std::unique_ptr<Tree> g_tree;
Tree& TheTree()
{
    if (!g_tree)
        g_tree = std::make_unique<Tree>();
    return *g_tree;
}

void BM_TreeFill(benchmark::State& state)
{
    Tree& tree = TheTree();
    for (auto _ : state)
        tree.view->HandleEvent(halvorin::ListEvent::ListsReady, 1);
    state.counters["items"] = kAreas * (kRoomsPerArea + 1);
}
BENCHMARK(BM_TreeFill)->Unit(benchmark::kMillisecond);

// The same texts into a plain model, areas with their rooms below them.
void BM_PlainModelFill(benchmark::State& state)
{
    Tree& tree = TheTree();
    std::vector<QString> areas, rooms;
    for (int a = 0; a < kAreas; ++a)
        areas.push_back(tree.view->ItemText(*tree.module.GetNodeData(100 + a, 0)));
    for (int i = 0; i < kAreas * kRoomsPerArea; ++i)
        rooms.push_back(tree.view->ItemText(*tree.module.GetNodeData(10000 + i, 0)));
    for (auto _ : state)
    {
        QStandardItemModel model;
        for (int a = 0; a < kAreas; ++a)
        {
            auto* area = new QStandardItem(areas[static_cast<std::size_t>(a)]);
            model.appendRow(area);
            for (int r = 0; r < kRoomsPerArea; ++r)
                area->appendRow(new QStandardItem(rooms[static_cast<std::size_t>(a * kRoomsPerArea + r)]));
        }
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["items"] = kAreas * (kRoomsPerArea + 1);
}
BENCHMARK(BM_PlainModelFill)->Unit(benchmark::kMillisecond);

// One room's count changes; the tree updates its items and the viewport repaints what changed.
void BM_OnlineUpdateOneCount(benchmark::State& state)
{
    Tree& tree = TheTree();
    tree.view->HandleEvent(halvorin::ListEvent::ListsReady, 1);
    tree.view->Tree()->Expand(tree.view->ItemOfNode(100), halvorin::CTreeCtrlEx::ExpandCode::Expand);
    QApplication::processEvents();
    // Two published maps, as the module makes a fresh one for each complete list (on its own
    // thread); they differ in one count.
    const tagOnlineMap first(tree.module.OwnOnline());
    tagOnlineMap second(first);
    second[10001].dwOnline += 7;
    bool flip = false;
    for (auto _ : state)
    {
        flip = !flip;
        tree.module.UseOnlineMap(flip ? &second : &first);
        tree.view->HandleEvent(halvorin::ListEvent::OnlineChanged, 0);
        QApplication::processEvents(); // paints the dirty rows
    }
    tree.module.UseOnlineMap(nullptr);
    state.counters["nodes"] = kAreas * (kRoomsPerArea + 1);
}
BENCHMARK(BM_OnlineUpdateOneCount)->Unit(benchmark::kMicrosecond);

void BM_FullViewportRepaint(benchmark::State& state)
{
    Tree& tree = TheTree();
    QWidget* viewport = tree.view->Tree()->viewport();
    for (auto _ : state)
        viewport->repaint();
    state.counters["rows"] = viewport->height() / halvorin::CTreeCtrlEx::kItemHeight;
}
BENCHMARK(BM_FullViewportRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    platform::SkinKit::Instance().ApplyApplicationFont();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_tree.reset();
    return 0;
}
