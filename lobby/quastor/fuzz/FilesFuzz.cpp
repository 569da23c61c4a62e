// Reads any bytes as each cache file and each list file: the first byte picks which.
#include "lobby/quastor/ListCache.h"
#include "lobby/quastor/ListFileParse.h"
#include "lobby/quastor/ListTree.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

// Uses the first byte modulo 7 to choose one of seven readers and gives it the rest of the input,
// as raw bytes for the caches and as text for the list files. Node lists that decode go on into
// BuildTree and CountEntries, so the tree builder meets the same input. Results are dropped, and
// the explicit abort is for a configuration whose GameName or ProcessName has no zero inside its
// field.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string why;
    quastor::BuildReport report;
    switch (data[0] % 7)
    {
    case 0:
        if (const auto cache = quastor::DecodeConfigCache(bytes, why))
            for (const tagGameConfig& c : cache->configs)
                if (!std::memchr(c.GameName, 0, sizeof c.GameName) || !std::memchr(c.ProcessName, 0, sizeof c.ProcessName))
                    std::abort();
        break;
    case 1:
        if (const auto cache = quastor::DecodeNodeCache(bytes, why))
            (void)quastor::CountEntries(quastor::BuildTree(cache->records, report).get());
        break;
    case 2:
        (void)quastor::BuildChildren(quastor::DecodeRoomCache(bytes), 1, report);
        break;
    case 3:
        (void)quastor::DecodeSignUpCache(bytes, quastor::MakeVersion("v"));
        break;
    case 4:
        (void)quastor::ParseVersionFile(text);
        break;
    case 5:
        (void)quastor::ParseConfigFile(text);
        break;
    case 6:
    {
        std::map<DWORD, quastor::SignUpServer> signUps;
        // The selector's top bit is the second argument: byte 0x06 passes false, and 0x84 (132 =
        // 18 * 7 + 6) reaches the same case with true.
        if (const auto nodes = quastor::ParseNodeFile(text, (data[0] & 0x80) != 0, &signUps))
            (void)quastor::CountEntries(quastor::BuildTree(*nodes, report).get());
        break;
    }
    }
    return 0;
}
