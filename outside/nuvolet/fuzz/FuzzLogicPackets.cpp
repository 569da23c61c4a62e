// Drives the messenger logic's packet dispatch through whole packet sequences as the socket
// library hands them over after a log-on: the input is a run of packets {BYTE sub; WORD length;
// body} of the messenger link's main command. The sink reads the logic's data at every event,
// as the messenger does. A packet the logic refuses is passed over (the socket would end the
// link; the next log-on starts over).
#include "outside/nuvolet/NuvoletLogicCore.h"
#include "testkit/TempFolder.h"

#include "platform/ByteReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace
{

// Reads everything the logic offers, as the messenger does after each event.
class Sink final : public INuvoletClientService
{
public:
    void OnNetState(int) override {}
    void OnLogonResult(int, int, int, int, int) override { ReadAll(); }
    void OnMessage(const void* data, int length) override
    {
        if (length < 0 || (length > 0 && !data))
            std::abort();
    }
    void OnSystemNotice(const char* text, int) override { Check(text); }
    void OnAddFriendRequest(DWORD, const char* name) override { Check(name); }
    void OnFriendStatus(DWORD userId, int) override { (void)logic->Friend(userId); }
    void OnAddFriendResult(DWORD, const char* name, int) override { Check(name); }
    void OnFriendAdded(DWORD userId) override
    {
        if (const tagNuvoletFriend* f = logic->Friend(userId))
            Check(f->nickname, sizeof f->nickname);
        (void)logic->HistoryFile(userId);
    }
    void OnFriendDeleted(DWORD userId) override { (void)logic->Friend(userId); }

    INuvoletData* logic = nullptr;

private:
    // Texts handed over end within their field (a notice within 64 KiB).
    static void Check(const char* text, std::size_t field = 65536)
    {
        if (text && strnlen(text, field) == field)
            std::abort();
    }
    void ReadAll()
    {
        if (const tagNuvoletSelf* self = logic->Self())
            Check(self->nickname, sizeof self->nickname);
        tagNuvoletGroup groups[kNuvoletMaxGroups];
        if (logic->Groups(groups) > kNuvoletMaxGroups)
            std::abort();
        // Every id listed has its record.
        DWORD ids[kNuvoletMaxIds];
        const auto listed = [&](int count, auto record)
        {
            if (count < 0 || count > kNuvoletMaxIds)
                std::abort();
            for (int i = 0; i < count; ++i)
                if (!record(ids[i]))
                    std::abort();
        };
        listed(logic->FriendIds(ids), [&](DWORD id) { return logic->Friend(id) != nullptr; });
        listed(logic->GameMateIds(ids), [&](DWORD id) { return logic->GameMate(id) != nullptr; });
    }
};

// The logic's data folder; removed with everything in it when the fuzzer ends.
const std::string& DataFolder()
{
    static const testkit::TempFolder folder("fuzz-nuvolet");
    if (folder.Path().empty())
        std::abort();
    return folder.Path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::error_code ec;
    std::filesystem::remove_all(DataFolder() + "/im", ec);
    Sink sink;
    nuvolet::CNuvoletLogic logic(DataFolder(), 60000);
    sink.logic = logic.GetData();
    if (!logic.Init(&sink))
        std::abort();
    tagNuvoletLogon logon{};
    logon.userId = 7;
    logic.Logon(logon); // not connected: nothing is sent, the own id is kept
    // The socket library calls the logic through its service interface, which the logic
    // implements privately; an explicit cast reaches it the same way.
    auto& socketSide = (TXR::TcpClientServiceInterface&)logic;
    platform::ByteReader r(data, size);
    while (r.Remaining() >= 3)
    {
        BYTE sub = 0;
        WORD length = 0;
        r.ReadU8(sub);
        r.ReadU16LE(length);
        std::span<const std::uint8_t> body;
        if (!r.ReadSpan(body, std::min<std::size_t>(length, r.Remaining())))
            break;
        PacketHeader header;
        header.MainCmd = nuvolet::kNuvoletMain;
        header.SubCmd = sub;
        header.Size = static_cast<WORD>(sizeof header + body.size());
        (void)socketSide.OnRecv(&header, body.empty() ? nullptr : body.data(), static_cast<int>(body.size()));
    }
    return 0;
}
