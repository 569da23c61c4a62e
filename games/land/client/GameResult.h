// GameResult: the settlement window after every game: who won, each seat's score, beans and double
// factor, the multiples, the beans the game cost, and the continue, quit and report buttons.
#pragma once

#include "games/land/client/LandHost.h"
#include "games/land/table/NumberDisplay.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNForm.h"
#include "widgets/GVNLabel.h"

#include <functional>
#include <memory>
#include <string>

class ResCenter;
class LandChairTable;
class SkorvSprite;

namespace land_client
{

// The fill record built from the end-of-game record.
struct LandResultInfo
{
    WORD endKind = 0;
    int beansCharged = 0;
    int score[3] = {};        // per chair
    int beans[3] = {};        // per chair
    int doubleFactor[3] = {}; // per chair: 1, 2 or 4
    int totalMultiple = 1;
    int bombMultiple = 1;
    int springMultiple = 0;
    int resultSign[3] = {}; // per chair: above 0 won
    BYTE stay = 0;
};

class GameResult : public GVNForm
{
public:
    // Builds the form hidden from the layout and the resources and adds it to the GUI manager on
    // layer 4. Everything passed is borrowed and outlives the form.
    GameResult(ILandHost* host, ResCenter* resources, LandChairTable* chairs);
    ~GameResult() override;

    void SetLandlordSeat(WORD seat) { m_landlordSeat = seat; }
    // Fills the rows from the record and shows the form; null does nothing.
    void Fill(const LandResultInfo* info);
    // Each seat's name label takes its user's nickname (chairs without a user keep theirs).
    void SetNames();
    // Moves the form to the layout's place and takes the layout's pictures: the small table's
    // narrower ones (the "_Small" textures) where the resources have them.
    void Relayout(bool small = false);
    // Hides the form (posting 1287 when it was shown) and the report dialog.
    void Close();
    // The line under the rows until the next fill (code page 936): a task reward paid with the
    // game just ended. A line longer than 255 bytes is cut on a character boundary.
    void ShowNote(const std::string& text);
    // The tip shown to a player who comes back from trustee in a queue room.
    void ShowContinueTip();

    // Showing or hiding the form also tells the handler (the view puts the chat box aside while
    // the form is up); a call that changes nothing does not.
    void SetVisible(bool visible) override;
    void SetVisibilityHandler(std::function<void(bool shown)> handler) { m_onVisibility = std::move(handler); }

    void Render(float scaleX, float scaleY) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

    // Read-outs (tests and pictures).
    [[nodiscard]] GVNButton& ContinueButton() { return m_continue; }
    [[nodiscard]] GVNButton& QuitButton() { return m_quit; }
    [[nodiscard]] GVNButton& ReportButton() { return m_report; }
    [[nodiscard]] GVNLabel& NameLabel(int row) { return m_names[row % 3]; }
    [[nodiscard]] GVNLabel& CostLabel() { return m_cost; }
    // The line under the rows (a task reward paid with this game).
    [[nodiscard]] GVNLabel& NoteLabel() { return m_note; }
    [[nodiscard]] NumberDisplay* ScoreDisplay(int row) const { return m_score[row % 3].get(); }
    [[nodiscard]] NumberDisplay* BeanDisplay(int row) const { return m_beans[row % 3].get(); }
    [[nodiscard]] NumberDisplay* DoubleDisplay(int row) const { return m_double[row % 3].get(); }
    [[nodiscard]] NumberDisplay* TotalDisplay() const { return m_total.get(); }
    [[nodiscard]] bool LandlordBackground() const { return m_landlordBackground; }
    [[nodiscard]] int GetOwnResult() const { return m_ownResult; }
    // Which rows Render draws for the last fill.
    [[nodiscard]] bool ShowsBeanRow() const;
    [[nodiscard]] bool ShowsScoreRow() const;
    [[nodiscard]] bool ShowsContinueTip() const { return m_continueTip; }
    // Where the continue tip is drawn, in view pixels (its picture's size; 0 x 0 without it).
    void GetTipRect(float* x, float* y, float* w, float* h) const;
    // Where the three players' names stand on the view (left, top, width, height).
    void GetNamesBox(int* x, int* y, int* w, int* h) const;

private:
    void PlaceElements();
    static std::string FormatCost(int beans);
    void DrawAt(SkorvSprite* sprite, int x, int y);

    ILandHost* m_host;
    ResCenter* m_resources;
    LandChairTable* m_chairs;

    SkorvSprite* m_winStamp = nullptr;
    SkorvSprite* m_loseStamp = nullptr;
    SkorvSprite* m_continueTipSprite = nullptr;
    SkorvSprite* m_costIcon = nullptr;
    SkorvSprite* m_timesCaption = nullptr;
    SkorvSprite* m_bombsCaption = nullptr;
    SkorvSprite* m_springsCaption = nullptr;
    std::unique_ptr<NumberDisplay> m_score[3];
    std::unique_ptr<NumberDisplay> m_beans[3];
    std::unique_ptr<NumberDisplay> m_double[3];
    std::unique_ptr<NumberDisplay> m_total;
    std::unique_ptr<NumberDisplay> m_spring;
    std::unique_ptr<NumberDisplay> m_bomb;
    GVNButton m_report;
    GVNButton m_continue;
    GVNButton m_quit;
    GVNLabel m_cost;
    GVNLabel m_names[3];
    GVNLabel m_reasons[3];
    GVNLabel m_note; // under the three rows, above the multiples
    EngineTexture m_farmerBackground = 0;
    EngineTexture m_landlordTexture = 0;
    bool m_landlordBackground = false;
    bool m_small = false; // the form has the small table's pictures

    int m_stampPos[2] = {};
    int m_tipPos[2] = {};
    int m_costIconPos[2] = {};
    int m_timesPos[2] = {};
    int m_bombsPos[2] = {};
    int m_springsPos[2] = {};

    WORD m_genre = 0;
    bool m_beansMoved = false; // the last result record moved beans
    WORD m_endKind = 0;
    char m_costText[260] = {};
    WORD m_landlordSeat = 0xFFFF;
    int m_ownResult = 0;
    int m_rowHeight = 0;
    std::function<void(bool)> m_onVisibility;
    bool m_continueTip = false;
    bool m_added = false;
};

} // namespace land_client
