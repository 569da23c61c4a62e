// Checked zip unpacking over minizip (raw entry reads) and zlib (our own inflate, so sizes and
// ratios are counted on the bytes themselves).
#include "tools/dorvallo/PackageUnpacker.h"

#include "platform/Log.h"

#include <unzip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dorvallo
{
namespace
{

// Takes a zip archive held in memory and puts its files into an installation folder in three
// steps: write out and check entries in a staging folder, compare them with what the installation
// holds, then rename them into place. UnpackPackage drives an Unpacker, whose Stage step walks the
// archive through minizip callbacks over the byte span. Entries that pass are collected in
// m_entries, which the two later steps read. The first failure is recorded in m_result and ends
// the run, so no step starts after a failed one. The staging folder lives as long as the Unpacker
// and goes with it.
constexpr const char* kLog = "dorvallo";
constexpr std::size_t kMaxNameBytes = 1024;
constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kInflateBlock = 256 * 1024;
constexpr char kStagingPrefix[] = ".dorvallo-staging-";

// ---- minizip reading from memory ----------------------------------------------------------------

struct MemoryStream
{
    std::span<const std::uint8_t> bytes; // the archive
    std::uint64_t position = 0;          // read position
};

// The span is already in memory, so there is nothing to open: the MemoryStream given as opaque
// comes back as the stream handle that the other callbacks receive.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int)
{
    return opaque;
}
uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* s = static_cast<MemoryStream*>(stream);
    // At or past the end the read yields 0 bytes, which also keeps the subtraction below from
    // wrapping. Near the end the count is shortened: 10 bytes asked for at position 95 of 100 give
    // 5.
    if (s->position >= s->bytes.size())
        return 0;
    const std::uint64_t n = std::min<std::uint64_t>(size, s->bytes.size() - s->position);
    std::memcpy(buf, s->bytes.data() + s->position, n);
    s->position += n;
    return static_cast<uLong>(n);
}
uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}
ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream)
{
    return static_cast<MemoryStream*>(stream)->position;
}
long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* s = static_cast<MemoryStream*>(stream);
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = s->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = s->bytes.size();
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    // Two comparisons instead of base + offset, which could wrap around. With 100 bytes and
    // position 30, a relative seek by 80 fails because 30 > 100 - 80. Landing exactly on 100 is
    // allowed, and the next read then returns 0.
    if (offset > s->bytes.size() || base > s->bytes.size() - offset)
        return -1;
    s->position = base + offset;
    return 0;
}
// The stream is a member of Archive and the bytes belong to the caller, so closing frees nothing.
int ZCALLBACK MemClose(voidpf, voidpf)
{
    return 0;
}
int ZCALLBACK MemError(voidpf, voidpf)
{
    return 0;
}

// Owns the minizip handle over a byte span that is not copied, so the span must outlive it.
// Callers test Get() for null before use, as the constructor does not report a failed open.
class Archive
{
public:
    explicit Archive(std::span<const std::uint8_t> bytes)
    {
        m_stream.bytes = bytes;
        zlib_filefunc64_def functions{};
        functions.zopen64_file = MemOpen;
        functions.zread_file = MemRead;
        functions.zwrite_file = MemWrite;
        functions.ztell64_file = MemTell;
        functions.zseek64_file = MemSeek;
        functions.zclose_file = MemClose;
        functions.zerror_file = MemError;
        // minizip keeps this address for later callbacks, so the object must stay where it is; a
        // copy would share the handle and close it twice, hence the deleted copy operations.
        functions.opaque = &m_stream;
        m_zip = unzOpen2_64("package", &functions);
    }
    ~Archive()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    [[nodiscard]] unzFile Get() const { return m_zip; }
    [[nodiscard]] std::uint64_t Size() const { return m_stream.bytes.size(); }

private:
    MemoryStream m_stream;   // the bytes minizip reads
    unzFile m_zip = nullptr; // the open archive, or null
};

// ---- names --------------------------------------------------------------------------------------

// A relative name of plain parts; a folder entry ends in '/', which is cut off here.
bool CheckName(std::string& name, bool& isFolder)
{
    isFolder = !name.empty() && name.back() == '/';
    if (isFolder)
        name.pop_back();
    // After the cut a lone "/" is empty and "a//" has become "a/", whose empty last part is
    // refused in the loop.
    if (name.empty() || name.front() == '/')
        return false;
    std::size_t start = 0;
    while (true)
    {
        // At the last part end is npos; the length end - start is then far too large, and substr
        // clamps it to the rest of the name.
        const std::size_t end = name.find('/', start);
        const std::string_view part = std::string_view(name).substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        // The cast matters where char is signed: without it bytes from 0x80 up, as in UTF-8 names,
        // would be negative and count as control characters.
        for (const char c : part)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\')
                return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

// The folders above `name`, outermost first ("a/b/c" gives "a", "a/b").
std::vector<std::string> ParentsOf(const std::string& name)
{
    // Expects a name that passed CheckName, so no result is empty. A name without '/' has no
    // parents. The outermost-first order is needed because callers pass each one to mkdir, which
    // makes a single level.
    std::vector<std::string> parents;
    for (std::size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1))
        parents.push_back(name.substr(0, at));
    return parents;
}

// ---- writing ------------------------------------------------------------------------------------

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0)
    {
        // write may take fewer bytes than asked, so the loop goes on with the rest. A signal
        // before any byte was written is retried, and on other errors errno is left for the
        // caller's message.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct Entry
{
    std::string name; // checked relative name, without a trailing '/'
    bool isFolder = false;
    unsigned mode = 0644; // 0755 or 0644 for files
};

// Carries one run from archive to installation and is used for a single Run. The archive bytes and
// the limits are held by reference and must outlive it.
class Unpacker
{
public:
    Unpacker(std::span<const std::uint8_t> archive, std::string installFolder, const UnpackLimits& limits)
        : m_archive(archive), m_install(std::move(installFolder)), m_limits(limits)
    {
    }
    ~Unpacker()
    {
        // Runs on success as well, when the files have been moved out and the staging tree holds
        // at most folders. m_staging is empty if the folder was never made. The error_code form
        // keeps a failed removal from throwing out of the destructor.
        if (!m_staging.empty())
        {
            std::error_code ec;
            std::filesystem::remove_all(m_staging, ec);
        }
    }

    UnpackResult Run()
    {
        if (!Stage())
            return m_result;
        if (!CheckTargets() || !MoveIntoPlace())
            return m_result;
        return m_result;
    }

private:
    // Returns false so that a check can record its reason and leave in one statement; each caller
    // passes the false upward.
    bool Fail(UnpackError error, std::string detail)
    {
        m_result.error = error;
        m_result.detail = std::move(detail);
        return false;
    }

    // Staging folders of a run that was cut short (a crash, a power loss) go first.
    void RemoveStaleStaging()
    {
        // Every real folder with the prefix goes, also one that another run is using, so only one
        // run at a time may work on an installation. is_directory follows links, hence the
        // separate test that leaves links alone.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_install, ec))
            if (entry.path().filename().string().starts_with(kStagingPrefix) && entry.is_directory(ec) &&
                !entry.is_symlink(ec))
                std::filesystem::remove_all(entry.path(), ec);
    }

    bool Stage()
    {
        RemoveStaleStaging();
        // Staging sits inside the installation so that the later rename stays on one file system
        // under the usual layout; rename cannot cross file systems. mkdtemp replaces the six X in
        // the string itself, and m_staging is set only once the folder exists.
        std::string tmpl = m_install + "/" + kStagingPrefix + "XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            return Fail(UnpackError::Write, "no staging folder: " + std::string(std::strerror(errno)));
        m_staging = tmpl;

        const Archive archive(m_archive);
        if (!archive.Get())
            return Fail(UnpackError::NotZip, "not a readable zip archive");
        std::set<std::string> names;
        int rc = unzGoToFirstFile(archive.Get());
        while (rc == UNZ_OK)
        {
            // Tested before the entry is staged: with a limit of 10000 the 10000th entry passes
            // and the next one is refused. Folder entries count, folders made only as parents of a
            // file do not.
            if (m_entries.size() >= m_limits.maxEntries)
                return Fail(UnpackError::TooManyEntries, "more than " + std::to_string(m_limits.maxEntries) + " entries");
            if (!StageEntry(archive, names))
                return false;
            rc = unzGoToNextFile(archive.Get());
        }
        // Running off the end of the list is the normal way out; another code means the walk broke
        // off and entries may be missing.
        if (rc != UNZ_END_OF_LIST_OF_FILE)
            return Fail(UnpackError::NotZip, "the central directory cannot be read");
        return true;
    }

    bool StageEntry(const Archive& archive, std::set<std::string>& names)
    {
        unz_file_info64 info{};
        char rawName[kMaxNameBytes + 1] = {};
        if (unzGetCurrentFileInfo64(archive.Get(), &info, rawName, sizeof rawName, nullptr, 0, nullptr, 0) != UNZ_OK)
            return Fail(UnpackError::NotZip, "an entry header cannot be read");
        // The buffer has one byte more than the longest accepted name, so a name of 1024 bytes
        // still ends in NUL. The length comparison finds an embedded NUL: "a", NUL, "b" has a
        // stored size of 3 but a strlen of 1.
        if (info.size_filename > kMaxNameBytes || std::strlen(rawName) != info.size_filename)
            return Fail(UnpackError::BadName, "a name that is too long or holds NUL");
        Entry entry;
        entry.name = rawName;
        if (!CheckName(entry.name, entry.isFolder))
            return Fail(UnpackError::BadName, rawName);
        // Unix makers keep the file type and permissions in the high half of the attributes.
        const unsigned unixMode = (info.version >> 8) == 3 ? static_cast<unsigned>(info.external_fa >> 16) : 0;
        if (unixMode != 0)
        {
            const unsigned type = unixMode & S_IFMT;
            // A folder may be marked by its mode alone, without a trailing '/'. One that claims
            // content falls through to the refusal below, together with links, devices and
            // sockets. Type 0 is accepted as an ordinary entry.
            if (type == S_IFDIR && info.uncompressed_size == 0)
                entry.isFolder = true;
            else if (type != 0 && type != S_IFREG)
                return Fail(UnpackError::Link, entry.name);
        }
        // Only the question whether some execute bit is set survives: 0775 becomes 0755, 0664
        // becomes 0644, and setuid or setgid bits are dropped. Without a Unix mode the result is
        // 0644.
        entry.mode = (unixMode & 0111) ? 0755 : 0644;
        // The trailing '/' is already gone, so a file "a" and a folder "a/" collide here. Folders
        // that were only implied by a longer name are not in the set, so "a/b" followed by "a/" is
        // fine.
        if (!names.insert(entry.name).second)
            return Fail(UnpackError::Duplicate, entry.name);

        for (const std::string& parent : ParentsOf(entry.name))
            if (!MakeStagedFolder(parent))
                return false;
        if (entry.isFolder)
        {
            if (!MakeStagedFolder(entry.name))
                return false;
        }
        else if (!InflateEntry(archive, info, entry))
            return false;
        m_entries.push_back(std::move(entry));
        return true;
    }

    bool MakeStagedFolder(const std::string& name)
    {
        const std::string path = m_staging + "/" + name;
        if (::mkdir(path.c_str(), 0755) == 0)
            return true;
        struct stat st{};
        // An existing folder is expected, since many entries share parents. lstat does not follow
        // links, so only a real folder counts. If "lib" was staged as a file, "lib/x" ends up in
        // the Duplicate case below.
        if (errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        if (errno == EEXIST || errno == ENOTDIR)
            return Fail(UnpackError::Duplicate, name + " is both a file and a folder");
        return Fail(UnpackError::Write, name + ": " + std::strerror(errno));
    }

    // Streams one entry into its staged file while counting and checksumming the bytes itself. The
    // closers release the inflate state, the file and the minizip entry in that order on every
    // return.
    bool InflateEntry(const Archive& archive, const unz_file_info64& info, const Entry& entry)
    {
        if (info.flag & 1)
            return Fail(UnpackError::Corrupt, entry.name + " is encrypted");
        int method = 0;
        int level = 0;
        // The last argument asks for raw reading: minizip hands over the compressed bytes as
        // stored and neither inflates them nor checks their CRC, so both are done below.
        if (unzOpenCurrentFile2(archive.Get(), &method, &level, 1) != UNZ_OK)
            return Fail(UnpackError::Corrupt, entry.name + ": the entry cannot be opened");
        struct Closer
        {
            unzFile zip;
            ~Closer() { unzCloseCurrentFile(zip); }
        } closer{archive.Get()};
        if (method != 0 && method != Z_DEFLATED)
            return Fail(UnpackError::Corrupt, entry.name + ": compression method " + std::to_string(method));

        const std::string path = m_staging + "/" + entry.name;
        // O_EXCL refuses a path that is already there. That catches a file "lib" arriving after
        // "lib/x" made a folder of that name, which the name set cannot see. The file stays
        // private to the user until its content has been checked.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST || errno == EISDIR)
                return Fail(UnpackError::Duplicate, entry.name + " is both a file and a folder");
            return Fail(UnpackError::Write, entry.name + ": " + std::strerror(errno));
        }
        struct FdCloser
        {
            int fd;
            ~FdCloser() { ::close(fd); }
        } fdCloser{fd};

        z_stream z{};
        const bool deflated = method == Z_DEFLATED;
        // Negative window bits select a raw deflate stream, as zip entries carry no zlib header or
        // trailer.
        if (deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return Fail(UnpackError::Write, "inflate cannot start");
        struct ZCloser
        {
            z_stream* z;
            // False for stored entries, whose z_stream was never initialised and must not be
            // passed to inflateEnd.
            bool active;
            ~ZCloser()
            {
                if (active)
                    inflateEnd(z);
            }
        } zCloser{&z, deflated};

        std::vector<std::uint8_t> in(kReadBlock);
        std::vector<std::uint8_t> out(kInflateBlock);
        std::uint64_t consumed = 0;
        std::uint64_t produced = 0;
        uLong crc = crc32(0, nullptr, 0);
        bool ended = false;
        // Each block passes the limits before it is written, so the block that crosses one never
        // reaches the disk.
        auto take = [&](const std::uint8_t* data, std::size_t size) -> bool
        {
            produced += size;
            if (produced > m_limits.maxEntryBytes)
                return Fail(UnpackError::TooLarge, entry.name + " is larger than the entry limit");
            // m_result.bytes holds only finished entries, so the current one is added for the
            // comparison.
            if (m_result.bytes + produced > m_limits.maxTotalBytes)
                return Fail(UnpackError::TooLarge, "the package is larger than its limit");
            // With the default limits an entry that has reached 2 MiB (2097152 bytes) must have
            // used at least 10486 compressed bytes, since 10485 * 200 is only 2097000. Up to 1 MiB
            // the ratio is not looked at, so small, very regular files pass.
            if (produced > m_limits.ratioFloor && produced > m_limits.maxRatio * std::max<std::uint64_t>(consumed, 1))
                return Fail(UnpackError::Ratio, entry.name + " inflates too far");
            crc = crc32(crc, data, static_cast<uInt>(size));
            if (!WriteAll(fd, data, size))
                return Fail(UnpackError::Write, entry.name + ": " + std::strerror(errno));
            return true;
        };
        while (!ended)
        {
            const int n = unzReadCurrentFile(archive.Get(), in.data(), static_cast<unsigned>(in.size()));
            if (n < 0)
                return Fail(UnpackError::Corrupt, entry.name + ": the entry's bytes cannot be read");
            if (n == 0)
                break;
            if (!deflated)
            {
                consumed += static_cast<std::uint64_t>(n);
                if (!take(in.data(), static_cast<std::size_t>(n)))
                    return false;
                continue;
            }
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(n);
            while (z.avail_in > 0 && !ended)
            {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                const uInt before = z.avail_in;
                const int zrc = inflate(&z, Z_NO_FLUSH);
                if (zrc != Z_OK && zrc != Z_STREAM_END && zrc != Z_BUF_ERROR)
                    return Fail(UnpackError::Corrupt, entry.name + ": a bad deflate stream");
                ended = zrc == Z_STREAM_END;
                // The ratio is taken against the compressed bytes inflate has really used.
                consumed = z.total_in;
                const std::size_t made = out.size() - z.avail_out;
                if (made > 0 && !take(out.data(), made))
                    return false;
                // A pass that neither takes input nor makes output would repeat without end.
                // Z_BUF_ERROR is let through above because this test decides whether there was
                // progress.
                if (!ended && made == 0 && z.avail_in == before)
                    return Fail(UnpackError::Corrupt, entry.name + ": the deflate stream stalls");
            }
        }
        if (deflated && !ended)
            return Fail(UnpackError::Corrupt, entry.name + ": the deflate stream is cut short");
        // The sizes and CRC claimed by the archive are used only here, compared with what was
        // really produced.
        if (crc != info.crc || produced != info.uncompressed_size)
            return Fail(UnpackError::Corrupt, entry.name + ": CRC or size does not match");
        // fchmod sets the mode exactly, whereas a mode given to open would be reduced by the
        // umask.
        if (::fchmod(fd, entry.mode) != 0)
            return Fail(UnpackError::Write, entry.name + ": " + std::strerror(errno));
        m_result.bytes += produced;
        return true;
    }

    // Every path of the package must be free in the installation, or hold what it replaces:
    // real folders above, a file (or a link, itself replaced) where a file goes.
    bool CheckTargets()
    {
        for (const Entry& entry : m_entries)
        {
            for (const std::string& parent : ParentsOf(entry.name))
            {
                struct stat st{};
                const std::string path = m_install + "/" + parent;
                // lstat shows a link as a link, so a linked parent is refused; rename would
                // otherwise follow it and put the file outside the installation. A missing parent
                // is fine, as MoveIntoPlace makes it.
                if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                    return Fail(UnpackError::Conflict, parent + " is no folder in the installation");
            }
            struct stat st{};
            const std::string path = m_install + "/" + entry.name;
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            if (entry.isFolder != S_ISDIR(st.st_mode))
                return Fail(UnpackError::Conflict, entry.name + " is of another kind in the installation");
        }
        return true;
    }

    bool MoveIntoPlace()
    {
        for (const Entry& entry : m_entries)
        {
            const std::string target = m_install + "/" + entry.name;
            // Folders are made in the installation, not renamed from staging, so a folder that is
            // already there keeps its other files.
            if (entry.isFolder)
            {
                if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST)
                    return Fail(UnpackError::Move, entry.name + ": " + std::strerror(errno));
                continue;
            }
            // The archive need not list a file's folders, or may list them after the file, so
            // missing parents are made here.
            for (const std::string& parent : ParentsOf(entry.name))
            {
                const std::string folder = m_install + "/" + parent;
                if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
                    return Fail(UnpackError::Move, parent + ": " + std::strerror(errno));
            }
            // rename replaces an existing file in one step, and a process running the old one
            // keeps its old inode.
            if (::rename((m_staging + "/" + entry.name).c_str(), target.c_str()) != 0)
                return Fail(UnpackError::Move, entry.name + ": " + std::strerror(errno));
            ++m_result.files;
        }
        return true;
    }

    std::span<const std::uint8_t> m_archive; // the verified package
    std::string m_install;                   // the installation folder
    const UnpackLimits& m_limits;            // what the package may hold
    std::string m_staging;                   // the staging folder, removed at the end
    std::vector<Entry> m_entries;            // staged entries, in archive order
    UnpackResult m_result;                   // the outcome so far
};

} // namespace

// There is no default case, so compilers that check enum switches can point out a new value
// without a name. "?" is left for numbers outside the enum.
const char* UnpackErrorName(UnpackError error)
{
    switch (error)
    {
    case UnpackError::None: return "None";
    case UnpackError::NotZip: return "NotZip";
    case UnpackError::BadName: return "BadName";
    case UnpackError::Link: return "Link";
    case UnpackError::Duplicate: return "Duplicate";
    case UnpackError::TooManyEntries: return "TooManyEntries";
    case UnpackError::TooLarge: return "TooLarge";
    case UnpackError::Ratio: return "Ratio";
    case UnpackError::Corrupt: return "Corrupt";
    case UnpackError::Conflict: return "Conflict";
    case UnpackError::Write: return "Write";
    case UnpackError::Move: return "Move";
    }
    return "?";
}

UnpackResult UnpackPackage(std::span<const std::uint8_t> archive, const std::string& installFolder,
                           const UnpackLimits& limits)
{
    Unpacker unpacker(archive, installFolder, limits);
    // The result is copied out, so it stays valid after the Unpacker and its staging folder are
    // gone.
    UnpackResult result = unpacker.Run();
    if (!result.Ok())
        LAND_LOG(platform::LogLevel::Warning, kLog, "package refused (%s): %s", UnpackErrorName(result.error),
                 result.detail.c_str());
    return result;
}

} // namespace dorvallo
