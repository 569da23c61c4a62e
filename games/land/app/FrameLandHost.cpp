/*
 * Passes the game's requests on to the frame's utility, sending, chat, avatar and other objects,
 * fetched by id through m_objects at the time of the call. When the lookup or the object is
 * missing, a command does nothing and a query returns a fixed fallback, so callers need no check
 * of their own first. A few calls take other routes: one setting is read through m_options, the
 * panel and marquee calls go to callbacks installed from outside, and messages go out through
 * m_poster.
 */
#include "games/land/app/FrameLandHost.h"

#include "platform/Log.h"
#include "platform/Text.h"

namespace land_app
{

TXR::IUtilityFrame* FrameLandHost::Utility() const
{
    // The lookup is tested first because calling an empty std::function throws. The static_cast
    // has no run-time check, so the id and the interface must stay a matching pair; a null object
    // stays null through the cast.
    return m_objects ? static_cast<TXR::IUtilityFrame*>(m_objects(TXR::FRAME_OBJ_UTILITY)) : nullptr;
}

TXR::ISendDataFrame* FrameLandHost::Sender() const
{
    return m_objects ? static_cast<TXR::ISendDataFrame*>(m_objects(TXR::FRAME_OBJ_SEND)) : nullptr;
}

WORD FrameLandHost::GetMeChairID()
{
    auto* u = Utility();
    // The fallback cannot be 0, which is a real chair number; 0xFFFF matches none of the table's
    // chairs 0 to 2.
    return u ? u->GetMeChairID() : 0xFFFF;
}

const tagUserData* FrameLandHost::GetUserByChair(WORD chair)
{
    auto* u = Utility();
    // Null can mean an absent frame object as well as no user, so callers test the result before
    // reading it.
    return u ? u->GetUserByChair(chair) : nullptr;
}

bool FrameLandHost::IsWatcher()
{
    auto* u = Utility();
    return u && u->IsWatcher();
}

WORD FrameLandHost::GetGameGenre()
{
    auto* u = Utility();
    // A caller cannot tell this fallback from a frame that itself reports 0.
    return u ? u->GetGameGenre() : 0;
}

WORD FrameLandHost::GetServerMode()
{
    auto* u = Utility();
    return u ? u->GetServerMode() : 0;
}

int FrameLandHost::GetFlagLevel()
{
    auto* u = Utility();
    return u ? u->GetFlagLevel() : 0;
}

const char* FrameLandHost::GetFlagTitle()
{
    auto* u = Utility();
    return u ? u->GetFlagTitle() : nullptr;
}

bool FrameLandHost::StartGameTimer(WORD chair, UINT id, UINT elapseMs, bool countdown)
{
    auto* u = Utility();
    // False covers both an absent frame and a timer the frame did not start.
    return u && u->StartGameTimer(chair, id, elapseMs, countdown);
}

bool FrameLandHost::StopGameTimer(UINT id)
{
    auto* u = Utility();
    return u && u->StopGameTimer(id);
}

void FrameLandHost::FlashGameWindow()
{
    if (auto* u = Utility())
        u->FlashGameWindow();
}

bool FrameLandHost::SendGame(WORD sub, const void* data, WORD size)
{
    auto* s = Sender();
    if (!s)
        return false;
    // Both a pointer and a nonzero size are needed for a body. With null data and size 8, or valid
    // data and size 0, the packet goes out with its sub command alone.
    return data && size ? s->SendGamePacket(sub, data, size) : s->SendGamePacket(sub);
}

bool FrameLandHost::SendReady()
{
    auto* s = Sender();
    // Ready is a frame packet without a body, not a game packet, so it does not go through
    // SendGame.
    return s && s->SendFramePacket(nullptr, 0);
}

bool FrameLandHost::SendServer(WORD main, WORD sub)
{
    auto* s = Sender();
    return s && s->SendServerPacket(main, sub);
}

const tagUserData* FrameLandHost::GetOwnUser()
{
    auto* u = Utility();
    return u ? u->GetOwnUser() : nullptr;
}

bool FrameLandHost::IsWatchPermitted()
{
    auto* u = Utility();
    return u && u->IsWatchPermitted();
}

BYTE FrameLandHost::GetGameState()
{
    auto* u = Utility();
    return u ? u->GetGameState() : 0;
}

void FrameLandHost::SetGameState(BYTE status)
{
    if (auto* u = Utility())
        u->SetGameState(status);
}

void FrameLandHost::SetWatchOption(bool allow)
{
    if (auto* u = Utility())
        (void)u->SetWatchOption(0, allow);
}

bool FrameLandHost::ReadAllowLookon()
{
    // The default of 0 makes an absent key read as false, and any nonzero number reads as true.
    // This goes to the settings reader, so it works without the utility object.
    return m_options && m_options("GameOption", "AllowLookon", 0) != 0;
}

void FrameLandHost::SetCloseConfirmText(const char* text)
{
    if (auto* u = Utility())
        u->SetCloseConfirmText(text);
}

void FrameLandHost::ConfirmExit()
{
    if (auto* u = Utility())
        (void)u->ConfirmExit();
}

void FrameLandHost::LeaveForNotStarting()
{
    if (auto* u = Utility())
        (void)u->LeaveForNotStarting();
}

void FrameLandHost::CloseApp()
{
    if (auto* u = Utility())
        u->CloseApp();
}

void FrameLandHost::OpenPage(int kind)
{
    if (auto* u = Utility())
        u->OpenPage(kind);
}

void FrameLandHost::ShowQueueForm()
{
    if (auto* u = Utility())
        u->ShowQueueForm();
}

void FrameLandHost::HideQueueForm()
{
    if (auto* u = Utility())
        u->HideQueueForm();
}

bool FrameLandHost::IsQueueFormVisible()
{
    auto* u = Utility();
    return u && u->IsQueueFormVisible();
}

TXR::IChatObject* FrameLandHost::Chat() const
{
    return m_objects ? static_cast<TXR::IChatObject*>(m_objects(TXR::FRAME_OBJ_CHAT)) : nullptr;
}

TXR::IMirelle* FrameLandHost::Seats() const
{
    return m_objects ? static_cast<TXR::IMirelle*>(m_objects(TXR::FRAME_OBJ_AVATARS)) : nullptr;
}

bool FrameLandHost::IsChatVisible()
{
    auto* chat = Chat();
    return chat && chat->IsVisible();
}

namespace
{

// The chat box numbers its bubbles by the frame's view seats, in which the own chair is seat 1, the
// next chair seat 2 and the one before seat 0; the game's seats are 0 own, 1 next, 2 before.
WORD BubbleSeat(WORD gameSeat)
{
    // Game seat 2 gives (2 + 1) % 3 = 0. Numbers from 3 up pass unchanged, because wrapping them
    // would land on a real player's bubble: 3 would become 1, the own seat.
    return gameSeat < 3 ? static_cast<WORD>((gameSeat + 1) % 3) : gameSeat;
}

} // namespace

void FrameLandHost::SetBubblePos(WORD seat, int x, int y)
{
    // Position and style must both go through BubbleSeat, or a bubble would be placed for one
    // player and styled for another.
    if (auto* chat = Chat())
        chat->SetBubblePos(BubbleSeat(seat), x, y);
}

void FrameLandHost::SetBubbleStyle(WORD seat, WORD style)
{
    if (auto* chat = Chat())
        chat->SetBubbleStyle(BubbleSeat(seat), style);
}

void FrameLandHost::SwapAvatarSeats(bool swapped)
{
    if (auto* seats = Seats())
        seats->SwapSeatLayout(swapped);
}

void FrameLandHost::MoveAvatarSeat(int seat, int x, int y)
{
    // Avatar seats are passed on as given; the bubble renumbering applies to the chat box alone.
    if (auto* seats = Seats())
        seats->MoveSeat(seat, x, y);
}

int FrameLandHost::GetMatchState()
{
    auto* u = Utility();
    return u ? u->GetMatchBaseScore() : 0;
}

void FrameLandHost::ShowReportDialog(bool show)
{
    if (auto* report = m_objects ? static_cast<TXR::IIndict*>(m_objects(TXR::FRAME_OBJ_INDICT)) : nullptr)
        report->Show(show);
}

void FrameLandHost::ShowSeatAvatar(WORD seat, bool show)
{
    if (auto* seats = Seats())
        seats->ShowSeat(seat, show);
}

void FrameLandHost::SetAvatarStandIn(int seat, int x, int y, int width, int height)
{
    if (auto* seats = Seats())
        seats->SetSeatStandIn(seat, x, y, width, height);
}

void FrameLandHost::CloseMatchPanelOver(int x, int y, int w, int h)
{
    // The callback is optional, and calling it while empty would throw std::bad_function_call.
    if (m_panelCloser)
        m_panelCloser(x, y, w, h);
}

void FrameLandHost::KeepMarqueeClearOf(int x, int y, int w, int h)
{
    if (m_marqueeKeeper)
        m_marqueeKeeper(x, y, w, h);
}

void FrameLandHost::AddChatLine(const char* text)
{
    // The chat box draws normal lines in its own colour.
    if (auto* chat = Chat())
    {
        // Null text becomes an empty line, so the chat box still gets a valid string.
        chat->AddNormalLine(text ? text : "", 0);
        return;
    }
    // A frame without a chat box: the lines go to the log.
    const std::string utf8 = platform::GbkToUtf8(text ? text : "").value_or("");
    // The text is GBK and is converted for the log; if the conversion fails, an empty line is
    // logged. It is passed as an argument to "%s", so a percent sign in a chat line is not taken
    // as a format.
    platform::LogWrite(platform::LogLevel::Info, "land", "%s", utf8.c_str());
}

void FrameLandHost::ShowChat(bool show)
{
    if (auto* chat = Chat())
        chat->Show(show);
}

void FrameLandHost::MoveChat(int x, int y)
{
    if (auto* chat = Chat())
        chat->MoveTo(x, y);
}

void FrameLandHost::SizeChat(int height)
{
    if (auto* chat = Chat())
        chat->SetHeight(height);
}

void FrameLandHost::ShowUserList(bool show)
{
    if (auto* list = m_objects ? static_cast<TXR::IUserList*>(m_objects(TXR::FRAME_OBJ_USERLIST)) : nullptr)
        list->Show(show);
}

void FrameLandHost::MoveButtonBar(int x, int y)
{
    if (auto* bar = m_objects ? static_cast<TXR::IButtonBar*>(m_objects(TXR::FRAME_OBJ_BUTTON_BAR)) : nullptr)
        bar->MoveTo(x, y);
}

void FrameLandHost::SetMenuColours(const MenuColours& colours)
{
    // Fetched once and used for all four colours within this call, then dropped.
    auto* menu = m_objects ? static_cast<TXR::IRButtonMenu*>(m_objects(TXR::FRAME_OBJ_RBUTTON_MENU)) : nullptr;
    if (!menu)
        return;
    menu->SetItemTextColor(colours.text);
    menu->SetItemHoverTextColor(colours.hoverText);
    menu->SetItemBackColor(colours.background);
    menu->SetItemDisabledTextColor(colours.disabledText);
}

bool FrameLandHost::GetEnableSound()
{
    auto* u = Utility();
    // Without a frame the answer is true, unlike the other yes/no queries here, so sound stays on
    // until a frame says otherwise.
    return !u || u->GetEnableSound();
}

bool FrameLandHost::GetEnableMusic()
{
    auto* u = Utility();
    // Same rule as for sound: an absent frame counts as music on.
    return !u || u->GetEnableMusic();
}

void FrameLandHost::SetEnableSound(bool on)
{
    // Nothing is remembered here: switching sound off without a frame is lost, and GetEnableSound
    // still answers true.
    if (auto* u = Utility())
        u->SetEnableSound(on);
}

void FrameLandHost::SetEnableMusic(bool on)
{
    if (auto* u = Utility())
        u->SetEnableMusic(on);
}

void FrameLandHost::PostGameMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)m_poster.PostEngineMessage(msg, wParam, lParam);
}

} // namespace land_app
