#include "room/ctrl/MatchRoomSide.h"

#include "room/ctrl/RoomCommands.h"
#include "room/core/RoomProtocol.h"

#include "platform/ByteReader.h"

namespace room
{

CMatchRoomSide::CMatchRoomSide(CRoomCore& core, CRoomCommands& commands, std::function<bool(bool)> closeRoom,
                               std::function<bool(BYTE)> enterRoom)
    : m_core(core), m_commands(commands), m_closeRoom(std::move(closeRoom)), m_enterRoom(std::move(enterRoom))
{
    match::ApplyMatchSettings settings;
    settings.tryBrowserProxy = core.Settings().tryBrowserProxy;
    settings.desktopProxyList = core.Settings().desktopProxyList;
    m_link = std::make_unique<match::CApplyMatchLink>(core.Ui(), core.Clock(), static_cast<IApplyMatchHost&>(*this),
                                                      settings);
    m_link->SetSocketFactory(core.GetSocketFactory());
}

CMatchRoomSide::~CMatchRoomSide()
{
    if (m_core.SignUp() == m_link.get())
        m_core.SetMatchSignUp(nullptr);
}

bool CMatchRoomSide::Init()
{
    if (!m_link->Init(&m_core.Data().GetRoomStartInfo()))
        return false;
    m_core.SetMatchSignUp(m_link.get());
    return true;
}

int CMatchRoomSide::ShowNotice(const std::string& title, const std::string& text, bool modal, DWORD a, DWORD b, DWORD c,
                               DWORD d, int e)
{
    return m_core.ShowNotice(title, text, modal, a, b, c, d, e);
}

void CMatchRoomSide::AskLater(const std::string& title, const std::string& text, DWORD c, DWORD d, int e,
                              std::function<void(int)> answered)
{
    m_core.AskLater(title, text, std::move(answered), c, d, e);
}

void CMatchRoomSide::HideLoading()
{
    m_core.Host().HideLoading();
}

void CMatchRoomSide::SetTableBarText(const std::string& text)
{
    if (m_hooks.tableBarText)
        m_hooks.tableBarText(text);
}

void CMatchRoomSide::OnEnterResult(int state, const std::string& text)
{
    m_core.OnEnterResult(state, text);
}

bool CMatchRoomSide::CloseRoom(bool silent)
{
    return m_closeRoom ? m_closeRoom(silent) : false;
}

bool CMatchRoomSide::EnterRoom(BYTE flag)
{
    return m_enterRoom ? m_enterRoom(flag) : false;
}

void CMatchRoomSide::OnSignUpLoggedOn()
{
    // A notice of the match room's failed connection, shown while the servers were away, would
    // otherwise stand over the sign-up page until the match room logs on, which it may never
    // do again once the match is over.
    m_core.Protocol().PassFailureNotice();
}

void CMatchRoomSide::MarkCloseBySignUp()
{
    m_commands.SetReEnter(true);
}

void CMatchRoomSide::PostShowSignUp()
{
    // The room view's WM_USER+107: after the handler that got the description.
    m_core.Post([this] {
        if (m_hooks.showSignUp)
            m_hooks.showSignUp();
    });
}

void CMatchRoomSide::StopRoomTimers()
{
    m_core.StopLinkTimers();
}

void CMatchRoomSide::ShowSignedUpNotice(bool show)
{
    if (m_hooks.signedUpNotice)
        m_hooks.signedUpNotice(show);
}

void CMatchRoomSide::ShowQuitNotice(bool show)
{
    if (m_hooks.quitNotice)
        m_hooks.quitNotice(show);
}

void CMatchRoomSide::ShowRule(const std::string& url)
{
    // Only web addresses reach the rule page.
    if (m_hooks.rule && (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0))
        m_hooks.rule(url);
}

void CMatchRoomSide::PanelChanged()
{
    if (m_hooks.panelChanged)
        m_hooks.panelChanged();
}

bool CMatchRoomSide::IsGameRunning()
{
    return m_core.IsGameRunning();
}

bool CMatchRoomSide::SendToGame(WORD main, WORD sub, const void* data, WORD size)
{
    IRoomGameChannel* channel = m_core.Channel();
    return channel && channel->SendData(main, sub, data, size);
}

bool CMatchRoomSide::OnSystemMessage(DWORD command, const void* data, WORD size)
{
    if (!m_core.Protocol().OnSystemMessage(command, data, size))
        return false;
    // The sign-up server ends its link with a notice that ends the room only when the player's
    // log-in has ended: the whole tab goes then, as when the lobby ends the log-in, even where
    // the match room itself has been left for the sign-up page (its own end is a quiet one). A
    // lobby that hears of the end (ILobbyLoginEnd) does the same a moment later; this holds
    // where the room's host does not, and the second close finds the room gone.
    if (HIWORD(command) == 100 && size >= 2 && data)
    {
        platform::ByteReader r(static_cast<const std::uint8_t*>(data), size);
        WORD flags = 0;
        r.ReadU16LE(flags);
        if (r.Ok() && (flags & (0x1000 | 0x4000)) != 0)
            (void)m_commands.CloseForEndedAccount();
    }
    return true;
}

} // namespace room
