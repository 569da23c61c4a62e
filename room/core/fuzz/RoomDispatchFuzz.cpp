// Drives a logged-on room through its packet dispatch: the input is a run of packets
// {WORD main; WORD sub; WORD length; body}. Every handler sees hostile bodies; a refused packet
// ends the run as the socket would end the link.
#include "room/core/RoomCore.h"
#include "room/core/RoomMessages.h"

#include "net/postrane/ClientSocket.h"
#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "testkit/FakeDispatcher.h"

#include <cstdint>
#include <cstring>

namespace
{

using namespace room;

// Answers each question at once in place of a user. The shared counter starts at 0 in every run,
// so the same input meets the same answers.
class Host final : public IRoomHost
{
public:
    int ShowNotice(const std::string&, const std::string&, bool modal, DWORD, DWORD, DWORD, DWORD, int) override
    {
        // A modal notice gets yes first and no second, then alternates; one that is not modal
        // gives 0 and leaves the counter alone.
        return modal ? (++answers % 2 ? kAnswerYes : kAnswerNo) : 0;
    }
    void AskLater(const std::string&, const std::string&, DWORD, DWORD, int, std::function<void(int)> answered,
                  std::function<bool()> stillOpen) override
    {
        if (stillOpen)
            (void)stillOpen();
        // The callback runs before AskLater returns, so the room's code is re-entered from inside
        // its own call.
        answered(++answers % 2 ? kAnswerYes : kAnswerNo);
    }
    void AskWithTimeLeft(const std::string&, const std::string&, int, std::function<void(int)> answered,
                         std::function<bool()> stillOpen) override
    {
        if (stillOpen)
            (void)stillOpen();
        // Cycles through three outcomes: counter 1 gives no, 2 gives timed out, 3 gives yes.
        const int answer = ++answers % 3;
        answered(answer == 0 ? kAnswerYes : answer == 1 ? kAnswerNo : kAnswerTimedOut);
    }
    void ShowMessage(const std::string&, const std::string&, const std::string&, const std::string&, DWORD, DWORD) override {}
    bool AskTablePassword(std::string& password) override
    {
        password = "pw";
        return true;
    }
    bool CloseRoomWithoutWaiting(bool) override { return true; }
    void HideLoading() override {}
    void ShowRoomWindows() override {}
    void RefreshSeat(WORD, WORD) override {}
    void OnTablesChanged(int, WORD) override {}
    void OnUserListUpdate(int, DWORD) override {}
    void AddChatLine(const tagChatLine&) override {}
    void OnPrivateChat(const tagPrivateChat&) override {}
    void SetChatMode(int) override {}
    void OpenPropPage(DWORD, DWORD) override {}
    void OnSeatNotice(int) override {}
    void OnRoomOptions() override {}
    void RunMessageDialog(const std::vector<std::uint8_t>&, std::function<void(int)> answered) override
    {
        if (answered)
            answered(1);
    }
    void EndMessageDialog() override {}
    void ShowLinkMessage(int, const std::vector<std::uint8_t>&) override {}
    void CloseInfoBoxes() override {}
    void LaunchProgram(const std::string&, const std::vector<std::string>&) override {}
    void ReportHttp(int, const std::string&) override {}
    int answers = 0;
};

// A game channel whose whole state is one flag. The room can change it through StartGame and
// CloseGame, and the packet loop overwrites it before each packet.
class Channel final : public IRoomGameChannel
{
public:
    bool IsGameRunning() override { return running; }
    bool IsGameConnected() override { return running; }
    bool StartGame() override { return running = true; }
    void CloseGame(bool) override { running = false; }
    void RelayServerPacket(WORD, WORD, const void*, WORD) override {}
    bool SendData(WORD, WORD, const void*, WORD) override { return true; }
    void SendUserEnter(const tagUserData&) override {}
    void SendUserState(DWORD, BYTE) override {}
    void SendUserStats(DWORD, const std::uint8_t*) override {}
    bool running = false;
};

// A socket that is always connected and takes every packet.
class Socket final : public IClientSocket
{
public:
    // The socket lives on the stack of the fuzz function, so the counts are constants and Release
    // never deletes it.
    LONG AddRef() override { return 2; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
    void ClearProxy() override {}
    void SetProxy(const tagSocketProxy*) override {}
    bool SetSink(IUnknownEx* s) override
    {
        // Asks the given object for the socket sink interface and keeps that pointer for Deliver;
        // a null argument detaches the sink.
        sink = s ? static_cast<IClientSocketSink*>(s->QueryInterface(&IID_IClientSocketSink, VER_IClientSocketSink)) : nullptr;
        return true;
    }
    void* QuerySinkInterface(const GUID*, DWORD) override { return sink; }
    DWORD GetLastSendTime() override { return 0; }
    DWORD GetLastRecvTime() override { return 0; }
    DWORD GetSendCount() override { return 0; }
    DWORD GetRecvCount() override { return 0; }
    int GetState() override { return 2; }
    bool Connect(const char*, WORD) override { return true; }
    bool Connect(DWORD, WORD) override { return true; }
    // A body over 2046 bytes is refused, so the sender can meet a failure here; SendDataEx stops
    // four bytes earlier.
    bool SendData(WORD, WORD, const void*, WORD size) override { return size <= 2046; }
    bool SendData(WORD, WORD) override { return true; }
    bool SendDataEx(WORD, WORD, const void*, WORD size, DWORD, const void*) override { return size <= 2042; }
    bool SendDataEx(WORD, WORD, DWORD, const void*) override { return true; }
    bool Close(bool) override { return true; }
    int GetCloseReason() override { return 0; }
    bool Deliver(WORD main, WORD sub, const std::vector<std::uint8_t>& body)
    {
        // Without a sink the packet counts as refused, which ends the packet loop.
        if (!sink)
            return false;
        // The handler gets its own copy of the body, so writing to it cannot change the caller's
        // bytes. An empty body arrives as a null pointer with size 0.
        std::vector<std::uint8_t> copy = body;
        return sink->OnSocketRead(MAKELONG(main, sub), copy.empty() ? nullptr : copy.data(), static_cast<WORD>(copy.size()), this);
    }
    IClientSocketSink* sink = nullptr;
};

} // namespace

// Brings a room to the logged-on state with fixed packets, then cuts the input into packets and
// delivers them one by one, running pending work and moving time after each.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::ManualClock clock;
    testkit::FakeDispatcher ui;
    Host host;
    Channel channel;
    Socket socket;
    tagRoomStartInfo info;
    info.userId = 7;
    info.roomId = 1000;
    info.gameId = 100;
    info.roomServer1.port = 1;
    CopyField(info.roomServer1.host, "127.0.0.1");
    CopyField(info.exeName, "land.exe");
    {
        // Declared after the clock, dispatcher, host, channel and socket it is given, so it is
        // destroyed before them.
        CRoomCore core(ui, clock, host, RoomSettings{});
        core.SetGameChannel(&channel);
        core.SetSocketFactory([&](platform::IUiDispatcher&, const platform::IClock&) -> IClientSocket* { return &socket; });
        // EnterRoom must come before the connect report below, which uses the sink pointer without
        // a check.
        if (!core.InitRoom(info) || !core.EnterRoom(1))
            return 0;
        // Error 0 reports a successful connection. The packets that follow play the server's part:
        // logon success, configuration, the user's own record, then the end of the logon.
        socket.sink->OnSocketConnect(0, "", &socket);
        tagUserData me{};
        // Same id as info.userId, so the room receives a record for its own user.
        me.userId = 7;
        me.table = me.chair = 0xFFFF;
        me.status = USER_FREE;
        // Read as little-endian words this is 0, 4, 3 and then zeros, 16 bytes in all; the ten
        // bytes not listed are zero by initialisation.
        const std::uint8_t config[16] = {0, 0, 4, 0, 3, 0};
        (void)socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_SUCCESS, {});
        (void)socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_SERVER, std::vector<std::uint8_t>(config, config + 16));
        (void)socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_FINISH, {});
        (void)socket.Deliver(ROOM_MAIN_USER, USER_SUB_USER_COME, EncodeUserCome(me));
        (void)socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_FINISH, {});
        platform::ByteReader r(data, size);
        // Six bytes are one packet head of three words; a shorter rest is ignored.
        while (r.Remaining() >= 6)
        {
            WORD main = 0, sub = 0, length = 0;
            r.ReadU16LE(main);
            r.ReadU16LE(sub);
            r.ReadU16LE(length);
            std::span<const std::uint8_t> body;
            // Lengths wrap at 2100, so 5000 becomes 800, and are then cut to what is left. Bodies
            // of up to 2099 bytes can arise, and a truncated input still yields a last packet.
            if (!r.ReadSpan(body, std::min<std::size_t>(length % 2100, r.Remaining())))
                break;
            // The top bit of the main word sets whether a game is running and is masked off before
            // delivery: 0x8003 means running with main 3. This lets the input reach handlers in
            // both states.
            channel.running = (main & 0x8000) != 0;
            if (!socket.Deliver(main & 0x7FFF, sub, std::vector<std::uint8_t>(body.begin(), body.end())))
                break;
            // Work posted by the handler runs before time moves. The clock and the dispatcher keep
            // separate time, so both advance by the same seven seconds to stay in step.
            ui.RunPending();
            clock.Advance(std::chrono::seconds(7));
            ui.Advance(std::chrono::seconds(7));
        }
        (void)core.Protocol().GetTaskStore().GetUnfinishedTaskText();
    }
    return 0;
}
