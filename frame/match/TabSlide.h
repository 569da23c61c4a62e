// The match room's sliding tab form and the rank text that stands in for it while it is out
// of sight, as logic.
#pragma once

#include "platform/WinTypes.h"

#include <functional>
#include <string>

namespace TXR
{

inline constexpr WORD kTabCloseTimer = 65440; // frame timer 4: the close countdown
inline constexpr int kTabCloseSeconds = 5;
inline constexpr int kTabSlideStep = 8; // pixels per frame

// The one-line rank text "当前排名: rank / players".
class RankText
{
public:
    // Measures a text (code page 936) in the rank text's font.
    using MeasureText = std::function<int(const std::string& text)>;
    explicit RankText(MeasureText measure);

    void SetTotal(WORD players);
    void SetRank(WORD rank);
    [[nodiscard]] WORD Rank() const { return m_rank; }
    [[nodiscard]] WORD Total() const { return m_players; }
    [[nodiscard]] const std::string& Text() const { return m_text; }
    // The screen column the text is centred on: the middle of the view (512 in the large layout,
    // 400 in the small one).
    void SetCentre(int column);
    [[nodiscard]] int Centre() const { return m_centre; }
    // Left edge that centres the text on the centre column.
    [[nodiscard]] int X() const { return m_x; }
    [[nodiscard]] static constexpr int Y() { return 140; }

    bool visible = false;

private:
    void Compose();

    MeasureText m_measure; // text widths
    WORD m_rank = 0;       // own rank
    WORD m_players = 0;    // players still competing
    std::string m_text;    // code page 936
    int m_x = 0;           // left edge
    int m_centre = 512;    // the column the text is centred on
};

// What the tab form asks of the frame. Main thread only.
class ITabHost
{
public:
    virtual ~ITabHost() = default;
    virtual void StartGameTimer(WORD chair, WORD id, UINT elapseMs) = 0;
    [[nodiscard]] virtual WORD ServerMode() = 0;
    // True while the match information says the match runs.
    [[nodiscard]] virtual bool IsMatchRunning() = 0;
};

class TabSlide
{
public:
    enum class Motion : BYTE
    {
        None = 0,
        SlidingIn = 1,
        SlidingOut = 2,
        SlidIn = 8,
    };
    // Which named parts the layout has.
    struct Parts
    {
        bool tabControl = true;
        bool userButton = true;
        bool matchButton = true;
        bool openButton = true;
        bool closeButton = true;
        bool playersPage = true;
        bool matchPage = true;
    };

    // `host` and `rankText` are borrowed and must outlive the form.
    TabSlide(ITabHost& host, RankText& rankText, Parts parts, int x, int width);

    // After the layout loaded: tabs, buttons, the start of the close countdown.
    void Load();
    void OnOpen();
    void OnClose();
    // One frame.
    void Update();
    // Mouse move (512) or left button up (514) over the visible form.
    void OnPointer(UINT message);
    // Frame timer 4, once a second; false when the countdown has run out (the timer stops).
    bool TickCountdown();

    [[nodiscard]] int X() const { return m_x; }
    [[nodiscard]] Motion GetMotion() const { return m_motion; }
    [[nodiscard]] bool IsCollapsed() const { return m_collapsed; }
    [[nodiscard]] bool IsVisible() const { return m_visible && !m_outsideMatch; }
    [[nodiscard]] bool IsOpenButtonVisible() const { return m_openVisible; }
    [[nodiscard]] bool IsCloseButtonVisible() const { return m_closeVisible; }
    [[nodiscard]] int Countdown() const { return m_countdown; }
    // 0 the players page, 1 the match page, -1 none.
    [[nodiscard]] int SelectedTab() const { return m_selectedTab; }
    void SelectTab(int tab);

private:
    ITabHost& m_host;        // frame services, borrowed
    RankText& m_rankText;    // borrowed
    Parts m_parts;           // parts the layout has
    int m_x = 0;             // form x (the pages follow it)
    int m_width = 0;         // form width
    bool m_visible = false;  // the form is shown
    bool m_outsideMatch = false; // the last frame found the room not a match room
    bool m_collapsed = true; // at its hidden position
    Motion m_motion = Motion::None;
    bool m_openVisible = false;
    bool m_closeVisible = false;
    int m_countdown = 0;    // seconds until the form closes by itself
    int m_selectedTab = -1; // tab on show
    int m_playersTab = -1;  // tab index of each page, -1 when not added
    int m_matchTab = -1;
};

} // namespace TXR
