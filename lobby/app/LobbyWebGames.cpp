// The lobby's web games: the web-game list in the left tab bar, a web-game control per game in
// the room tab bar, and the controls' events.
#include "lobby/app/LobbyDlg.h"

#include "lobby/core/LobbyText.h"
#include "lobby/views/FullScreenDlg.h"
#include "panels/sidrelle/Sidrelle.h"
#include "platform/Log.h"

#include <cstring>

namespace orvantis
{

void CLobbyDlg::CreateWebGameList()
{
    if (auto create = m_libraries.Factory<IPellanoCtrl* (*)()>("Pellano", "CreatePellanoCtrl"))
        m_webGameList = create();
    if (!m_webGameList)
        return;
    // In the left tab bar's window (or the plain left pane without one).
    QWidget* parent = m_leftTabs ? m_leftTabs->GetHwnd() : m_leftPane.data();
    (void)m_webGameList->Create(0x50000000, 30, 30, 0, 0, static_cast<UINT>(m_nextChildId++), parent);
    if (!m_leftTabs && m_webGameList->GetHwnd())
        m_webGameList->GetHwnd()->hide(); // the tree has the plain pane to itself
    (void)m_webGameList->SetSink(this, this, m_cfg.GetString("account", "pinSha256", "").c_str());
    (void)m_webGameList->Refresh();
}

void CLobbyDlg::OnStartWebGame(const tagWebGameItem* game)
{
    if (game)
        (void)StartWebGame(game->id, std::string(game->name, strnlen(game->name, sizeof game->name)));
}

int CLobbyDlg::StartWebGame(int webGameId, const std::string& name)
{
    if (IVimbrel* open = m_host.FindWebGame(webGameId))
    {
        SelectTab(open->GetHwnd());
        (void)open->Start();
        return -2;
    }
    auto create = m_libraries.Factory<IVimbrel* (*)()>("Vimbrel", "CreateVimbrel");
    IVimbrel* game = create ? create() : nullptr;
    QWidget* page = game && m_roomBar
                        ? game->Create(0x50000000, 270, 120, 500, 440, static_cast<UINT>(m_nextChildId++),
                                       m_roomBar->GetHwnd())
                        : nullptr;
    if (!page)
    {
        if (game)
            game->Release();
        ShowBox(Gbk("游戏大厅"), Gbk("创建游戏链接失败"), 0, 1, {}); // the list's callback does not wait
        return -1;
    }
    // The host holds the game from here (IsBusy asks it, the end of the lobby releases it).
    (void)m_host.AddWebGame(webGameId, game);
    game->Release();
    tagVimbrelInit init;
    init.host = this;
    init.sink = this;
    init.webGameId = webGameId;
    std::strncpy(init.name, name.c_str(), sizeof init.name - 1);
    // The web-game server list is never filled: the configured default server (the local
    // server's presence service).
    const std::string host = m_cfg.GetString("webgame", "server", "127.0.0.1");
    std::strncpy(init.serverHost, host.c_str(), sizeof init.serverHost - 1);
    init.serverPort = m_cfg.GetInt("webgame", "port", 8081);
    if (const auto record = Record())
        if (const auto identity = lobby::IdentityFromAccountRecord(record->bytes))
            init.userId = identity->userId;
    init.tnid = m_config.tnid;
    (void)game->SetSink(&init);
    // With a close button, as a room's tab: the control answers it with its close event, on which
    // the game is released (OnWebGameEvent); that ends its presence link, so the player leaves
    // the game's online count.
    if (m_roomBar->AddTab(page, name.c_str(), 1, 1, webGameId) < 1)
    {
        (void)game->Close();
        return 0;
    }
    (void)game->Start();
    return 0;
}

void CLobbyDlg::OnEvent(const tagWebGameEvent* event)
{
    // Any thread: copied, then handled on the lobby's.
    if (!event || event->cbSize < sizeof(tagWebGameEvent) || event->cbSize > kMaxEventRecord)
        return;
    const int code = event->code;
    const int id = event->webGameId;
    (void)m_dispatcher.Post([this, code, id] { OnWebGameEvent(code, id); });
}

void CLobbyDlg::OnWebGameEvent(int code, int webGameId)
{
    IVimbrel* game = m_host.FindWebGame(webGameId);
    if (!game)
        return;
    if (code == 1)
    {
        RemoveTab(game->GetHwnd());
        (void)m_host.RemoveWebGame(webGameId);
        return;
    }
    // Full screen: the room tab area moves into the full-screen host; restore gives it back.
    if (!m_fullScreen || !m_roomBar || !m_roomBar->GetHwnd())
        return;
    if (code == 2 && !m_isFullScreen)
    {
        m_isFullScreen = true;
        m_fullScreen->Hold(m_roomBar->GetHwnd());
    }
    else if (code == 3 && m_isFullScreen)
    {
        m_fullScreen->Restore();
    }
}

void CLobbyDlg::ReleaseWebGames()
{
    m_host.ReleaseWebGames();
}

} // namespace orvantis
