// Feeds arbitrary room messages to the record readers and to the kernel with every form present.
// Input: a run of messages {WORD main, WORD sub, WORD size, size bytes}; the last is cut short.
#include "frame/tests/FrameFakes.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace frame_test;
    FakeHost host;
    FakeForms forms;
    FakeChannel channel;
    RecordingGame game;
    TXR::CClientKernel kernel(host, forms);
    TXR::CSendDataFrameImpl send(kernel);
    TXR::CUtilityFrame utility(kernel);
    kernel.SetGameEvent(&game);
    kernel.SetChannel(&channel);
    kernel.SetSendFrame(&send);

    std::size_t pos = 0;
    while (pos + 6 <= size)
    {
        const WORD main = static_cast<WORD>(data[pos] | data[pos + 1] << 8);
        const WORD sub = static_cast<WORD>(data[pos + 2] | data[pos + 3] << 8);
        std::size_t len = static_cast<std::size_t>(data[pos + 4] | data[pos + 5] << 8);
        pos += 6;
        if (len > size - pos)
            len = size - pos;
        const std::uint8_t* body = data + pos;
        pos += len;

        tagUserData user;
        TXR::RoomSeat seat;
        TXR::ChatRecord chat;
        TXR::ChatExRecord chatEx;
        TXR::MessageRecord message;
        TXR::PropConfirm confirm;
        (void)TXR::ReadUserEnter(body, len, (sub & 1) != 0, user);
        (void)TXR::ReadRoomSeat(body, len, seat);
        (void)TXR::ReadChatRecord(body, len, chat);
        (void)TXR::ReadChatExRecord(body, len, chatEx);
        (void)TXR::ReadMessageRecord(body, len, message);
        (void)TXR::ReadPropConfirm(body, len, confirm);

        // Mains are folded onto the ones the kernel knows so that most inputs reach a handler.
        static constexpr WORD kMains[] = {1, 2, 3, 4, 40, 0};
        kernel.OnChannelMessage(kMains[main % 6], sub, len ? body : nullptr, static_cast<WORD>(len));
        kernel.OnEngineTimer(sub, 1000, (main & 1) != 0);
        (void)utility.ChairToViewSeat(sub);
        (void)utility.GetUserByChair(sub);
        if (main & 0x8000)
            (void)send.SendChatLine(0, reinterpret_cast<const char*>(chat.text.c_str()), 0);
    }
    return 0;
}
