// Unpacking a signed 64 MiB package of 200 files (signature check included) against `unzip -qo`
// of the same archive into another folder, in the same run. Compare the bytes_per_second
// columns: the tool should reach at least half of unzip's throughput.
#include "tools/dorvallo/PackageUnpacker.h"

#include "platform/Process.h"
#include "platform/Signature.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Times two ways of unpacking one generated archive: in-process from memory, and through a spawned
// unzip that reads it from disk. Both benchmarks take the archive from Shared, which builds the
// fixture on first use, before any timed loop, and removes its folder at program exit. Each
// iteration starts from an empty target folder, prepared with the clock paused. Throughput counts
// unpacked bytes, so the two rates can be compared directly.
constexpr int kFiles = 200;
// The division rounds down to 335544 bytes, so the files add up to 67108800 bytes, 64 short of 64
// MiB.
constexpr std::size_t kFileBytes = (64u << 20) / kFiles;

struct Fixture
{
    // The order matters: the files must be written before zip packs them, and the archive must be
    // read back before it is signed.
    Fixture()
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/bench-dorvallo-XXXXXX";
        root = ::mkdtemp(tmpl);
        fs::create_directories(root + "/source/Data");
        // Text-like content: compresses about as well as game data does (roughly 3:1).
        std::uint32_t seed = 7;
        const char* words[] = {"card ", "table ", "player ", "score ", "room ", "lobby ", "\n", "0123 "};
        for (int f = 0; f < kFiles; ++f)
        {
            std::string bytes;
            bytes.reserve(kFileBytes);
            while (bytes.size() < kFileBytes)
            {
                // A linear congruential step with a fixed start value gives the same file contents
                // on every run. The word and the letter come from the higher bits, since the low
                // bits of such a generator repeat quickly.
                seed = seed * 1103515245u + 12345u;
                bytes += words[(seed >> 16) % 8];
                bytes += static_cast<char>('a' + (seed >> 24) % 26);
            }
            // The last word can overshoot the size, so the surplus is cut off.
            bytes.resize(kFileBytes);
            // The temporary stream is closed at the end of this statement, so the file is complete
            // when zip reads it.
            std::ofstream(root + "/source/Data/f" + std::to_string(f) + ".dat", std::ios::binary) << bytes;
        }
        platform::SpawnOptions o;
        o.program = "zip";
        o.args = {"-q", "-r", "-X", root + "/package.zip", "Data"};
        // Running inside the source folder makes the entry names start with Data/ and not with the
        // temporary path.
        o.workingFolder = root + "/source";
        auto zip = platform::Process::Start(o);
        (void)zip->Wait(std::chrono::minutes(5));
        std::ifstream in(root + "/package.zip", std::ios::binary);
        archive.assign(std::istreambuf_iterator<char>(in), {});

        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY* key = nullptr;
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
        unsigned char raw[32];
        std::size_t rawSize = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &rawSize);
        char text[64] = {};
        // Base64 turns 32 bytes into 44 characters and a terminating zero, which fits the 64-byte
        // buffer.
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text), raw, 32);
        publicKey = text;
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        // Ed25519 does its own hashing, so no digest is named and the whole archive is signed in
        // one call.
        EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key);
        signature.resize(64);
        std::size_t size = signature.size();
        EVP_DigestSign(md, signature.data(), &size, reinterpret_cast<const unsigned char*>(archive.data()),
                       archive.size());
        EVP_MD_CTX_free(md);
        EVP_PKEY_free(key);
    }
    ~Fixture() { fs::remove_all(root); }

    std::string root;
    std::string archive;
    std::string publicKey;
    std::vector<std::uint8_t> signature;
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void BM_DorvalloUnpack(benchmark::State& state)
{
    Fixture& f = Shared();
    // A view of the fixture's string without a copy; it stays valid because the fixture lives
    // until exit.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(f.archive.data()),
                                              f.archive.size());
    const std::string target = f.root + "/install";
    for (auto _ : state)
    {
        state.PauseTiming();
        fs::remove_all(target);
        fs::create_directories(target);
        state.ResumeTiming();
        // The signature check is inside the timed part, so its pass over the archive counts
        // against the unpacker.
        if (!platform::VerifyEd25519(bytes, f.signature, f.publicKey))
            state.SkipWithError("signature");
        const auto result = dorvallo::UnpackPackage(bytes, target);
        if (!result.Ok())
            state.SkipWithError(dorvallo::UnpackErrorName(result.error));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles * kFileBytes);
}
BENCHMARK(BM_DorvalloUnpack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_UnzipTool(benchmark::State& state)
{
    Fixture& f = Shared();
    const std::string target = f.root + "/unzip";
    for (auto _ : state)
    {
        state.PauseTiming();
        fs::remove_all(target);
        fs::create_directories(target);
        state.ResumeTiming();
        platform::SpawnOptions o;
        o.program = "unzip";
        o.args = {"-qo", f.root + "/package.zip", "-d", target};
        // Starting the process and waiting for it are timed too.
        auto unzip = platform::Process::Start(o);
        const auto status = unzip ? unzip->Wait(std::chrono::minutes(1)) : std::nullopt;
        if (!status || !status->exited || status->code != 0)
            state.SkipWithError("unzip");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles * kFileBytes);
}
// Real time is needed here because unzip works in a child process, whose CPU time is not the
// benchmark's own.
BENCHMARK(BM_UnzipTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
