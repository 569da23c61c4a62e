// Feeds arbitrary bytes to the readers of the match records: ranking lists and changes, match
// state, information, elimination, end and notice records, diploma records and award notices.
#include "frame/match/DiplomaRecord.h"
#include "frame/match/MarqueeQueue.h"
#include "frame/match/MatchBoard.h"
#include "frame/match/MatchNotice.h"
#include "frame/match/UserRankBook.h"

#include <cstddef>
#include <cstdint>

namespace
{

// Runs the match record readers on arbitrary bytes, with a sink in place of the server and the
// table. The sink drops sends, events and timers but hands diploma bytes to the real reader. The
// same input goes to one reader after another on a shared board and ranking, so state left by one
// record meets the next, and the later steps work on whatever was taken.
struct Sink final : TXR::IMatchSink, TXR::IRankTable
{
    void SendServer(WORD, WORD) override {}
    void SendChannel(WORD, WORD) override {}
    void GameEvent(WORD) override {}
    void StartGameTimer(WORD, WORD, UINT) override {}
    void HideQueue() override {}
    void ShowDiploma(const void* data, std::size_t size) override { (void)TXR::ReadDiploma(data, size); }
    std::optional<DWORD> OwnUserId() override { return 1; }
    WORD ChairCount() override { return 3; }
    // Chairs 0 to 2 give users 1 to 3, so chair 0 is the own user.
    std::optional<DWORD> UserOnChair(WORD chair) override { return DWORD{chair + 1u}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Declared first and so destroyed last, after the ranking and the board that receive it.
    Sink sink;
    TXR::match::MyAni notice({true, true, true, true, true}, 1024, nullptr);
    TXR::UserRankBook ranking(sink);
    TXR::MatchBoard board(sink, {10, 10, 10});
    board.Attach(&notice, &ranking, nullptr);
    // The two refer to each other, so this link has to wait until both exist.
    ranking.Attach(&board);
    (void)ranking.OnRankList(data, size);
    (void)ranking.OnRankItem(data, size);
    (void)board.OnMatchState(data, size);
    (void)board.OnMatchInfo(data, size);
    board.OnMatchEnd(data, size);
    (void)board.OnMatchNotice(data, size);
    (void)board.OnMatchEliminate(data, size);
    ranking.RefreshTable();
    ranking.Rebuild();
    ranking.DropOut();
    for (DWORD user : ranking.Rows())
        for (int column : {1, 12, 13, 14})
            (void)ranking.CellText(column, user);
    (void)TXR::ReadDiploma(data, size);
    TXR::MarqueeQueue queue({}, nullptr);
    (void)queue.AddAwardNotice(data, size);
    for (int frame = 0; frame < 4; ++frame)
    {
        notice.Update();
        queue.Update(0.5f);
    }
    return 0;
}
