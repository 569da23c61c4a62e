// Scripted fakes of the room core's seams: a host that writes every call into a transcript, a
// lobby, a game channel and a socket that records what the room sends.
#pragma once

#include "room/core/RoomCore.h"
#include "room/core/RoomMessages.h"

#include "net/postrane/ClientSocket.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "testkit/FakeDispatcher.h"
#include "testkit/FakeLobby.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace roomtest
{

using namespace room;

// UTF-8 -> code page 936 for expectations; and back for readable transcripts.
inline std::string G(std::string_view utf8) { return room::Gbk(utf8); }
// If the conversion gives no value, the text becomes "?", so the transcript still gets a line that
// can be compared.
inline std::string U(std::string_view gbk) { return platform::GbkToUtf8(gbk, platform::Conversion::Lossy).value_or("?"); }

// Stands in for the room's windows. Questions are answered from the `answers` queue, either at
// once or, with holdQuestions, when the test says so. Two calls leave no line in the transcript:
// HideLoading is only counted, and EndMessageDialog does nothing.
class FakeHost final : public IRoomHost
{
public:
    void ShowNoticeInFront(const std::string& title, const std::string& text) override
    {
        Log("notice in front " + U(title) + "|" + U(text));
    }
    int ShowNotice(const std::string& title, const std::string& text, bool modal, DWORD, DWORD, DWORD, DWORD, int) override
    {
        Log((modal ? "ask " : "notice ") + U(title) + "|" + U(text));
        // A plain notice does not wait, so it returns 0 and takes nothing from the queue of
        // answers.
        if (!modal)
            return 0;
        // Runs before the answer is taken, so the hook can still queue the answer for this box,
        // and questions asked inside it use up answers first.
        if (inWaitingBox)
            inWaitingBox(); // what a waiting box does: run the event loop until it is answered
        return NextAnswer();
    }
    void AskLater(const std::string& title, const std::string& text, DWORD, DWORD, int,
                  std::function<void(int)> answered, std::function<bool()> stillOpen) override
    {
        // Writes the same "ask" line as a waiting ShowNotice, so a transcript does not tell the
        // two ways of asking apart.
        Ask("ask " + U(title) + "|" + U(text), std::move(answered), std::move(stillOpen));
    }
    void AskWithTimeLeft(const std::string& title, const std::string& text, int seconds,
                         std::function<void(int)> answered, std::function<bool()> stillOpen) override
    {
        Ask("ask " + U(title) + "|" + U(text) + " (" + std::to_string(seconds) + " s)", std::move(answered),
            std::move(stillOpen));
    }
    // The line is logged before the answer is given, so whatever the callback causes comes after
    // it. Unless questions are held, `answered` runs inside this call, before the caller gets
    // control back, and stillOpen is not consulted.
    void Ask(const std::string& line, std::function<void(int)> answered, std::function<bool()> stillOpen)
    {
        Log(line);
        if (holdQuestions)
        {
            // Both queues grow and shrink together; entry i of one belongs to entry i of the
            // other.
            openQuestions.push_back(std::move(answered));
            openChecks.push_back(std::move(stillOpen));
        }
        else
            answered(NextAnswer());
    }
    // Answers the oldest open question (holdQuestions); false when none is open.
    bool AnswerQuestion(int answer)
    {
        if (openQuestions.empty())
            return false;
        // The question leaves both queues before its callback runs, so a callback that asks again
        // finds them in step. The answer is passed on without consulting stillOpen.
        auto answered = std::move(openQuestions.front());
        openQuestions.pop_front();
        openChecks.pop_front();
        answered(answer);
        return true;
    }
    // What a box with time left does as it shows that time: the open questions that can no
    // longer be answered go, answered kAnswerClosed. How many went.
    int CloseUnanswerable()
    {
        // The callbacks run only after the loop, because one of them may ask or answer questions
        // and so shift the indices being walked.
        std::vector<std::function<void(int)>> gone;
        for (std::size_t i = 0; i < openQuestions.size();)
        {
            // An empty check counts as open. After an erase the index stays, since the next
            // question has moved into its place: with the first of three gone, the former second
            // is looked at next as number 0.
            if (openChecks[i] && !openChecks[i]())
            {
                gone.push_back(std::move(openQuestions[i]));
                openQuestions.erase(openQuestions.begin() + static_cast<std::ptrdiff_t>(i));
                openChecks.erase(openChecks.begin() + static_cast<std::ptrdiff_t>(i));
            }
            else
                ++i;
        }
        for (auto& answered : gone)
            answered(kAnswerClosed);
        return static_cast<int>(gone.size());
    }
    int NextAnswer()
    {
        // A question the test has not provided for is declined, so nothing goes ahead by accident.
        if (answers.empty())
            return kAnswerNo;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void ShowMessage(const std::string& title, const std::string& text, const std::string& text2, const std::string& text3,
                     DWORD value1, DWORD) override
    {
        // Empty texts keep their separators, so a message with one text and the value 1 reads
        // "title|text|||1". The last argument is left out of the line.
        Log("message " + U(title) + "|" + U(text) + "|" + U(text2) + "|" + U(text3) + "|" + std::to_string(value1));
    }
    void ShowClosingNotice(const std::string& title, const std::string& text, const std::string& text2,
                           const std::string& text3, DWORD value1) override
    {
        Log("closing notice " + U(title) + "|" + U(text) + "|" + U(text2) + "|" + U(text3) + "|" + std::to_string(value1));
    }
    bool AskTablePassword(std::string& password) override
    {
        Log("password");
        // The text is filled in even when passwordOk is false, so the caller has to go by the
        // result and not by the password.
        password = typedPassword;
        return passwordOk;
    }
    bool CloseRoomWithoutWaiting(bool silent) override
    {
        Log(std::string("close ") + (silent ? "silent" : "loud"));
        // The hook runs after the line is written, so whatever it logs follows the "close".
        if (onClose)
            onClose(silent);
        return true;
    }
    // Counted instead of logged, so the transcripts stay free of it; a test compares the count
    // before and after.
    void HideLoading() override { ++hideLoading; }
    void ShowRoomWindows() override { Log("windows"); }
    void RefreshSeat(WORD table, WORD chair) override { Log("seat " + std::to_string(table) + "," + std::to_string(chair)); }
    void OnTablesChanged(int kind, WORD table) override { Log("tables " + std::to_string(kind) + "," + std::to_string(table)); }
    void OnUserListUpdate(int kind, DWORD userId) override { Log("list " + std::to_string(kind) + "," + std::to_string(userId)); }
    void AddChatLine(const tagChatLine& line) override
    {
        Log("chat " + std::to_string(line.kind) + " " + U(line.from) + ">" + U(line.to) + ": " + U(line.text));
        // The hook gets the line in its original code page; only the transcript is converted.
        if (onChatLine)
            onChatLine(line);
    }
    void OnPrivateChat(const tagPrivateChat& chat) override { Log("private " + U(chat.senderName) + ": " + U(chat.text)); }
    void SetChatMode(int flag) override { Log("chatmode " + std::to_string(flag)); }
    void OpenPropPage(DWORD a, DWORD b) override { Log("proppage " + std::to_string(a) + "," + std::to_string(b)); }
    void OnSeatNotice(int kind) override { Log("seatnotice " + std::to_string(kind)); }
    void OnRoomOptions() override { Log("options"); }
    void RunMessageDialog(const std::vector<std::uint8_t>& record, std::function<void(int)> answered) override
    {
        lastDialog = record;
        Log("dialog");
        // The dialog is over before this call returns, with dialogResult as the button. The record
        // is stored first, so the callback can already look at it.
        if (answered)
            answered(dialogResult);
    }
    void EndMessageDialog() override {}
    void ShowLinkMessage(int kind, const std::vector<std::uint8_t>&) override { Log("link " + std::to_string(kind)); }
    void CloseInfoBoxes() override { Log("closeboxes"); }
    void LaunchProgram(const std::string& path, const std::vector<std::string>& args) override
    {
        // Path and arguments are kept apart from the log, because a joined line would hide where
        // one argument ends and the next begins.
        launchPath = path;
        launchArgs = args;
        Log("launch");
    }
    void ReportHttp(int kind, const std::string& query) override { Log("http " + std::to_string(kind) + " " + query); }

    void Log(const std::string& line) { log.push_back(line); }
    // The transcript joined by newlines, then cleared.
    std::string Take()
    {
        std::string all;
        for (const auto& l : log)
            all += l + "\n";
        log.clear();
        return all;
    }
    [[nodiscard]] bool Has(const std::string& line) const
    {
        // Compares whole lines, so "launch" matches only a line that says exactly that; part of a
        // line is not found.
        for (const auto& l : log)
            if (l == line)
                return true;
        return false;
    }

    std::vector<std::string> log;
    // One queue for waiting notices, later questions and questions with time left, used up from
    // the front.
    std::deque<int> answers;
    bool holdQuestions = false;                         // AskLater questions stay open until answered
    std::deque<std::function<void(int)>> openQuestions; // of AskLater, oldest first
    std::deque<std::function<bool()>> openChecks;       // their stillOpen (empty: always open)
    std::function<void()> inWaitingBox;                 // runs inside a waiting (modal) ShowNotice
    std::string typedPassword;
    bool passwordOk = true;
    int dialogResult = 0;
    int hideLoading = 0;
    std::vector<std::uint8_t> lastDialog;
    std::string launchPath;
    std::vector<std::string> launchArgs;
    std::function<void(bool)> onClose;
    std::function<void(const tagChatLine&)> onChatLine; // where the room view would take the line
};

// The shared fake lobby, with the room's calls written into `log` in the room tests' words.
class FakeLobby final : public testkit::FakeLobby
{
public:
    int GetUrl(const tagUrlRequest* request, std::string* out) override
    {
        if (request && out)
            *out = "http://u/" + std::to_string(request->urlid) + "/" + std::to_string(request->subid);
        return 1;
    }
    int OpenUrl(const tagUrlRequest* request, const char* url, bool) override
    {
        // A null request is logged with id 0 and not added to `requests`, so that list can be
        // shorter than the number of "open" lines.
        log.push_back("open " + std::to_string(request ? request->urlid : 0) + " " + (url ? url : ""));
        if (request)
            requests.push_back(*request);
        return 1;
    }
    int DownloadGame(int gameId, const char*, const char* exe, int, int, bool) override
    {
        log.push_back("download " + std::to_string(gameId) + " " + (exe ? exe : ""));
        return 1;
    }
    void EnterRoom(int key) override { log.push_back("enter " + std::to_string(key)); }
    void ResetRoomRetry(int key) override { log.push_back("retry " + std::to_string(key)); }
    bool AddBulletin(const char* xml) override
    {
        // A null text is refused and leaves no line.
        if (!xml)
            return false;
        log.push_back(std::string("bulletin ") + xml);
        return true;
    }
    void ShowFastPurchase(int item) override { log.push_back("purchase " + std::to_string(item)); }
    // "presence kind id text1|text2 value"
    bool NotifyRoomPresence(const tagRoomPresence* p) override
    {
        if (!p)
            return false;
        // The two texts are fixed arrays that may be full to the last byte, so strnlen stops at
        // the field's size when there is no terminating zero.
        log.push_back("presence " + std::to_string(p->kind) + " " + std::to_string(p->roomId) + " " +
                      U(std::string(p->text1, strnlen(p->text1, sizeof p->text1))) + "|" +
                      U(std::string(p->text2, strnlen(p->text2, sizeof p->text2))) + " " +
                      std::to_string(p->value));
        return true;
    }

    std::vector<std::string> log;
    std::vector<tagUrlRequest> requests; // every OpenUrl's request, in order
};

// Stands in for the link to the game program. It logs the calls and keeps just enough state for
// the core's questions; payloads are reduced to their command numbers and size.
class FakeChannel final : public IRoomGameChannel
{
public:
    bool IsGameRunning() override { return running; }
    // `connected` counts only while the game runs, so a test may set the two flags in either
    // order.
    bool IsGameConnected() override { return running && connected; }
    bool StartGame() override
    {
        log.push_back("start");
        // A started game is running but not yet connected; the test sets `connected` itself when
        // the game is supposed to have reported in.
        running = true;
        return true;
    }
    void CloseGame(bool notify) override
    {
        log.push_back(notify ? "close notify" : "close");
        // Both flags go, so a game started later is again one that has not connected.
        running = connected = false;
    }
    void RelayServerPacket(WORD main, WORD sub, const void*, WORD size) override
    {
        log.push_back("relay " + std::to_string(main) + "/" + std::to_string(sub) + " " + std::to_string(size));
    }
    bool SendData(WORD main, WORD sub, const void*, WORD size) override
    {
        log.push_back("ipc " + std::to_string(main) + "/" + std::to_string(sub) + " " + std::to_string(size));
        return true;
    }
    void SendUserEnter(const tagUserData& u) override { log.push_back("enter " + std::to_string(u.userId)); }
    void SendUserState(DWORD id, BYTE status) override
    {
        log.push_back("state " + std::to_string(id) + " " + std::to_string(status));
    }
    void SendUserStats(DWORD id, const std::uint8_t*) override { log.push_back("stats " + std::to_string(id)); }

    bool running = false;
    bool connected = false; // the running game has connected
    std::vector<std::string> log;
};

// One packet the room sent through the fake socket.
struct SentPacket
{
    WORD main = 0;
    WORD sub = 0;
    DWORD extCmd = 0;
    std::vector<std::uint8_t> extra;
    std::vector<std::uint8_t> body;
};

// The state is 0 for no link, 1 while connecting and 2 when connected. Connect() leads only to 1;
// the test ends the attempt with Connected(). Sends go through Record, which takes them only in
// state 2.
class FakeSocket final : public IClientSocket
{
public:
    LONG AddRef() override { return ++refs; }
    // Only counts. The socket is a member of the fixture, so reaching 0 must not delete it.
    LONG Release() override { return --refs; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
    void ClearProxy() override { proxy = tagSocketProxy{}; }
    void SetProxy(const tagSocketProxy* p) override
    {
        if (p)
            proxy = *p;
    }
    bool SetSink(IUnknownEx* s) override
    {
        // The sink is looked up by interface. A null argument clears it and succeeds; an object
        // without that interface leaves no sink and gives false.
        sink = s ? static_cast<IClientSocketSink*>(s->QueryInterface(&IID_IClientSocketSink, VER_IClientSocketSink)) : nullptr;
        return s == nullptr || sink != nullptr;
    }
    void* QuerySinkInterface(const GUID*, DWORD) override { return sink; }
    DWORD GetLastSendTime() override { return 0; }
    DWORD GetLastRecvTime() override { return 0; }
    DWORD GetSendCount() override { return 0; }
    DWORD GetRecvCount() override { return 0; }
    int GetState() override { return state; }
    bool Connect(const char* host, WORD port) override
    {
        connects.push_back(std::string(host ? host : "") + ":" + std::to_string(port) + (proxy.type ? " via " + proxy.host : ""));
        if (!connectResult)
            return false;
        state = 1;
        return true;
    }
    // Connecting by numeric address always fails and is not recorded.
    bool Connect(DWORD, WORD) override { return false; }
    bool SendData(WORD main, WORD sub, const void* data, WORD size) override { return Record(main, sub, data, size, 0, nullptr); }
    bool SendData(WORD main, WORD sub) override { return Record(main, sub, nullptr, 0, 0, nullptr); }
    bool SendDataEx(WORD main, WORD sub, const void* data, WORD size, DWORD ext, const void* extra) override
    {
        return Record(main, sub, data, size, ext, extra);
    }
    bool SendDataEx(WORD main, WORD sub, DWORD ext, const void* extra) override { return Record(main, sub, nullptr, 0, ext, extra); }
    bool Close(bool notify) override
    {
        ++closes;
        const bool was = state != 0;
        // The state is cleared before the sink is told. If the sink closes the socket again from
        // inside the call, `was` is false and it is not told a second time.
        state = 0;
        if (notify && was && sink)
            sink->OnSocketClose(this, false);
        return true;
    }
    int GetCloseReason() override { return closeReason; }

    // Test side: the link comes up (or fails) and packets arrive.
    void Connected(int code = 0, const char* text = "ok")
    {
        // Set before the sink is called, because a packet sent from inside the callback would be
        // refused in any state but 2. A code other than 0 means that the attempt failed.
        state = code == 0 ? 2 : 0;
        if (sink)
            sink->OnSocketConnect(code, text, this);
    }
    bool Deliver(WORD main, WORD sub, const std::vector<std::uint8_t>& body = {})
    {
        // The sink works on a copy, so the caller's body stays as it was and can be delivered
        // again. A sink must have been set before. The size is passed as a WORD, so a body may
        // have at most 65535 bytes.
        std::vector<std::uint8_t> copy = body;
        return sink->OnSocketRead(MAKELONG(main, sub), copy.empty() ? nullptr : copy.data(), static_cast<WORD>(copy.size()), this);
    }
    [[nodiscard]] std::size_t Count(WORD main, WORD sub) const
    {
        std::size_t n = 0;
        // Each comparison adds 1 or 0.
        for (const auto& p : sent)
            n += p.main == main && p.sub == sub;
        return n;
    }
    [[nodiscard]] const SentPacket* Last(WORD main, WORD sub) const
    {
        // Searches from the end for the newest match. The pointer leads into `sent`, so it is no
        // longer valid once another packet has been recorded and the list has moved.
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->main == main && it->sub == sub)
                return &*it;
        return nullptr;
    }

    // The first reference is the fixture's own; the factory adds one for each time it hands the
    // socket out.
    LONG refs = 1;
    IClientSocketSink* sink = nullptr;
    tagSocketProxy proxy;
    int state = 0;
    bool connectResult = true;
    // Set to false, it makes each send fail without a record, even on a connected link.
    bool sendResult = true;
    int closes = 0;
    int closeReason = 0;
    std::vector<std::string> connects;
    std::vector<SentPacket> sent;

private:
    bool Record(WORD main, WORD sub, const void* data, WORD size, DWORD ext, const void* extra)
    {
        if (!sendResult || state != 2)
            return false;
        SentPacket p{main, sub, ext, {}, {}};
        // The length of the extra data is in bits 8 to 15 of ext: 0x0C01, for instance, means 12
        // bytes. The pointer has to lead to at least that many.
        if (extra)
            p.extra.assign(static_cast<const std::uint8_t*>(extra), static_cast<const std::uint8_t*>(extra) + ((ext >> 8) & 0xFF));
        if (data)
            p.body.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        sent.push_back(std::move(p));
        return true;
    }
};

// A start record for tests: one server, room 1000, own user 7.
inline tagRoomStartInfo MakeStartInfo()
{
    tagRoomStartInfo info;
    info.userId = 7;
    CopyField(info.logonText, "token-of-the-account");
    info.roomServer1.port = 9001;
    CopyField(info.roomServer1.host, "127.0.0.1");
    info.gameId = 100;
    // The tests' expected texts contain this number and the user id 7, so a change here has to be
    // made there too.
    info.roomId = 1000;
    info.gameVersion = 0x04030201; // 1.2.3.4 in memory order
    CopyField(info.gameName, "land");
    CopyField(info.exeName, "land.exe");
    return info;
}

// A user record as the room keeps it.
inline tagUserData MakeUser(DWORD id, const char* nickname, WORD table = 0xFFFF, WORD chair = 0xFFFF, BYTE status = 1)
{
    // Starts with all fields zero, so a user has no score and is no operator unless the test says
    // so. With the default table and chair of 0xFFFF he sits nowhere.
    tagUserData u{};
    u.userId = id;
    CopyField(u.nickname, nickname);
    u.table = table;
    u.chair = chair;
    u.status = status;
    u.memberLevel = 1;
    return u;
}

// Little-endian body builder.
struct Body
{
    std::vector<std::uint8_t> bytes;
    Body& u8(std::uint8_t v) { return put(v, 1); }
    Body& u16(std::uint16_t v) { return put(v, 2); }
    Body& u32(std::uint32_t v) { return put(v, 4); }
    Body& u64(std::uint64_t v) { return put(v, 8); }
    // Adds the bare characters, with neither length nor terminating zero; a packet that needs them
    // gets them from the caller.
    Body& text(std::string_view t) { bytes.insert(bytes.end(), t.begin(), t.end()); return *this; }
    Body& zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); return *this; }
    Body& put(std::uint64_t v, int n)
    {
        // Lowest byte first, whatever the machine's own order: u16(0x0102) adds 02 and then 01.
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Lets a finished Body be passed straight to Deliver, which takes a byte vector.
    operator std::vector<std::uint8_t>() const { return bytes; }
};

// A core over a fake dispatcher, a manual clock, the fake seams and a fake socket, logged on
// to a room of 10 tables of 3 chairs when LogOn() is called.
class CoreFixture
{
public:
    // The lobby pointer is always replaced by the fixture's own fake, whatever the start record
    // holds; the other fields, such as the sink, are used as given.
    explicit CoreFixture(tagRoomStartInfo info = MakeStartInfo(), RoomSettings settings = {}, std::string lobbyDataPath = {})
        : core(ui, clock, host, std::move(settings))
    {
        lobby.localPath = std::move(lobbyDataPath);
        info.lobby = &lobby;
        core.SetGameChannel(&channel);
        core.SetSocketFactory([this](platform::IUiDispatcher&, const platform::IClock&) -> IClientSocket* {
            // The core gets a reference of its own to give back. Each call hands out the same
            // socket, so after a new connection the earlier packets are still in its list.
            socket.AddRef();
            return &socket;
        });
        // Only stored: an ASSERT_ cannot be used in a constructor, so a test that depends on the
        // result has to check it.
        initOk = core.InitRoom(info);
    }

    // Connects, logs on and plays the server's room data; the own user is 7 ("me").
    void LogOn(WORD tables = 10, WORD chairs = 3, DWORD options = 0, WORD serverType = 0)
    {
        // A failed ASSERT_ here ends LogOn() and marks the test as failed, but the test itself
        // runs on after the call.
        ASSERT_TRUE(core.EnterRoom(0));
        socket.Connected();
        ASSERT_TRUE(socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_SUCCESS));
        // 16 bytes in all, with the server type at offset 12. The counts take effect with the
        // finish packet below, so that one has to come after both configuration packets.
        ASSERT_TRUE(socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_SERVER,
                                   Body().u16(0).u16(tables).u16(chairs).u16(0).u32(0).u16(serverType).u8(0).u8(0)));
        ASSERT_TRUE(socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_OPTIONS, Body().u32(options).zeros(8)));
        ASSERT_TRUE(socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_FINISH));
        AddUser(MakeUser(7, "me"));
        ASSERT_TRUE(socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_FINISH));
        // Work queued during the log-on runs before the logs are cleared, so it cannot turn up in
        // a test's transcript. The lobby's log and the list of sent packets are kept; a test that
        // compares them has to allow for the log-on's entries.
        ui.RunPending();
        host.log.clear();
        channel.log.clear();
    }
    bool AddUser(const tagUserData& u) { return socket.Deliver(ROOM_MAIN_USER, USER_SUB_USER_COME, EncodeUserCome(u)); }
    bool Status(DWORD id, WORD table, WORD chair, BYTE status)
    {
        // A record of 4 + 2 + 2 + 1 + 3 = 12 bytes. Table and chair 0xFFFF with status 0 take the
        // user out of the room.
        return socket.Deliver(ROOM_MAIN_USER, USER_SUB_USER_STATUS, Body().u32(id).u16(table).u16(chair).u8(status).zeros(3));
    }
    IUserItem* User(DWORD id) { return core.Users().GetUserManager().FindUserById(id); }

    // The order of these members matters: the core is built from the dispatcher, clock and host
    // above it and holds pointers to the other fakes. Declared after them, it is constructed later
    // and destroyed earlier than all of them.
    platform::ManualClock clock;
    testkit::FakeDispatcher ui;
    FakeHost host;
    FakeLobby lobby;
    FakeChannel channel;
    FakeSocket socket;
    CRoomCore core;
    bool initOk = false;
};

} // namespace roomtest
