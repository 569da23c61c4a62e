// LandTable: the table scene with the player's side: the buttons' actions, the records they send,
// the check that a selection may be played, the hint cycle, trustee and the effects of every play.
#pragma once

#include "games/land/client/LandHost.h"
#include "games/land/table/GamePlayView.h"

#include <deque>

namespace land_client
{

class LandTable : public GamePlayView
{
public:
    // host and effects are borrowed and outlive the table; effects may be null.
    // The effects keep clear of the start button (it comes up while the last play's effect may
    // still fly).
    LandTable(const TableServices& services, ILandHost* host, ILandEffects* effects);
    ~LandTable() override;
    LandTable(const LandTable&) = delete;
    LandTable& operator=(const LandTable&) = delete;

    void StartGame() override;
    void OnCallScore(int score) override;
    void OnNoCall() override;
    void OnDouble() override;
    void OnNoDouble() override;
    void PlayCards(bool automatic) override;
    void Pass() override;
    void Prompt(bool restart, bool automatic) override;
    void ToggleTrustee(bool automatic) override;
    void UpdateOutCardButton() override;
    void ContinueAfterGame() override;
    void PlayEffects(const BYTE* cards, WORD seat, BYTE count, bool beats) override;
    void StopPlayEffects() override;

    // The selection may be played now; arranges the cards by rank in place.
    [[nodiscard]] bool CanPlaySelection(BYTE count, BYTE* cards);
    // The whole own hand is one play that may be played now.
    [[nodiscard]] bool CanPlayOutAll() const;
    // Shows the no-larger-cards mark when the own hand holds nothing that beats the table.
    bool ShowNoLargerMark();

    // The server's record of the own play. The play was shown when it was sent; when the record
    // differs from it, the record is the truth and the own hand is rebuilt from it. True when it
    // differed.
    bool ConfirmOwnPlay(const BYTE* cards, BYTE count);
    // The server's record of an own pass that this game did not send (the server passed for the
    // seat): the turn ends as if the player had passed.
    void ServerPassed();
    // The own seat's trustee as the server reports it. The server answers each switch sent with
    // the same switch: an answer while a later switch is still on its way changes nothing (that
    // one's answer follows), the answer to the last one keeps the player's choice. Any other
    // change is the server's own (its clock ran out on the seat), so the seat plays as a
    // timed-out one. The trustee mark, the flag and the trustee buttons agree afterwards.
    void SetOwnTrustee(bool on);
    // The own seat's trustee from a restored scene: switches on their way are forgotten.
    void RestoreOwnTrustee(bool on);
    // All trustee flags off, no choice, no switch on its way (a new game).
    void ClearTrustee();
    // The trustee buttons for the own trustee flag: the off button while it is on, the on button
    // while it is off; before the play begins the on button stays disabled (the player may switch
    // trustee off but not on again until then).
    void ShowTrusteeButtons();

    // Hint candidates of the current cycle and the index of the next one (tests).
    [[nodiscard]] std::size_t GetPromptCount() const { return m_promptCount; }
    [[nodiscard]] std::size_t GetPromptNext() const { return m_promptNext; }

private:
    void SendOneByte(WORD sub, BYTE value);
    void StripCentre(const CardControl* strip, float* x, float* y) const;
    void PlayReactions(WORD playingSeat);

    ILandHost* m_host;
    ILandEffects* m_effects;

    // The own trustee switches sent that the server has not answered yet, oldest first.
    std::deque<bool> m_trusteeRequests;

    // The hint cycle, rebuilt when the table play or the own hand count changes.
    static constexpr std::size_t kPromptCapacity = 400;
    BYTE m_promptPrevious[LAND_MAX_CARDS] = {};
    BYTE m_promptPreviousCount = 0;
    BYTE m_promptHandCount = 0;
    LandCardPlay m_prompts[kPromptCapacity] = {};
    std::size_t m_promptCount = 0;
    std::size_t m_promptNext = 0;

    // The own hand before the last play sent, and that play, until the server's record arrives.
    BYTE m_handBeforePlay[LAND_MAX_CARDS] = {};
    BYTE m_handBeforePlayCount = 0;
    BYTE m_sentPlay[LAND_MAX_CARDS] = {};
    BYTE m_sentPlayCount = 0;
    bool m_playPending = false;
};

} // namespace land_client
