// Real HTTP servers for tests that want a peer we did not write.
#include "testkit/RealHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <vector>

namespace testkit
{
namespace
{

// Serves the current folder over an inherited listening socket (fd 3).
constexpr const char* kPythonServer = R"PY(
import functools, http.server, socket, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.func.log_message = lambda *a: None
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler, bind_and_activate=False)
server.socket.close()
server.socket = socket.socket(fileno=3)
server.serve_forever()
)PY";

// Builds the nginx configuration as text. `port` must be the one m_listenFd is bound to, because
// nginx adopts an inherited socket only when its address matches a `listen` line. `daemon off`
// keeps nginx in the foreground, so the process that Launch spawned stays the server instead of
// forking and exiting. A null `tls` gives plain http.
std::string NginxConfig(const std::string& state, const std::string& root, std::uint16_t port,
                        const RealHttpServer::TlsFiles* tls)
{
    std::string c;
    c += "daemon off;\nworker_processes 1;\n";
    // As root, nginx would otherwise run its worker under an unprivileged user, which cannot enter
    // the state folder, as mkdtemp makes it for its owner only.
    if (::geteuid() == 0)
        c += "user root;\n";
    c += "pid " + state + "/nginx.pid;\nerror_log " + state + "/error.log;\n";
    c += "events { worker_connections 64; }\nhttp {\n  access_log off;\n";
    // The built-in temp paths may lie in system folders that an ordinary user cannot write, so
    // each one moves into the state folder.
    for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        c += std::string("  ") + t + "_temp_path " + state + "/" + t + ";\n";
    c += "  default_type application/octet-stream;\n";
    c += "  log_format targets '$request_uri';\n";
    c += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + (tls ? " ssl" : "") + ";\n    root " + root + ";\n";
    // Overrides the `access_log off` above for this server. With the `targets` format each line is
    // just the request target, which is the form WaitForRequest searches for.
    c += "    access_log " + state + "/requests.log targets;\n";
    if (tls)
        c += "    ssl_certificate " + tls->certificate + ";\n    ssl_certificate_key " + tls->key + ";\n";
    c += "  }\n}\n";
    return c;
}

// The full path of `name`, the distribution's own first (a PATH may put slow wrappers ahead
// of it), or "" when it is not installed.
std::string FindProgram(const std::string& name)
{
    std::string path = "/usr/bin:/usr/sbin:/bin:/sbin:";
    if (const char* env = std::getenv("PATH"))
        path += env;
    std::size_t at = 0;
    while (at <= path.size())
    {
        // The last entry has no colon after it: find gives npos and min cuts it to the string's
        // size, so `at` becomes size + 1 and the loop ends. With PATH unset the string ends in a
        // colon and the last entry is empty.
        const std::size_t end = std::min(path.find(':', at), path.size());
        const std::string candidate = path.substr(at, end - at) + "/" + name;
        // `end > at` skips empty entries, which would otherwise turn into "/" + name.
        if (end > at && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return {};
}

// A file that cannot be opened reads as "", so callers need no check for a log that was not
// written yet.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

RealHttpServer::~RealHttpServer()
{
    Stop();
}

std::string RealHttpServer::Url(const std::string& path) const
{
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port) + path;
}

// Port 0 in the zeroed address lets the kernel choose, and getsockname then tells which port it
// was. On failure the socket may stay in m_listenFd, and the caller's Stop closes it.
bool RealHttpServer::Listen()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(m_listenFd, 64) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    {
        m_error = std::string("cannot listen on loopback: ") + std::strerror(errno);
        return false;
    }
    m_port = ntohs(addr.sin_port);
    return true;
}

bool RealHttpServer::Start(const std::string& rootFolder, std::chrono::seconds lifetime)
{
    if (StartKind(Kind::Nginx, rootFolder, lifetime))
        return true;
    // The second StartKind overwrites m_error when it fails, so nginx's reason is kept aside for
    // the joint message.
    const std::string nginxError = m_error;
    if (StartKind(Kind::Python, rootFolder, lifetime))
        return true;
    m_error = "nginx: " + nginxError + "; python3: " + m_error;
    return false;
}

bool RealHttpServer::StartKind(Kind kind, const std::string& rootFolder, std::chrono::seconds lifetime)
{
    return Launch(kind, rootFolder, lifetime, nullptr);
}

bool RealHttpServer::StartTls(const std::string& rootFolder, const TlsFiles& tls, std::chrono::seconds lifetime)
{
    return Launch(Kind::Nginx, rootFolder, lifetime, &tls);
}

std::string RealHttpServer::RequestLog() const
{
    // Empty before a start and after Stop, which deletes the folder along with the log.
    return m_stateFolder.empty() ? std::string() : ReadFile(m_stateFolder + "/requests.log");
}

bool RealHttpServer::WaitForRequest(const std::string& target, std::chrono::milliseconds bound) const
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        // The newlines around log and target make only whole lines match: "/a" is found in
        // "\n/a\n" but not in "\n/a/b\n" or "\n/x/a\n". The one put in front lets the first line
        // match too. The log is read before the clock is checked, so even a zero `bound` gets one
        // look.
        const std::string log = "\n" + RequestLog();
        if (log.find("\n" + target + "\n") != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// All the start methods end here. It clears the former run, makes the state folder, binds the
// socket, then spawns the server under `timeout` with that socket as fd 3. Failures set m_error
// and, once the folder exists, call Stop, which leaves m_error alone.
bool RealHttpServer::Launch(Kind kind, const std::string& rootFolder, std::chrono::seconds lifetime,
                            const TlsFiles* tls)
{
    Stop();
    m_kind = kind;
    m_tls = tls != nullptr;
    // The server runs with the state folder as its working folder, so a relative path would point
    // to the wrong place.
    if (rootFolder.empty() || rootFolder.front() != '/' || !std::filesystem::is_directory(rootFolder))
    {
        m_error = "the folder to serve must be an existing absolute path";
        return false;
    }
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/land-httpd-XXXXXX";
    if (!::mkdtemp(tmpl))
    {
        m_error = std::string("cannot make a state folder: ") + std::strerror(errno);
        return false;
    }
    m_stateFolder = tmpl;
    if (!Listen())
    {
        Stop();
        return false;
    }

    const std::string program = FindProgram(kind == Kind::Nginx ? "nginx" : "python3");
    const std::string guard = FindProgram("timeout");
    if (program.empty() || guard.empty())
    {
        m_error = program.empty() ? "the server program is not installed" : "timeout is not installed";
        Stop();
        return false;
    }

    // `timeout` bounds the server's life even if this process dies without calling Stop.
    platform::SpawnOptions o;
    o.program = guard;
    // With the default lifetime this runs `timeout --kill-after=5 120 <program> ...`: a TERM after
    // 120 seconds and a KILL 5 seconds later if that did not end it. A lifetime of 0 would switch
    // the limit off.
    o.args = {"--kill-after=5", std::to_string(lifetime.count()), program};
    // The number 3 must agree with `fileno=3` in the Python script and with NGINX=3 below.
    o.fds = {{m_listenFd, 3}};
    o.workingFolder = m_stateFolder;
    o.stdoutPath = m_stateFolder + "/stdout.log";
    o.stderrPath = m_stateFolder + "/stderr.log";
    if (kind == Kind::Nginx)
    {
        const std::string conf = m_stateFolder + "/nginx.conf";
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before nginx reads it.
        std::ofstream(conf) << NginxConfig(m_stateFolder, rootFolder, m_port, tls);
        const std::vector<std::string> common = {"-p", m_stateFolder, "-e", m_stateFolder + "/error.log",
                                                 "-c", conf};
        // Check the configuration first, so that a failure shows here and not as a dead server.
        platform::SpawnOptions check = o;
        // The check runs nginx without the `timeout` guard; the 10-second Wait below bounds it
        // instead.
        check.program = program;
        check.args = common;
        check.args.push_back("-t");
        // The `-t` run only checks and exits, so the socket and the NGINX variable are left to the
        // real run.
        check.fds.clear();
        std::string why;
        auto test = platform::Process::Start(check, &why);
        const auto status = test ? test->Wait(std::chrono::seconds(10)) : std::nullopt;
        if (!status || !status->exited || status->code != 0)
        {
            if (test && !status)
                (void)test->Terminate(std::chrono::seconds(1));
            // A filled `why` means nginx could not be spawned; otherwise its own logs tell the
            // reason. They must be read before Stop deletes them.
            m_error = "nginx refused its configuration: " +
                      (why.empty() ? ReadFile(m_stateFolder + "/error.log") + ReadFile(o.stderrPath) : why);
            Stop();
            return false;
        }
        o.args.insert(o.args.end(), common.begin(), common.end());
        // nginx reads this variable as the list of listening sockets it inherits, each number
        // ended by a semicolon.
        o.extraEnv = {"NGINX=3;"};
    }
    else
    {
        // With `-c`, Python puts the next argument in sys.argv[1], where the script looks for the
        // folder.
        o.args.insert(o.args.end(), {"-c", kPythonServer, rootFolder});
    }
    std::string why;
    m_process = platform::Process::Start(o, &why);
    if (!m_process)
    {
        m_error = why;
        Stop();
        return false;
    }
    return true;
}

// Each step checks its own member, so this also cleans up a half-finished Launch. The process goes
// first because it writes into the folder removed last.
void RealHttpServer::Stop()
{
    if (m_process)
    {
        (void)m_process->Terminate(std::chrono::seconds(5));
        m_process.reset();
    }
    if (m_listenFd >= 0)
    {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
    if (!m_stateFolder.empty())
    {
        // Taking an error code keeps a failed removal from throwing, which would end the program
        // when the destructor calls this.
        std::error_code ec;
        std::filesystem::remove_all(m_stateFolder, ec);
        m_stateFolder.clear();
    }
}

} // namespace testkit
