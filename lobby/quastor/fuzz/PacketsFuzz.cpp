// Feeds any bytes to the module as a run of server packets, each framed as
// {WORD main; WORD sub; DWORD ext; WORD length; length bytes}, then walks the lists it built.
// The module runs without a link: what it would send is dropped.
#include "lobby/quastor/ListTree.h"
#include "lobby/quastor/QuastorModule.h"
#include "platform/ByteReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto* module = new CRefImpl<quastor::CQuastor>();
    module->AddRef();
    platform::ByteReader r(data, size);
    for (;;)
    {
        PacketHeader header;
        WORD length = 0;
        r.ReadU16LE(header.MainCmd);
        r.ReadU16LE(header.SubCmd);
        r.ReadU32LE(header.ExtCmd);
        r.ReadU16LE(length);
        std::span<const std::uint8_t> body;
        if (!r.Ok() || !r.ReadSpan(body, std::min<std::size_t>(length, r.Remaining())))
            break;
        // Every server packet carries a body; the socket refuses the others before the module.
        if (!body.empty())
            module->HandlePacket(header, body);
        // The fixed and variable-length readers on their own, on the same bytes.
        (void)quastor::ReadCompactNodes(body);
        (void)quastor::ReadCompactConfigs(body);
        (void)quastor::ReadCompactOnlines(body);
    }
    const auto lists = module->GetLatestLists();
    std::size_t entries = 0;
    quastor::WalkTree(lists->root.get(),
                      [&entries](const tagNodeEntry& e)
                      {
                          if (!e.pInfo || std::memchr(e.pInfo->Label, 0, sizeof e.pInfo->Label) == nullptr)
                              std::abort(); // every label ends inside its field
                          ++entries;
                      });
    if (entries > quastor::kMaxNodes + quastor::kMaxRoomsPerNode * 4)
        std::abort();
    module->Release();
    return 0;
}
