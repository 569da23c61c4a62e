// The lobby's pages on the local server's HTTPS side: home, user centre, shop, back pack, mail,
// tree nodes, bulletin lines and the small web game, plus the bulletin, offline-message and
// web-game-list documents the lobby downloads.
#pragma once

#include "localserver/web/WebPages.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace localserver
{

class COfflineMessageStore;
class CWebServer;

// One bulletin line of the [bulletin] section (UTF-8).
struct BulletinLine
{
    std::string text;   // the scrolling line
    std::string detail; // the page behind it (urlid 48)
    int iconId = -1;
};

// One web game of the [webgames] section.
struct WebGameEntry
{
    int id = 0;
    std::string name; // UTF-8
};

struct LobbyPagesSettings
{
    std::string checkText;                      // the pages' check text; empty: no code is right
    std::map<std::uint32_t, std::string> nicknames; // by user id, UTF-8 (the configured accounts)
    std::string bulletinVersion = "1";
    int bulletinDelayMs = 30;                   // the bar's scroll period
    std::vector<BulletinLine> bulletins;
    std::vector<WebGameEntry> webGames;
};

// Most bulletin lines and web games the ini may list.
inline constexpr int kMaxIniBulletins = 50;
inline constexpr int kMaxIniWebGames = 50;

// Reads [bulletin] ver, delay, text1.. (with detail1.., icon1..) and [webgames] game1.. ("id,name")
// from the ini file; keeps `out.checkText` and `out.nicknames`. False with `error` for a broken
// web-game entry (id not a positive number, empty name).
[[nodiscard]] bool ReadLobbyPagesSettings(const std::string& iniPath, LobbyPagesSettings& out, std::string& error);

// The pages' check text: `configured` ([web] CheckText) when set, else the server's own random
// one, made once and kept in "<dataFolder>/pages-checktext" (0600); --client-config hands it to
// the lobby. False with `error` when it cannot be made.
[[nodiscard]] bool LoadPageCheckText(const std::string& configured, const std::string& dataFolder,
                                     std::string& checkText, std::string& error);

// The check of a player's page: `code` is the digest of the user id in decimal followed by the
// check text. False for a missing or malformed user id, a wrong code or an empty check text.
[[nodiscard]] bool CheckPlayerCode(const WebRequest& request, const std::string& checkText, std::uint32_t* userId);

// Escapes a text for HTML text and attribute values.
[[nodiscard]] std::string HtmlEscape(std::string_view text);

// Replaces every "{{name}}" of `page` with values[name] (already escaped by the caller); an
// unknown name becomes empty.
[[nodiscard]] std::string FillTemplate(std::string_view page, const std::map<std::string, std::string>& values);

class CLobbyPages
{
public:
    // The longest offline-message answer the lobby reads whole (bytes).
    static constexpr std::size_t kMaxOfflineAnswer = 51200;
    // Counts the players online in a web game (the presence service); may be empty.
    using OnlineCounter = std::function<int(int webGameId)>;

    // `folder`, `offline` (may be null: no offline messages) and the counter outlive the pages.
    CLobbyPages(const CPageFolder& folder, LobbyPagesSettings settings, COfflineMessageStore* offline,
                OnlineCounter online);

    // Registers every page id on `pages`. False (with the ids taken listed in the log) when an id
    // was already taken.
    [[nodiscard]] bool Attach(CWebPageRegistry& pages);

    // The answers, for the server and the tests.
    [[nodiscard]] WebResponse Page(const WebRequest& request) const;
    [[nodiscard]] WebResponse Bulletins() const;
    [[nodiscard]] WebResponse OfflineMessages(const WebRequest& request) const;
    [[nodiscard]] WebResponse WebGameList() const;

    [[nodiscard]] const LobbyPagesSettings& Settings() const { return m_settings; }

private:
    [[nodiscard]] WebResponse Render(const char* file, std::map<std::string, std::string> values, int status = 200) const;
    [[nodiscard]] WebResponse Denied() const;
    [[nodiscard]] std::string Nickname(std::uint32_t userId) const;

    const CPageFolder& m_folder;
    LobbyPagesSettings m_settings;
    COfflineMessageStore* m_offline;
    OnlineCounter m_online;
};

// The URL ids CLobbyPages serves.
[[nodiscard]] const std::vector<int>& LobbyPageIds();

} // namespace localserver
