// A lobby for tests of modules that call ILobby: every slot answers from a public field and
// records its call in `calls`, so a test checks what a module asked in which order.
#pragma once

#include "lobby/api/ILobby.h"

#include <map>
#include <string>
#include <vector>

namespace testkit
{

// Set the public fields before the module runs and compare `calls` afterwards. Plain getters such
// as GetPlatId, IsFullScreen and GetActiveRoom answer without leaving an entry, so a test can't
// tell from `calls` that they were asked. Nothing is locked: the module's calls and the test's
// reads must not overlap on different threads. A test may derive from it to change single slots.
class FakeLobby : public ILobby
{
public:
    FakeLobby() = default;
    FakeLobby(const FakeLobby&) = delete;
    FakeLobby& operator=(const FakeLobby&) = delete;
    virtual ~FakeLobby() = default;

    // Not counted: the test owns the fake.
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        // The result travels as void*, so each branch first casts to the very interface asked for;
        // the caller casts back to that type. Another id or version gets null.
        if (IsInterfaceMatch(iid, version, IID_ILobby, VER_ILobby))
            return static_cast<ILobby*>(this);
        if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
            return static_cast<IUnknownEx*>(this);
        return nullptr;
    }

    // Note returns nothing, so the comma operator records the call and then yields the answer.
    // Bools are written as digits: ShowUserInfoDialog(true) adds "userinfo 1".
    int ShowUserInfoDialog(bool editable) override { return Note("userinfo", editable), 1; }
    // The address of `urls[urlid]`, else "" (as an unknown id).
    int GetUrl(const tagUrlRequest* request, std::string* out) override
    {
        // A null request is recorded as "geturl -1 -1" and looks up nothing, so `out` becomes
        // empty. The return value is 1 in either case; a test tells a missing address by the empty
        // text.
        Note("geturl", request ? request->urlid : -1, request ? request->subid : -1);
        if (out)
        {
            const auto it = request ? urls.find(request->urlid) : urls.end();
            *out = it == urls.end() ? std::string() : it->second;
        }
        return 1;
    }
    int OpenUrl(const tagUrlRequest* request, const char* url, bool external) override
    {
        // Gives, for example, "openurl 5 (null) external" for url id 5, no address and an external
        // browser. The request's subid is not recorded here, unlike in GetUrl.
        calls.push_back("openurl " + std::to_string(request ? request->urlid : -1) + " " +
                        (url ? url : "(null)") + (external ? " external" : ""));
        return 1;
    }
    void Reserved(int value) override { Note("reserved", value); }
    const tagServerEntry* GetRandomLogonServer() override { return nullptr; }
    const tagServerEntry* GetNextLobbyServer() override
    {
        if (lobbyServers.empty())
            return nullptr;
        // Steps before it answers: with three servers the calls give index 1, 2, 0, 1 and so on,
        // and with one server always index 0. The modulo also keeps the index in range when the
        // test shortens the list between calls. The pointer is into `lobbyServers` and lasts until
        // that vector is changed.
        m_nextServer = (m_nextServer + 1) % lobbyServers.size();
        return &lobbyServers[m_nextServer];
    }
    const tagServerEntry* GetRandomServerEntry() override { return nullptr; }
    bool IsBusy() override { return Note("busy"), busy; }
    int ExitLobby(bool ask) override { return Note("exit", ask), 1; }
    bool Logon(const char* account, const char* /*password, never recorded*/, bool defer, int mode) override
    {
        // Logon("ann", ..., true, 2) adds "logon ann 1 2". Null texts are spelled out, as a
        // std::string can't be built from a null pointer.
        calls.push_back(std::string("logon ") + (account ? account : "(null)") + " " + std::to_string(defer) +
                        " " + std::to_string(mode));
        return true;
    }
    bool GuestLogon() override { return Note("guest"), true; }
    void ShowLeftPane(bool show) override { Note("leftpane", show); }
    int ShowLobbyWindow(int showCommand) override { return Note("showlobby", showCommand), 1; }
    int SelectLobbyPage() override { return Note("lobbypage"), 1; }
    bool NotifyPresence(int value) override { return Note("presence", value), true; }
    bool NotifyRoomPresence(const tagRoomPresence* presence) override
    {
        return Note("roompresence", presence ? presence->kind : -1, presence ? presence->roomId : -1), true;
    }
    int DownloadGame(int gameId, const char* title, const char* exeName, int nodeId, int enterFlag,
                     bool silent) override
    {
        // The order is game id, title, exe name, node id, enter flag, silent: "download 7 Chess
        // chess.exe 3 0 1". Titles are not quoted, so one with spaces runs into the next field.
        calls.push_back("download " + std::to_string(gameId) + " " + (title ? title : "(null)") + " " +
                        (exeName ? exeName : "(null)") + " " + std::to_string(nodeId) + " " +
                        std::to_string(enterFlag) + " " + std::to_string(silent));
        return downloadTask;
    }
    bool IsFullScreen() override { return fullScreen; }
    int RefreshOnlineCount() override { return Note("online"), 1; }
    void EnterRoom(int roomId) override { Note("enterroom", roomId); }
    bool CheckRoomRetry(int roomId) override { return Note("checkretry", roomId), retryAllowed; }
    void ResetRoomRetry(int roomId) override { Note("resetretry", roomId); }
    int GetPlatId() override { return platId; }
    int GetClientId() override { return clientId; }
    const char* GetBrandTitle() override { return brandTitle.c_str(); }
    // The three paths point into the fields' own text, so a pointer a module keeps goes stale when
    // the test assigns the field. An empty brandTitle, by contrast, answers "" and not null.
    const char* GetCommonDataPath() override { return OrNull(commonPath); }
    const char* GetLocalDataPath() override { return OrNull(localPath); }
    const char* GetRoamingDataPath() override { return OrNull(roamingPath); }
    int GetLogonState() override { return logonState; }
    int EndLogonWait() override
    {
        // An even state moves to the odd one after it and an odd state stays: 0 becomes 1, 2
        // becomes 3, and a second call changes nothing.
        if (logonState % 2 == 0)
            ++logonState;
        return logonState;
    }
    bool AddBulletin(const char* xml) override
    {
        // Refused without an entry in `calls`, where other slots record a null text as "(null)".
        if (!xml)
            return false;
        calls.push_back(std::string("bulletin ") + xml);
        return true;
    }
    void SetActiveRoom(int roomId) override { activeRoom = roomId; }
    int GetActiveRoom() override { return activeRoom; }
    void ToggleBackPack() override { Note("backpack"); }
    void ToggleMailBox() override { Note("mailbox"); }
    void UpdateRoomEntry(tagRoomEntry entry, bool remove) override { Note("roomentry", entry.roomId, remove); }
    void ShowFastPurchase(int item) override { Note("purchase", item); }
    void ToggleGameShop(bool props) override { Note("gameshop", props); }
    void ToggleUserCenter() override { Note("usercenter"); }

    std::vector<std::string> calls;           // "name arg arg", one per call, in order
    std::map<int, std::string> urls;          // GetUrl's answers by url id
    std::vector<tagServerEntry> lobbyServers; // GetNextLobbyServer's list
    std::string commonPath, localPath, roamingPath; // "" answers null
    std::string brandTitle = "test lobby";
    bool busy = false;
    bool fullScreen = false;
    bool retryAllowed = true;
    int downloadTask = 1;
    int platId = 3;
    int clientId = 0;
    int logonState = 0;
    int activeRoom = 0;

private:
    template <class... Args> void Note(const char* name, Args... args)
    {
        // The fold appends each argument after a space, left to right: Note("roomentry", 12, true)
        // makes "roomentry 12 1". Only numbers and bools fit std::to_string, which is why slots
        // with texts build their line themselves.
        std::string line = name;
        ((line += " " + std::to_string(args)), ...);
        calls.push_back(std::move(line));
    }
    static const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

    std::size_t m_nextServer = 0; // index of the last server GetNextLobbyServer gave
};

} // namespace testkit
