// CTableAntiCheatingNew: the match ranking panel inside the quick-match window of match rooms.
#pragma once

#include "platform/WinTypes.h"

#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

class QLabel;
class QPushButton;

namespace room
{

// What the ranking panel reads of the room view and asks of the lobby. Room thread.
class IMatchRankView
{
public:
    IMatchRankView() = default;
    IMatchRankView(const IMatchRankView&) = delete;
    IMatchRankView& operator=(const IMatchRankView&) = delete;

    // The game id of the room's start record.
    [[nodiscard]] virtual DWORD GetGameId() = 0;
    // The room kind: the top 4 bits of the 16-bit word at offset 6 of the server configuration.
    [[nodiscard]] virtual BYTE GetRoomKind() = 0;
    // The ranking lists the room server sent last (items as received).
    [[nodiscard]] virtual const std::vector<std::vector<std::uint8_t>>& GetRankTop() = 0;
    [[nodiscard]] virtual const std::vector<std::vector<std::uint8_t>>& GetRankDetail() = 0;
    // Asks the lobby to open the page of a URL id (no URL of its own); false without a lobby.
    virtual bool OpenLobbyUrl(DWORD urlId, DWORD subId, bool external) = 0;

protected:
    ~IMatchRankView() = default;
};

// The match rule page the panel shows and hides (a web page dialog of the room).
class IMatchRulePage
{
public:
    IMatchRulePage() = default;
    IMatchRulePage(const IMatchRulePage&) = delete;
    IMatchRulePage& operator=(const IMatchRulePage&) = delete;

    virtual void SetRoomView(IMatchRankView* view) = 0;
    [[nodiscard]] virtual bool IsPageVisible() = 0;
    // Shows the page with the lobby's rule page (URL id 41).
    virtual void ShowRulePage() = 0;
    virtual void HidePage() = 0;

protected:
    ~IMatchRulePage() = default;
};

// The panel: match title and level pictures, up to four rule lines, the top three of the
// ranking and the player's own ranking, and two buttons for the rule page and the ranking page.
// Controls are placed at fixed positions whenever the panel is resized. Room (GUI) thread.
class CTableAntiCheatingNew final : public QWidget
{
public:
    // Control ids.
    enum : int
    {
        IdEnter = 22064,   // "进入比赛", no action
        IdDetail = 22055,  // "比赛详细信息": rule page
        IdRanking = 22065, // "排行榜": ranking web page
        IdLevel = 22094,   // level picture
        IdRule1 = 22095,   // rule lines 22095 to 22098
        IdTop1 = 22099,    // top list lines 22099 to 22101
        IdHeader = 22106,  // top list column header
        IdScore = 22102,   // own detail: current score, games, win rate, level (22102 to 22105)
        IdGames = 22103,
        IdRate = 22104,
        IdLevelText = 22105,
    };
    static constexpr DWORD kRankingUrlId = 30; // the lobby's ranking page

    // `rulePage` is borrowed (may be null: the detail button then does nothing).
    explicit CTableAntiCheatingNew(QWidget* parent = nullptr, IMatchRulePage* rulePage = nullptr);

    // Keeps the view (borrowed; it must outlive the panel or be replaced), skins the panel and
    // the level picture for the room's game and kind, and shows or hides the kind's controls.
    void SetMatchInfo(IMatchRankView* view);
    // Puts the match rules into the rule lines; with clearOnly set only forgets the line count.
    // `text` is code page 936 (null counts as empty).
    void SetRankText(BYTE clearOnly, const char* text);
    // Fills the top three from the view's top list.
    void ShowTopList();
    // Fills the own detail from the first detail item of the room's kind.
    void ShowRankDetail();

    // The control of an id; null for an unknown id.
    [[nodiscard]] QWidget* Control(int id) const;
    // Full rule lines shown (0 to 3); see SetRankText.
    [[nodiscard]] int GetRuleLineCount() const { return m_ruleLineCount; }
    // True once the current-score text needed the taller field.
    [[nodiscard]] bool IsWideDetail() const { return m_wideDetail != 0; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* AddButton(int id, const char* text, const char* skin, bool visible);
    QLabel* AddLabel(int id, const char* text, bool visible);
    void SetText(int id, const std::string& gbk);
    void Place(int cx, int cy);
    void OnDetail();
    void OnRanking();

    IMatchRulePage* m_rulePage = nullptr; // the rule page (borrowed)
    IMatchRankView* m_view = nullptr;     // the room view, set by SetMatchInfo (borrowed)
    BYTE m_roomKind = 0;                  // the room kind
    BYTE m_ruleLineCount = 0;             // full rule lines shown
    DWORD m_wideDetail = 0;               // set once the score text is longer than 16 bytes
    std::map<int, QWidget*> m_controls;   // children by control id (owned by this widget)
};

} // namespace room
