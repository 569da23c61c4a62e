// Fatal-signal reports; everything inside the handler is async-signal-safe.
#include "platform/CrashHandler.h"

#include "platform/Paths.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform
{
namespace
{

// Writes a text report when the process takes one of these signals, then lets the signal end the
// process. InstallCrashHandler prepares the path prefix, program name and alternate stack in
// static storage, so the handler needs no heap to build its report. OnFatalSignal assembles the
// file name and header in Text buffers, adds a backtrace, restores the default action and raises
// the signal again. UninstallCrashHandler puts the default actions back.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
// Smaller than Text's buffer, so a full report path is never cut there.
constexpr std::size_t kMaxPrefix = 3072;
constexpr std::size_t kAltStackSize = 128 * 1024;

char g_prefix[kMaxPrefix];                  // "<folder>/crash-<program>-", written before install
char g_program[256];                        // the program name for the report
// A stack overflow leaves no room on the normal stack, so the handler needs memory of its own.
alignas(16) char g_altStack[kAltStackSize]; // where the handler runs
std::atomic<bool> g_installed{false};
std::atomic<int> g_inHandler{0}; // a fault inside the handler must not recurse

const char* SignalName(int sig)
{
    switch (sig)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    default:
        return "signal";
    }
}

// A small fixed buffer filled with async-signal-safe appends.
struct Text
{
    // Appends stop one byte short of the end, which leaves room for the terminator the handler
    // adds to the path.
    char buf[4096];
    std::size_t len = 0;
    void Add(const char* s)
    {
        while (*s && len < sizeof(buf) - 1)
            buf[len++] = *s++;
    }
    void AddNumber(unsigned long long v, unsigned base = 10)
    {
        char digits[32];
        std::size_t n = 0;
        // Digits come out lowest first and are copied back in reverse: 255 in base 16 gives f, f
        // and then 0xff. Testing after the first pass makes zero print as 0.
        do
        {
            const unsigned d = static_cast<unsigned>(v % base);
            digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
            v /= base;
        } while (v && n < sizeof(digits));
        if (base == 16)
            Add("0x");
        while (n && len < sizeof(buf) - 1)
            buf[len++] = digits[--n];
    }
    void AddSigned(long long v)
    {
        if (v < 0)
        {
            Add("-");
            // Negating in unsigned arithmetic also works for the lowest value, whose positive
            // counterpart does not fit a long long.
            AddNumber(0ull - static_cast<unsigned long long>(v));
        }
        else
            AddNumber(static_cast<unsigned long long>(v));
    }
    void WriteTo(int fd) const
    {
        std::size_t at = 0;
        while (at < len)
        {
            // A write may take only part of the bytes, so the loop continues from where it
            // stopped; an error gives up.
            const ssize_t n = ::write(fd, buf + at, len - at);
            if (n <= 0)
                return;
            at += static_cast<std::size_t>(n);
        }
    }
};

void OnFatalSignal(int sig, siginfo_t* info, void*)
{
    // Only the first entry sees 0 and writes a report; later ones go straight to the default
    // action below.
    if (g_inHandler.fetch_add(1) == 0)
    {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        Text path;
        path.Add(g_prefix);
        path.AddNumber(static_cast<unsigned long long>(::getpid()));
        path.Add("-");
        path.AddNumber(static_cast<unsigned long long>(now.tv_sec));
        path.Add(".txt");
        path.buf[path.len] = '\0';
        // O_NOFOLLOW makes the open fail if the final name is a symbolic link, and 0600 keeps the
        // report to its owner.
        const int fd = ::open(path.buf, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
        {
            Text head;
            head.Add("program: ");
            head.Add(g_program);
            head.Add("\npid: ");
            head.AddNumber(static_cast<unsigned long long>(::getpid()));
            head.Add("\nthread: ");
            head.AddNumber(static_cast<unsigned long long>(::syscall(SYS_gettid)));
            head.Add("\nsignal: ");
            head.AddNumber(static_cast<unsigned long long>(sig));
            head.Add(" (");
            head.Add(SignalName(sig));
            head.Add(")\ncode: ");
            head.AddSigned(info ? info->si_code : 0);
            head.Add("\naddress: ");
            head.AddNumber(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
            head.Add("\ntime: ");
            head.AddNumber(static_cast<unsigned long long>(now.tv_sec));
            head.Add("\nbacktrace:\n");
            // The header goes out before the stack is walked, so it is already written if
            // unwinding a damaged stack faults again.
            head.WriteTo(fd);
            void* frames[64];
            const int n = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, n, fd);
            ::fsync(fd);
            ::close(fd);
        }
    }
    // Default action from here on: re-raise so that the process ends by this very signal.
    struct sigaction dfl
    {
    };
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

} // namespace

bool InstallCrashHandler(const std::string& folder, std::string_view program)
{
    if (!IsPlainFileName(program) || program.size() >= sizeof(g_program))
        return false;
    // Each number takes at most 20 digits, so pid, dash, time, extension and terminator need 20 +
    // 1 + 20 + 4 + 1 = 46 bytes, within the 48 reserved below.
    const std::string prefix = JoinPath(folder, "crash-" + std::string(program) + "-");
    // Room for the pid, the time and the extension.
    if (folder.empty() || prefix.size() + 48 >= kMaxPrefix || !CreateFolders(folder, 0700))
        return false;
    // Both texts must be complete before any handler is registered, since the handler reads them
    // without a lock.
    std::memcpy(g_prefix, prefix.c_str(), prefix.size() + 1);
    std::memcpy(g_program, program.data(), program.size());
    g_program[program.size()] = '\0';

    // backtrace loads its unwinder on first use; do that now, not inside the handler.
    void* warm[2];
    (void)::backtrace(warm, 2);

    stack_t alt{};
    alt.ss_sp = g_altStack;
    alt.ss_size = sizeof(g_altStack);
    if (::sigaltstack(&alt, nullptr) != 0)
        return false;
    struct sigaction sa
    {
    };
    sa.sa_sigaction = OnFatalSignal;
    // SA_NODEFER keeps the signal unblocked during the handler, so the closing raise acts at once
    // and a nested fault enters again, where the counter stops a second report.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    ::sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        if (::sigaction(sig, &sa, nullptr) != 0)
            return false;
    g_inHandler.store(0);
    g_installed.store(true);
    return true;
}

void UninstallCrashHandler()
{
    struct sigaction dfl
    {
    };
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    // Sets the default action, not whatever handlers were there before the install.
    for (int sig : kSignals)
        ::sigaction(sig, &dfl, nullptr);
    g_installed.store(false);
    g_prefix[0] = '\0';
}

std::string CrashReportPrefix()
{
    // Empty before a successful install and after an uninstall.
    return g_installed.load() ? std::string(g_prefix) : std::string();
}

} // namespace platform
