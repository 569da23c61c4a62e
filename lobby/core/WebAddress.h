// Web addresses of the lobby's pages: which (name, value) pairs each URL id gets, the request
// signature `code`, and the join through the URL table.
#pragma once

#include "lobby/api/ILobby.h"
#include "stores/lannoret/ILannoretObj.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lobby
{

// The check text behind the user id in `code` when the configuration names none
// (cfg [web] CheckText); the local server's web side reads the same setting.
inline constexpr std::string_view kDefaultCheckText = "CorvessaLobbyCheck1";

// What web addresses take from the account service's account record.
struct WebIdentity
{
    std::int32_t userId = 0;
    std::int32_t memberOrder = 0;
    std::int32_t mobileUid = 0;
    std::string apiKey;    // the log-in's page key: makes `code`, never sent itself
    std::string account;   // code page 936
    std::string logonText; // code page 936; the room's ticket, never sent
    std::string token;     // code page 936; never sent
};

// The size of the account record and the offsets of the fields web addresses read.
inline constexpr std::size_t kAccountRecordSize = 544;

// Reads a 544-byte account record: user id at 4, api key text at 80, mobile user id at 116,
// member order at 164, account text at 204, log-on text at 276, token text at 388 (texts end
// at their zero or at the next field). Nothing for a record of another size.
[[nodiscard]] std::optional<WebIdentity> IdentityFromAccountRecord(std::span<const std::uint8_t> record);

// The lobby's values every address carries.
struct WebSettings
{
    std::int32_t tnid = 0;
    std::int32_t platId = 3;
    std::string client;    // the client text
    bool logoned = true;   // the configuration's show-flash-player flag, sent as "1" or "0"
    std::string checkText = std::string(kDefaultCheckText);
};

// The signature of requests that carry the user: the digest of the user id in decimal
// followed by the check text (32 lower-case hex characters).
[[nodiscard]] std::string SignatureCode(std::int32_t userId, std::string_view checkText);

// The text behind the user id in the logged-in user's `code`: the page key his log-in brought
// (the account record's api key), which only this log-in holds and which dies with it; the
// configuration's check text when the service gave none.
[[nodiscard]] std::string_view CodeText(const WebIdentity& identity, const WebSettings& settings);

// Builds the addresses of web pages over a URL table (borrowed; it outlives the builder). Every
// value is form-encoded before the table joins the pairs, so no text can add or cut pairs. An
// address is built on the URL table's entry 0 when it has one, else on the id's own entry; a
// base that is not http or https gives an empty address. The pairs `api_key`, `p` and `token`
// keep their places but are always empty: an address may reach other programs (the desktop's
// browser, on its command line) and the pages know the player by `userid` and `code`, so the
// secrets behind them stay in the lobby. One thread at a time.
class CWebAddress
{
public:
    explicit CWebAddress(ILannoretObj& table) : m_table(table) {}

    // The address of ILobby::GetUrl. `identity` null: not logged in (user values and `code`
    // empty). Empty for an id the table does not know or a base that is not a web address.
    [[nodiscard]] std::string Build(const tagUrlRequest& request, const WebIdentity* identity,
                                    const WebSettings& settings) const;

    // The page after a web log-in brings the user back to the lobby (table entry 0 only).
    [[nodiscard]] std::string ReturnToLobby(std::int32_t userId, const WebSettings& settings) const;
    // A game's version check and download (entry 0 only).
    [[nodiscard]] std::string GameDownload(std::int32_t gameId, std::string_view packVersion,
                                           std::string_view exeVersion) const;
    // The lobby's version check (entry 3 when `oldUrl`, else entry 0).
    [[nodiscard]] std::string LobbyVersionCheck(std::string_view version, std::string_view packVersion,
                                                const WebSettings& settings, bool oldUrl) const;
    // The lobby's upgrade download (entry 1 when `oldUrl`, else entry 0).
    [[nodiscard]] std::string LobbyUpgrade(std::string_view exeVersion, std::string_view packVersion,
                                           bool oldUrl) const;

    // The pairs of Build, values encoded (`secure`, an https base, changes none of them).
    [[nodiscard]] static LannoretParams RequestPairs(const tagUrlRequest& request, const WebIdentity* identity,
                                                     const WebSettings& settings, bool secure);
    // The last account text converted to UTF-8, kept so that the requests of one user convert it
    // once.
    struct AccountMemo
    {
        std::string gbk;
        std::string utf8;
    };
    // The same into `pairs`, reusing the strings it holds (and `memo` when given).
    static void WriteRequestPairs(LannoretParams& pairs, const tagUrlRequest& request, const WebIdentity* identity,
                                  const WebSettings& settings, bool secure, AccountMemo* memo = nullptr);

private:
    enum class Scheme
    {
        None,
        Http,
        Https,
    };
    [[nodiscard]] static Scheme SchemeOf(std::string_view address);
    // Joins pairs on one table entry; empty unless the entry's base is a web address.
    std::string Join(int entryId, const LannoretParams& pairs) const;

    ILannoretObj& m_table;          // the URL table (borrowed)
    mutable LannoretParams m_pairs; // the last request's pairs, kept so their strings are reused
    mutable AccountMemo m_account;  // the last account text and its UTF-8 form
};

// An address as the log may show it: scheme, host and path, without the query and fragment
// (which may carry the player's `code`), and "?..." when it had a query.
[[nodiscard]] std::string AddressForLog(std::string_view address);

// Opens an http or https address outside the lobby (the desktop's opener, started without a
// shell); false for any other address or when the opener cannot be started.
[[nodiscard]] bool OpenExternalUrl(const std::string& url);

} // namespace lobby
