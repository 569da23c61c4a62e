// Fuzz target: any packets from three links of the messenger service, two of them logged on and
// friends. Input: records of {BYTE link, WORD sub, WORD length, body}; a length past the input
// takes what is left. A refused packet reopens the link and logs on again.
#include "localserver/messenger/MessengerService.h"

#include "platform/ByteReader.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace localserver;
using namespace nuvolet;

namespace
{

class NullLinks final : public IMessengerLinks
{
public:
    bool Send(DWORD, WORD, const Bytes&) override { return true; }
    void Close(DWORD) override {}
};

void LogOn(CMessengerService& service, DWORD link)
{
    service.OnLinkClosed(link);
    service.OnLinkOpened(link);
    const Bytes body = Encode(LogonRequest{link, "t"});
    (void)service.OnPacket(link, kNuvoletMain, kSubLogon, Span(body.data(), body.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CMessengerStore* store = []
    {
        auto* s = new CMessengerStore();
        std::string error;
        if (!s->Open(":memory:", error))
            std::abort();
        return s;
    }();
    static platform::ManualClock clock;
    NullLinks links;
    MessengerSettings settings;
    CMessengerService service(settings, links, *store, clock,
                              [](DWORD id, const std::string&) { return MessengerUser{id, "n", true}; });
    for (DWORD link = 1; link <= 3; ++link)
        LogOn(service, link);
    (void)store->AddFriendship(1, 2);
    platform::ByteReader r(data, size);
    while (r.Remaining() > 0)
    {
        std::uint8_t link = 0;
        std::uint16_t sub = 0, length = 0;
        if (!r.ReadU8(link) || !r.ReadU16LE(sub) || !r.ReadU16LE(length))
            break;
        const std::size_t n = std::min<std::size_t>(length, r.Remaining());
        std::span<const std::uint8_t> body;
        (void)r.ReadSpan(body, n);
        const DWORD id = 1 + link % 3;
        clock.Advance(std::chrono::milliseconds(700));
        if (!service.OnPacket(id, kNuvoletMain, sub, body))
            LogOn(service, id);
    }
    return 0;
}
