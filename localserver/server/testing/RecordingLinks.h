// The room server's links for tests: every packet sent is kept by link, and closes are counted.
#pragma once

#include "localserver/server/RoomServer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace localserver
{

struct RecordedPacket
{
    WORD main;
    WORD sub;
    std::vector<std::uint8_t> body;
};

class RecordingLinks final : public IServerLinks
{
public:
    bool Send(DWORD link, WORD main, WORD sub, const void* body, std::size_t size) override
    {
        const auto* b = static_cast<const std::uint8_t*>(body);
        sent[link].push_back({main, sub, std::vector<std::uint8_t>(b, b + size)});
        return true;
    }
    void Close(DWORD link) override { closed.insert(link); }

    // What the link got since the last call.
    std::vector<RecordedPacket> Take(DWORD link)
    {
        std::vector<RecordedPacket> out;
        out.swap(sent[link]);
        return out;
    }
    // The bodies of one kind the link got since the last call; the others are forgotten.
    std::vector<std::vector<std::uint8_t>> Take(DWORD link, WORD main, WORD sub)
    {
        std::vector<std::vector<std::uint8_t>> out;
        for (RecordedPacket& p : Take(link))
            if (p.main == main && p.sub == sub)
                out.push_back(std::move(p.body));
        return out;
    }
    [[nodiscard]] static std::size_t Count(const std::vector<RecordedPacket>& packets, WORD main, WORD sub)
    {
        std::size_t n = 0;
        for (const RecordedPacket& p : packets)
            n += p.main == main && p.sub == sub;
        return n;
    }

    std::map<DWORD, std::vector<RecordedPacket>> sent;
    std::set<DWORD> closed;
};

} // namespace localserver
