// The extraction tool's jobs: swap, delete, and signed package installs with the lobby's restart.
#include "tools/dorvallo/Dorvallo.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Signature.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dorvallo
{
namespace
{

constexpr const char* kLog = "dorvallo";
constexpr char kSelf[] = "Dorvallo";
// While the tool lies under this name, a package can bring a new file named kSelf.
constexpr char kSelfAside[] = "Dorvallo.bin";
// Fallback program: Swap may create it from an edition's program, and Install starts it when the
// requested lobby does not start.
constexpr char kLobbyBuild[] = "Orvantis";
constexpr std::size_t kSignatureBytes = 64;

// Carries out one job. Execute chooses the steps and returns the exit code, Note collects what
// happened in m_outcome, and WriteLog afterwards turns both into one line. Helpers take names
// relative to the installation folder and resolve them through PathOf.
class Run
{
public:
    explicit Run(const DorvalloOptions& options) : m_options(options) {}

    int Execute(const std::vector<std::string>& args)
    {
        const std::optional<std::string> text = JoinJobText(args);
        if (!text)
        {
            Note(args.empty() ? "no job" : "job text too long");
            return kExitNothing;
        }
        m_line = *text;
        if (::access(m_options.folder.c_str(), W_OK) != 0)
        {
            Note("the installation is not writable");
            return kExitInstallFailed;
        }
        const Job job = ParseJob(*text);
        // Runs ahead of the switch for every kind of job, so edition matches take effect even when
        // the job itself turns out to be JobKind::None.
        EditionStep(job);
        switch (job.kind)
        {
        case JobKind::None:
            Note("no job form");
            return kExitNothing;
        case JobKind::Swap:
            return Swap(job.name);
        case JobKind::Delete:
            return Delete(job.name);
        case JobKind::DeleteBin:
            return Delete(job.name + ".bin");
        case JobKind::Install:
            return Install(job);
        }
        return kExitNothing;
    }

    // One line per run: time, job text, what happened.
    void WriteLog(int code) const
    {
        if (m_options.logPath.empty())
            return;
        const std::size_t slash = m_options.logPath.rfind('/');
        if (slash != std::string::npos)
            (void)platform::CreateFolders(m_options.logPath.substr(0, slash), 0700);
        // O_APPEND places each write at the current end of the file, and O_NOFOLLOW refuses a log
        // path whose last part is a symbolic link.
        const int fd = ::open(m_options.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        // Fields are separated by tabs, so the job text goes through Printable to keep its own
        // tabs and newlines from splitting the line.
        std::string line = std::string(stamp) + "\t" + Printable(m_line) + "\t" + m_outcome + "\texit " +
                           std::to_string(code) + "\n";
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
    }

private:
    // Control bytes become dots, so "a", tab, "b" gives "a.b". The unsigned cast keeps UTF-8
    // bytes, which may be negative as char, from counting as control bytes.
    static std::string Printable(std::string_view text)
    {
        std::string out;
        for (const char c : text)
            out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '.' : c;
        return out;
    }

    // Notes are joined with "; " in the order of the steps. The "%s" format keeps percent signs in
    // file names from being read as conversions.
    void Note(const std::string& what)
    {
        if (!m_outcome.empty())
            m_outcome += "; ";
        m_outcome += what;
        LAND_LOG(platform::LogLevel::Info, kLog, "%s", what.c_str());
    }

    [[nodiscard]] std::string PathOf(const std::string& name) const { return m_options.folder + "/" + name; }

    // lstat looks at the entry itself, so a symbolic link counts as existing even when its target
    // is gone. This matches rename and unlink, which also act on the link.
    [[nodiscard]] bool Exists(const std::string& name) const
    {
        struct stat st{};
        return ::lstat(PathOf(name).c_str(), &st) == 0;
    }

    // A name that is not a plain file name is skipped without a note.
    void EndProgram(const std::string& name)
    {
        if (!platform::IsPlainFileName(name))
            return;
        const int n = EndProgramsOf(PathOf(name), m_options.wait, m_options.grace);
        if (n > 0)
            Note("ended " + std::to_string(n) + " of " + name);
    }

    // An existing `to` is replaced in one step. On failure the reason is noted and the caller
    // decides whether to go on.
    bool Rename(const std::string& from, const std::string& to)
    {
        if (::rename(PathOf(from).c_str(), PathOf(to).c_str()) == 0)
            return true;
        Note("rename " + from + " -> " + to + ": " + std::strerror(errno));
        return false;
    }

    // Moves the tool aside so a package can bring a new one, and ends the lobby it replaces.
    void EditionStep(const Job& job)
    {
        // Every match ends its own programs, but the tool is moved at most once per run, since
        // kSelf no longer exists after the first rename. Renaming does not disturb the running
        // process.
        for (const EditionMatch& edition : job.editions)
        {
            if (Exists(kSelf))
                (void)Rename(kSelf, kSelfAside);
            std::string lobby = edition.lobbyName;
            // "Lobby.exe" becomes "Lobby". The size test comes first so that the subtraction
            // cannot wrap on shorter names.
            if (lobby.size() >= 4 && lobby.compare(lobby.size() - 4, 4, ".exe") == 0)
                lobby.resize(lobby.size() - 4);
            EndProgram(lobby);
            EndProgram(edition.editionProgram);
        }
    }

    // A tool brought by the package wins: the old one returns only when nothing has taken its
    // name.
    void PutSelfBack()
    {
        if (!Exists(kSelf) && Exists(kSelfAside))
            (void)Rename(kSelfAside, kSelf);
    }

    bool Start(const std::string& name, std::vector<std::string> args)
    {
        // Unlike Exists, stat follows links, so a link to a regular file can be started. A name
        // that fails these checks returns false without a note, while a failed start is noted.
        struct stat st{};
        if (!platform::IsPlainFileName(name) || ::stat(PathOf(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        platform::SpawnOptions o;
        o.program = PathOf(name);
        o.argv0 = name;
        o.args = std::move(args);
        o.workingFolder = m_options.folder;
        std::string error;
        // The started program outlives the tool: it is neither waited for nor ended.
        if (platform::Process::Start(o, &error))
        {
            Note("started " + name);
            return true;
        }
        Note(name + " did not start: " + error);
        return false;
    }

    // Copies `from` to a new file `to`, never over an existing one.
    bool CopyNew(const std::string& from, const std::string& to)
    {
        const int in = ::open(PathOf(from).c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return false;
        // O_EXCL makes the open fail when `to` exists. `out` is then negative, so the unlink below
        // cannot remove a file that this call did not create.
        const int out = ::open(PathOf(to).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0755);
        bool ok = out >= 0;
        char buffer[65536];
        while (ok)
        {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n == 0)
                break;
            // A read error or a short write ends the loop with `ok` false, and the partial copy is
            // removed.
            ok = n > 0 && ::write(out, buffer, static_cast<std::size_t>(n)) == n;
        }
        ::close(in);
        if (out >= 0)
        {
            ::close(out);
            if (!ok)
                ::unlink(PathOf(to).c_str());
        }
        if (ok)
            Note("copied " + from + " to " + to);
        return ok;
    }

    // Ends the running program, moves its ".bin" file over it and starts the result. The exit code
    // is kExitDone even if a step failed; details are in the log line alone.
    int Swap(const std::string& program)
    {
        EndProgram(program);
        if (Rename(program + ".bin", program))
            Note("moved " + program + ".bin over " + program);
        else if (program != kLobbyBuild)
        {
            // Reached when the rename failed, for instance because there is no ".bin" file.
            // CopyNew never overwrites, so once the first edition's program has been copied, the
            // second cannot replace it.
            for (const char* edition : {"CorvessaGame", "PelmoraGame"})
                if (Exists(edition))
                    (void)CopyNew(edition, kLobbyBuild);
        }
        (void)Start(program, {});
        return kExitDone;
    }

    // A target that does not exist is not an error, and a failed unlink is only noted; the exit
    // code is the same in each case.
    int Delete(const std::string& target)
    {
        EndProgram(target);
        if (Exists(target))
        {
            if (::unlink(PathOf(target).c_str()) == 0)
                Note("deleted " + target);
            else
                Note("delete " + target + ": " + std::strerror(errno));
        }
        return kExitDone;
    }

    // A refused package stays where it is and no lobby is started. Otherwise the package and its
    // signature are removed, whether or not unpacking worked, and a job with editions restarts the
    // lobby.
    int Install(const Job& job)
    {
        const std::string package =
            job.packagePath.starts_with('/') ? job.packagePath : PathOf(job.packagePath);
        int code = kExitInstallFailed;
        switch (VerifyAndUnpack(package))
        {
        case Outcome::Refused:
            // As an installer that cannot start: nothing changes, the tool is put back.
            PutSelfBack();
            return kExitRefused;
        case Outcome::Installed:
            code = kExitInstalled;
            break;
        case Outcome::Failed:
            break;
        }
        (void)::unlink(package.c_str());
        (void)::unlink((package + ".sig").c_str());
        // Without editions EditionStep moved and ended nothing, so there is nothing to put back or
        // restart.
        if (job.editions.empty())
            return code;
        PutSelfBack();
        const std::string lobby = RestartProgramOf(job);
        // RestartProgramOf names the first choice, which gets the marker word; the fallback starts
        // without arguments.
        if (!Start(lobby, {kRestartMarker}))
            (void)Start(kLobbyBuild, {});
        return code;
    }

    enum class Outcome
    {
        Refused,   // no valid signature: nothing was opened
        Installed, // every file is in place
        Failed,    // verified, but refused while unpacking
    };

    Outcome VerifyAndUnpack(const std::string& package)
    {
        // O_NONBLOCK keeps the open from waiting on a named pipe, which the regular file test then
        // turns down.
        const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
        {
            Note("no package " + package);
            return Outcome::Refused;
        }
        struct stat st{};
        void* map = MAP_FAILED;
        // mmap does not accept a length of zero, so an empty package ends up as unreadable. The
        // mapping stays valid after the descriptor is closed.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED)
        {
            Note("package unreadable");
            return Outcome::Refused;
        }
        // Releases the mapping on every return below, after the last use of `bytes`.
        struct Unmap
        {
            void* p;
            std::size_t n;
            ~Unmap() { ::munmap(p, n); }
        } unmap{map, static_cast<std::size_t>(st.st_size)};
        const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(map),
                                                  static_cast<std::size_t>(st.st_size));

        // The signature is checked on the very bytes that are then unpacked.
        std::uint8_t signature[kSignatureBytes + 1];
        // The buffer holds one byte more than a signature, so a 65-byte file yields a size of 65
        // and is refused instead of being cut to 64.
        std::size_t signatureSize = 0;
        const int sigFd = ::open((package + ".sig").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (sigFd >= 0)
        {
            ssize_t n = 0;
            while (signatureSize < sizeof signature &&
                   (n = ::read(sigFd, signature + signatureSize, sizeof signature - signatureSize)) > 0)
                signatureSize += static_cast<std::size_t>(n);
            ::close(sigFd);
        }
        if (signatureSize != kSignatureBytes ||
            !platform::VerifyEd25519(bytes, std::span(signature, kSignatureBytes), m_options.publicKey))
        {
            Note("package signature missing or wrong: nothing unpacked");
            return Outcome::Refused;
        }
        const UnpackResult result = UnpackPackage(bytes, m_options.folder, m_options.limits);
        if (!result.Ok())
        {
            Note(std::string("package refused: ") + UnpackErrorName(result.error) + " " + result.detail);
            return Outcome::Failed;
        }
        Note("installed " + std::to_string(result.files) + " files");
        return Outcome::Installed;
    }

    // Held by reference, so the options must outlive the Run.
    const DorvalloOptions& m_options; // folder, key, waits
    std::string m_line;               // the job text
    std::string m_outcome;            // what happened, for the log line
};

} // namespace

// The log line is written after every job, even one that did nothing, and a log that cannot be
// opened does not change the exit code.
int RunDorvallo(const std::vector<std::string>& args, const DorvalloOptions& options)
{
    Run run(options);
    const int code = run.Execute(args);
    run.WriteLog(code);
    return code;
}

} // namespace dorvallo
