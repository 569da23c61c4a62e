// Path resolution, pack lookup, whole-file reads and file searches of the engine.
#include "engine/resource/ResourceStore.h"

#include "engine/resource/EngineReporter.h"
#include "engine/resource/ZipPack.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

using engine::IEngineReporter;
using engine::PackReadStatus;
using engine::ResourceBuffer;
using engine::ZipPack;

// Turns game names into paths and reads whole files into memory, from the mounted zip packs or
// from disk. Packs sit in m_packs in mounting order and are searched from the back, so the newest
// answers first. A relative name falls through to ReadFromDisk only when no pack reports the
// entry; an absolute name goes straight there. Internal callers resolve into local strings through
// ResolveTo, which leaves the buffer behind ResolvePath untouched. A file search is a sorted
// snapshot of one folder, and FindFile and FindFolder advance the same cursor through it.
struct ResourceStore::Pack
{
    std::string path;     // resolved path used to open the archive
    std::string key;      // upper-cased path with backslashes, for telling packs apart
    std::string password; // zip password, empty for none

    Pack(std::string p, std::string k, std::string pw)
        : path(std::move(p)), key(std::move(k)), password(std::move(pw))
    {
    }
    // The destructor below suppresses the implicit moves, and m_packs needs them to grow and to
    // close the gap after an erase.
    Pack(Pack&&) = default;
    Pack& operator=(Pack&&) = default;
    ~Pack()
    {
        // Leave no copy of the password behind in freed memory.
        if (!password.empty())
            explicit_bzero(password.data(), password.size());
    }
};

namespace
{
namespace resourcestore
{

// Closes a descriptor on every path out.
class FileHandle
{
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    [[nodiscard]] int Get() const { return m_fd; }

private:
    int m_fd; // open descriptor, or -1
};

// Closes a folder stream on every path out; the descriptor that dirfd gives belongs to the stream
// and is closed with it.
class DirHandle
{
public:
    explicit DirHandle(DIR* dir) : m_dir(dir) {}
    ~DirHandle()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    [[nodiscard]] DIR* Get() const { return m_dir; }

private:
    DIR* m_dir; // open folder stream, or null
};

// Building a std::string from a null pointer is undefined, so log and error texts take the name
// through here.
std::string_view NameOrNull(const char* name)
{
    return name ? std::string_view(name) : std::string_view("(null)");
}

} // namespace resourcestore
} // namespace

ResourceStore::ResourceStore(Options options, IEngineReporter& reporter)
    : m_options(std::move(options)), m_reporter(reporter), m_settings(reporter)
{
    // ResolveTo joins by plain concatenation and relies on this slash. An empty folder stays
    // empty, as a lone slash would turn relative names into paths from the root.
    if (!m_options.programFolder.empty() && m_options.programFolder.back() != '/')
        m_options.programFolder.push_back('/');
}

ResourceStore::~ResourceStore() = default;

bool ResourceStore::IsAbsoluteName(const char* name)
{
    // The test of name[0] before name[1] keeps an empty name from being read past its terminator.
    return name && (name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':'));
}

bool ResourceStore::ResolveTo(const char* name, std::string& out) const
{
    if (!name)
        out = m_options.programFolder;
    else if (IsAbsoluteName(name))
        out = name;
    else
        out = m_options.programFolder + name;
    std::replace(out.begin(), out.end(), '\\', '/');
    // `out` is already filled when this is false, so callers must check the result before using
    // the path.
    return out.size() <= kMaxPathLength;
}

char* ResourceStore::ResolvePath(const char* name)
{
    if (!ResolveTo(name, m_resolved))
    {
        m_reporter.WriteLog("Path too long: " + std::string(resourcestore::NameOrNull(name)));
        m_resolved.clear();
        return nullptr;
    }
    return m_resolved.data();
}

std::string ResourceStore::PackKey(const char* file) const
{
    std::string path;
    if (!ResolveTo(file, path))
        return {};
    return ZipPack::NormaliseName(path);
}

bool ResourceStore::MountPack(const char* file, const char* password)
{
    if (!file)
        return false;
    std::string path;
    if (!ResolveTo(file, path))
        return false;
    // "/game/Data.zip" gives the key "\GAME\DATA.ZIP". The path itself keeps its case, since the
    // file system may tell cases apart.
    std::string key = ZipPack::NormaliseName(path);
    const bool mounted =
        std::any_of(m_packs.begin(), m_packs.end(), [&](const Pack& pack) { return pack.key == key; });
    if (mounted || !ZipPack::CanOpen(path))
        return false;
    // Only the path is kept, not an open archive: ZipPack::Read opens the file again for each
    // lookup.
    m_packs.emplace_back(std::move(path), std::move(key), password ? std::string(password) : std::string());
    return true;
}

void ResourceStore::UnmountPack(const char* file)
{
    if (!file)
        return;
    const std::string key = PackKey(file);
    // The first pack in lookup order, newest first.
    auto it =
        std::find_if(m_packs.rbegin(), m_packs.rend(), [&](const Pack& pack) { return pack.key == key; });
    // A reverse iterator's base() points one element further on. With packs A, B, C and `it` at B,
    // it.base() is C and std::next(it).base() is B, the one to erase.
    if (it != m_packs.rend())
        m_packs.erase(std::next(it).base());
}

void ResourceStore::UnmountAllPacks()
{
    m_packs.clear();
}

std::size_t ResourceStore::PackCount() const
{
    return m_packs.size();
}

void ResourceStore::FailRead(const char* name)
{
    m_reporter.PostError("Can't load resource: " + std::string(resourcestore::NameOrNull(name)));
}

ResourceBuffer ResourceStore::ReadResource(const char* name)
{
    // No entry is larger than SIZE_MAX, so ZipPack::Read takes this as a whole read and checks the
    // CRC.
    return Read(name, SIZE_MAX);
}

ResourceBuffer ResourceStore::ReadResourceHead(const char* name, std::size_t bytes)
{
    // The size limit still applies to the full resource, so a 100-byte head of a file over the
    // limit is refused. When `bytes` covers a whole packed entry, its checksum is checked after
    // all.
    return Read(name, bytes);
}

ResourceBuffer ResourceStore::Read(const char* name, std::size_t headBytes)
{
    if (!name || !*name)
    {
        FailRead(name);
        return {};
    }
    if (!IsAbsoluteName(name))
    {
        // Pack indexes hold names in this form, so "maps/a.dat" is looked up as "MAPS\A.DAT".
        const std::string entry = ZipPack::NormaliseName(name);
        for (auto it = m_packs.rbegin(); it != m_packs.rend(); ++it)
        {
            ResourceBuffer buffer;
            const PackReadStatus status =
                ZipPack::Read(it->path, entry, it->password, m_options.maxResourceSize, buffer, headBytes);
            switch (status)
            {
            case PackReadStatus::Ok:
                return buffer;
            case PackReadStatus::NotFound:
                // Moves on to the next older pack. A pack that can no longer be opened also
                // reports NotFound and is passed over here, whereas the other failures leave the
                // switch and end the read.
                continue;
            case PackReadStatus::TooLarge:
                m_reporter.WriteLog("Resource larger than the limit of " +
                                    std::to_string(m_options.maxResourceSize) + " bytes: " + name);
                break;
            case PackReadStatus::BadChecksum:
                m_reporter.WriteLog(
                    std::string("Resource failed its checksum (wrong password or damaged pack): ") + name);
                break;
            case PackReadStatus::OpenFailed:
            case PackReadStatus::OutOfMemory:
            case PackReadStatus::ReadFailed:
                break;
            }
            FailRead(name);
            return {};
        }
    }
    return ReadFromDisk(name, headBytes);
}

ResourceBuffer ResourceStore::ReadFromDisk(const char* name, std::size_t headBytes)
{
    std::string path;
    if (!ResolveTo(name, path))
    {
        FailRead(name);
        return {};
    }
    // Non-blocking open, so that a FIFO or device cannot hang the game; only regular files
    // are read.
    resourcestore::FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info
    {
    };
    // The check is made on the open descriptor, not the path, so it describes the very file that
    // is read below.
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        FailRead(name);
        return {};
    }
    // The sign is tested first because a negative size would turn huge in the cast. A file of
    // exactly the limit is accepted.
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > m_options.maxResourceSize)
    {
        m_reporter.WriteLog("Resource larger than the limit of " + std::to_string(m_options.maxResourceSize) +
                            " bytes: " + name);
        FailRead(name);
        return {};
    }
    // Fixes the length for the whole read: bytes added to the file afterwards are ignored, and a
    // size of 0 skips the loop and returns a valid empty block.
    const auto size = std::min(static_cast<std::size_t>(info.st_size), headBytes);
    ResourceBuffer buffer = ResourceBuffer::Allocate(size);
    if (!buffer)
    {
        FailRead(name);
        return {};
    }
    std::size_t done = 0;
    while (done < size)
    {
        // A read may deliver less than asked: for 5000 bytes, 4096 may come first and the
        // remaining 904 on the next pass.
        const ssize_t got = ::read(file.Get(), buffer.Data() + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            // An error, or the file shrank while being read.
            FailRead(name);
            return {};
        }
        done += static_cast<std::size_t>(got);
    }
    return buffer;
}

void ResourceStore::CloseSearch()
{
    m_searching = false;
    m_search.clear();
    m_searchNext = 0;
}

const char* ResourceStore::FindFile(const char* wildcard)
{
    return NextMatch(wildcard, false);
}

const char* ResourceStore::FindFolder(const char* wildcard)
{
    return NextMatch(wildcard, true);
}

// Entries of the other kind are consumed, not kept for later. With a.txt, maps and z.txt matched,
// asking for a folder first steps over a.txt, and a following FindFile(nullptr) gives z.txt.
const char* ResourceStore::NextMatch(const char* wildcard, bool wantFolders)
{
    if (wildcard)
    {
        // Done before anything can fail, so a wildcard that cannot be searched leaves no older
        // search to continue.
        CloseSearch();
        std::string path;
        if (!ResolveTo(wildcard, path))
            return nullptr;
        const std::size_t slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
        std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
        // "*.*" means every name, also names without a dot.
        if (pattern == "*.*")
            pattern = "*";
        resourcestore::DirHandle dir(::opendir(folder.c_str()));
        if (!dir.Get())
            return nullptr;
        while (const dirent* entry = ::readdir(dir.Get()))
        {
            if (::fnmatch(pattern.c_str(), entry->d_name, FNM_NOESCAPE | FNM_CASEFOLD) != 0)
                continue;
            struct stat info
            {
            };
            // Flags of 0 follow links, so a link to a folder counts as a folder and a dangling
            // link is left out.
            if (::fstatat(::dirfd(dir.Get()), entry->d_name, &info, 0) != 0)
                continue;
            m_search.push_back({entry->d_name, S_ISDIR(info.st_mode)});
        }
        // readdir promises no order. Comparing bytes puts "B" before "a".
        std::sort(m_search.begin(), m_search.end(),
                  [](const SearchEntry& a, const SearchEntry& b) { return a.name < b.name; });
        m_searching = true;
    }
    if (!m_searching)
        return nullptr;
    while (m_searchNext < m_search.size())
    {
        const SearchEntry& entry = m_search[m_searchNext++];
        if (entry.isFolder != wantFolders)
            continue;
        if (wantFolders && (entry.name == "." || entry.name == ".."))
            continue;
        // Copied out so that the returned name survives CloseSearch, which clears the list.
        m_found = entry.name;
        return m_found.c_str();
    }
    CloseSearch();
    return nullptr;
}
