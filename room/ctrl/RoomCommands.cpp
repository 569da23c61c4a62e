#include "room/ctrl/RoomCommands.h"

#include "room/core/RoomCore.h"
#include "room/match/SignUpRecords.h"
#include "room/window/RoomMessageBoxes.h"

#include "platform/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace room
{

namespace
{

constexpr DWORD kNoUser = 0xFFFFFFFF;
constexpr DWORD kGmChatColour = 0x0000D4;
// The match room's withdrawal questions (UTF-8): before the match, and in it.
constexpr const char* kWithdrawPreparing = "比赛正在准备中，此时退出按退赛处理，您确定退赛？";
constexpr const char* kWithdrawRunning = "比赛正在进行中，退出将扣除金豆，并视为被淘汰，您确定退赛？";

std::string Number(long long value)
{
    return std::to_string(value);
}

// A share of the games in whole per cent, "0%" before the first game.
std::string Percent(DWORD part, DWORD games)
{
    if (games == 0)
        return "0%";
    return std::to_string(static_cast<unsigned long long>(part) * 100 / games) + "%";
}

std::string Field(const char* field, std::size_t size)
{
    return std::string(field, ::strnlen(field, size));
}

template <std::size_t N> std::string Field(const char (&field)[N])
{
    return Field(field, N);
}

// The operator submenu, greyed by the own rights.
void AppendGmItems(Menu& menu, DWORD rights, const std::string& userCountText, const std::string& selectedText)
{
    menu.push_back({CMD_SYSTEM_MESSAGE, Gbk("发布系统消息"), (rights & kRightSystemMessage) != 0, true});
    menu.push_back({CMD_CLEAR_TABLE, Gbk("清理桌子"), true, true});
    menu.push_back({CMD_KICK, Gbk("踢该用户下线"), (rights & kRightKick) != 0, true});
    menu.push_back({CMD_VIEW_IP, Gbk("查看用户IP"), (rights & kRightViewIp) != 0, true});
    menu.push_back({CMD_SET_APART, Gbk("互斥玩家"), true, true});
    menu.push_back({CMD_USER_COUNT, userCountText, true, true});
    menu.push_back({CMD_SELECTED_COUNT, selectedText, true, true});
}

} // namespace

DWORD PropOfCommand(UINT command)
{
    switch (command)
    {
    case CMD_PROP_NO_LOSS_1D: return 8;
    case CMD_PROP_DOUBLE_1D: return 7;
    case CMD_PROP_NO_LOSS_2H: return 6;
    case CMD_PROP_DOUBLE_2H: return 5;
    case CMD_PROP_CLEAR_LOSS: return 2;
    case CMD_PROP_CLEAR_ESCAPE: return 3;
    case CMD_PROP_REVIVE: return kPropRevive;
    case CMD_PROP_REFILL: return kPropRefill;
    case CMD_PROP_LOOK_ON: return kPropLookOn;
    default: return 0;
    }
}

CRoomCommands::CRoomCommands(CRoomCore& core, IRoomCommandUi& ui, const platform::IClock& clock)
    : m_core(core), m_ui(ui), m_chatRules(clock)
{
}

const tagUserData* CRoomCommands::Me() const
{
    IUserItem* me = m_core.Users().GetMeUserItem();
    return me ? me->GetUserData() : nullptr;
}

const tagUserData* CRoomCommands::Selected() const
{
    if (m_selectedUserId == kNoUser)
        return nullptr;
    IUserItem* user = m_core.Users().GetUserManager().FindUserById(m_selectedUserId);
    return user ? user->GetUserData() : nullptr;
}

// ---- Closing ---------------------------------------------------------------------------------

void CRoomCommands::MarkOpen()
{
    m_open = true;
    m_closeReported = false;
}

bool CRoomCommands::CloseRoom(bool silent)
{
    return Close(silent, true, 0);
}

bool CRoomCommands::CloseRoomWithoutWaiting(bool silent)
{
    return Close(silent, false, 0);
}

void CRoomCommands::CloseRoomAsking(std::function<void(bool closed)> done)
{
    (void)Close(false, false, 0, done ? done : CloseDone([](bool) {}));
}

void CRoomCommands::AskBeforeLeaving(std::function<void(bool mayLeave)> done)
{
    m_leaveAnswers.reset();
    (void)Close(false, false, kAskOnly, done ? done : CloseDone([](bool) {}));
}

void CRoomCommands::LeaveAsAnswered(std::function<void(bool closed)> done)
{
    // The answers stand only for the entry and the close they were given in.
    unsigned answered = 0;
    if (m_leaveAnswers && m_leaveAnswers->closes == m_closes)
        answered = m_leaveAnswers->answered;
    m_leaveAnswers.reset();
    std::string message;
    if ((answered & kForceQuitAnswered) && !m_core.Data().CanLeaveRoom(message) &&
        message.find(Gbk("强退")) != std::string::npos)
        if (IUserItem* me = m_core.Users().GetMeUserItem())
            me->GetUserData()->status = USER_OFFLINE; // the forced quit the player said yes to

    (void)Close(false, false, answered, done ? done : CloseDone([](bool) {}));
}

bool CRoomCommands::CloseForEndedAccount()
{
    // Only the closed event takes the tab away. A match room that its sign-up side closed
    // quietly (the match room left for the sign-up page, after a match or between its rooms)
    // is closed but still the lobby's tab, whose sign-up link acts for the account: it goes too.
    if (m_closeReported)
        return false;
    return Close(false, false, kAccountEnded);
}

void CRoomCommands::AskThenClose(const std::string& text, bool silent, unsigned answered, const CloseDone& done)
{
    if (m_closeAsking)
    {
        if (done)
            done(false); // the open question's answer decides
        return;
    }
    m_closeAsking = true;
    const unsigned closes = m_closes;
    std::weak_ptr<bool> alive = m_alive;
    m_core.AskLater(Gbk("信息提示"), text,
                    [this, alive, silent, answered, closes, done](int answer)
                    {
                        if (!alive.lock())
                        {
                            if (done)
                                done(true); // the room has gone
                            return;
                        }
                        m_closeAsking = false;
                        // Any answer but a no lets the room go, as the waiting question does; a
                        // close done meanwhile has already let it go.
                        if (IsNoAnswer(answer) || closes != m_closes)
                        {
                            if (done)
                                done(closes != m_closes);
                            return;
                        }
                        (void)Close(silent, false, answered, done);
                    });
}

std::string CRoomCommands::WithdrawQuestion()
{
    IMatchSignUp* signUp = m_core.SignUp();
    if (!signUp || !signUp->MayHoldSignUp())
        return {};
    return Gbk(signUp->IsWaitingTable() ? kWithdrawRunning : kWithdrawPreparing);
}

unsigned CRoomCommands::WithdrawAnsweredFlags(const std::string& question)
{
    return question == Gbk(kWithdrawRunning) ? kWithdrawAnswered | kQuitAnswered : kWithdrawAnswered;
}

bool CRoomCommands::WithdrawQuestionStands(const std::string& question, unsigned reports)
{
    if (m_reports != reports)
        return false;
    IMatchSignUp* signUp = m_core.SignUp();
    const bool started = signUp && signUp->IsApplied() && signUp->IsWaitingTable();
    return !(started && question == Gbk(kWithdrawPreparing));
}

void CRoomCommands::AskWithdrawThenClose(const std::string& question, bool silent, unsigned answered,
                                         const CloseDone& done)
{
    if (m_closeAsking)
    {
        if (done)
            done(false); // the open question's answer decides
        return;
    }
    m_closeAsking = true;
    const unsigned reports = m_reports;
    std::weak_ptr<bool> alive = m_alive;
    m_core.AskLater(
        Gbk("信息提示"), question,
        [this, alive, question, reports, silent, answered, done](int answer)
        {
            if (!alive.lock())
            {
                if (done)
                    done(true); // the room has gone
                return;
            }
            m_closeAsking = false;
            if (m_reports != reports)
            {
                if (done)
                    done(true); // its tab closed by another road meanwhile
                return;
            }
            // The quiet closes of the sign-up link (the move to the match room, its re-entries)
            // leave the tab and the question: the answer counts while the words hold. The match
            // started meanwhile: the running match's question is asked in its place.
            if (!WithdrawQuestionStands(question, reports))
            {
                (void)Close(silent, false, answered, done);
                return;
            }
            if (IsNoAnswer(answer))
            {
                if (done)
                    done(false);
                return;
            }
            (void)Close(silent, false, answered | WithdrawAnsweredFlags(question), done);
        },
        0, 0, 0, [this, alive, question, reports] { return alive.lock() && WithdrawQuestionStands(question, reports); });
}

bool CRoomCommands::Close(bool silent, bool wait, unsigned answered, const CloseDone& done)
{
    const auto finish = [&done](bool closed)
    {
        if (done)
            done(closed);
        return closed;
    };
    if (!m_open && silent)
        return finish(false);
    // Asking only: the lobby's log-out hears whether the room may go before any room acts.
    const bool askOnly = (answered & kAskOnly) != 0;
    if (!askOnly)
        m_ui.EndModalDialog();
    const tagRoomStartInfo& info = m_core.StartInfo();
    const BYTE reEnter = m_reEnter ? 1 : 0;

    const bool accountEnded = (answered & kAccountEnded) != 0;
    if (!info.isMatchRoom && !accountEnded)
    {
        std::string message;
        // Asking only, a forced quit answered yes is not applied yet: it no longer asks.
        if (!m_core.Data().CanLeaveRoom(message) && !(askOnly && (answered & kForceQuitAnswered)))
        {
            if (message.find(Gbk("强退")) == std::string::npos)
            {
                if (wait)
                    m_ui.Tell(Gbk("信息提示"), message);
                else
                    m_ui.Note(Gbk("信息提示"), message);
                return finish(false);
            }
            const auto leaveAnswered = [this](int answer)
            {
                if (IsNoAnswer(answer))
                {
                    if (!m_core.IsGameRunning() && m_core.Channel())
                        (void)m_core.Channel()->StartGame();
                }
                else if (IUserItem* me = m_core.Users().GetMeUserItem())
                {
                    // Any answer but "no": the own status goes offline here, nothing is sent, and the
                    // next close is no longer refused.
                    me->GetUserData()->status = USER_OFFLINE;
                }
            };
            if (wait)
                leaveAnswered(m_ui.Ask(Gbk("信息提示"), message));
            else if (!m_closeAsking)
            {
                m_closeAsking = true;
                std::weak_ptr<bool> alive = m_alive;
                m_core.AskLater(Gbk("信息提示"), message,
                                [this, alive, leaveAnswered, silent, answered, done](int answer)
                                {
                                    if (!alive.lock())
                                    {
                                        if (done)
                                            done(true); // the room has gone
                                        return;
                                    }
                                    m_closeAsking = false;
                                    // Asking only, a yes is kept for the close that acts.
                                    if (!(answered & kAskOnly) || IsNoAnswer(answer))
                                        leaveAnswered(answer);
                                    // A close that waits for its end goes on after a yes: the
                                    // player is offline now, and the close is no longer refused.
                                    if (done)
                                    {
                                        if (IsNoAnswer(answer))
                                            done(false);
                                        else
                                            (void)Close(silent, false, answered | kForceQuitAnswered, done);
                                    }
                                });
                return false;
            }
            return finish(false);
        }
    }

    if (info.isMatchRoom && !silent && !accountEnded && m_withdrawing)
    {
        // A withdrawal is on its way: its answer finishes the close that sent it, and a close
        // asked meanwhile asks nothing and hears that end.
        if (done && m_withdrawWaiters)
            m_withdrawWaiters->push_back(done);
        return false;
    }
    if (info.isMatchRoom && !silent && !reEnter && !accountEnded && !m_core.IsForceQuitSent() &&
        !(answered & kWithdrawAnswered))
    {
        // Leaving a match room withdraws the sign-up: the player is asked first, unless the
        // sign-up link closes the room itself or the running game was already given up.
        if (std::string question = WithdrawQuestion(); !question.empty())
        {
            if (!wait)
            {
                AskWithdrawThenClose(question, silent, answered, done);
                return false;
            }
            // The box waits, and the match may start or the tab close meanwhile: the question
            // goes once its words no longer hold, and the running match's is asked in its place.
            for (;;)
            {
                const unsigned reports = m_reports;
                const int answer = m_ui.AskWhile(Gbk("信息提示"), question, [this, question, reports]
                                                 { return WithdrawQuestionStands(question, reports); });
                if (m_reports != reports)
                    return finish(true); // its tab closed by another road meanwhile
                if (WithdrawQuestionStands(question, reports))
                {
                    if (answer == kAnswerNo)
                        return false;
                    break;
                }
                question = WithdrawQuestion();
            }
            answered |= WithdrawAnsweredFlags(question);
        }
    }
    if (info.isMatchRoom && !silent && !accountEnded && !askOnly && (answered & kWithdrawAnswered) &&
        !(answered & kWithdrawSent))
    {
        // The player said yes to withdrawing: the sign-up server hears it before the room lets
        // its link go (before the match the fee comes back; during it the player is out once his
        // hand is played for him). The close goes on once it is answered, or after a bounded wait.
        IMatchSignUp* signUp = m_core.SignUp();
        const unsigned closes = m_closes;
        std::weak_ptr<bool> alive = m_alive;
        auto waiters = std::make_shared<std::vector<CloseDone>>();
        if (done)
            waiters->push_back(done);
        const unsigned reports = m_reports;
        const auto goOn = [this, alive, closes, reports, silent, answered, waiters](int code)
        {
            const auto tell = [&waiters](bool closed)
            {
                for (const CloseDone& waiter : *waiters)
                    waiter(closed);
            };
            if (!alive.lock())
                return tell(true); // the room has gone
            m_withdrawing = false;
            m_withdrawWaiters.reset();
            if (code == match::kQuitMatchStarted && !(answered & kQuitAnswered))
            {
                // The server had started the match when the yes to "准备中" reached it: the
                // withdrawal is refused and the player is in the match with its fee. Nothing
                // went, so the tab does not close as if it had; unless it closed by another road,
                // the running match's question is asked in its place (the move to the match room
                // meanwhile is no close of the tab), and his answer to it decides.
                if (m_reports != reports)
                    return tell(true);
                const unsigned again = answered & ~(kWithdrawAnswered | kQuitAnswered);
                (void)Close(silent, false, again,
                            [waiters](bool closed)
                            {
                                for (const CloseDone& waiter : *waiters)
                                    waiter(closed);
                            });
                return;
            }
            if (closes != m_closes)
                return tell(true); // closed meanwhile
            tell(Close(silent, false, answered | kWithdrawSent));
        };
        const WithdrawKind kind = (answered & kQuitAnswered) ? WithdrawKind::RunningMatch : WithdrawKind::SignUp;
        if (signUp && signUp->WithdrawBeforeClose(kind, goOn))
        {
            m_withdrawing = true;
            m_withdrawWaiters = std::move(waiters);
            return false;
        }
        if (signUp && signUp->IsLinkReturning())
        {
            // The link to the sign-up server is on its way back (its quiet reconnection, or a
            // loss before the match, which shows no sign-up until the server says again what it
            // holds): the withdrawal cannot go out now, and a close without it would leave the
            // sign-up, and its fee, to a match the player said he left. The close is refused and
            // he is told; once the link is back his next close sends it.
            const std::string text = Gbk("与报名服务器的连接正在恢复，退赛暂时无法送出，请稍后再试。");
            if (wait)
                m_ui.Tell(Gbk("信息提示"), text);
            else
                m_ui.Note(Gbk("信息提示"), text);
            return finish(false);
        }
    }
    if (!askOnly)
        m_reEnter = false;
    const std::string tasks = m_core.Protocol().GetTaskStore().GetUnfinishedTaskText();
    if (tasks.size() > 1 && m_core.Protocol().GetState() == kLinkInRoom && !m_core.Data().IsSettingsLocked() &&
        !info.isMatchRoom && !accountEnded && !(answered & kTasksAnswered))
    {
        if (!wait)
        {
            AskThenClose(tasks, silent, answered | kTasksAnswered, done);
            return false;
        }
        if (IsNoAnswer(m_ui.Ask(Gbk("信息提示"), tasks)))
            return false;
    }

    if (askOnly)
    {
        // Every question asked has been answered yes: kept for LeaveAsAnswered.
        m_leaveAnswers = LeaveAnswers{answered & ~kAskOnly, m_closes};
        return finish(true);
    }
    m_open = false;
    ++m_closes;
    m_core.StopLinkTimers();
    // The game is asked to end, given its time, then ended; the leave steps find it gone.
    if (m_core.Channel() && m_core.IsGameRunning())
        m_core.Channel()->CloseGame(true);
    m_core.Data().LeaveRoom(silent);
    m_core.Post([&core = m_core] { core.Host().OnSeatNotice(2); });
    if (!silent && !m_closeReported)
    {
        m_closeReported = true;
        ++m_reports;
        m_core.ReportClosed(reEnter);
    }
    return finish(true);
}

// ---- Table area, tab bar and user list --------------------------------------------------------

void CRoomCommands::OnTableEvent(DWORD kind, WORD table, WORD chair)
{
    CTableInfo& tables = m_core.Tables();
    switch (kind)
    {
    case TABLE_EVENT_SEAT_CLICK:
    {
        if (!Me() || table == kNoTable || chair == kNoTable)
            return;
        std::string text;
        const bool ok = tables.IsTablePlaying(table) ? m_core.Users().RequestLookOn(table, chair, text)
                                                     : m_core.Users().RequestSitDown(table, chair, text);
        if (!ok && !text.empty())
            m_ui.Tell(Gbk("信息提示"), text);
        return;
    }
    case TABLE_EVENT_SEAT_MENU:
    {
        if (table >= tables.GetTableCount())
            return;
        if (chair < tables.GetChairCount())
        {
            m_tableClicked = false;
            IUserItem* user = tables.GetSeatUser(table, chair);
            if (user)
                ShowUserMenu(user->GetUserId(), 0);
            return;
        }
        const tagUserData* me = Me();
        if (!me || me->operatorFlag == 0)
            return;
        m_clickedTable = table;
        m_tableClicked = true;
        if (const UINT command = m_ui.ShowMenu(BuildTableMenu(), MenuPlace::AtCursor))
            OnCommand(command);
        return;
    }
    case TABLE_EVENT_QUICK_JOIN:
    {
        if (m_core.Data().IsSettingsLocked())
            return;
        std::string text;
        if (!m_core.Users().RequestSitDown(kNoTable, kNoTable, text) && !text.empty())
            m_ui.Tell(Gbk("信息提示"), text);
        return;
    }
    case TABLE_EVENT_SETTINGS:
        OnCommand(CMD_ROOM_SETTINGS);
        return;
    case TABLE_EVENT_MORE:
    {
        Menu menu = BuildMoreMenu();
        std::erase_if(menu, [](const MenuItem& item) { return item.id == CMD_ADMIN_ROOM; });
        if (const UINT command = m_ui.ShowMenu(menu, MenuPlace::BelowButton))
            OnCommand(command);
        return;
    }
    case TABLE_EVENT_CLOSE:
        if (!m_core.StartInfo().lobby)
            return;
        if (ILobby* lobby = m_core.Lobby())
            lobby->ResetRoomRetry(m_core.StartInfo().roomId);
        (void)m_ui.CloseRoom(false);
        return;
    case TABLE_EVENT_PROPS:
        if (const UINT command = m_ui.ShowMenu(BuildPropMenu(), MenuPlace::BelowButton))
            OnCommand(command);
        return;
    case TABLE_EVENT_MANUAL_MATCH:
        m_ui.ToggleManualSeating();
        return;
    case TABLE_EVENT_MANUAL_GROUP:
        m_ui.ToggleManualGrouping();
        return;
    default:
        return;
    }
}

void CRoomCommands::OnUserListEvent(DWORD kind, DWORD userId, DWORD selectedCount, bool selected)
{
    if (kind != 1 && kind != 4)
        return;
    if (kind == 1)
        ShowUserMenu(userId, selectedCount);
    m_listSelectionOn = selected;
    if (selected)
        m_listSelectedUserId = userId;
}

void CRoomCommands::ShowUserMenu(DWORD userId, DWORD selectedCount)
{
    Menu menu = BuildUserMenu(userId, selectedCount);
    if (menu.empty())
        return;
    const UINT command = m_ui.ShowMenu(menu, MenuPlace::AtCursor);
    m_selectedUserId = userId;
    if (command)
        OnCommand(command);
}

// ---- Menus -----------------------------------------------------------------------------------

Menu CRoomCommands::BuildUserMenu(DWORD userId, DWORD selectedCount) const
{
    const tagUserData* me = Me();
    IUserItem* item = m_core.Users().GetUserManager().FindUserById(userId);
    if (!me || !item)
        return {};
    const tagUserData& u = *item->GetUserData();
    const bool own = u.userId == me->userId;
    const std::string nickname = Field(u.nickname);

    Menu menu;
    if (!own && !m_core.Data().IsSettingsLocked())
    {
        menu.push_back({CMD_TALK, Gbk("与Ta交谈")});
        menu.push_back({CMD_PRIVATE_CHAT, Gbk("与Ta私聊")});
    }
    menu.push_back({CMD_LOCATE, Gbk("查看玩家的位置")});
    const bool mayInvite = u.status != USER_PLAYING && u.status != USER_OFFLINE && !own && me->memberLevel > 0 &&
                           me->status != USER_PLAYING && (me->status == USER_SEATED || me->status == USER_READY);
    if (mayInvite)
        menu.push_back({CMD_INVITE, Gbk("邀请加入游戏")});
    menu.push_back({CMD_COPY_NICKNAME, Gbk("昵称：") + nickname + Gbk("[点击复制]")});
    if (m_core.StartInfo().platId == 3)
    {
        // A user who gave neither province nor city has no place line (it would be a blank one).
        const std::string province = Field(u.province), city = Field(u.city);
        if (!province.empty() || !city.empty())
            menu.push_back({CMD_PLACE_LINE, province + " " + city});
        if (u.titleKind != 0)
            menu.push_back({CMD_TITLE_LINE, Gbk("荣誉：") + Field(u.title)});
    }
    if (u.table != kNoTable)
    {
        const std::string number = Number(u.table + 1);
        std::string text;
        if (u.status == USER_PLAYING)
            text = Gbk("正在第") + number + Gbk("桌游戏（旁观第") + number + Gbk("桌）");
        else if (u.status == USER_SEATED || u.status == USER_READY)
            text = Gbk("正在第") + number + Gbk("桌等待（加入第") + number + Gbk("桌游戏）");
        else if (u.status == USER_WATCHING)
        {
            IUserItem* watched = m_core.Tables().GetSeatUser(u.table, u.chair);
            if (watched)
                text = Gbk("正在旁观 [") + watched->GetNickname() + "]";
        }
        // Another state at a table (offline, or looking on at an empty chair) has nothing to say:
        // no blank line.
        if (!text.empty())
            menu.push_back({CMD_GO_TO_TABLE, text});
    }
    // The user list's own column texts; plain numbers when the room has no list.
    const DWORD games = item->GetGameCount();
    auto column = [&](WORD id, std::string fallback) {
        std::string text = m_ui.UserColumnText(userId, id);
        return text.empty() ? fallback : text;
    };
    menu.push_back({CMD_SCORE_LINE, Gbk("积分：") + column(215, Number(u.score)) + Gbk("，赢：") + column(200, Number(u.wins)) +
                                        Gbk("，输：") + column(201, Number(u.losses)) + Gbk("，和：") +
                                        column(202, Number(u.draws))});
    menu.push_back({CMD_RATE_LINE, Gbk("胜率：") + column(204, Percent(u.wins, games)) + Gbk("，逃跑率：") +
                                       column(207, Percent(u.flights, games))});
    if (me->operatorFlag != 0)
        AppendGmItems(menu, me->gmRights,
                      Gbk("房间人数 ") + Number(m_core.Users().GetUserManager().GetUserCount()),
                      Gbk("选择用户数 ") + Number(selectedCount));
    return menu;
}

Menu CRoomCommands::BuildTableMenu() const
{
    const tagUserData* me = Me();
    if (!me || me->operatorFlag == 0)
        return {};
    Menu menu;
    AppendGmItems(menu, me->gmRights, Gbk("房间人数 ") + Number(m_core.Users().GetUserManager().GetUserCount()),
                  Gbk("选择用户数"));
    return menu;
}

Menu CRoomCommands::BuildPropMenu() const
{
    static const UINT kOrder[] = {CMD_PROP_NO_LOSS_1D, CMD_PROP_DOUBLE_1D,   CMD_PROP_NO_LOSS_2H,
                                  CMD_PROP_DOUBLE_2H,  CMD_PROP_CLEAR_LOSS,  CMD_PROP_CLEAR_ESCAPE,
                                  CMD_PROP_REVIVE,     CMD_PROP_REFILL,      CMD_PROP_LOOK_ON};
    const bool autoSeat = m_core.Data().IsAutoSeat();
    Menu menu;
    for (const UINT id : kOrder)
    {
        const DWORD prop = PropOfCommand(id);
        // Match props belong to auto-seat rooms, the score props to the others; the look-on
        // ticket to neither menu.
        const bool matchProp = prop == kPropRevive || prop == kPropRefill || prop == kPropLookOn;
        if (prop == kPropLookOn || matchProp != autoSeat)
            continue;
        menu.push_back({id, PropName(prop)});
    }
    return menu;
}

Menu CRoomCommands::BuildMoreMenu()
{
    return {{CMD_FIND_PLAYER, Gbk("查找玩家")}, {CMD_ADMIN_ROOM, Gbk("网管室")}};
}

// ---- Commands --------------------------------------------------------------------------------

void CRoomCommands::OnCommand(UINT command)
{
    if (const DWORD prop = PropOfCommand(command))
    {
        UseProp(prop);
        return;
    }
    const tagUserData* me = Me();
    const tagUserData* selected = Selected();
    switch (command)
    {
    case CMD_TALK:
        if (selected)
            m_ui.SetChatTarget(selected->userId, Field(selected->nickname));
        return;
    case CMD_PRIVATE_CHAT:
        if (!selected || !me)
            return;
        if (me->memberLevel < ChatRules::kDiamondLevel && me->operatorFlag == 0 && selected->memberLevel == 0)
            m_ui.Note(Gbk("提示"), Gbk("您好，钻石会员才能与游客私聊！"));
        else
            m_ui.OpenPrivateChat(selected->userId);
        return;
    case CMD_ADD_FRIEND:
        if (m_selectedUserId != kNoUser)
        {
            tagRoomPresence presence;
            presence.kind = 0;
            presence.roomId = static_cast<std::int32_t>(m_selectedUserId);
            TellLobby(presence);
        }
        return;
    case CMD_MET_PLAYER:
        if (selected)
            TellLobbyMet(*selected);
        return;
    case CMD_LOCATE:
        if (selected && selected->table != kNoTable && selected->chair != kNoTable)
            m_ui.LocateSeat(selected->table, selected->chair);
        return;
    case CMD_INVITE:
    {
        if (m_selectedUserId == kNoUser)
            return;
        std::string text;
        if (!m_core.Users().Invite(m_selectedUserId, text) && !text.empty())
            m_ui.Tell(Gbk("提示"), text);
        return;
    }
    case CMD_COPY_NICKNAME:
        if (selected)
            (void)m_ui.CopyText(Field(selected->nickname));
        return;
    case CMD_GO_TO_TABLE:
        GoToTable();
        return;
    case CMD_FIND_PLAYER:
        m_ui.ShowFindPlayer();
        return;
    case CMD_ADMIN_ROOM:
        m_ui.OpenAdminPage();
        return;
    case CMD_ROOM_SETTINGS:
        m_ui.RunDialog(RoomDialog::Settings, 0);
        // The rules go out again whatever the dialog's result.
        (void)m_core.Protocol().SendTableRules();
        return;
    default:
        break;
    }

    // The operator's commands.
    if (!me || me->operatorFlag == 0)
        return;
    switch (command)
    {
    case CMD_SYSTEM_MESSAGE:
        if (me->gmRights & kRightSystemMessage)
            m_ui.RunDialog(RoomDialog::SystemMessage, 0);
        return;
    case CMD_CLEAR_TABLE:
        ClearTable();
        return;
    case CMD_KICK:
        if ((me->gmRights & kRightKick) && m_selectedUserId != kNoUser && m_selectedUserId != me->userId &&
            IsYesAnswer(m_ui.Ask(Gbk("信息提示"), Gbk("您是否要踢该用户下线！"))))
            (void)m_core.Protocol().SendKickUser(m_selectedUserId);
        return;
    case CMD_VIEW_IP:
        if ((me->gmRights & kRightViewIp) && m_selectedUserId != kNoUser)
            (void)m_core.Protocol().SendManageUser(m_selectedUserId);
        return;
    case CMD_SET_APART:
        if (m_selectedUserId != kNoUser)
            m_ui.RunDialog(RoomDialog::SetApart, m_selectedUserId);
        return;
    default:
        return;
    }
}

void CRoomCommands::GoToTable()
{
    const tagUserData* selected = Selected();
    if (!selected || selected->table == kNoTable || selected->chair == kNoTable)
        return;
    std::string text;
    if (selected->status == USER_PLAYING || selected->status == USER_WATCHING)
        (void)m_core.Users().RequestLookOn(selected->table, selected->chair, text);
    else
        (void)m_core.Users().RequestSitDown(selected->table, m_core.Tables().FindFreeChair(selected->table), text);
    if (!text.empty())
        m_ui.Tell(Gbk("信息提示"), text);
}

void CRoomCommands::ClearTable()
{
    if (m_tableClicked)
    {
        if (m_clickedTable < m_core.Data().GetServerConfigFields().tableCount)
            (void)m_core.Protocol().SendManageWord(static_cast<WORD>(m_clickedTable + 1));
        return;
    }
    if (m_selectedUserId == kNoUser)
        return;
    WORD table = kNoTable, chair = kNoTable;
    if (m_core.Tables().FindUserSeat(m_selectedUserId, &table, &chair, nullptr) && table != kNoTable)
        (void)m_core.Protocol().SendManageWord(static_cast<WORD>(table + 1));
}

void CRoomCommands::UseProp(DWORD propId)
{
    const tagUserData* me = Me();
    if (!me)
        return;
    if (me->memberLevel == 0)
    {
        m_ui.Tell(Gbk("提示"), ChatRules::GuestPropText);
        return;
    }
    std::string title = Gbk("温馨提示"), text;
    switch (propId)
    {
    case kPropRevive:
        text = Gbk("您将进行清空“") + Field(m_core.StartInfo().gameName) +
               Gbk("“游戏记录，清空后该项记录将不可逆转，您确定清空？");
        break;
    case kPropRefill:
        text = Gbk("您确定要使用补血道具吗？");
        break;
    case kPropLookOn:
        text = Gbk("进入本桌旁观需要消耗一张旁观券，是否继续");
        break;
    default:
        title = Gbk("信息提示");
        text = Gbk("您确定要使用“") + PropName(propId) + Gbk("”道具吗？");
        break;
    }
    if (IsNoAnswer(m_ui.Ask(title, text)))
        return;
    (void)m_core.Protocol().SendUseProp(me->userId, propId);
}

// ---- Presence notices to the lobby -----------------------------------------------------------

void CRoomCommands::TellLobby(const tagRoomPresence& presence)
{
    if (ILobby* lobby = m_core.Lobby())
        (void)lobby->NotifyRoomPresence(&presence);
}

void CRoomCommands::TellLobbyMet(const tagUserData& user)
{
    tagRoomPresence presence;
    presence.kind = 1;
    presence.roomId = static_cast<std::int32_t>(user.userId);
    static_assert(sizeof presence.text1 == sizeof user.nickname &&
                  sizeof presence.text2 == sizeof user.text120);
    std::memcpy(presence.text1, user.nickname, sizeof presence.text1);
    std::memcpy(presence.text2, user.text120, sizeof presence.text2);
    presence.value = user.gender != 0 ? 1 : 0;
    TellLobby(presence);
}

void CRoomCommands::TellLobbyTableMates(WORD table)
{
    CTableInfo& tables = m_core.Tables();
    const tagUserData* me = Me();
    if (!me || table >= tables.GetTableCount() || !tables.IsTablePlaying(table))
        return;
    bool seated = false;
    for (WORD chair = 0; chair < tables.GetChairCount(); ++chair)
    {
        IUserItem* user = tables.GetSeatUser(table, chair);
        seated = seated || (user && user->GetUserId() == me->userId);
    }
    if (!seated)
        return;
    for (WORD chair = 0; chair < tables.GetChairCount(); ++chair)
    {
        IUserItem* user = tables.GetSeatUser(table, chair);
        if (user && user->GetUserId() != me->userId && user->GetUserData()->memberLevel > 0)
            TellLobbyMet(*user->GetUserData());
    }
}

// ---- Chat bar --------------------------------------------------------------------------------

bool CRoomCommands::CheckChatText(const std::string& text)
{
    const tagUserData* me = Me();
    if (!me)
        return false;
    switch (m_chatRules.Check(text, me->memberLevel, me->operatorFlag))
    {
    case ChatVerdict::Pass:
        return true;
    case ChatVerdict::TooLong:
        m_ui.AddChatBoxLine(1, {}, {}, ChatRules::TooLongText, ChatRules::kNoticeColour);
        return false;
    case ChatVerdict::TooFast:
        m_ui.AddChatBoxLine(1, {}, {}, ChatRules::TooFastText, ChatRules::kNoticeColour);
        return false;
    case ChatVerdict::Blocked:
        return false;
    }
    return false;
}

void CRoomCommands::SendChat(DWORD targetUserId, const std::string& text)
{
    if (const tagUserData* me = Me())
        (void)m_core.Protocol().SendChat(me->userId, targetUserId, text, m_chatColour);
}

bool CRoomCommands::ToggleChatScreen()
{
    m_chatScreenOn = !m_chatScreenOn;
    return m_chatScreenOn;
}

void CRoomCommands::UseChatProp(DWORD propId)
{
    const tagUserData* me = Me();
    if (!me)
        return;
    if (!ChatRules::CanUseProps(me->memberLevel))
    {
        m_ui.Tell(Gbk("提示"), ChatRules::GuestPropText);
        return;
    }
    (void)m_core.Protocol().SendUseProp(me->userId, propId);
}

void CRoomCommands::ChooseTextColour()
{
    const tagUserData* me = Me();
    if (!me)
        return;
    if (!ChatRules::CanChooseColour(me->memberLevel))
    {
        m_ui.AddChatBoxLine(1, {}, {}, ChatRules::ColourRefusedText, ChatRules::kNoticeColour);
        return;
    }
    DWORD colour = 0;
    if (m_ui.ChooseColour(colour))
        m_chatColour = colour;
}

void CRoomCommands::AddChatLine(const tagChatLine& line)
{
    switch (line.kind)
    {
    case 2:
        m_ui.AddChatBoxLine(2, Field(line.from), Field(line.to), Field(line.text), kGmChatColour);
        return;
    case 3:
        // The screen holds back only players' lines to the whole room; a line addressed to
        // someone (the player among them) still shows. Operators' lines come as kind 2.
        if (m_chatScreenOn || line.targetUserId != 0)
            m_ui.AddChatBoxLine(3, Field(line.from), Field(line.to), Field(line.text), line.colour);
        return;
    default:
        // Notices and prop lines of the room itself.
        m_ui.AddChatBoxLine(static_cast<int>(line.kind), Field(line.from), Field(line.to), Field(line.text),
                            line.colour);
        return;
    }
}

void CRoomCommands::UsePropWithText(DWORD propId, const std::string& text)
{
    if (const tagUserData* me = Me())
        (void)m_core.Protocol().SendUsePropText(me->userId, propId, text);
}

void CRoomCommands::UsePropOnUserWithText(DWORD propId, const std::string& text, DWORD value)
{
    if (const tagUserData* me = Me())
        (void)m_core.Protocol().SendUsePropTextTo(me->userId, propId, value, text);
}

} // namespace room
