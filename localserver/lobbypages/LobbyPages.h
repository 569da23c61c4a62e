// The lobby's pages on the local server's HTTPS side: home, user centre, profile, level table,
// shop, back pack, mail, guild, tree nodes, bulletin lines and the small web game, plus the
// bulletin, offline-message and web-game-list documents the lobby downloads.
#pragma once

#include "localserver/web/WebPages.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace localserver
{

class COfflineMessageStore;
struct MagicFaceOffer;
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

// One level of the game's level table: the name of the scores below `threshold` that no earlier
// level takes.
struct LevelEntry
{
    std::int64_t threshold = 0;
    std::string name; // UTF-8
};

struct LobbyPagesSettings
{
    // The pages' check text, for the ids the room lets any client take (see PlayerRecords::pageKey);
    // empty: no code is right for them.
    std::string checkText;
    std::map<std::uint32_t, std::string> nicknames; // by user id, UTF-8 (the configured accounts)
    std::string bulletinVersion = "1";
    int bulletinDelayMs = 30;                   // the bar's scroll period
    std::vector<BulletinLine> bulletins;
    std::vector<WebGameEntry> webGames;
    std::vector<LevelEntry> levels;             // the game's level table, in its file's order
};

// Reads the game's level table (GameRank.ini: "<threshold>,<name>" lines, names in code page 936,
// a name ending at the first blank). Lines that are not "number,name" are skipped. False with
// `error` when the file cannot be read.
[[nodiscard]] bool LoadLevelTable(const std::string& path, std::vector<LevelEntry>& levels, std::string& error);

// A player's name and signature as his account keeps them (UTF-8).
struct PlayerProfile
{
    std::string nickname;
    std::string signature;
    bool boy = true;
    bool firstLogon = false; // the account's log-on under way is its first
};

// What a nickname change did: stored, or the reason for the player (UTF-8) when not.
struct RenameAnswer
{
    bool stored = false;
    std::string text;
};

// What a purchase did.
struct PurchaseAnswer
{
    enum Result
    {
        Bought,
        TooFewBeans, // nothing changed
        Failed,      // nothing changed
    };
    Result result = Failed;
    std::int64_t beans = 0; // the player's beans afterwards
};

// One kind of item a player holds.
struct HeldItem
{
    int itemId = 0;
    std::int64_t count = 0;
    std::int64_t addedSec = 0; // when the last one came (seconds since 1970)
};

// One mail of the player's mailbox: something the server did for him (UTF-8 texts).
struct MailEntry
{
    std::string sender;  // "系统", "比赛", ...
    std::string subject;
    std::string body;    // shown when the row is opened
    std::int64_t sec = 0; // when it happened (seconds since 1970)
};

// A player's game record as the room's totals keep it.
struct GameRecord
{
    std::int64_t beans = 0;
    std::int64_t score = 0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    std::int64_t flees = 0;
};

// A timed prop's effect that lasts.
struct LastingEffect
{
    int effect = 0;            // PropEffect (localserver/server/RoomProps.h)
    std::int64_t untilSec = 0; // when it ends (seconds since 1970)
};

// The player records the pages show and change, kept by the server's other services (the
// accounts, the room's totals). Any may be empty: the pages then show nothing of it, and a
// purchase is refused. Called on the web side's worker threads, several at a time.
struct PlayerRecords
{
    std::function<std::optional<PlayerProfile>(std::uint32_t userId)> profile; // nothing: no account
    std::function<std::int64_t(std::uint32_t userId)> beans;
    // The player's game record; nothing when he has played no game here.
    std::function<std::optional<GameRecord>(std::uint32_t userId)> record;
    // Takes the price from the player's beans and adds one of the room's prop `itemId`.
    std::function<PurchaseAnswer(std::uint32_t userId, int itemId, std::int64_t price, std::int64_t nowSec)> buy;
    std::function<std::vector<HeldItem>(std::uint32_t userId)> items; // the room's props held
    // What the shop sold before it sold the room's props (nothing uses them).
    std::function<std::vector<HeldItem>(std::uint32_t userId)> retiredItems;
    std::function<std::vector<LastingEffect>(std::uint32_t userId)> effects;
    // Until when the player may throw the magic face `faceId` (seconds since 1970; 0 never bought).
    std::function<std::int64_t(std::uint32_t userId, int faceId)> magicFaceUntil;
    // The magic faces bought, as {face id, usable until (seconds since 1970)}; expired ones too.
    std::function<std::vector<std::pair<int, std::int64_t>>(std::uint32_t userId)> magicFaces;
    // The prop the room just told the player he has none of, when he asked to buy one.
    std::function<std::optional<int>(std::uint32_t userId)> wantedProp;
    // Changes the player's nickname and gender where his account keeps them; the service checks
    // the name. Empty: the home page says that names cannot be changed here.
    std::function<RenameAnswer(std::uint32_t userId, const std::string& nickname, bool boy)> rename;
    // What the server did for the player besides the props he holds (task rewards, match
    // prizes), newest first; the mailbox lists it with the props that came. May be empty.
    std::function<std::vector<MailEntry>(std::uint32_t userId)> mail;
    std::function<std::int64_t()> nowSec; // the wall clock; empty: the system's
    // The key behind the user id in the player's code: for an account, the page key of its live
    // log-in (the account service hands it to the lobby at log-on); nothing when no code may open
    // his pages (not logged in). Empty: the check text for every id (the pages alone).
    std::function<std::optional<std::string>(std::uint32_t userId)> pageKey;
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
// check text (the player's page key). False for a missing or malformed user id, a wrong code or an
// empty check text.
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

    // The player records (before Attach: requests read them without a lock).
    void SetPlayerRecords(PlayerRecords records) { m_records = std::move(records); }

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
    // A page's answer; `v` holds the checked player's values of a page that shows him (userId).
    [[nodiscard]] WebResponse Answer(const WebRequest& request, std::map<std::string, std::string> v,
                                     std::uint32_t userId) const;
    // The player of a page: the checked user id and code of its address, else those of the
    // player cookie a checked page set.
    [[nodiscard]] std::optional<std::uint32_t> PlayerOf(const WebRequest& request) const;
    // The check of the user id and code of the address (CheckPlayerCode with the player's key).
    [[nodiscard]] bool CheckPlayer(const WebRequest& request, std::uint32_t* userId) const;
    // The key behind the user id in his code; nothing: no code opens his pages.
    [[nodiscard]] std::optional<std::string> KeyOf(std::uint32_t userId) const;
    // The shop's answers: the props page (56), the game shop with the props (11) and the fast
    // purchase (11 with an item).
    [[nodiscard]] WebResponse PropShop(const WebRequest& request, std::map<std::string, std::string> v) const;
    [[nodiscard]] WebResponse GameShop(const WebRequest& request, std::map<std::string, std::string> v,
                                       std::uint32_t player) const;
    [[nodiscard]] WebResponse FastPurchase(const WebRequest& request, std::map<std::string, std::string> v,
                                           std::uint32_t player) const;
    [[nodiscard]] WebResponse BackPack(const WebRequest& request, std::map<std::string, std::string> v) const;
    // The mailbox (58): what the server recorded for the player, or that there is nothing.
    [[nodiscard]] WebResponse MailBox(const WebRequest& request, std::map<std::string, std::string> v) const;
    // The home page (21); a POST with "nickname" (and "gender" "male" or "female") changes the
    // player's name first.
    [[nodiscard]] WebResponse Home(const WebRequest& request, std::map<std::string, std::string> v,
                                   std::uint32_t player) const;
    // The line a purchase's result page shows, from its "bought" or "refused" pair; empty for none.
    [[nodiscard]] std::string PurchaseLine(const WebRequest& request, std::optional<std::uint32_t> player) const;
    [[nodiscard]] std::string FacePurchaseLine(const WebRequest& request, std::optional<std::uint32_t> player,
                                               const MagicFaceOffer& face, bool bought) const;
    [[nodiscard]] std::int64_t NowSec() const;
    // The player's code as the lobby makes it (lower-case hexadecimal); empty when he has no key.
    [[nodiscard]] std::string PlayerCode(std::uint32_t userId) const;

    const CPageFolder& m_folder;
    LobbyPagesSettings m_settings;
    COfflineMessageStore* m_offline;
    OnlineCounter m_online;
    PlayerRecords m_records;
};

// The cookie that names the player to the pages the lobby opens without his user id and code
// (the back pack and the props shop): "<user id>.<code>", set by every page whose address
// carries them rightly.
inline constexpr std::string_view kPlayerCookie = "lobbyplayer";

// The URL ids CLobbyPages serves.
[[nodiscard]] const std::vector<int>& LobbyPageIds();

} // namespace localserver
