#include "lobby/app/Startup.h"

#include "lobby/app/LogonFlow.h"
#include "platform/Log.h"
#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace orvantis
{
namespace
{

constexpr std::string_view kStartMessage = "CVGameToStart";

bool IsRegular(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The job text of the tool: `first`, "?", `second`, blanks written as '?'. Empty when either
// holds a '?' itself (it would read as a blank).
std::string JobText(const std::string& first, const std::string& second)
{
    if (first.find('?') != std::string::npos || second.find('?') != std::string::npos)
        return {};
    std::string job = first + "?" + second;
    std::replace(job.begin(), job.end(), ' ', '?');
    return job;
}

bool EndsLobby(int answer)
{
    return answer == 6 || answer == 7;
}

} // namespace

bool FileListNames(const std::string& folder, const std::string& name)
{
    std::ifstream list(folder + "/" + kFileListName);
    std::string line;
    while (std::getline(list, line))
    {
        const std::size_t gap = line.find("  ");
        if (gap != std::string::npos && line.substr(gap + 2) == name)
            return true;
    }
    return false;
}

bool IsProgramRunningForUser(const std::string& fileName)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    const uid_t me = ::getuid();
    bool found = false;
    while (const dirent* entry = ::readdir(proc))
    {
        const char* name = entry->d_name;
        if (!std::all_of(name, name + std::strlen(name), [](char c) { return c >= '0' && c <= '9'; }) || !*name)
            continue;
        const std::string base = std::string("/proc/") + name;
        struct stat st{};
        if (::stat(base.c_str(), &st) != 0 || st.st_uid != me)
            continue;
        char target[4096];
        const ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        std::string exe(target, static_cast<std::size_t>(n));
        if (exe.ends_with(" (deleted)"))
            exe.resize(exe.size() - 10);
        const std::size_t slash = exe.rfind('/');
        std::string file = slash == std::string::npos ? exe : exe.substr(slash + 1);
        if (strcasecmp(file.c_str(), fileName.c_str()) == 0)
        {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

namespace
{

// Reaps `process` when it ends, without the caller waiting. A thread of its own waits for this
// one child by its id and for nothing else, so the children the lobby waits for itself (the
// download window's extraction tool, the messenger) are never taken from their owners.
// Without it the child would stay a zombie for as long as the lobby runs: the default SIGCHLD
// handling reaps nothing.
void ReapWhenEnded(std::unique_ptr<platform::Process> process)
{
    std::thread([child = std::move(process)] {
        while (!child->Wait(std::chrono::hours(1)))
        {
        }
    }).detach();
}

// Starts `program` with `args` in `folder`, not waited for: a thread reaps it when it ends.
// False when it could not start.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args, const std::string& folder)
{
    platform::SpawnOptions options;
    options.program = program;
    options.args = args;
    options.workingFolder = folder;
    std::string error;
    auto process = platform::Process::Start(options, &error);
    if (!process)
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "cannot start %s: %s", program.c_str(), error.c_str());
        return false;
    }
    ReapWhenEnded(std::move(process));
    return true;
}

} // namespace

bool IStartupEnv::IsFolderWritable(const std::string& folder)
{
    return ::access(folder.c_str(), W_OK) == 0;
}

bool CProcessStartupEnv::IsToolRunning()
{
    return IsProgramRunningForUser(kToolName);
}

bool CProcessStartupEnv::StartTool(const std::string& job, bool& missing)
{
    const std::string tool = m_folder + "/" + kToolName;
    missing = ::access(tool.c_str(), X_OK) != 0;
    return !missing && SpawnDetached(tool, {job}, m_folder);
}

void CProcessStartupEnv::StartChecker(const std::string& path)
{
    (void)SpawnDetached(path, {}, m_folder);
}

StartupResult RunStartup(IStartupEnv& env, const std::string& folder)
{
    StartupResult result;
    if (env.IsToolRunning())
    {
        result.verdict = StartupVerdict::End;
        return result;
    }
    const auto at = [&](const std::string& name) { return folder + "/" + name; };
    const std::string incomplete = Gbk("游戏大厅不完整，请重新下载游戏大厅程序");
    const bool writable = env.IsFolderWritable(folder);
    if (writable)
    {
        result.repaired = true;
        // 1. The tool: swap a pending copy in; without either, stop only when the
        // installation lists the tool (a build without it starts).
        const std::string tool = at(kToolName);
        if (!IsRegular(tool))
        {
            if (!IsRegular(tool + ".bin"))
            {
                if (FileListNames(folder, kToolName))
                {
                    (void)env.RepairBox(incomplete);
                    result.verdict = StartupVerdict::End;
                    return result;
                }
                LAND_LOG(platform::LogLevel::Info, "lobby", "no extraction tool: upgrades that need it are refused");
            }
            else if (::rename((tool + ".bin").c_str(), tool.c_str()) != 0)
            {
                (void)env.RepairBox(Gbk("游戏大厅不完整，请重新下载游戏大厅程序或者联系本机的管理员！！"));
                result.verdict = StartupVerdict::End;
                return result;
            }
        }
        // 2. A pending lobby program: the tool swaps it in and starts it.
        if (IsRegular(at(std::string(kProgramName) + ".bin")))
        {
            const std::string job = JobText(std::string(kProgramName) + ".bin", at(kProgramName));
            bool missing = false;
            if (job.empty())
                LAND_LOG(platform::LogLevel::Warning, "lobby", "program path holds '?': the pending program waits");
            else if (env.StartTool(job, missing))
            {
                result.verdict = StartupVerdict::End;
                return result;
            }
            else if (missing && EndsLobby(env.RepairBox(incomplete)))
            {
                result.verdict = StartupVerdict::End;
                return result;
            }
        }
        // 3. A pending integrity checker.
        const std::string checker = at(kCheckerName);
        if (IsRegular(checker + ".bin"))
            (void)::rename((checker + ".bin").c_str(), checker.c_str());
        // 4. Programs of older installations.
        for (const char* old : {"Lobby", "Nuvolet"})
            if (IsRegular(at(old)))
                (void)::unlink(at(old).c_str());
    }
    // 5. The installation record.
    result.appData = lobby::ReadAppData(at("APPDATA.bin"));
    if (result.appData.state == lobby::AppDataState::Damaged)
    {
        result.appData = lobby::AppData{};
        result.appData.state = lobby::AppDataState::Damaged;
        if (writable)
        {
            const std::string job = JobText("APPDATA.deb", folder + "/APPDATA.deb");
            bool missing = false;
            if (!job.empty())
                (void)env.StartTool(job, missing);
        }
        if (EndsLobby(env.RepairBox(incomplete)))
        {
            result.verdict = StartupVerdict::End;
            return result;
        }
    }
    // The integrity checker, from its pending copy when the program is missing.
    const std::string checker = at(kCheckerName);
    if (!IsRegular(checker) && IsRegular(checker + ".bin") && writable)
        (void)::link((checker + ".bin").c_str(), checker.c_str());
    if (IsRegular(checker))
        env.StartChecker(checker);
    return result;
}

CSingleInstance::CSingleInstance(std::string folder, std::string name)
    : m_lockPath(folder + "/" + name + ".lock"), m_socketPath(folder + "/" + name + ".sock")
{
}

CSingleInstance::~CSingleInstance()
{
    if (m_listen >= 0)
    {
        ::close(m_listen);
        ::unlink(m_socketPath.c_str());
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

CSingleInstance::Role CSingleInstance::Claim(int waitMs, int endingWaitMs)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_socketPath.size() >= sizeof address.sun_path)
        return Role::Failed;
    std::memcpy(address.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);

    m_lockFd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0)
        return Role::Failed;
    // The lock holder owns the socket name: one left by a lobby that was killed goes.
    const auto listen = [&]
    {
        ::unlink(m_socketPath.c_str());
        m_listen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 4) != 0)
        {
            if (m_listen >= 0)
                ::close(m_listen);
            m_listen = -1;
            return Role::Failed;
        }
        return Role::First;
    };
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return listen();
    // Another lobby holds the lock: tell it, wait a bounded time for its answer.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        ::close(m_lockFd);
        m_lockFd = -1;
        return Role::Second;
    }
    // Whether the holder is going: it no longer listens, or it closed the link unanswered. A
    // holder that keeps the link open without answering is hung, not ending.
    bool ending = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ending = errno == ENOENT || errno == ECONNREFUSED;
    else if (::send(fd, kStartMessage.data(), kStartMessage.size(), MSG_NOSIGNAL) != ssize_t(kStartMessage.size()))
        ending = true;
    else
    {
        pollfd p{fd, POLLIN, 0};
        char reply[8];
        if (::poll(&p, 1, waitMs) == 1)
        {
            if (::recv(fd, reply, sizeof reply, MSG_DONTWAIT) > 0)
                m_told = true;
            else
                ending = true;
        }
    }
    ::close(fd);
    if (ending && endingWaitMs > 0)
    {
        // The lobby that ends lets the lock go as its process ends: then this start is the lobby.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(endingWaitMs);
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
                return listen();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ::close(m_lockFd);
    m_lockFd = -1;
    return Role::Second;
}

void CSingleInstance::StopListening()
{
    if (m_listen < 0)
        return;
    ::close(m_listen);
    m_listen = -1;
    ::unlink(m_socketPath.c_str());
}

bool CSingleInstance::AcceptMessage()
{
    if (m_listen < 0)
        return false;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = false;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid())
    {
        pollfd p{fd, POLLIN, 0};
        char message[64];
        ssize_t n = 0;
        if (::poll(&p, 1, 1000) == 1 && (n = ::recv(fd, message, sizeof message, 0)) > 0 &&
            std::string_view(message, static_cast<std::size_t>(n)) == kStartMessage)
        {
            ok = true;
            (void)::send(fd, "ok", 2, MSG_NOSIGNAL);
        }
    }
    ::close(fd);
    return ok;
}

} // namespace orvantis
