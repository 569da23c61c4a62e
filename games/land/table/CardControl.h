// Card strips of the table: the geometry base, the drawn and selectable strip, its form, the back stack.
#pragma once

#include "engine/Skorv.h"
#include "widgets/GVNForm.h"

#include <cstddef>
#include <memory>
#include <vector>

class SkorvSprite;
class SpriteAnimation;

// Messages the own hand strip posts to the engine window after a drag.
inline constexpr UINT LAND_MSG_RANGE_SELECTED = 1288;   // a range with no raised card was raised
inline constexpr UINT LAND_MSG_SELECTION_CHANGED = 1290; // the raised cards changed

// Card atlases hold 13 columns by 5 rows of equal card images.
inline constexpr int kCardAtlasColumns = 13;
inline constexpr int kCardAtlasRows = 5;
inline constexpr int kCardFrames = 55;
inline constexpr int kCardBackFrame = 54; // the last frame: the back

// Atlas frame of a card byte: suits in rows 0..3 (A, 2, ..., K), jokers 52 and 53, everything else
// (a face-down 0, the suit-4 bytes other than the jokers, any other byte) the back.
[[nodiscard]] int CardFrameOf(BYTE card);

// Geometry shared by the strips: where a row or column of count cards lies for an anchor point,
// alignments, steps and the card size. Plain data; the owner calls Layout after changing the
// anchor, alignments or steps.
class BaseControl
{
public:
    enum Align : int
    {
        AlignStart = 0,  // left or top edge at the anchor
        AlignCentre = 1, // centred on the anchor
        AlignEnd = 2,    // right or bottom edge at the anchor
    };

    // Recomputes the strip rectangle from the count, steps, card size, anchor and alignments;
    // nothing when there are no cards. Other alignment values leave that edge where it was.
    void Layout();

    int m_stripLeft = 0;   // screen x of the strip's left edge (computed)
    int m_stripTop = 0;    // screen y of the strip's top edge (computed)
    int m_stripWidth = 0;  // (computed)
    int m_stripHeight = 0; // (computed)
    int m_imageWidth = 0;  // one card image of the atlas (the whole image for a back stack)
    int m_imageHeight = 0;
    int m_cardWidth = 0; // card size the layout uses (the image size unless the owner changes it)
    int m_cardHeight = 0;
    int m_anchorX = 0; // reference point set by the owner
    int m_anchorY = 0;
    int m_alignH = AlignStart; // Align
    int m_alignV = AlignStart; // Align
    int m_stepX = 20;          // distance between card left edges in a row
    int m_stepY = 19;          // distance between card top edges in a column
    int m_raise = 20;          // how much higher a raised card stands (rows only)
    float m_scale = 1.0f;      // drawing scale of each card
    bool m_faceShown = true;   // false draws every card as the back
    bool m_horizontal = true;  // row (true) or column
    bool m_selectable = false; // the mouse may raise and lower cards (the own hand)
    BYTE m_count = 0;          // number of cards
    // Lines: at most m_perLine cards in a row or column (0: all in one), the next ones in the next
    // line, m_lineStep further down (rows) or right (columns). With m_lineSpan set, the lines are
    // drawn closer where they would not fit in that many pixels (m_lineStep is the widest step).
    int m_perLine = 0;
    int m_lineStep = 0;
    int m_lineSpan = 0;

    // The lines the cards take and the step between them as Layout placed them.
    [[nodiscard]] int LineCount() const;
    [[nodiscard]] int LineStepUsed() const;
};

// A strip of cards drawn from one atlas, with a raised flag per card and the press-and-drag
// selection of a selectable row. The atlas is borrowed: it must outlive the strip. UI thread only.
class CardControl : public BaseControl
{
public:
    struct Slot
    {
        BYTE raised; // 1 when the card stands raised
        BYTE card;   // card byte
    };

    // Binds to the atlas (0: a 0 x 0 card size, nothing visible) and makes the highlight.
    explicit CardControl(EngineTexture atlas);
    virtual ~CardControl();
    CardControl(const CardControl&) = delete;
    CardControl& operator=(const CardControl&) = delete;

    // Switches to another atlas (big, middle or small cards): the card size follows, then Layout.
    void SetCardTexture(EngineTexture atlas);
    [[nodiscard]] EngineTexture GetCardTexture() const { return m_atlas; }
    // Replaces the cards, all lowered, then Layout.
    void SetCards(const BYTE* cards, BYTE n);
    // Writes the raised cards in strip order (at most capacity) and returns how many.
    BYTE GetRaisedCards(BYTE* out, std::size_t capacity = 20) const;
    // Lowers every card, then raises for each given byte the first strip card with that byte; Layout.
    void RaiseCards(const BYTE* cards, BYTE n);
    [[nodiscard]] const std::vector<Slot>& GetSlots() const { return m_cards; }

    // Inside the strip rectangle (bounds inclusive); false without cards.
    [[nodiscard]] bool HitStrip(float x, float y) const;
    // Index of the card drawn at the point, or -1; columns always give -1. The strip's vertical
    // extent is not tested (HitStrip does that).
    [[nodiscard]] int CardAt(float x, float y) const;
    // Left button down at the point: starts a drag on a card of a selectable row.
    void BeginDrag(float x, float y);
    // Pointer moved with the button held: the card under the pointer ends the highlighted range.
    void DragTo(float x, float y);
    // Left button up at the point: inverts the dragged range when it ends on a card.
    virtual void EndDrag(float x, float y);
    [[nodiscard]] int GetDragStart() const { return m_dragStart; }
    [[nodiscard]] int GetDragEnd() const { return m_dragEnd; }

    // The per-frame input step: release, else press, of the left button; one queued mouse move.
    void UpdateInput(float dt, float x, float y);
    // Draws the strip; later cards cover earlier ones; the dragged range gets the highlight.
    void Render();

protected:
    // Inverts the raised flag of every card from a to b (either order, inclusive, clamped).
    void InvertRange(int a, int b);
    [[nodiscard]] bool IsSelectableRow() const { return m_horizontal && m_selectable; }

    EngineRef m_engine;         // engine reference of the strip
    int m_dragStart = -1;       // card where the left button went down, -1 none
    int m_dragEnd = -1;         // card under the pointer during the drag, -1 none
    std::vector<Slot> m_cards;  // the cards in drawing order

private:
    void SizeFromAtlas(EngineTexture atlas);

    EngineTexture m_atlas = 0;                     // borrowed card atlas
    EngineTexture m_highlightTexture = 0;          // owned 2 x 2 translucent blue
    std::unique_ptr<SpriteAnimation> m_cardImages; // 55 frames over the atlas
    std::unique_ptr<SkorvSprite> m_highlight;      // card-sized sprite over the highlight texture
};

// The strip as a form of the widget tree (layer 3), so that the GUI manager updates and draws it.
// The table scene uses it for the hands.
class CardControlFrm : public CardControl, public GVNForm
{
public:
    explicit CardControlFrm(EngineTexture atlas);
    ~CardControlFrm() override;

    // When visible: the children, then the strip's input step with the frame time and the mouse.
    void Update() override;
    // When visible: the form, then the strip.
    void Render(float scaleX, float scaleY) override;
    // A selectable row takes the left-button presses on its cards where they are drawn, and the
    // release that ends a drag begun on one of them on another card, before anything drawn below
    // it: a seat panel, figure or avatar near the hand's ends never keeps a card from its click.
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;
    // The own hand's left-button release from the table scene: outside the strip every card is
    // lowered; on a card ending a drag the range is inverted and the messages are posted (range
    // selected only when no card of the range was raised before; selection changed always).
    void EndDragAndNotify(float x, float y);

protected:
    // Posts a selection message to the engine window (wParam 1, lParam 1).
    virtual void PostSelectionMessage(UINT msg);
};

// A stack of one image drawn count times in a row or column (the card backs of a hidden hand).
// The image texture is borrowed. The owner sets m_count and calls Layout.
class CardControlBG : public GVNForm, public BaseControl
{
public:
    explicit CardControlBG(EngineTexture image);
    ~CardControlBG() override;

    // When visible: the image count times at the strip's steps and scale; no background, no children.
    void Render(float scaleX, float scaleY) override;

private:
    std::unique_ptr<SpriteAnimation> m_image; // one frame over the whole image
};
