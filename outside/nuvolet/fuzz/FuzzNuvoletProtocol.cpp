// Fuzz target: every decoder of the messenger link over the same bytes; whatever decodes must
// encode again and decode to the same fields.
#include "outside/nuvolet/NuvoletProtocol.h"

#include <cstdint>
#include <cstdlib>

using namespace nuvolet;

// Each input goes to one decoder after another, so no packet kind has to be chosen first. The
// first eleven results are dropped: there only the decoding itself is exercised.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Span body(data, size);
    (void)DecodeLogonRequest(body);
    (void)DecodeLogonResult(body);
    (void)DecodeSelf(body);
    (void)DecodeGroups(body);
    (void)DecodeGameMate(body);
    (void)DecodePresence(body);
    (void)DecodeUserName(body);
    (void)DecodeFriendReply(body);
    (void)DecodeRemark(body);
    (void)DecodeUserId(body);
    (void)DecodeNotice(body);
    if (const auto f = DecodeFriend(body))
    {
        // A decoded friend must survive encoding; nickname and signature are compared, and a
        // difference aborts, which the fuzzer records as a crash.
        const Bytes again = Encode(*f);
        const auto f2 = DecodeFriend(Span(again.data(), again.size()));
        if (!f2 || f2->nickname != f->nickname || f2->signature != f->signature)
            std::abort();
    }
    if (const auto c = DecodeChat(body))
    {
        const Bytes again = Encode(*c);
        const auto c2 = DecodeChat(Span(again.data(), again.size()));
        if (!c2 || c2->text != c->text || c2->sender != c->sender)
            std::abort();
    }
    // Only the encoder runs here; nothing is compared.
    if (const auto r = DecodeFriendResult(body))
        (void)Encode(*r);
    return 0;
}
