// Fakes of the frame's host, forms, channel and game object, and builders of room records.
#pragma once

#include "frame/CClientKernel.h"
#include "frame/CSendDataFrameImpl.h"
#include "frame/CUtilityFrame.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace frame_test
{

using Bytes = std::vector<std::uint8_t>;

// GBK bytes of UTF-8 text.
inline std::string G(const char* utf8)
{
    // A failed conversion gives "?" instead of an empty optional, so callers can use the result as
    // a plain string.
    return platform::Utf8ToGbk(utf8).value_or("?");
}

// Engine and application services with an injected clock and an in-memory settings file.
class FakeHost : public TXR::IFrameHost
{
public:
    bool StartEngineTimer(WORD id, UINT elapseMs, bool countdown) override
    {
        // Nothing fires by itself: the timer is only noted here for the test to inspect. Starting
        // an id that is already running replaces its entry.
        running[id] = {elapseMs, countdown};
        return true;
    }
    bool StopEngineTimer(WORD id) override
    {
        // The id is noted even if no such timer runs, so stopped holds every request. The return
        // value tells whether there was a timer to remove.
        stopped.push_back(id);
        return running.erase(id) != 0;
    }
    void SetExitFlag() override { exitFlag = true; }
    void SelectOptionFile() override { optionFileSelected = true; }
    int ReadOption(const char* section, const char* key, int def) override
    {
        // Section and key are joined with a slash, so a test seeds a setting as
        // options["section/key"]. A missing key returns def and is not stored.
        const auto it = options.find(std::string(section) + "/" + key);
        return it == options.end() ? def : it->second;
    }
    void WriteOption(const char* section, const char* key, int value) override
    {
        options[std::string(section) + "/" + key] = value;
    }
    std::int64_t NowSeconds() override { return nowSeconds; }
    std::uint32_t TickCount() override { return tick; }
    bool IsWindowActive() override { return active; }
    void FlashWindow() override { ++flashes; }

    std::map<WORD, std::pair<UINT, bool>> running; // engine timers: elapse, countdown
    std::vector<WORD> stopped;
    bool exitFlag = false;
    bool optionFileSelected = false;
    std::map<std::string, int> options; // "section/key" -> value
    // Both clocks stand still until a test changes them, which makes timeouts exact: to let 3
    // seconds pass, add 3 here or 3000 to a millisecond tick.
    std::int64_t nowSeconds = 1'700'000'000;
    std::uint32_t tick = 50'000;
    bool active = true;
    int flashes = 0;
};

// Forms that exist (warning box, title bar, chat) and log what they are told.
class FakeForms : public TXR::IFrameForms
{
public:
    bool HasWarning() override { return hasWarning; }
    bool IsWarningVisible() override { return warningVisible; }
    void SetWarning(const char* text, int style, int subtype) override
    {
        // The text is copied, so the caller's buffer may go away. Setting a warning does not show
        // it; warningVisible changes only in ShowWarning and HideWarning.
        warningText = text;
        warningStyle = style;
        warningSubtype = subtype;
    }
    void ShowWarning() override { warningVisible = true; }
    void HideWarning() override { warningVisible = false; }
    bool HasTitleBar() override { return true; }
    void SetTitleText(const char* text) override { title = text; }
    // At most 259 bytes are kept, so a longer text reads back cut. The pointer from GetCloseText
    // holds only until the next SetCloseText.
    void SetCloseText(const char* text) override { closeText = std::string(text).substr(0, 259); }
    const char* GetCloseText() override { return closeText.c_str(); }
    bool HasChat() override { return hasChat; }
    bool IsChatVisible() override { return hasChat && chatVisible; }
    bool IsRankListEmpty() override { return rankListEmpty; }
    void ChatSystemLine(const char* text) override { chat.push_back("sys:" + std::string(text)); }
    void ChatUserLine(const char* name, const char* text, DWORD, int icon) override
    {
        // Lines of all kinds share one vector, so a test can check their order across kinds. Name
        // "P1", text "hi" and icon 3 give "user:P1:hi:3"; the DWORD argument is dropped.
        chat.push_back("user:" + std::string(name) + ":" + text + ":" + std::to_string(icon));
    }
    void ChatGMLine(const char* name, const char* text, DWORD) override
    {
        chat.push_back("gm:" + std::string(name) + ":" + text);
    }
    void ChatBubble(WORD seat, const char* text) override
    {
        chat.push_back("bubble:" + std::to_string(seat) + ":" + text);
    }
    void ChatClear() override { chat.push_back("clear"); }
    void AvatarUrl(const char* url) override { avatarUrl = url; }
    void SetSpeedTestEnabled(bool on) override { speedTest = on; }
    // Match forms: what reaches them, as "main/sub:size" and a few words.
    bool MatchMessage(WORD main, WORD sub, const void*, WORD size) override
    {
        // The message is noted before the answer, so it shows in the notes even when matchForms is
        // false and the call reports it as not taken.
        Note(std::to_string(main) + "/" + std::to_string(sub) + ":" + std::to_string(size));
        return matchForms;
    }
    void MarqueeAward(const void*, WORD size) override { Note("award:" + std::to_string(size)); }
    void MarqueeFragment(const void*, WORD size) override { Note("fragment:" + std::to_string(size)); }
    void MatchClockTick() override { Note("clock"); }
    bool TabCountdownTick() override
    {
        Note("countdown");
        // The count drops before the test: starting from 3, the ticks return true, true, false.
        // With the default 0 the first tick already returns false and leaves -1.
        return --countdown > 0;
    }
    bool HasTaskForms() override { return matchForms; }
    void TaskPacket(WORD sub, const void*, WORD size) override
    {
        Note("task " + std::to_string(sub) + ":" + std::to_string(size));
    }
    bool HasMatchHolder() override { return matchForms; }
    int MatchState() override { return matchState; }
    void EndMatch() override { Note("end"); }
    // The notes since the last call, joined by "; ".
    std::string TakeMatch()
    {
        std::string out;
        // Swapping with an empty string hands out the notes and clears them in one step, so the
        // next call returns only what came after this one.
        out.swap(match);
        return out;
    }
    void Note(const std::string& s) { match += (match.empty() ? "" : "; ") + s; }

    bool matchForms = false; // the match, marquee and task forms exist and take messages
    int matchState = 2;      // the match holder's state
    int countdown = 0;       // ticks left on the tab form's close countdown
    std::string match;
    bool hasWarning = true;
    bool chatVisible = true;
    bool warningVisible = false;
    std::string warningText;
    int warningStyle = -1;
    int warningSubtype = -1;
    std::string title;
    std::string closeText;
    bool hasChat = true;
    bool rankListEmpty = false; // the ranking form's list exists and is empty
    std::vector<std::string> chat;
    std::string avatarUrl;
    bool speedTest = false;
};

// A channel that keeps what is sent.
class FakeChannel : public TXR::IChannelPort
{
public:
    struct Message
    {
        WORD main;
        WORD sub;
        Bytes data;
    };
    bool Send(WORD main, WORD sub, const void* data, WORD size) override
    {
        const auto* b = static_cast<const std::uint8_t*>(data);
        // The bytes are copied because the caller's buffer may be gone when the test looks. Null
        // data is stored as an empty payload whatever size says, and a message is kept even when
        // the channel is closed and false is returned.
        sent.push_back({main, sub, b ? Bytes(b, b + size) : Bytes()});
        return connected;
    }
    bool IsConnected() override { return connected; }
    void Close() override
    {
        // Repeated calls are counted too, so a test can tell one close from two. Later sends
        // return false until the test sets connected again.
        ++closes;
        connected = false;
    }
    // Server packets sent as 1/1, as "main/sub:size".
    [[nodiscard]] std::vector<std::string> ServerPackets() const
    {
        std::vector<std::string> out;
        // Each 1/1 message starts with main and sub as little-endian words, and the size shown
        // leaves out these 4 bytes. The bytes 3, 0, 5, 0 followed by 6 more give "3/5:6". Messages
        // of other kinds or under 4 bytes are skipped, so an empty result does not mean that
        // nothing was sent.
        for (const Message& m : sent)
            if (m.main == 1 && m.sub == 1 && m.data.size() >= 4)
                out.push_back(std::to_string(m.data[0] | m.data[1] << 8) + "/" +
                              std::to_string(m.data[2] | m.data[3] << 8) + ":" + std::to_string(m.data.size() - 4));
        return out;
    }

    std::vector<Message> sent;
    bool connected = true;
    int closes = 0;
};

// A game object that writes every call into a transcript.
class RecordingGame : public TXR::IGameEvent
{
public:
    unsigned GetType() override { return 4; }
    bool OnReserved1(int, int, int, int) override { return false; }
    // Only the last argument is logged, cut toward zero to a whole number, so 2.9 appears as
    // "frame y=2".
    void OnFrame(float, float, float y) override { log.push_back("frame y=" + std::to_string(static_cast<int>(y))); }
    void OnRender() override { log.push_back("render"); }
    bool OnInit(bool small) override
    {
        log.push_back(std::string("init ") + (small ? "small" : "big"));
        // The call is logged whatever the result. To try a failing start, set initResult to false
        // before the kernel calls this.
        return initResult;
    }
    void OnResetTable() override { log.push_back("reset"); }
    void OnLayout(bool small) override { log.push_back(std::string("layout ") + (small ? "small" : "big")); }
    bool OnReserved7(int, int, int) override { return false; }
    bool OnGameTimer(WORD chair, UINT id, int remaining, bool countdown) override
    {
        log.push_back("timer " + std::to_string(chair) + " " + std::to_string(id) + " " + std::to_string(remaining) +
                      (countdown ? " down" : ""));
        return true;
    }
    void OnWatchRightChanged(int, int, int) override { log.push_back("watch"); }
    bool OnGamePacket(WORD sub, const void*, WORD size) override
    {
        log.push_back("game " + std::to_string(sub) + ":" + std::to_string(size));
        return true;
    }
    bool OnFramePacket(WORD sub, const void*, WORD size) override
    {
        log.push_back("framepacket " + std::to_string(sub) + ":" + std::to_string(size));
        return true;
    }
    // Chat notices are accepted without a transcript entry, so a test that expects one in the log
    // will not find it.
    bool OnChatNotify(int, const char*, const char*) override { return true; }
    bool OnScenePacket(BYTE status, bool lookon, const void*, WORD size) override
    {
        log.push_back("scene " + std::to_string(status) + (lookon ? " lookon" : "") + ":" + std::to_string(size));
        return true;
    }
    void OnUserArrive(tagUserData* u, WORD chair, bool lookon, WORD) override
    {
        log.push_back("arrive " + std::to_string(u->userId) + "@" + std::to_string(chair) + (lookon ? " lookon" : ""));
    }
    void OnUserCome(tagUserData* u, WORD, bool, WORD, const char* level) override
    {
        // level must not be null, since it is appended to a std::string.
        log.push_back("come " + std::to_string(u->userId) + " " + level);
    }
    void OnUserGone(tagUserData* u, WORD chair, bool lookon) override
    {
        log.push_back("gone " + std::to_string(u->userId) + "@" + std::to_string(chair) + (lookon ? " lookon" : ""));
    }
    void OnUserStats(tagUserData* u, WORD, bool, const char* level) override
    {
        log.push_back("stats " + std::to_string(u->userId) + " " + level);
    }
    void OnUserState(tagUserData* u, WORD chair, bool) override
    {
        log.push_back("state " + std::to_string(u->userId) + "@" + std::to_string(chair) + "=" +
                      std::to_string(u->status));
    }
    void OnHelp() override { log.push_back("help"); }
    void OnSetting() override { log.push_back("setting"); }
    bool OnCloseQuery() override
    {
        log.push_back("closequery");
        // The default answer is false; a test that needs the other one sets closeQuery beforehand.
        return closeQuery;
    }

    // The transcript joined with "; ", then cleared.
    std::string Take()
    {
        // Entries "init big" and "reset" come out as "init big; reset". Because the log is
        // cleared, consecutive calls each cover only their own stretch of events.
        std::string all;
        for (const std::string& s : log)
            all += (all.empty() ? "" : "; ") + s;
        log.clear();
        return all;
    }

    std::vector<std::string> log;
    bool initResult = true;
    bool closeQuery = false;
};

// ---- Record builders ----

inline Bytes SeatRecord(DWORD userId, WORD table, WORD chair, WORD chairs, WORD genre = 0, DWORD flags = 0,
                        const char* game = "Land", const char* room = "Hall", std::size_t size = 92)
{
    // The fields are packed in wire order, which differs from the parameters: genre goes before
    // chairs.
    Bytes b;
    platform::ByteWriter w(b);
    w.WriteU32LE(userId);
    w.WriteU16LE(table);
    w.WriteU16LE(chair);
    w.WriteU16LE(7);   // game id
    w.WriteU16LE(21);  // room id
    w.WriteU16LE(genre);
    w.WriteU16LE(chairs);
    w.WriteZeros(8);
    w.WriteFixedString(game, 32);
    w.WriteFixedString(room, 32);
    w.WriteU32LE(flags);
    // The fields add up to 92 bytes: 16 of ids and numbers, 8 zeros, two 32-byte names and 4 of
    // flags. A smaller size cuts the end off, so 88 drops the flags; a larger one pads with zeros.
    b.resize(size);
    return b;
}

// Meant for designated initializers, which must follow the declaration order; fields left out keep
// their defaults. nick is a borrowed pointer, so its text must live until UserRecord has returned.
struct UserSpec
{
    DWORD id = 0;
    WORD table = 0;
    WORD chair = 0;
    BYTE status = USER_SEATED;
    const char* nick = "";
    std::int64_t score = 0;
    std::int64_t beans = 0;
    BYTE gender = 1;
    BYTE member = 1;
    DWORD gm = 0;
    BYTE chatHidden = 0;
};

inline Bytes UserRecord(const UserSpec& u)
{
    Bytes b;
    platform::ByteWriter w(b);
    w.WriteU16LE(0x1234);
    w.WriteU16LE(0);
    w.WriteU32LE(u.id);
    w.WriteU32LE(0x88); // the room's crossed DWORDs
    w.WriteU32LE(0x44);
    w.WriteU32LE(0x16);
    w.WriteU32LE(u.gm);
    w.WriteU8(u.gender);
    w.WriteU8(u.member);
    w.WriteU8(0);
    w.WriteU8(0);
    w.WriteU16LE(u.table);
    w.WriteU16LE(u.chair);
    w.WriteU8(u.status);
    // These zeros fill the space after the status byte at offset 32, so the 64-bit values start at
    // offset 40. beans is written before score, the reverse of their order in UserSpec.
    w.WriteZeros(7);
    w.WriteI64LE(u.beans);
    w.WriteI64LE(u.score);
    w.WriteZeros(20 + 4);
    w.WriteU8(0);
    w.WriteZeros(3);
    w.WriteU32LE(0);
    w.WriteU8(0);
    w.WriteZeros(15);
    // The fixed part must be exactly 104 bytes, because the variable descriptors are appended
    // right behind it. This check catches a field added or resized above.
    EXPECT_EQ(b.size(), 104u);
    EXPECT_TRUE(AppendUserDescriptorText(b, UserDescriptorType::Nickname, u.nick));
    // The descriptor is added only for a nonzero value, so a default spec yields a record without
    // it rather than one holding 0.
    if (u.chatHidden)
    {
        EXPECT_TRUE(AppendUserDescriptor(b, UserDescriptorType::ChatVisibility, &u.chatHidden, 1));
    }
    return b;
}

inline Bytes StateRecord(DWORD id, BYTE status)
{
    // The record is 8 bytes: the id in 4, a zero word, the status at offset 6 and a closing zero
    // byte.
    Bytes b;
    platform::ByteWriter w(b);
    w.WriteU32LE(id);
    w.WriteU16LE(0);
    w.WriteU8(status);
    w.WriteU8(0);
    return b;
}

// A server packet as the room relays it in 1/2.
inline Bytes ServerPacket(WORD main, WORD sub, const Bytes& payload = {})
{
    Bytes b;
    platform::ByteWriter w(b);
    // The two little-endian words form a 4-byte head, the same layout ServerPackets reads back
    // from sent messages. Without a payload the packet is just this head.
    w.WriteU16LE(main);
    w.WriteU16LE(sub);
    w.WriteBytes(payload.data(), payload.size());
    return b;
}

inline Bytes ChatPayload(DWORD sender, DWORD target, const std::string& text, int lengthField = -1)
{
    Bytes b;
    platform::ByteWriter w(b);
    // By default the length counts the text and its terminating zero: "hi" gives 3, in a payload
    // of 16 + 3 = 19 bytes. A lengthField of 0 or more is written instead while the real bytes
    // stay the same, so a test can make the two disagree.
    w.WriteU16LE(static_cast<WORD>(lengthField >= 0 ? lengthField : static_cast<int>(text.size()) + 1));
    w.WriteU16LE(0);
    w.WriteU32LE(0xFF00FF00);
    w.WriteU32LE(sender);
    w.WriteU32LE(target);
    w.WriteBytes(text.data(), text.size());
    w.WriteU8(0);
    return b;
}

// A kernel wired to the fakes, with the send and utility objects.
class KernelFixture : public ::testing::Test
{
public:
    KernelFixture()
    {
        // The kernel is handed the addresses of members of this fixture. All of them are already
        // constructed when this body runs, including send, which is declared after the kernel.
        kernel.SetGameEvent(&game);
        kernel.SetChannel(&channel);
        kernel.SetSendFrame(&send);
    }
    void Deliver(WORD main, WORD sub, const Bytes& data = {})
    {
        // Empty data goes in as a null pointer with size 0. The size is narrowed to a WORD, so
        // data must not exceed 65535 bytes.
        kernel.OnChannelMessage(main, sub, data.empty() ? nullptr : data.data(), static_cast<WORD>(data.size()));
    }
    void Server(WORD main, WORD sub, const Bytes& payload = {}) { Deliver(1, 2, ServerPacket(main, sub, payload)); }
    // Seat for user 10 at table 4 chair own, three chairs; users 10, 11, 12 on chairs 0..2.
    void SeatThree(WORD own = 0, WORD genre = 0)
    {
        // The seat record goes in ahead of the user records, so the kernel is told its table,
        // chair and chair count before anyone arrives.
        Deliver(2, 1, SeatRecord(10, 4, own, 3, genre));
        for (WORD c = 0; c < 3; ++c)
        {
            // The name needs its own variable, since the spec below keeps only a pointer to its
            // characters.
            const std::string nick = "P" + std::to_string(c);
            // Chair c gets user 10 + c, nicknamed "P0" to "P2", with the scores 0, 100 and 200, so
            // each player can be told apart by any of these.
            Deliver(3, 1, UserRecord({.id = DWORD(10 + c), .table = 4, .chair = c, .nick = nick.c_str(),
                                      .score = 100 * c}));
        }
        // The calls caused by seating are dropped, so a test's first Take shows only its own
        // events. What the channel and the forms recorded is kept.
        game.log.clear();
    }

    FakeHost host;
    FakeForms forms;
    FakeChannel channel;
    RecordingGame game;
    // The order of these members matters: the kernel takes host and forms, and send and utility
    // take the kernel. Members are built in this order and destroyed in reverse, so each one
    // outlives those that refer to it from below.
    TXR::CClientKernel kernel{host, forms};
    TXR::CSendDataFrameImpl send{kernel};
    TXR::CUtilityFrame utility{kernel};
};

} // namespace frame_test
