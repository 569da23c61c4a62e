// The room view's quick-match windows. In a room where the server seats the players the table
// tab bar hosts, instead of the table grid, the quick-match table (CTableAntiCheating) or, in
// match-kind rooms, the quick-match information window (CMacht_YouHua) with the ranking panel;
// the quick-match table is made in both cases (its picture set must load).
#pragma once

#include "room/core/RoomCore.h"
#include "room/window/MatchRankPanel.h"
#include "room/windows/ApplyMatchWindows.h"
#include "room/windows/QuickMatchInfo.h"
#include "room/windows/QuickMatchTable.h"

#include <QPointer>

#include <functional>
#include <string>

namespace room
{

class CQuickMatchSide final : private IMatchRankView, private IMatchRulePage
{
public:
    // `core` and `sink` (the room view's) are borrowed. `attachWebView` gives a rule page its web
    // view (empty, or false: the page stays without one).
    CQuickMatchSide(CRoomCore& core, ITableSink& sink, std::string libraryFolder,
                    std::function<bool(CApplyMatchRule&)> attachWebView);
    ~CQuickMatchSide();
    CQuickMatchSide(const CQuickMatchSide&) = delete;
    CQuickMatchSide& operator=(const CQuickMatchSide&) = delete;

    // Makes the windows as children of `parent` (the room dialog; the tab bar takes the content
    // over) and returns the content window. The quick-match table gets its picture set: false in
    // `pictureLoaded` when it does not load (the room reports the resource error).
    QWidget* Create(QWidget* parent, bool& pictureLoaded);
    // The quick-match table goes under `bar` when it is not the hosted window (match kinds).
    void AdoptTable(QWidget* bar);

    [[nodiscard]] QWidget* Content() const;
    [[nodiscard]] CTableAntiCheating* Table() const { return m_table; }
    [[nodiscard]] CMacht_YouHua* Info() const { return m_info; }
    [[nodiscard]] CApplyMatchRule* RulePage() const { return m_rulePage; }
    // A ranking list arrived (0 the top list, 1 the own detail): the panel shows it.
    void OnRankList(int which);

private:
    // IMatchRankView
    DWORD GetGameId() override;
    BYTE GetRoomKind() override;
    const std::vector<std::vector<std::uint8_t>>& GetRankTop() override;
    const std::vector<std::vector<std::uint8_t>>& GetRankDetail() override;
    bool OpenLobbyUrl(DWORD urlId, DWORD subId, bool external) override;
    // IMatchRulePage
    void SetRoomView(IMatchRankView*) override {}
    bool IsPageVisible() override;
    void ShowRulePage() override;
    void HidePage() override;

    CRoomCore& m_core;
    ITableSink& m_sink;
    std::string m_libraryFolder;
    std::function<bool(CApplyMatchRule&)> m_attachWebView;
    QPointer<QWidget> m_parent;
    QPointer<CTableAntiCheating> m_table;
    QPointer<CMacht_YouHua> m_info;
    QPointer<CApplyMatchRule> m_rulePage; // made when the panel first asks for it
};

} // namespace room
