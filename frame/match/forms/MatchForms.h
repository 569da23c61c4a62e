// The match information panel and the diploma dialog over their logic.
#pragma once

#include "frame/match/MatchBoard.h"
#include "widgets/GVNForm.h"

#include <cstddef>
#include <memory>

class GVNImage;
class GVNLabel;
class Plessor;
class SpriteAnimation;

namespace TXR
{

// The match information panel: draws the MatchBoard's stage, texts and digit rows.
class MatchInfoUI final : public GVNForm
{
public:
    // `gui` and `board` are borrowed and must outlive the form.
    MatchInfoUI(Plessor* gui, MatchBoard& board);
    ~MatchInfoUI() override;

    // Loads "Skin/MatchInfo.xml" and registers the panel; false (logged) when the file fails.
    [[nodiscard]] bool Load();
    // Shows what the board holds now (badges and texts).
    void Refresh();
    void Render(float scaleX, float scaleY) override;
    // Glyph widths of the digit animations the layout's resources give (0 when missing).
    [[nodiscard]] static MatchBoard::Glyphs GlyphsOf(Plessor* gui);

    // Where the game number's digits stand, from the panel's corner: the row is centred on x
    // (the layout puts "第" left of it and "局" right of it), its top at y.
    static constexpr float kGameNumberX = 170;
    static constexpr float kGameNumberY = 4;
    // The top of the two rank numbers, which meet at half the panel's width less 20.
    static constexpr float kRankY = 36;

private:
    Plessor* m_gui;                                 // the GUI manager, borrowed
    MatchBoard& m_board;                            // what the panel shows, borrowed
    bool m_registered = false;                      // added to the GUI manager
    std::unique_ptr<SpriteAnimation> m_matchDigits; // copy of "Ani_MatchNum"
    std::unique_ptr<SpriteAnimation> m_rankDigits;  // copy of "Ani_RankNum"
    GVNImage* m_final = nullptr;                    // "CJuBtn", owned by the registry
    GVNImage* m_preliminary = nullptr;              // "JSaiBtn"
    GVNLabel* m_calculateType = nullptr;
    GVNLabel* m_scoreBean = nullptr;
    GVNLabel* m_eliminateScore = nullptr;
    GVNLabel* m_playingTime = nullptr;
};

// The diploma dialog: an award with its prizes or a certificate, with the platform's or the
// match's seal.
class DiplomaUI final : public GVNForm
{
public:
    explicit DiplomaUI(Plessor* gui);
    ~DiplomaUI() override;

    // Loads "Skin/DiplomaUI.xml", hides the prize lines and registers the dialog.
    [[nodiscard]] bool Load();
    // Shows a diploma record for the own player (nickname in code page 936). False for a record
    // too short for its texts; kinds other than award and certificate show nothing.
    bool Fill(const void* data, std::size_t size, const char* ownName, bool matchRoom);
    // Hides both pages and the dialog.
    void Close();

private:
    void SetLabel(const char* name, const std::string& text);
    void Show(const char* name, bool visible);

    Plessor* m_gui;            // the GUI manager, borrowed
    bool m_registered = false; // added to the GUI manager
};

} // namespace TXR
