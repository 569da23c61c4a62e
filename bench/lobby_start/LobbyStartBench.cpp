// Cold start of the lobby against a bare web-engine program, in one run: each iteration starts
//  - the Orvantis program, until its log-in window is on the screen ("logon_window");
//  - the host that builds the lobby window the same way and logs in with Enter, until the game
//    tree is filled from the list service after the log-in ("tree_filled");
//  - a bare Qt program with one window and one QWebEngineView loading the lobby's home page,
//    until the window is shown and until the page has loaded.
// Times run from just before the process is spawned to the mark it writes (LAND_STARTUP_TRACE,
// the monotonic clock). The counters are the medians over the iterations (ms) and the ratios
// log-in window / bare page loaded (goal 1.5 or less) and tree / bare page loaded. The local
// server, the account and its remembered log-in are made once in temporary folders.
// Usage: bench_lobby_start [benchmark options]   (children run offscreen)
#include "lobby/core/LobbyPaths.h"
#include "lobby/core/WebAddress.h"
#include "platform/Http.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/StartupTrace.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

std::string Program(const char* name)
{
    return platform::JoinPath(platform::ProgramFolder(), name);
}

// The marks of a trace file: name to µs.
std::map<std::string, std::int64_t> Marks(const std::string& path)
{
    std::map<std::string, std::int64_t> marks;
    std::ifstream in(path);
    std::string name;
    long long start = 0, end = 0;
    while (in >> name >> start >> end)
        marks.emplace(name, start);
    return marks;
}

// Starts `options` with a fresh trace and waits (bounded) for `mark`; the µs from the spawn to
// each mark written by then, or an empty map when the mark did not come. The child is ended.
std::map<std::string, double> TimedStart(platform::SpawnOptions options, const std::string& mark, int run)
{
    const std::string trace = "/tmp/land-lobby-start-" + std::to_string(::getpid()) + "-" + std::to_string(run) + ".trace";
    ::unlink(trace.c_str());
    options.extraEnv.push_back("LAND_STARTUP_TRACE=" + trace);
    options.extraEnv.push_back("QT_QPA_PLATFORM=offscreen");
    options.extraEnv.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    options.stderrPath = "/dev/null";
    const std::int64_t spawnUs = platform::StartupClockUs();
    auto child = platform::Process::Start(options);
    std::map<std::string, double> out;
    if (!child)
        return out;
    // Generous: on a loaded machine a start that takes seconds alone can take minutes.
    const auto end = std::chrono::steady_clock::now() + 300s;
    std::map<std::string, std::int64_t> marks;
    while (std::chrono::steady_clock::now() < end && child->IsRunning())
    {
        marks = Marks(trace);
        if (marks.count(mark))
            break;
        std::this_thread::sleep_for(2ms);
    }
    (void)child->Terminate(2000ms);
    ::unlink(trace.c_str());
    if (!marks.count(mark))
        return out;
    for (const auto& [name, us] : marks)
        out[name] = static_cast<double>(us - spawnUs) / 1000.0;
    return out;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A log-on of the account at the service on `accountPort`, as the lobby makes it: the page key
// its answer brings (the home page knows the player by it), empty when it failed.
std::string LogOnForPageKey(int accountPort, const std::string& pin, const std::string& account,
                            const std::string& password)
{
    platform::HttpOptions options;
    options.pinSha256 = pin;
    options.proxyMode = platform::ProxyMode::None;
    options.totalTimeout = 30s;
    const platform::HttpResponse answer = platform::HttpPost(
        "https://127.0.0.1:" + std::to_string(accountPort) + "/account/logon",
        "account=" + account + "&password=" + password + "&platid=3&tnid=0&version=1&client=bench&mode=0",
        "application/x-www-form-urlencoded", options);
    const std::size_t from = answer.body.find("<apikey>");
    const std::size_t to = answer.body.find("</apikey>");
    return from == std::string::npos || to == std::string::npos ? std::string() : answer.body.substr(from + 8, to - from - 8);
}

void BM_LobbyColdStart(benchmark::State& state)
{
    testkit::TempFolder home("lobby-start");
    testkit::ScopedEnv config("XDG_CONFIG_HOME", (home / "config").c_str());
    testkit::ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());
    testkit::ScopedEnv stateHome("XDG_STATE_HOME", (home / "state").c_str());
    const std::string runtime = home / "runtime";
    ::mkdir(runtime.c_str(), 0700);
    testkit::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.c_str());
    testkit::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    const std::string database = home / "totals.sqlite";
    const std::string ini = Program("localserver.ini");

    // The account, remembered by the lobby.
    const std::string add = "'" + Program("localserver") + "' --config '" + ini + "' --database '" + database +
                            "' --add-account player 2>/dev/null";
    FILE* made = ::popen(add.c_str(), "r");
    char line[256] = {}, name[64] = {}, password[64] = {};
    unsigned id = 0;
    const bool added = made && std::fgets(line, sizeof line, made) &&
                       std::sscanf(line, "account %63s id %u password %63s", name, &id, password) == 3;
    if (made)
        ::pclose(made);
    FILE* seed = added ? ::popen(("'" + Program("seedlogon") + "' player >/dev/null").c_str(), "w") : nullptr;
    if (seed)
        std::fprintf(seed, "%s\n", password), ::pclose(seed);
    if (!added || !seed)
    {
        state.SkipWithError("no account");
        return;
    }

    // The server, writing the lobby's client configuration.
    platform::SpawnOptions serverOptions;
    serverOptions.program = Program("localserver");
    serverOptions.args = {"--config", ini, "--database", database, "--client-config",
                          lobby::CClientConfig::ForCurrentUser().UserFolder()};
    serverOptions.stdoutPath = home / "server.out";
    serverOptions.stderrPath = "/dev/null";
    auto server = platform::Process::Start(serverOptions);
    int webPort = 0, accountPort = 0;
    for (int i = 0; i < 3000 && server && webPort == 0; ++i)
    {
        std::ifstream out(home / "server.out");
        std::string text((std::istreambuf_iterator<char>(out)), {});
        const auto at = text.find("web port ");
        const auto account = text.find("account port ");
        if (text.find("client config ") != std::string::npos && at != std::string::npos)
        {
            webPort = std::atoi(text.c_str() + at + 9);
            accountPort = account == std::string::npos ? 0 : std::atoi(text.c_str() + account + 13);
        }
        std::this_thread::sleep_for(10ms);
    }
    const lobby::CClientConfig cfg = lobby::CClientConfig::ForCurrentUser();
    const std::string pin = cfg.GetString("account", "pinSha256", "");
    if (webPort == 0 || pin.empty())
    {
        state.SkipWithError("the server did not start");
        if (server)
            (void)server->Terminate(2000ms);
        return;
    }
    // The home page as the lobby opens it after its log-in: the player's id and the code made with
    // the page key of that log-in (each run's host logs in again, so the key is taken anew).
    const auto homePage = [&] {
        const std::string key = LogOnForPageKey(accountPort, pin, name, password);
        return "https://127.0.0.1:" + std::to_string(webPort) + "/web?userid=" + std::to_string(id) +
               "&code=" + lobby::SignatureCode(static_cast<std::int32_t>(id), key) + "&memberorder=1&logoned=1&urlid=21";
    };

    std::vector<double> logon, hostLogon, tree, bareWindow, barePage;
    int run = 0;
    for (auto _ : state)
    {
        platform::SpawnOptions lobbyProgram;
        lobbyProgram.program = Program("Orvantis");
        const auto a = TimedStart(lobbyProgram, "logon_window", run++);
        platform::SpawnOptions host;
        host.program = Program("lobby_start_host");
        const auto b = TimedStart(host, "tree_filled", run++);
        platform::SpawnOptions bare;
        bare.program = Program("lobby_start_bare");
        bare.args = {homePage(), pin};
        const auto c = TimedStart(bare, "page_loaded", run++);
        if (a.empty() || b.empty() || c.empty())
        {
            state.SkipWithError(a.empty() ? "no log-in window" : b.empty() ? "no filled tree" : "no bare page");
            break;
        }
        logon.push_back(a.at("logon_window"));
        hostLogon.push_back(b.count("logon_window") ? b.at("logon_window") : 0);
        tree.push_back(b.at("tree_filled"));
        bareWindow.push_back(c.count("window_shown") ? c.at("window_shown") : 0);
        barePage.push_back(c.at("page_loaded"));
    }
    (void)server->Terminate(2000ms);
    state.counters["logon_window_ms"] = Median(logon);
    state.counters["host_logon_window_ms"] = Median(hostLogon);
    state.counters["tree_filled_ms"] = Median(tree);
    state.counters["bare_window_ms"] = Median(bareWindow);
    state.counters["bare_page_ms"] = Median(barePage);
    if (Median(barePage) > 0)
    {
        state.counters["logon_vs_bare_page"] = Median(logon) / Median(barePage);
        state.counters["tree_vs_bare_page"] = Median(tree) / Median(barePage);
    }
    if (Median(bareWindow) > 0)
        state.counters["logon_vs_bare_window"] = Median(logon) / Median(bareWindow);
}
BENCHMARK(BM_LobbyColdStart)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
