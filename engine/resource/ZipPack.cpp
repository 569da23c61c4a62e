// Zip pack reading over minizip.
#include "engine/resource/ZipPack.h"

#include <sys/stat.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine
{
namespace
{
namespace zippack
{

// Closes the archive on every path out of Read.
class ArchiveHandle
{
public:
    explicit ArchiveHandle(const std::string& path) : m_zip(unzOpen64(path.c_str())) {}
    ~ArchiveHandle()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    ArchiveHandle(const ArchiveHandle&) = delete;
    ArchiveHandle& operator=(const ArchiveHandle&) = delete;

    [[nodiscard]] unzFile Get() const { return m_zip; }

private:
    unzFile m_zip; // the open archive, or null
};

// The current entry's name, however long, with embedded NULs kept.
bool CurrentEntryName(unzFile zip, std::string& name, unz_file_info64& info)
{
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    std::vector<char> buffer(static_cast<std::size_t>(info.size_filename) + 1);
    if (unzGetCurrentFileInfo64(zip, &info, buffer.data(), static_cast<uLong>(buffer.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK)
        return false;
    name.assign(buffer.data(), static_cast<std::size_t>(info.size_filename));
    return true;
}

// The traditional PKWARE stream cipher of zip entries whose flag bit 0 is set: three keys
// updated with CRC-32 steps over every plain byte.
class ZipDecrypter
{
public:
    explicit ZipDecrypter(const std::string& password) : m_table(get_crc_table())
    {
        for (unsigned char c : password)
            Update(c);
    }

    void Decrypt(std::uint8_t* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
        {
            const std::uint32_t temp = (m_keys[2] & 0xFFFFu) | 2u;
            data[i] = static_cast<std::uint8_t>(data[i] ^ (((temp * (temp ^ 1u)) >> 8) & 0xFFu));
            Update(data[i]);
        }
    }

private:
    [[nodiscard]] std::uint32_t Crc(std::uint32_t crc, std::uint8_t b) const
    {
        return static_cast<std::uint32_t>(m_table[(crc ^ b) & 0xFFu]) ^ (crc >> 8);
    }
    void Update(std::uint8_t c)
    {
        m_keys[0] = Crc(m_keys[0], c);
        m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFFu)) * 134775813u + 1u;
        m_keys[2] = Crc(m_keys[2], static_cast<std::uint8_t>(m_keys[1] >> 24));
    }

    const z_crc_t* m_table;                                         // zlib's CRC-32 table
    std::uint32_t m_keys[3] = {305419896u, 591751049u, 878082192u}; // cipher state
};

// Closes the raw entry on every path out.
class EntryHandle
{
public:
    explicit EntryHandle(unzFile zip) : m_zip(zip) {}
    ~EntryHandle() { unzCloseCurrentFile(m_zip); }
    EntryHandle(const EntryHandle&) = delete;
    EntryHandle& operator=(const EntryHandle&) = delete;

private:
    unzFile m_zip; // archive whose current entry is open
};

// Ends the inflate stream on every path out.
class Inflater
{
public:
    Inflater() { m_ok = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK; }
    ~Inflater()
    {
        if (m_ok)
            inflateEnd(&m_stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    [[nodiscard]] bool Ok() const { return m_ok; }
    [[nodiscard]] z_stream& Stream() { return m_stream; }

private:
    z_stream m_stream{}; // raw deflate stream
    bool m_ok = false;   // inflateInit2 succeeded
};

constexpr int kMethodStored = 0;
constexpr int kMethodDeflated = 8;
constexpr std::size_t kEncryptionHeaderSize = 12;

// Reads the open raw entry (still compressed and maybe encrypted) and decodes it into `out`,
// which holds exactly the entry's uncompressed size. False when the data does not decode to
// exactly that many bytes.
// With `partial`, `out` holds only the first bytes of the entry: decoding stops once it is full.
bool DecodeEntry(unzFile zip, int method, ZipDecrypter* decrypter, std::uint64_t compressedSize, bool partial,
                 ResourceBuffer& out)
{
    Inflater inflater;
    if (method == kMethodDeflated && !inflater.Ok())
        return false;
    // Room for the whole raw entry when it is small (most are), never more than 64 KiB; for the
    // head of an entry a little at a time, as each byte read is also decrypted. Left
    // uninitialised, as every byte used is read into it first.
    const std::size_t chunkSize = static_cast<std::size_t>(
        std::min<std::uint64_t>(compressedSize + 1, partial ? std::uint64_t{512} : std::uint64_t{1} << 16));
    std::unique_ptr<std::uint8_t[]> chunkBytes(new std::uint8_t[chunkSize]);
    struct
    {
        std::uint8_t* bytes;
        std::size_t count;
        std::uint8_t* data() const { return bytes; }
        std::size_t size() const { return count; }
    } chunk{chunkBytes.get(), chunkSize};
    std::size_t header = decrypter ? kEncryptionHeaderSize : 0;
    std::size_t produced = 0;
    bool ended = false;
    for (;;)
    {
        const int got = unzReadCurrentFile(zip, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        std::uint8_t* data = chunk.data();
        std::size_t size = static_cast<std::size_t>(got);
        if (decrypter)
            decrypter->Decrypt(data, size);
        const std::size_t skip = std::min(header, size);
        header -= skip;
        data += skip;
        size -= skip;
        if (size == 0)
            continue;
        if (ended)
            return false; // data after the end of the deflate stream
        if (method == kMethodStored)
        {
            if (partial)
                size = std::min(size, out.Size() - produced);
            else if (size > out.Size() - produced)
                return false;
            std::memcpy(out.Data() + produced, data, size);
            produced += size;
            if (partial && produced == out.Size())
                return true;
            continue;
        }
        z_stream& stream = inflater.Stream();
        stream.next_in = data;
        stream.avail_in = static_cast<uInt>(size);
        while (stream.avail_in > 0 && !ended)
        {
            // One spare byte of output room shows an entry longer than its header says.
            std::uint8_t spare = 0;
            const bool full = produced == out.Size();
            stream.next_out = full ? &spare : out.Data() + produced;
            const std::size_t room = full ? 1 : std::min<std::size_t>(out.Size() - produced, 1u << 30);
            stream.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&stream, Z_NO_FLUSH);
            const std::size_t wrote = room - stream.avail_out;
            if (full && wrote > 0)
                return false;
            produced += full ? 0 : wrote;
            if (partial && produced == out.Size())
                return true;
            if (rc == Z_STREAM_END)
                ended = true;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                return false;
            else if (rc == Z_BUF_ERROR && wrote == 0 && stream.avail_in > 0)
                return false;
        }
    }
    if (header > 0 || produced != out.Size())
        return false;
    return method == kMethodStored || ended;
}

// Where each entry of one version of a pack file lies, by normalised name: the first entry of
// that name in archive order. Built by one pass over the central directory, then shared by every
// read of the pack until the file changes.
struct PackIndex
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    std::unordered_map<std::string, unz64_file_pos> entries;

    [[nodiscard]] bool Matches(const struct stat& st) const
    {
        return st.st_dev == device && st.st_ino == inode && st.st_size == size &&
               st.st_mtim.tv_sec == modified.tv_sec && st.st_mtim.tv_nsec == modified.tv_nsec;
    }
};

// The index of the pack at `path` as the file is now, built when it is not known yet or the
// file has changed; null when the file is not a readable archive.
std::shared_ptr<const PackIndex> IndexOf(const std::string& path, unzFile zip)
{
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const PackIndex>> indexes;
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return nullptr;
    {
        std::lock_guard hold(lock);
        auto it = indexes.find(path);
        if (it != indexes.end() && it->second->Matches(st))
            return it->second;
    }
    auto index = std::make_shared<PackIndex>();
    index->device = st.st_dev;
    index->inode = st.st_ino;
    index->size = st.st_size;
    index->modified = st.st_mtim;
    std::string name;
    unz_file_info64 info{};
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip))
    {
        unz64_file_pos pos{};
        if (!CurrentEntryName(zip, name, info) || unzGetFilePos64(zip, &pos) != UNZ_OK)
            return nullptr;
        (void)index->entries.try_emplace(ZipPack::NormaliseName(name), pos);
    }
    std::lock_guard hold(lock);
    indexes[path] = index;
    return index;
}

} // namespace zippack
} // namespace

bool ZipPack::CanOpen(const std::string& path)
{
    zippack::ArchiveHandle archive(path);
    return archive.Get() != nullptr;
}

std::string ZipPack::NormaliseName(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
    {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == '/')
            c = '\\';
    }
    return out;
}

PackReadStatus ZipPack::Read(const std::string& path, std::string_view normalisedName,
                             const std::string& password, std::size_t maxSize, ResourceBuffer& out,
                             std::size_t headBytes)
{
    zippack::ArchiveHandle archive(path);
    unzFile zip = archive.Get();
    if (!zip)
        return PackReadStatus::NotFound;

    // The central directory is read once per version of the pack file, not once per read.
    const auto index = zippack::IndexOf(path, zip);
    if (!index)
        return PackReadStatus::NotFound;
    const auto at = index->entries.find(std::string(normalisedName));
    if (at == index->entries.end())
        return PackReadStatus::NotFound;
    unz64_file_pos pos = at->second;
    std::string name;
    unz_file_info64 info{};
    bool found = unzGoToFilePos64(zip, &pos) == UNZ_OK && zippack::CurrentEntryName(zip, name, info) &&
                 NormaliseName(name) == normalisedName;
    // A file replaced between the look at its index and the open: find the entry by a scan.
    for (int rc = found ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(zip); rc == UNZ_OK && !found;
         rc = unzGoToNextFile(zip))
        found = zippack::CurrentEntryName(zip, name, info) && NormaliseName(name) == normalisedName;
    if (!found)
        return PackReadStatus::NotFound;

    // The sizes come from the archive: check them before trusting them.
    if (info.uncompressed_size > maxSize)
        return PackReadStatus::TooLarge;
    const auto whole = static_cast<std::size_t>(info.uncompressed_size);
    const bool partial = headBytes < whole;
    const std::size_t size = partial ? headBytes : whole;

    // The entry is read raw and decoded here, so that encrypted entries do not depend on the
    // cipher support of the installed minizip build.
    const bool encrypted = (info.flag & 1u) != 0;
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK)
        return PackReadStatus::OpenFailed;
    zippack::EntryHandle entry(zip);
    if (method != zippack::kMethodStored && method != zippack::kMethodDeflated)
        return PackReadStatus::OpenFailed;
    // An encrypted entry read without a password is noise, as it is with the wrong one.
    if (encrypted && password.empty())
        return PackReadStatus::BadChecksum;

    ResourceBuffer buffer = ResourceBuffer::Allocate(size);
    if (!buffer)
        return PackReadStatus::OutOfMemory;
    std::optional<zippack::ZipDecrypter> decrypter;
    if (encrypted)
        decrypter.emplace(password);
    // A wrong password decrypts to noise: inflating it usually fails, and when it does not
    // (a stored entry, or noise that happens to inflate) the CRC check fails.
    if (!zippack::DecodeEntry(zip, method, decrypter ? &*decrypter : nullptr, info.compressed_size, partial,
                              buffer))
        return encrypted ? PackReadStatus::BadChecksum : PackReadStatus::ReadFailed;
    if (partial)
    {
        out = std::move(buffer); // no CRC without the whole entry
        return PackReadStatus::Ok;
    }
    const uLong crc = crc32_z(crc32(0L, Z_NULL, 0), buffer.Data(), buffer.Size());
    if (crc != info.crc)
        return PackReadStatus::BadChecksum;
    out = std::move(buffer);
    return PackReadStatus::Ok;
}

} // namespace engine
