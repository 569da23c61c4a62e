// Test helpers for upgrade packages.
#include "tools/dorvallo/tests/PackageKit.h"

#include "platform/Process.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace dorvallo::testing
{

// Makes the packages, signatures and folder digests that the tests compare. Normal packages come
// from the real zip and zipnote programs, run as child processes with a time limit, while ZerosZip
// writes its archive byte by byte. A signature belongs to the bytes a file has at that moment, so
// SignFile has to run after the last change to a package. The file helpers at the end carry the
// others: signing, renaming and digests all read or write through them.
SigningKey::SigningKey()
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    m_key = key;
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &size);
    // Base64 turns 32 bytes into 44 characters, and EVP_EncodeBlock adds a closing zero, so 45 of
    // the 64 are used.
    char text[64] = {};
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text), raw, 32);
    m_public = text;
}

SigningKey::~SigningKey()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key));
}

std::string SigningKey::Sign(const std::string& bytes) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 hashes the message itself, so no digest is named and the whole message goes into one
    // EVP_DigestSign call.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(m_key));
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EVP_MD_CTX_free(ctx);
    return signature;
}

bool SigningKey::SignFile(const std::string& path) const
{
    return WriteFile(path + ".sig", Sign(ReadFile(path)));
}

bool RunTool(const std::string& tool, const std::vector<std::string>& args, const std::string& folder)
{
    platform::SpawnOptions o;
    o.program = tool;
    o.args = args;
    o.workingFolder = folder;
    o.stdoutPath = "/dev/null";
    auto process = platform::Process::Start(o);
    if (!process)
        return false;
    const auto status = process->Wait(std::chrono::seconds(60));
    if (!status)
    {
        (void)process->Terminate(std::chrono::seconds(1));
        // A tool still running after 60 seconds is ended and counts as failed.
        return false;
    }
    return status->exited && status->code == 0;
}

bool ZipWithTool(const std::string& folder, const std::vector<std::string>& names, const std::string& zipPath,
                 bool keepLinks)
{
    // Quiet, with folders taken in whole and without extra file attributes. The names are stored
    // relative to `folder`, because the tool runs there; a relative zipPath would be looked up
    // there too.
    std::vector<std::string> args = {"-q", "-r", "-X"};
    // Without -y, zip stores the file a link points to instead of the link.
    if (keepLinks)
        args.push_back("-y");
    args.push_back(zipPath);
    args.insert(args.end(), names.begin(), names.end());
    return RunTool("zip", args, folder);
}

bool RenameEntry(const std::string& zipPath, const std::string& from, const std::string& to)
{
    // zipnote -w reads "@ old" lines followed by "@=new".
    const std::string script = fs::path(zipPath).parent_path().string() + "/rename.txt";
    if (!WriteFile(script, "@ " + from + "\n@=" + to + "\n"))
        return false;
    platform::SpawnOptions o;
    o.program = "sh";
    // The shell gets the two paths as $0 and $1 rather than inside the command text, so blanks or
    // quotes in them do no harm.
    o.args = {"-c", "zipnote -w \"$0\" < \"$1\"", zipPath, script};
    o.stdoutPath = "/dev/null";
    auto process = platform::Process::Start(o);
    const auto status = process ? process->Wait(std::chrono::seconds(30)) : std::nullopt;
    fs::remove(script);
    return status && status->exited && status->code == 0;
}

namespace
{

// Zip numbers have their low byte first: 0x031e is written as 1e 03.
void Put16(std::string& out, unsigned v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

} // namespace

std::string ZerosZip(const std::string& name, std::uint64_t size)
{
    // A full flush makes each block independent, so the compressed form of one block of zeros
    // can be repeated; an empty final block closes the stream.
    constexpr std::size_t kBlock = 1u << 20;
    const std::string zeros(kBlock, '\0');
    z_stream z{};
    // Negative window bits give a raw deflate stream without zlib header and checksum, which is
    // what a zip entry holds.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // The 64 extra bytes leave room for the flush marker behind the compressed data.
    std::string block(deflateBound(&z, kBlock) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = kBlock;
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    deflate(&z, Z_FULL_FLUSH);
    // avail_out is the room left over, so this cuts the buffer to the bytes written.
    block.resize(block.size() - z.avail_out);
    std::string tail(64, '\0');
    z.next_out = reinterpret_cast<Bytef*>(tail.data());
    z.avail_out = static_cast<uInt>(tail.size());
    deflate(&z, Z_FINISH);
    tail.resize(tail.size() - z.avail_out);
    deflateEnd(&z);

    // Counts whole blocks of 1 MiB: a size of 3 MiB repeats the block three times.
    const std::uint64_t blocks = size / kBlock;
    std::string data;
    data.reserve(block.size() * blocks + tail.size());
    for (std::uint64_t i = 0; i < blocks; ++i)
        data += block;
    data += tail;
    // The CRC of one block is computed once and combined per repetition, so the full run of zeros
    // is never read.
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kBlock);
    uLong crc = crc32(0, nullptr, 0);
    for (std::uint64_t i = 0; i < blocks; ++i)
        crc = crc32_combine(crc, blockCrc, kBlock);

    std::string zip;
    // The local and the central header share most fields in the same order; the central one adds
    // its own before, between and after them.
    auto header = [&](bool central)
    {
        Put32(zip, central ? 0x02014b50 : 0x04034b50);
        if (central)
            Put16(zip, 0x031e); // made by Unix
        Put16(zip, 20);
        Put16(zip, 0);
        Put16(zip, 8);
        Put32(zip, 0);
        Put32(zip, static_cast<std::uint32_t>(crc));
        Put32(zip, static_cast<std::uint32_t>(data.size()));
        Put32(zip, static_cast<std::uint32_t>(blocks * kBlock)); // sizes below 4 GiB here
        Put16(zip, static_cast<unsigned>(name.size()));
        Put16(zip, 0);
        if (central)
        {
            Put16(zip, 0);
            Put16(zip, 0);
            Put16(zip, 0);
            // The upper half holds the Unix mode, here a regular file with 0644.
            Put32(zip, 0100644u << 16);
            // Offset of the local header, which starts the archive.
            Put32(zip, 0);
        }
        zip += name;
    };
    header(false);
    zip += data;
    // Taken before the central header is written, because the end record needs its offset and
    // size.
    const std::size_t centralAt = zip.size();
    header(true);
    const std::size_t centralSize = zip.size() - centralAt;
    Put32(zip, 0x06054b50);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 1);
    Put16(zip, 1);
    Put32(zip, static_cast<std::uint32_t>(centralSize));
    Put32(zip, static_cast<std::uint32_t>(centralAt));
    Put16(zip, 0);
    return zip;
}

std::map<std::string, std::string> FolderDigest(const std::string& folder)
{
    std::map<std::string, std::string> digest;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    {
        const std::string path = it->path().string();
        // lstat looks at a link itself, so a link swapped for its target shows up as a change.
        struct stat st{};
        ::lstat(path.c_str(), &st);
        // The mode holds both type and permissions; files add their bytes, links their target,
        // folders nothing more.
        std::string value = std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode))
            value += ":" + ReadFile(path);
        else if (S_ISLNK(st.st_mode))
            value += ":" + fs::read_symlink(path).string();
        digest[fs::relative(path, folder).string()] = value;
    }
    return digest;
}

// A missing file reads as an empty string, just like an empty one.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& bytes, unsigned mode)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    {
        // The inner scope closes the file before the mode is set; a program file still open for
        // writing could not be started.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return false;
    }
    // Set explicitly, so the umask has no say in the final mode.
    return ::chmod(path.c_str(), mode) == 0;
}

} // namespace dorvallo::testing
