// The sliding tab form and the rank text.
#include "frame/match/TabSlide.h"

#include "frame/FrameRecords.h"
#include "frame/FrameText.h"

#include <algorithm>

namespace TXR
{

RankText::RankText(MeasureText measure) : m_measure(std::move(measure))
{
    Compose();
}

void RankText::SetTotal(WORD players)
{
    m_players = players;
    Compose();
}

void RankText::SetRank(WORD rank)
{
    m_rank = rank;
    Compose();
}

void RankText::SetCentre(int column)
{
    if (column == m_centre)
        return;
    m_centre = column;
    Compose();
}

void RankText::Compose()
{
    m_text = FormatGbk("当前排名: %d / %d", m_rank, m_players);
    const int width = m_measure ? m_measure(m_text) : 0;
    m_x = static_cast<int>(m_centre - width * 0.5);
}

TabSlide::TabSlide(ITabHost& host, RankText& rankText, Parts parts, int x, int width)
    : m_host(host), m_rankText(rankText), m_parts(parts), m_x(x), m_width(width)
{
}

void TabSlide::Load()
{
    int tabs = 0;
    if (m_parts.tabControl && m_parts.userButton && m_parts.playersPage)
        m_playersTab = tabs++;
    if (m_parts.tabControl && m_parts.matchButton && m_parts.matchPage)
        m_matchTab = tabs++;
    if (m_parts.tabControl)
        SelectTab(0);
    m_visible = true;
    m_closeVisible = m_parts.closeButton;
    m_openVisible = false;
    // The form is shown open, so the first close slides it out.
    m_collapsed = false;
    m_rankText.visible = false;
    if (m_parts.tabControl && m_parts.matchButton)
        SelectTab(m_matchTab);
    if (m_countdown == 0 && m_closeVisible)
    {
        m_countdown = kTabCloseSeconds;
        m_host.StartGameTimer(kAnyChair, kTabCloseTimer, 1000);
    }
    m_rankText.SetRank(0);
    m_rankText.SetTotal(0);
}

void TabSlide::SelectTab(int tab)
{
    if (tab >= 0 && (tab == m_playersTab || tab == m_matchTab))
        m_selectedTab = tab;
}

void TabSlide::OnOpen()
{
    m_motion = Motion::SlidingIn;
    m_closeVisible = m_parts.closeButton;
    m_openVisible = false;
    m_rankText.visible = false;
}

void TabSlide::OnClose()
{
    m_closeVisible = false;
    m_openVisible = m_parts.openButton;
    m_motion = Motion::SlidingOut;
    if (m_host.IsMatchRunning())
        m_rankText.visible = true;
}

void TabSlide::Update()
{
    // Outside match rooms the form stays out of sight; it keeps its state, since the room's
    // mode may arrive only after the first frames.
    m_outsideMatch = m_host.ServerMode() != kMatchServerMode;
    if (m_outsideMatch)
        return;
    if (m_countdown <= 0)
        OnClose();
    // Open, the form stands at x 0; closed, wholly left of the view, so that nothing of it but
    // the open button at its right edge stays over the table.
    if (m_motion == Motion::SlidingIn && m_collapsed)
    {
        m_x = std::min(m_x + kTabSlideStep, 0);
        if (m_x == 0)
        {
            m_motion = Motion::SlidIn;
            m_collapsed = false;
        }
    }
    if (m_motion == Motion::SlidingOut && !m_collapsed)
    {
        m_x = std::max(m_x - kTabSlideStep, -m_width);
        if (m_x == -m_width)
        {
            m_motion = Motion::None;
            m_collapsed = true;
        }
    }
}

void TabSlide::OnPointer(UINT message)
{
    if (!IsVisible() || (message != 512 && message != 514))
        return;
    if (m_parts.closeButton && m_closeVisible)
        m_countdown = kTabCloseSeconds;
}

bool TabSlide::TickCountdown()
{
    if (m_countdown > 0)
        --m_countdown;
    return m_countdown > 0;
}

} // namespace TXR
