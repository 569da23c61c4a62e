// The small match panels (elimination, match end, match over, wait for a table), the rising
// match notices, the queue form and the sliding tab form with its rank text.
#pragma once

#include "frame/match/MatchBoard.h"
#include "frame/match/MatchNotice.h"
#include "frame/match/TabSlide.h"
#include "widgets/GVNForm.h"
#include "widgets/GVNLabel.h"

#include <array>
#include <functional>
#include <memory>

class GVNButton;
class GVNTabForm;
class Plessor;
class SkorvSprite;
class SpriteAnimation;

namespace TXR
{

class IUtilityFrame;

// One of the match panels; which one is chosen by its layout file. The panel shows and hides
// as the board's MatchPanel says (Sync) and draws the board's digit rows that belong to it.
class MatchPanelUI final : public GVNForm
{
public:
    enum class Kind
    {
        Eliminate, // "Skin/MatchEliminate.xml"
        End,       // "Skin/MatchEnd.xml"
        Over,      // "Skin/MatchOver.xml"
        Wait,      // "Skin/WaitTableOK.xml"
    };
    // `gui` and `board` are borrowed and must outlive the panel.
    MatchPanelUI(Plessor* gui, MatchBoard& board, Kind kind);
    ~MatchPanelUI() override;

    // Loads the layout and registers the panel; marks the board's panel as existing.
    [[nodiscard]] bool Load();
    // Applies the board's visibility of this panel.
    void Sync();
    void Render(float scaleX, float scaleY) override;
    // Runs after the match-end panel's OK has closed it (the wait it held back may show).
    void SetOnClosed(std::function<void()> closed) { m_closed = std::move(closed); }

private:
    [[nodiscard]] MatchPanel& Panel();

    Plessor* m_gui;                            // the GUI manager, borrowed
    MatchBoard& m_board;                       // borrowed
    Kind m_kind;                               // which panel
    bool m_registered = false;                 // added to the GUI manager
    GVNButton* m_next = nullptr;               // the over panel's "NEXT_GAME", owned by the registry
    std::unique_ptr<SpriteAnimation> m_digits; // copy of "Ani_DigNum"
    std::function<void()> m_closed;            // see SetOnClosed
};

namespace match
{

// The notice form: draws the labels of MyAni in the band where notices are seen. The card game
// has its own form of the same name in its own namespace.
class MyAniView final : public GVNForm
{
public:
    explicit MyAniView(Plessor* gui);
    ~MyAniView() override;

    // Loads "Skin/MyAni.xml", hides the labels and registers the form.
    [[nodiscard]] bool Load();
    // The notice logic over the labels the layout has (valid after Load).
    [[nodiscard]] MyAni& Notices() { return *m_notices; }
    // One frame: the labels rise.
    void Update() override;
    void Render(float scaleX, float scaleY) override;
    // The band only shows texts: it covers the whole table and takes no input, so every click
    // reaches the forms below it.
    [[nodiscard]] bool HandleMessage(UINT, WPARAM, LPARAM, float, float) override { return false; }

private:
    void Apply();

    Plessor* m_gui;                                       // the GUI manager, borrowed
    bool m_registered = false;                            // added to the GUI manager
    std::array<GVNLabel*, MyAni::NoticeCount> m_labels{}; // owned by the registry, null when missing
    std::unique_ptr<MyAni> m_notices;                     // positions and texts
};

} // namespace match

// The queue form with its turning flag.
class QueueUI final : public GVNForm
{
public:
    // `gui` and `utility` are borrowed; `utility` may be null.
    QueueUI(Plessor* gui, IUtilityFrame* utility);
    ~QueueUI() override;

    [[nodiscard]] bool Load();
    [[nodiscard]] bool CreateCustomChild(XmlElement* element) override;
    void Render(float scaleX, float scaleY) override;
    [[nodiscard]] int Angle() const { return m_flag.Angle(); }

private:
    Plessor* m_gui;                  // the GUI manager, borrowed
    IUtilityFrame* m_utility;        // looker-on test, borrowed, may be null
    bool m_registered = false;       // added to the GUI manager
    SkorvSprite* m_sprite = nullptr; // "QueueFlag.png", owned by the resource manager
    match::QueueFlag m_flag;         // the angle
    int m_flagX = 0;                 // flag centre relative to the form
    int m_flagY = 0;
};

// The one-line rank text at the top of the screen.
class RankTextUI final : public GVNForm
{
public:
    explicit RankTextUI(Plessor* gui);
    ~RankTextUI() override;
    // Makes the label and registers the form in layer 1, hidden.
    void Create();
    [[nodiscard]] RankText& Text() { return m_text; }
    // Applies the text, its place and visibility.
    void Sync();

private:
    Plessor* m_gui;            // the GUI manager, borrowed
    bool m_registered = false; // added to the GUI manager
    GVNLabel m_label;          // the text, by value
    RankText m_text;           // rank, players and the line
};

// The sliding tab form of match rooms with the ranking page and the match page. The match page
// shows while the match runs; once it has ended, the ranking page with the final standings.
class TabFormUI final : public GVNForm
{
public:
    // Pages and host are borrowed; pages may be null.
    TabFormUI(Plessor* gui, ITabHost& host, GVNForm* playersPage, GVNForm* matchPage);
    ~TabFormUI() override;

    // Loads "Skin/TabForm.xml", adds the pages as tabs and starts the close countdown.
    [[nodiscard]] bool Load();
    [[nodiscard]] TabSlide& Slide() { return *m_slide; }
    [[nodiscard]] RankTextUI& RankTextForm() { return m_rankText; }
    void Update() override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

private:
    void Apply();

    Plessor* m_gui;               // the GUI manager, borrowed
    ITabHost& m_host;             // borrowed
    GVNForm* m_playersPage;       // borrowed, may be null
    GVNForm* m_matchPage;         // borrowed, may be null
    bool m_registered = false;    // added to the GUI manager
    GVNTabForm* m_tabs = nullptr; // "GUI_TABFRM", owned by the registry
    GVNButton* m_userButton = nullptr;
    GVNButton* m_matchButton = nullptr;
    GVNButton* m_openButton = nullptr;
    GVNButton* m_closeButton = nullptr;
    RankTextUI m_rankText;             // the rank line, by value
    std::unique_ptr<TabSlide> m_slide; // motion and countdown
    bool m_wasRunning = false;         // the match ran at the last frame
};

} // namespace TXR
