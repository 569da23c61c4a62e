// The platform's search page ("/search?q=...&src=..."): the games, areas, rooms, web games and
// pages of the platform whose name or note holds the query, as a Chinese page for the lobby's
// home tab.
#pragma once

#include "localserver/web/WebPages.h"

#include <string>
#include <vector>

namespace localserver
{

class CWebServer;
struct LobbyLists;
struct WebGameEntry;

// One thing the search can find (UTF-8).
struct SearchEntry
{
    std::string kind;  // "游戏", "游戏区", "网页游戏", "页面"
    std::string title;
    std::string note;
    std::string link;  // a page of this server; empty: none
};

// What the search finds on this server: the games, areas and rooms of the lobby lists, the web
// games, and the pages that need no player (shop, back pack, mail box).
[[nodiscard]] std::vector<SearchEntry> SearchEntriesOf(const LobbyLists& lists, const std::vector<WebGameEntry>& webGames);

// The answer for `request`: "q" is read as UTF-8, else as code page 936 (the lobby's own
// encoding); an empty query lists everything. Uses "search.html" of `folder`.
[[nodiscard]] WebResponse AnswerSearch(const CPageFolder& folder, const std::vector<SearchEntry>& entries,
                                       const WebRequest& request);

// Serves the page at "/search". False when the path is taken.
[[nodiscard]] bool AttachSearchPage(CWebServer& web, std::vector<SearchEntry> entries);

} // namespace localserver
