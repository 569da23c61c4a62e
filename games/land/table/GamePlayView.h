// GamePlayView: the card table form: hands, played cards, bottom cards, seat marks, clock and buttons.
#pragma once

#include "games/land/logic/GameLogic.h"
#include "games/land/table/CardControl.h"
#include "games/land/table/LandHandAnalysis.h"
#include "games/land/table/NumberDisplay.h"
#include "games/land/table/UserForm.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNForm.h"
#include "widgets/GVNImage.h"

#include <memory>

class SkorvSprite;
class SpriteAnimation;

// Seat mark values (seatMark): the action mark pictures, or none.
enum class SeatMark : int
{
    CallOne = 0,
    CallTwo = 1,
    CallThree = 2,
    NoCall = 3,
    Double = 4,
    NoDouble = 5,
    Pass = 6,
    None = 7,
};

// The table scene. The game view creates it, calls its operations from its packet, scene and timer
// handlers and writes the per-seat state below directly. Everything is in view seats (0 own,
// 1 right, 2 left); seats of 3 and above make the per-seat operations do nothing. UI thread only.
//
// The player's actions (the button handlers, playing, passing, the hint cycle, trustee and the play
// effects) are virtual hooks that do nothing here; the game's table class overrides them.
class GamePlayView : public GVNForm
{
public:
    enum Button : int
    {
        BtnStart,
        BtnCallLand0, // score 1
        BtnCallLand1, // score 2
        BtnCallLand2, // score 3
        BtnNotCall,
        BtnKick,
        BtnNotKick,
        BtnPull,
        BtnNotPull,
        BtnOutCard,
        BtnPass,
        BtnPrompt,
        BtnAutoPlayOn,
        BtnAutoPlayOff,
        BtnCountSort,
        BtnLastTurn,
        kButtonCount
    };
    // Texture names of the buttons, in Button order.
    static const char* const kButtonNames[kButtonCount];

    explicit GamePlayView(const TableServices& services);
    ~GamePlayView() override;

    // ---- Building and layout ----
    // Builds the scene once: panels, strips, pictures, buttons; adds it to the GUI manager at
    // layer 0 and applies the layout.
    void Init(bool smallLayout);
    // Re-skins and re-places for the small (800 x 600) or large layout.
    void ApplyLayout(bool smallLayout);
    // Places the seat-related elements (strips, marks, clocks, panels, bubbles).
    void SetSeatLayout();
    // Frees the dynamic parts and removes the scene from the GUI manager (at shut-down).
    void Release();

    // ---- Game flow ----
    // Clears every per-game state (hands, table cards, marks, scores, the bomb picture and the
    // play effects) before a new game.
    void ResetGame();
    // Starts the deal animation; the seat becomes the current one. The dealt hands are already in
    // m_handCards and m_handCount.
    void StartDeal(WORD seat);
    // One frame of the deal animation (called by Update while dealing).
    void DealStep(float dt);
    // Ends the deal animation; with showHands every hand and back stack shows its whole count.
    void FinishDeal(bool showHands);
    // The calling begins at the seat; on the own seat (not looking on) the call buttons show.
    void BeginCalling(WORD seat);
    // The landlord's seat takes the three bottom cards as cards 18 to 20 (once).
    void TakeBottomCards(WORD seat, const BYTE bottom[3]);
    // A seat played: its hand loses the cards (a known hand only when it holds them all), the
    // cards go on the table, the effects run and the seat owns the table.
    void SeatPlayed(const BYTE* cards, WORD seat, BYTE count);
    // A seat passed: its table cards go, the pass mark shows and a pass voice plays.
    void SeatPassed(WORD seat);
    // Replaces a seat's hand (at most 20 cards).
    void SetSeatHand(const BYTE* cards, WORD seat, BYTE count);
    // Sets a seat's table cards; null or 0 clears them (at most 20 cards).
    void SetSeatOutCards(const BYTE* cards, WORD seat, BYTE count);
    // Places and sets the card-count badge of a side seat (nothing for the own seat).
    void ShowCardCount(WORD seat, BYTE count);
    // Shows a value on the base-score display and the score multiple on its display.
    void ShowBaseScoreNumber(int value)
    {
        if (m_baseScoreNumber)
            m_baseScoreNumber->SetNumber(value);
    }
    void ShowScoreTime()
    {
        if (m_timesNumber)
            m_timesNumber->SetNumber(ShownScoreTime());
    }
    // The number the multiple's display shows now (0 without the display).
    [[nodiscard]] int ShownMultiple() const { return m_timesNumber ? m_timesNumber->GetNumber() : 0; }
    // The multiple the display shows: the score multiple times the own seat's kick or pull
    // factor, as the result counts it (2, and 4 when the landlord pulled too).
    [[nodiscard]] int ShownScoreTime() const
    {
        const bool pulled = m_landlordSeat < 3 && m_doubled[m_landlordSeat];
        return m_scoreTime * (m_doubled[0] ? (pulled ? 4 : 2) : 1);
    }
    // Strip steps for play (false), or the side hands revealed as columns at the game end (true),
    // inside the layout's "LeftShownCards" and "RightShownCards" boxes where it gives them.
    void ResetStrips(bool reveal);
    // A kick or pull step of a chair: its mark and voice.
    void ShowDoubleStep(WORD chair, BYTE doubled);
    // The table shows the previous trick (the last-turn button held), or the current one again.
    void ShowLastTurn();
    void ShowCurrentTurn();
    // The action mark drawn at a seat's ready place (a SeatMark value below None), or None. While
    // the previous trick is shown its cards stand there: this round's marks (不出) stay hidden.
    [[nodiscard]] int ShownSeatMark(WORD seat) const;
    // Switches the own hand between rank order and grouping by count.
    void ToggleSortMode();
    // The bomb picture plays from its first frame (again, when it was already showing); it goes
    // by itself after its last frame, or at once with StopBombPicture.
    void PlayBombPicture();
    void StopBombPicture();

    // ---- Buttons and clocks ----
    // 255 all enabled; 0..3 every call button shown, enabled above the highest score; else hidden.
    void ShowCallButtons(BYTE highest);
    // The play buttons of the own turn; without canPass (leading) the pass button hides and the
    // other two close up. Nothing for a looker-on.
    void ShowPlayButtons(bool canPass);
    // Between games: the start button (not in match rooms), every other action button hidden.
    void ShowStartState();
    void HideAllButtons();
    // Trustee on: the off button shows; off: the on button shows.
    void SetTrusteeButtons(bool on);
    // A seat's turn: its table cards become the previous trick, the clock starts (not for the
    // queue timer, the ready timer of queue rooms or no time) and the frame timer counts down.
    void StartTurn(WORD seat, int timerId, int seconds);
    // Stops the frame timer and the clock.
    void StopClock(int timerId);
    void StopAllClocks();

    // ---- The smart selection of a dragged range (message 1288) ----
    // Completes the own selection to a play of the hand that holds it (and beats the table).
    void SmartSelect();

    // ---- Hooks of the player's actions (the game's table class overrides them) ----
    virtual void StartGame() {}
    virtual void OnCallScore(int /*score*/) {}
    virtual void OnNoCall() {}
    virtual void OnDouble() {}
    virtual void OnNoDouble() {}
    virtual void PlayCards(bool /*automatic*/) {}
    virtual void Pass() {}
    virtual void Prompt(bool /*restart*/, bool /*automatic*/) {}
    virtual void ToggleTrustee(bool /*automatic*/) {}
    virtual void UpdateOutCardButton() {}
    virtual void ContinueAfterGame() {}
    virtual void PlayEffects(const BYTE* /*cards*/, WORD /*seat*/, BYTE /*count*/, bool /*beats*/) {}
    // The effects of the last hand's plays end at once (ResetGame, a new deal, the match's end).
    virtual void StopPlayEffects() {}

    // ---- GVNControl ----
    void Render(float scaleX, float scaleY) override;
    // The children, then Tick with the engine's frame time and mouse position.
    void Update() override;
    // One frame of dt seconds: the deal, the bomb picture, the table strips' input, the clock.
    void Tick(float dt, float mouseX, float mouseY);
    void OnLButtonDown(float, float) override {}
    void OnLButtonUp(float x, float y) override;
    void OnRButtonDown(float x, float y) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;
    void OnMouseDrag(float, float) override {}

    // ---- Read-outs ----
    [[nodiscard]] GVNButton& GetButton(Button b) { return m_buttons[b]; }
    [[nodiscard]] CardControlFrm* GetHandStrip(WORD seat) const { return seat < 3 ? m_handStrip[seat].get() : nullptr; }
    [[nodiscard]] CardControl* GetOutStrip(WORD seat) const { return seat < 3 ? m_outStrip[seat].get() : nullptr; }
    [[nodiscard]] CardControlBG* GetCardBack(WORD seat) const { return seat < 3 ? m_cardBack[seat].get() : nullptr; }
    [[nodiscard]] CardControl* GetBottomStrip() const { return m_bottomStrip.get(); }
    [[nodiscard]] ClockDisplay* GetClock() const { return m_clock.get(); }
    [[nodiscard]] NumberDisplay* GetCardNumber(WORD seat) const { return seat < 3 ? m_cardNumber[seat].get() : nullptr; }
    [[nodiscard]] UserForm& GetUserForm(WORD seat) { return *m_userForm[seat % 3]; }
    // Where a side seat's card-count badge stands (its hot spot): above its pile, or at the top of
    // its face-up box while the hand shows face up.
    void GetHandCountPos(WORD seat, int* x, int* y) const;
    // The layout's box of a side seat's face-up hand (x, y, w, h; zeros without one): its
    // card-count badge at the top, the cards below.
    void GetShownBox(WORD seat, int* x, int* y, int* w, int* h) const;
    // Where the clock of the seat's turn stands: the own ready clock (between hands, beside the
    // result form, while no role figure stands at the seat) has a place of its own.
    void GetClockPos(WORD seat, int* x, int* y) const;
    void GetReadyPos(WORD seat, int* x, int* y) const;

    // ---- Per-seat and per-game state, written by the game view ----
    int m_seatMark[3] = {7, 7, 7};            // SeatMark values drawn at the ready positions
    int m_handSpacing = 25;                   // base horizontal step of the hand and out strips
    float m_dealTimer = 0;                    // seconds toward the next dealt card
    BYTE m_sortMode = 0;                      // ArrangeMode of the own cards
    BYTE m_dealtCount = 0;                    // cards dealt by the animation, 0..51
    bool m_showingLastTurn = false;           // the out strips show the previous trick
    bool m_dealing = false;                   // the deal animation runs
    bool m_bombShowing = false;               // the bomb picture is drawn
    WORD m_landlordSeat = LAND_NO_SEAT;       // view seat of the landlord
    WORD m_currentSeat = LAND_NO_SEAT;        // seat whose clock runs
    WORD m_turnOwnerSeat = LAND_NO_SEAT;      // seat whose play lies on the table (0: the player leads)
    WORD m_currentChair = LAND_NO_SEAT;       // chair of the first caller
    bool m_myTurn = false;                    // the own seat is to play
    bool m_trustee[3] = {};                   // trustee flags (only seat 0's is drawn)
    bool m_doubled[3] = {};                   // the seat doubled
    bool m_trusteeByChoice = false;           // seat 0's trustee came from the button
    int m_shownBaseScore = 0;                 // base score in force for this game
    int m_baseScore = 0;                      // the room's base score
    int m_scoreTime = 1;                      // score multiple shown
    int m_timeoutCount = 0;                   // consecutive own time-outs
    int m_bombTimes = 1;                      // bomb multiple
    BYTE m_handCards[3][LAND_MAX_CARDS] = {}; // known cards of each hand
    BYTE m_handCount[3] = {};
    BYTE m_outCards[3][LAND_MAX_CARDS] = {}; // cards each seat played in the current trick
    BYTE m_outCount[3] = {};
    BYTE m_lastTurnCards[3][LAND_MAX_CARDS] = {}; // what each seat had on the table before its turn
    BYTE m_lastTurnCount[3] = {};
    CGameLogic m_logic;              // the card rules
    LandHandAnalysis m_handAnalysis; // state of the smart selection

protected:
    // The view seat's chair, LAND_NO_SEAT for a seat of 3 or more.
    [[nodiscard]] WORD ChairOf(WORD seat) const;
    [[nodiscard]] WORD OwnChair() const;
    void PlayVoice(WORD chair, const char* name);
    void ShowCards(CardControl* strip, const BYTE* cards, BYTE count, ArrangeMode mode);
    int Random() const;

    TableServices m_services; // borrowed host objects

private:
    void CreateButtons();
    // Places a side seat's hand strip for play (at its pile) or, revealed, in its face-up box:
    // columns from below the box's card-count badge, as many as the box holds, the box's width
    // shared by them.
    void PlaceSideHand(WORD seat, bool revealed);
    // The card-count badge picture's height (0 without it).
    [[nodiscard]] int CardCountBadgeHeight() const;
    void PlaceButton(Button b, const char* key, int dx = 0);

    // ---- Pictures from the resource centre (borrowed) ----
    SkorvSprite* m_background = nullptr;     // table picture
    SkorvSprite* m_readyMark = nullptr;      // "Spr_Ready"
    SkorvSprite* m_actionMark[7] = {};       // by SeatMark value
    SkorvSprite* m_trusteeMark = nullptr;    // "Spr_AutoPlay"
    SkorvSprite* m_baseScoreLabel = nullptr; // "Spr_BaseScore"
    SkorvSprite* m_timesLabel = nullptr;     // "Spr_Times"
    SkorvSprite* m_cardCountBadge = nullptr; // "Spr_CardCount"
    SkorvSprite* m_doubleMark[3] = {};       // "Spr_KickMark" or "Spr_PullMark" once the seat doubled
    EngineTexture m_bigCardTex = 0;          // "Img_BigCard"
    EngineTexture m_smallCardTex = 0;        // "Img_SmallCard"
    EngineTexture m_midCardTex = 0;          // "Img_MidCard"
    EngineTexture m_backCardTex = 0;         // "Img_BackCard"

    // ---- Owned parts ----
    std::unique_ptr<SpriteAnimation> m_bombAnimation; // "Img_Bomb", 12 frames of 250 x 236
    std::unique_ptr<ClockDisplay> m_clock;            // the turn clock
    std::unique_ptr<NumberDisplay> m_timesNumber;     // score multiple
    std::unique_ptr<NumberDisplay> m_baseScoreNumber; // base score
    std::unique_ptr<NumberDisplay> m_cardNumber[3];   // card counts of the hidden hands
    std::unique_ptr<CardControlBG> m_cardBack[3];     // back stacks of the hidden hands
    std::unique_ptr<CardControlFrm> m_handStrip[3];   // hands
    std::unique_ptr<CardControl> m_outStrip[3];       // played cards of the current trick
    std::unique_ptr<CardControl> m_bottomStrip;       // the three bottom cards
    std::unique_ptr<UserForm> m_userForm[3];          // seat panels
    GVNImage m_titleImage;                            // title picture
    GVNImage m_backCardBackground;                    // frame behind the bottom cards
    GVNButton m_buttons[kButtonCount];                // the player's buttons

    // ---- Layout positions ----
    int m_passBtnW = 0, m_passBtnX = 0, m_passBtnY = 0; // "BtnPassCard"
    int m_readyPos[3][2] = {};                          // "MyReady" / "RightReady" / "LeftReady"
    int m_trusteePos[3][2] = {};                        // "...AutoPlay"
    int m_baseScorePos[2] = {};                         // "BaseScore"
    int m_scoreTimePos[2] = {};                         // "ScoreTime"
    int m_handCountPos[3][2] = {};                      // card-count badge of the hidden hands
    int m_clockPos[3][2] = {};                          // "...Clock"
    int m_doubleFlagPos[3][2] = {};                     // "...DoubleFlag"
    int m_readyClockPos[2] = {};                        // "MyReadyClock" (else "MyClock")
    int m_clockTimer = 0;                               // the timer id of the clock's turn
    int m_handAnchor[3][2] = {};                        // "...HandCard"
    int m_shownBox[3][4] = {};                          // "RightShownCards" / "LeftShownCards": x, y, w, h
    bool m_handsRevealed = false;                       // the side hands show face up (ResetStrips)
    bool m_added = false;                               // the scene is in the GUI manager
};
