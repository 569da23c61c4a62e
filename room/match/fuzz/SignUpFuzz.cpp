// Feeds one packet body to every decoder of the sign-up link and of the match notices.
#include "room/match/SignUpRecords.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace room::match;
    (void)DecodeApplyResult(data, size);
    (void)DecodeApplyNotice(data, size);
    (void)DecodeApplyText(data, size);
    ApplyMatchInfo info;
    if (DecodeMatchInfo(data, size, info) == MatchInfoRead::Ok)
        (void)EncodeMatchInfo(info);
    if (auto s = DecodeOwnStatus(data, size))
        (void)EncodeOwnStatus(*s);
    (void)DecodeMatchRoom(data, size);
    (void)DecodeCounts(data, size);
    (void)DecodeMatchProgress(data, size);
    (void)DecodeLogon(data, size);
    (void)ConvertText(data, size);
    return 0;
}
