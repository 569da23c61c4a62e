/*
 * Links the messaging logic to the windows: callbacks copy their arguments and post work to the UI
 * thread, which updates the list, chats and boxes. SetLogic and SetStart come before Connect. A
 * connected state leads to the log-on, and a successful log-on to LoadLists; other states arm a
 * timer that calls Connect again. Posted work captures this, so the manager must still exist when
 * it runs. List entries keep the logic's raw text, while box texts go through Utf8.
 */
#include "messenger/ClientManager.h"

#include "platform/Log.h"
#include "platform/Text.h"

#include <cstring>

namespace messenger
{

// The extern declarations in the header give these external linkage; without them, const would
// keep them local to this file.
const char* const kCaptionTip = "温馨提示";
const char* const kTextOnlyInGame = "只能在游戏中打开";
const char* const kTextAlreadyFriend = "该用户已经是您的好友。";

namespace
{

std::string Utf8(const std::string& gbk)
{
    // A conversion that fails gives an empty string, so a box still appears, without that part of
    // its text.
    return platform::GbkToUtf8(gbk, platform::Conversion::Lossy).value_or(std::string());
}

std::string Field(const char* text, std::size_t size)
{
    // Stops at the first NUL or at size, so a full array without a terminator is read no further
    // than its end: four bytes "abcd" with size 4 give all four.
    return std::string(text, strnlen(text, size));
}

} // namespace

// The seed fixes the sequence of reconnect delays, so equal seeds give equal delays.
CNuvoletClientManager::CNuvoletClientManager(IMessengerUi& ui, platform::IUiDispatcher& dispatcher, std::uint32_t seed)
    : m_ui(ui), m_dispatcher(dispatcher), m_random(seed)
{
}

void CNuvoletClientManager::SetStart(const NuvoletStartInfo& info, std::string address, WORD port)
{
    m_start = info;
    m_address = std::move(address);
    // Longer addresses are cut to their first 31 bytes.
    if (m_address.size() > 31)
        m_address.resize(31);
    m_port = port;
}

void CNuvoletClientManager::Connect()
{
    if (m_logic)
        m_logic->Connect(m_address.c_str(), m_port);
}

void CNuvoletClientManager::ArmReconnect()
{
    // A new arming replaces the one before: one reconnect follows.
    if (m_timer != 0)
        m_dispatcher.KillTimer(m_timer);
    // The remainder is 0 to 9999, so the delay is 10000 to 19999 ms; a draw of 123456 gives 13456.
    m_delayMs = 10000 + static_cast<int>(m_random() % 10000);
    m_timer = m_dispatcher.SetTimer(std::chrono::milliseconds(m_delayMs),
                                    [this]
                                    {
                                        // Killed on its first tick, so the timer fires once. The
                                        // id is zeroed before Connect, so a later arming does not
                                        // kill a timer that is already gone.
                                        m_dispatcher.KillTimer(m_timer);
                                        m_timer = 0;
                                        Connect();
                                    });
}

void CNuvoletClientManager::OnNetState(int state)
{
    m_dispatcher.Post(
        [this, state]
        {
            // Each state other than connected restarts the delay, so a run of them still leaves a
            // single timer.
            if (state != kNuvoletStateConnected)
            {
                ArmReconnect();
                return;
            }
            if (m_start.started && m_logic)
            {
                tagNuvoletLogon logon = MakeLogon(m_start);
                m_logic->Logon(logon);
                // Writing through volatile keeps the compiler from dropping the clearing of a
                // local that is not read again. It follows Logon, which needs the token; m_start
                // stays unchanged for the log-on after a reconnect.
                volatile char* wipe = logon.token;
                for (std::size_t i = 0; i < sizeof logon.token; ++i)
                    wipe[i] = 0;
            }
        });
}

void CNuvoletClientManager::OnLogonResult(int failed, int, int, int, int)
{
    m_dispatcher.Post(
        [this, failed]
        {
            // A refusal ends the messenger with code 0 and is not retried, unlike a lost
            // connection.
            if (failed != 0)
            {
                LAND_LOG(platform::LogLevel::Warning, "messenger", "the log-on was refused");
                m_ui.Quit(0);
                return;
            }
            LoadLists();
        });
}

void CNuvoletClientManager::LoadLists()
{
    if (!m_logic)
        return;
    INuvoletData* data = m_logic->GetData();
    // Groups receives just a pointer, so the buffer must have its full size beforehand. The clamp
    // turns a count of -1 into 0 and limits a large one to the buffer, which keeps the loop in
    // range.
    std::vector<tagNuvoletGroup> groups(kNuvoletMaxGroups);
    const int groupCount = std::clamp(data->Groups(groups.data()), 0, kNuvoletMaxGroups);
    for (int i = 0; i < groupCount; ++i)
        m_ui.List().AddGroup(groups[i].id, Field(groups[i].name, sizeof groups[i].name));
    std::vector<DWORD> ids(kNuvoletMaxIds);
    const int friendCount = std::clamp(data->FriendIds(ids.data()), 0, kNuvoletMaxIds);
    for (int i = 0; i < friendCount; ++i)
        AddFriendEntry(ids[i]);
    // The id buffer is reused, which works because the friends' loop has finished with it. Ids
    // without a game mate record are skipped.
    const int mateCount = std::clamp(data->GameMateIds(ids.data()), 0, kNuvoletMaxIds);
    for (int i = 0; i < mateCount; ++i)
        if (const tagNuvoletGameMate* mate = data->GameMate(ids[i]))
        {
            ListEntry e;
            e.userId = ids[i];
            e.group = kGameMateGroup;
            e.nickname = Field(mate->nickname, sizeof mate->nickname);
            e.secondLine = Field(mate->text, sizeof mate->text);
            e.male = mate->male == 1;
            m_ui.List().AddFriend(std::move(e));
        }
}

void CNuvoletClientManager::AddFriendEntry(DWORD userId)
{
    // Serves both LoadLists and OnFriendAdded. Without the logic or a record for the id, nothing
    // is added.
    const tagNuvoletFriend* record = m_logic ? m_logic->GetData()->Friend(userId) : nullptr;
    if (!record)
        return;
    ListEntry e;
    e.userId = userId;
    e.group = record->group;
    e.nickname = Field(record->nickname, sizeof record->nickname);
    e.remark = Field(record->remark, sizeof record->remark);
    e.secondLine = Field(record->signature, sizeof record->signature);
    e.male = record->male == 1;
    const bool online = record->online != 0;
    m_ui.List().AddFriend(std::move(e));
    // Comes after AddFriend because the status is set by user id on an entry that must already be
    // in the list.
    if (online)
        m_ui.List().SetStatus(userId, 1);
}

void CNuvoletClientManager::OnMessage(const void* data, int length)
{
    if (!data || length <= 0)
        return;
    // The posted work runs after this call may have returned, so it needs its own copy of the
    // bytes. The check above also keeps a negative length out of the pointer arithmetic.
    std::vector<std::uint8_t> record(static_cast<const std::uint8_t*>(data),
                                     static_cast<const std::uint8_t*>(data) + length);
    m_dispatcher.Post([this, record = std::move(record)] { m_ui.ShowChatRecord(record); });
}

void CNuvoletClientManager::OnSystemNotice(const char* text, int)
{
    // A null text becomes an empty notice, and the box is still shown; longer texts end after 1023
    // bytes.
    std::string notice = text ? Field(text, 1023) : std::string();
    m_dispatcher.Post(
        [this, notice = std::move(notice)]
        {
            m_ui.ShowFriendWindow(true);
            m_ui.BoxLater(kCaptionTip, Utf8(notice), 1, nullptr);
        });
}

void CNuvoletClientManager::OnAddFriendRequest(DWORD userId, const char* name)
{
    std::string who = name ? Field(name, 64) : std::string();
    m_dispatcher.Post(
        [this, userId, who = std::move(who)]
        {
            m_ui.ShowFriendWindow(true);
            const std::string text = "\r\n" + Utf8(who) + " 申请加你为好友，是否同意并加TA为好友?\r\n";
            m_ui.BoxLater("添加好友申请", text, 0,
                          [this, userId](int answer)
                          {
                              // Checked when the answer arrives, since SetLogic may have changed
                              // the pointer while the question was open.
                              if (!m_logic)
                                  return;
                              // Yes drops the user as a game mate in both the logic and the list,
                              // then accepts. The friend entry itself is added by AddFriendEntry.
                              // Any other result sends a refusal.
                              if (answer == 6)
                              {
                                  m_logic->RemoveGameMate(userId);
                                  m_ui.List().RemoveFriend(userId);
                                  m_logic->ReplyFriendRequest(userId, 1);
                              }
                              else
                                  m_logic->ReplyFriendRequest(userId, 0);
                          });
        });
}

void CNuvoletClientManager::OnFriendStatus(DWORD userId, int status)
{
    // The list takes its own lock; no need to wait for the UI thread.
    m_ui.List().SetStatus(userId, static_cast<BYTE>(status & 0xFF));
    m_dispatcher.Post([] {});
}

void CNuvoletClientManager::OnAddFriendResult(DWORD userId, const char* name, int code)
{
    std::string who = name ? Field(name, 64) : std::string();
    m_dispatcher.Post(
        [this, userId, code, who = std::move(who)]
        {
            m_ui.ShowFriendWindow(true);
            // Codes 0 and 2 lead to a box; with any other, only the friend window is shown.
            if (code == 0)
            {
                m_logic->RemoveGameMate(userId);
                m_ui.BoxLater(kCaptionTip, Utf8(who) + " 成功加为好友", 1, nullptr);
            }
            else if (code == 2)
                m_ui.BoxLater(kCaptionTip, Utf8(who) + " 拒绝了你的请求", 1, nullptr);
        });
}

void CNuvoletClientManager::OnFriendAdded(DWORD userId)
{
    // Only the id travels; the record is looked up when the task runs, so the logic must hold it
    // by then.
    m_dispatcher.Post([this, userId] { AddFriendEntry(userId); });
}

void CNuvoletClientManager::OnFriendDeleted(DWORD userId)
{
    m_dispatcher.Post(
        [this, userId]
        {
            m_ui.CloseChat(userId);
            m_ui.List().RemoveFriend(userId);
        });
}

void CNuvoletClientManager::HandleCommand(const IMCommand& command)
{
    switch (command.command)
    {
    case IM_CMD_SHOW:
        // Zero hides the window and any other value shows it; a command whose value cannot be read
        // is ignored.
        if (const auto show = ReadCommandValue(command))
            m_ui.ShowFriendWindow(*show != 0);
        break;
    case IM_CMD_ADD_FRIEND:
    {
        const auto userId = ReadCommandValue(command);
        if (!userId || !m_logic)
            break;
        // An existing friend gets a notice and no new request is sent.
        if (m_logic->GetData()->Friend(*userId))
        {
            m_ui.BoxLater(kCaptionTip, kTextAlreadyFriend, 1, nullptr);
            break;
        }
        m_ui.ShowFriendWindow(true);
        m_logic->AddFriend(*userId);
        break;
    }
    case IM_CMD_ADD_GAME_MATE:
    {
        const auto mate = ReadGameMateCommand(command);
        // Someone already known as mate or friend is skipped silently, so this command adds no
        // second entry for them.
        if (!mate || !m_logic || m_logic->GetData()->GameMate(mate->userId) || m_logic->GetData()->Friend(mate->userId))
            break;
        m_logic->AddGameMate(mate->userId, mate->nickname.c_str(), mate->text.c_str(), mate->male ? 1 : 0);
        // The entry is listed at once with the same field mapping as in LoadLists, without waiting
        // for a callback.
        ListEntry e;
        e.userId = mate->userId;
        e.group = kGameMateGroup;
        e.nickname = mate->nickname;
        e.secondLine = mate->text;
        e.male = mate->male;
        m_ui.List().AddFriend(std::move(e));
        break;
    }
    default:
        break;
    }
}

} // namespace messenger
