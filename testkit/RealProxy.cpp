// Real proxies for tests of proxy handshakes.
#include "testkit/RealProxy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testkit
{
namespace
{

// Runs a tinyproxy or microsocks process on loopback and reports success once its port takes a
// connection. Start makes up to three attempts; each StartOnce clears the former run, makes a
// state folder, picks a free port and spawns the program under `timeout`. The proxy has to bind
// the port itself, so StartOnce probes it with Accepts, which connects once and hangs up without
// sending anything. Stop ends the process before it deletes the folder, and it keeps m_error so
// that a failed start can still be explained.
bool Accepts(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

// Looks in these fixed folders in order and takes the first hit; PATH plays no part.
std::string FindProgram(const std::string& name)
{
    for (const char* dir : {"/usr/bin", "/usr/sbin", "/bin", "/sbin", "/usr/local/bin"})
    {
        const std::string candidate = std::string(dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// The proxies cannot take a listening socket from us, so there is a small window in which
// another program could take the port; RealProxy::Start then tries again.
std::uint16_t FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    std::uint16_t port = 0;
    // Binding port 0 lets the kernel choose a free port. The socket never listens and is closed
    // before the return, so that the proxy can bind the number.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

const char* RealProxy::Program(Kind kind)
{
    return kind == Kind::Http ? "tinyproxy" : "microsocks";
}

bool RealProxy::IsInstalled(Kind kind)
{
    return !FindProgram(Program(kind)).empty() && !FindProgram("timeout").empty();
}

RealProxy::~RealProxy()
{
    Stop();
}

std::string RealProxy::Url() const
{
    return std::string(m_kind == Kind::Http ? "http" : "socks5h") + "://127.0.0.1:" + std::to_string(m_port);
}

bool RealProxy::Start(Kind kind, const std::string& user, const std::string& password,
                      std::chrono::seconds lifetime)
{
    // Any failure is tried again, with a new folder and a newly picked port. After the third one
    // m_error holds the reason of the last attempt.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (StartOnce(kind, user, password, lifetime))
            return true;
    return false;
}

bool RealProxy::StartOnce(Kind kind, const std::string& user, const std::string& password,
                          std::chrono::seconds lifetime)
{
    // Also removes what an earlier attempt left behind, such as its state folder.
    Stop();
    m_kind = kind;
    const std::string program = FindProgram(Program(kind));
    const std::string guard = FindProgram("timeout");
    if (program.empty() || guard.empty())
    {
        m_error = "the proxy program or timeout is not installed";
        return false;
    }
    char tmpl[] = "/tmp/land-proxy-XXXXXX";
    if (!::mkdtemp(tmpl))
    {
        m_error = std::string("cannot make a state folder: ") + std::strerror(errno);
        return false;
    }
    m_stateFolder = tmpl;
    m_port = FreeLoopbackPort();
    // The kernel never hands out port 0, so it can stand for failure.
    if (m_port == 0)
    {
        m_error = "no free loopback port";
        return false;
    }

    platform::SpawnOptions o;
    o.program = guard;
    // The first number is the grace in seconds between TERM and KILL, the second the lifetime. A
    // lifetime of 0 would switch the limit off.
    o.args = {"--kill-after=5", std::to_string(lifetime.count()), program};
    o.workingFolder = m_stateFolder;
    o.stdoutPath = m_stateFolder + "/stdout.log";
    o.stderrPath = m_stateFolder + "/stderr.log";
    if (kind == Kind::Http)
    {
        const std::string conf = m_stateFolder + "/tinyproxy.conf";
        std::ofstream out(conf);
        out << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 32\n"
            << "LogLevel Error\nLogFile \"" << m_stateFolder << "/tinyproxy.log\"\n";
        // The configuration separates the two by a space, so neither may contain whitespace.
        // Without a user the password is ignored, for both kinds.
        if (!user.empty())
            out << "BasicAuth " << user << " " << password << "\n";
        // Flushes the file; the proxy reads it as soon as it is spawned below.
        out.close();
        // `-d` keeps tinyproxy in the foreground. If it went to the background, the process
        // watched here would exit and the loop below would take that for a failed start.
        o.args.insert(o.args.end(), {"-d", "-c", conf});
    }
    else
    {
        // microsocks gets its whole setup from the command line and needs no configuration file.
        o.args.insert(o.args.end(), {"-i", "127.0.0.1", "-p", std::to_string(m_port)});
        if (!user.empty())
            o.args.insert(o.args.end(), {"-u", user, "-P", password});
    }
    std::string why;
    m_process = platform::Process::Start(o, &why);
    if (!m_process)
    {
        m_error = why;
        Stop();
        return false;
    }
    // Readiness: the proxy offers no signal of its own, so connect until it accepts (bounded).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(m_port))
    {
        // This Wait is both the pause between probes and the check for an early exit: a result
        // means that the process has ended, for example because it could not bind the port.
        // Otherwise probing goes on for about 10 seconds.
        if (m_process->Wait(std::chrono::milliseconds(5)) || std::chrono::steady_clock::now() > deadline)
        {
            // The error output lies in the state folder, so it is read before Stop deletes it.
            std::ifstream err(o.stderrPath);
            m_error = "the proxy did not start: " +
                      std::string((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
            Stop();
            return false;
        }
    }
    return true;
}

// Can be called at any stage, even twice, as each step checks its member and then resets it.
void RealProxy::Stop()
{
    if (m_process)
    {
        (void)m_process->Terminate(std::chrono::seconds(5));
        m_process.reset();
    }
    if (!m_stateFolder.empty())
    {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_stateFolder, ec);
        m_stateFolder.clear();
    }
}

} // namespace testkit
