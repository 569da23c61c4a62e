// The whole local server program at rest and with 1,000 messenger links: its resident size right
// after start-up with the default ini (every service listening, no link), then with 1,000 links
// connected that have not logged on, then with the same 1,000 links logged on as 1,000 accounts
// of the server's configuration, each with its ticket. Counters: MB at rest, KB per link
// (connected, and logged on), all measured from the child's /proc status. Every wait is bounded,
// and the server ends with the benchmark, however that ends (it dies with its parent).
#include "bench/net/LoopbackPacketLink.h"
#include "outside/nuvolet/NuvoletProtocol.h"
#include "platform/FileIo.h"
#include "platform/Process.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

constexpr int kLinks = 1000;
// The accounts' user ids: below the account service's ids (from 100001), which its database
// answers for.
constexpr DWORD kFirstUser = 30001;
constexpr char kTicket[] = "bench-ticket";

std::string Sha256Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        std::abort();
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < size; ++i)
    {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::string OutFolder()
{
    char exe[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string path(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/'));
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// VmRSS of a process, in bytes.
long ResidentOf(pid_t pid)
{
    const std::string status = ReadAll("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6) * 1024;
}

// The number after `label` in the program's output, waiting for it at most 30 s.
int PortFrom(const std::string& outPath, const std::string& label)
{
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end)
    {
        const std::string out = ReadAll(outPath);
        for (std::size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1))
            if (at == 0 || out[at - 1] == '\n')
                return std::atoi(out.c_str() + at + label.size());
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

// Resident size after the process has been left alone for a moment.
long SettledResident(pid_t pid)
{
    std::this_thread::sleep_for(1500ms);
    return ResidentOf(pid);
}

void BM_IdleServer(benchmark::State& state)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0)
    {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    for (auto _ : state)
    {
        char folder[] = "/tmp/bench-idle-server-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        const std::string dir = folder;
        std::unique_ptr<platform::Process> server;
        std::vector<int> links;
        // The links close and the server ends on every way out of the run.
        struct End
        {
            std::unique_ptr<platform::Process>& server;
            std::vector<int>& links;
            const std::string& dir;
            ~End()
            {
                for (int fd : links)
                    ::close(fd);
                if (server)
                    (void)server->Terminate(5000ms);
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
            }
        } end{server, links, dir};

        // The default ini and the accounts; links get all the time they need to log on while
        // they are measured.
        std::string ini = ReadAll(OutFolder() + "/localserver.ini");
        const auto limit = ini.find("logonLimitMs=");
        if (limit != std::string::npos)
            ini.replace(limit, ini.find('\n', limit) - limit, "logonLimitMs=600000");
        const std::string ticket = Sha256Hex(kTicket);
        for (int i = 0; i < kLinks; ++i)
            ini += "\n[account." + std::to_string(kFirstUser + static_cast<DWORD>(i)) + "]\nnickname=bench" +
                   std::to_string(i) + "\nticketSha256=" + ticket + "\n";
        if (!platform::WriteFileAtomic(dir + "/localserver.ini", ini, 0600))
            std::abort();
        platform::SpawnOptions options;
        // Killed when the benchmark's thread ends, also when the benchmark is killed.
        options.program = "setpriv";
        options.args = {"--pdeathsig", "KILL", "--", OutFolder() + "/localserver",
                        "--config", dir + "/localserver.ini", "--database", dir + "/totals.sqlite"};
        options.stdoutPath = dir + "/server.out";
        options.extraEnv = {"XDG_CONFIG_HOME=" + dir + "/config", "XDG_DATA_HOME=" + dir + "/data",
                            "XDG_STATE_HOME=" + dir + "/state"};
        server = platform::Process::Start(options);
        const int port = server ? PortFrom(options.stdoutPath, "messenger port ") : 0;
        if (port <= 0)
        {
            state.SkipWithError("the local server did not start its messenger service");
            return;
        }
        const long idle = SettledResident(server->Pid());

        for (int i = 0; i < kLinks; ++i)
        {
            links.push_back(benchnet::Dial(port));
            PacketHeader h;
            h.MainCmd = nuvolet::kNuvoletMain;
            h.SubCmd = nuvolet::kSubKeepAlive;
            benchnet::SendPacket(links.back(), h, {});
        }
        const long connected = SettledResident(server->Pid());

        for (int i = 0; i < kLinks; ++i)
        {
            PacketHeader h;
            h.MainCmd = nuvolet::kNuvoletMain;
            h.SubCmd = nuvolet::kSubLogon;
            benchnet::SendPacket(links[static_cast<std::size_t>(i)], h,
                                 nuvolet::Encode(nuvolet::LogonRequest{kFirstUser + static_cast<DWORD>(i), kTicket}));
        }
        for (int fd : links)
        {
            const std::vector<std::uint8_t> answer = benchnet::ReadUntil(fd, nuvolet::kSubLogonResult);
            const auto result = nuvolet::DecodeLogonResult(answer);
            if (!result || result->result != 0)
            {
                state.SkipWithError("the server refused a log-on");
                return;
            }
            (void)benchnet::ReadUntil(fd, nuvolet::kSubListEnd);
        }
        const long loggedOn = SettledResident(server->Pid());

        state.counters["idle_MB"] = static_cast<double>(idle) / (1024.0 * 1024.0);
        state.counters["KB_per_link"] = static_cast<double>(connected - idle) / 1024.0 / kLinks;
        state.counters["KB_per_logged_on_link"] = static_cast<double>(loggedOn - idle) / 1024.0 / kLinks;
        state.counters["MB_at_1000_links"] = static_cast<double>(loggedOn) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_IdleServer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
