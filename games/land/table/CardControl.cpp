// Strip layout, hit testing, drag selection and drawing of the card strips.
#include "games/land/table/CardControl.h"

#include "engine/EngineMessages.h"

#include "gui/SpriteAnimation.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace cardcontrol
{

// Places a strip of cards from an anchor, finds the card under the mouse, and lets a drag raise or
// lower a range. SetCards fills m_cards, and Layout turns count, steps and alignment into the
// rectangle that hit testing and drawing share, so a change to any of these needs Layout again. A
// press stores the start index, mouse moves the end, and the release inverts the raised flags
// between them. CardControlFrm drives this from form updates and messages and posts selection
// messages; CardControlBG draws repeated copies of one image.
constexpr int kLeftButton = 1;                // virtual key of the left mouse button
constexpr DWORD kHighlightColour = 0x4E268CE5; // alpha 78, red 38, green 140, blue 229

} // namespace cardcontrol
} // namespace

using namespace cardcontrol;

// The high four bits give the suit, the low four the value, 1 to 13. 0x23 is suit 2, value 3, so
// frame 2 * kCardAtlasColumns + 2. In suit 4 just 0x4E and 0x4F have faces; other bytes outside
// these ranges give the card back.
int CardFrameOf(BYTE card)
{
    const int suit = card >> 4;
    const int value = card & 0x0F;
    if (suit == 4)
        return card == 0x4E ? 52 : card == 0x4F ? 53 : kCardBackFrame;
    const int v = value - 1;
    if (suit > 4 || v < 0 || v > 12)
        return kCardBackFrame;
    return suit * kCardAtlasColumns + v;
}

// ---- BaseControl ----

int BaseControl::LineCount() const
{
    // Rounds up, so 25 cards at 10 per line give (25 + 9) / 10 = 3 lines. An empty strip or a line
    // limit of 0 counts as one line.
    return m_perLine > 0 && m_count > m_perLine ? (m_count + m_perLine - 1) / m_perLine : 1;
}

// Squeezes the lines together when they would not fit m_lineSpan. With 3 lines of cards 100 high,
// a span of 300 and a set step of 120, (300 - 100) / 2 = 100 is used. A span smaller than one card
// gives 0; a span of 0 means no limit.
int BaseControl::LineStepUsed() const
{
    const int lines = LineCount();
    if (lines < 2)
        return 0;
    const int size = m_horizontal ? m_cardHeight : m_cardWidth;
    if (m_lineSpan > 0)
        return std::max(0, std::min(m_lineStep, (m_lineSpan - size) / (lines - 1)));
    return m_lineStep;
}

// With 17 cards in one row, a step of 20 and card width 80, the width is 16 * 20 + 80 = 400;
// centred on 500, the left edge is 300. An empty strip keeps its old rectangle, which is why
// HitStrip tests the count itself.
void BaseControl::Layout()
{
    if (m_count == 0)
        return;
    const int inLine = LineCount() > 1 ? m_perLine : m_count;
    const int across = (LineCount() - 1) * LineStepUsed();
    if (m_horizontal)
    {
        // Room for m_raise is kept even when no card is raised, so the strip does not shift as
        // cards go up and down.
        m_stripHeight = m_raise + m_cardHeight + across;
        m_stripWidth = (inLine - 1) * m_stepX + m_cardWidth;
    }
    else
    {
        m_stripWidth = m_cardWidth + across;
        m_stripHeight = (inLine - 1) * m_stepY + m_cardHeight;
    }
    switch (m_alignH)
    {
    case AlignStart:
        m_stripLeft = m_anchorX;
        break;
    case AlignCentre:
        m_stripLeft = m_anchorX - m_stripWidth / 2;
        break;
    case AlignEnd:
        m_stripLeft = m_anchorX - m_stripWidth;
        break;
    default:
        break;
    }
    switch (m_alignV)
    {
    case AlignStart:
        m_stripTop = m_anchorY;
        break;
    case AlignCentre:
        m_stripTop = m_anchorY - m_stripHeight / 2;
        break;
    case AlignEnd:
        m_stripTop = m_anchorY - m_stripHeight;
        break;
    default:
        break;
    }
}

// ---- CardControl ----

CardControl::CardControl(EngineTexture atlas) : m_atlas(atlas)
{
    SizeFromAtlas(atlas);
    if (m_engine)
    {
        m_highlightTexture = m_engine->CreateTexture(2, 2);
        if (DWORD* texels = m_highlightTexture ? m_engine->LockTexture(m_highlightTexture, false, 0, 0, 2, 2) : nullptr)
        {
            std::fill(texels, texels + 4, kHighlightColour);
            m_engine->UnlockTexture(m_highlightTexture);
        }
    }
    const auto w = static_cast<float>(m_cardWidth);
    const auto h = static_cast<float>(m_cardHeight);
    m_highlight = std::make_unique<SkorvSprite>(m_highlightTexture, 0, 0, w, h);
    m_cardImages = std::make_unique<SpriteAnimation>(atlas, kCardFrames, 5.0f, 0, 0, w, h);
    m_cardImages->SetAnchor(0, 0);
}

CardControl::~CardControl()
{
    if (m_engine && m_highlightTexture)
        m_engine->FreeTexture(m_highlightTexture);
}

// Without an atlas or engine the size becomes 0, which Render takes as nothing to draw.
void CardControl::SizeFromAtlas(EngineTexture atlas)
{
    if (atlas && m_engine)
    {
        m_imageWidth = m_engine->GetTextureWidth(atlas, true) / kCardAtlasColumns;
        m_imageHeight = m_engine->GetTextureHeight(atlas, true) / kCardAtlasRows;
    }
    else
    {
        m_imageWidth = 0;
        m_imageHeight = 0;
    }
    m_cardWidth = m_imageWidth;
    m_cardHeight = m_imageHeight;
}

void CardControl::SetCardTexture(EngineTexture atlas)
{
    m_atlas = atlas;
    SizeFromAtlas(atlas);
    const auto w = static_cast<float>(m_cardWidth);
    const auto h = static_cast<float>(m_cardHeight);
    m_highlight->SetTexture(m_highlightTexture);
    m_highlight->SetSourceRect(0, 0, w, h, true);
    const int frame = m_cardImages->GetFrame();
    m_cardImages->SetTexture(atlas);
    m_cardImages->SetSourceRect(0, 0, w, h, true);
    m_cardImages->SetFrames(kCardFrames);
    m_cardImages->SetAnchor(0, 0);
    m_cardImages->SetFrame(frame);
    Layout();
}

// Replaces the hand with all cards lowered; a null pointer empties it. The drag is dropped because
// its indices belong to the old cards.
void CardControl::SetCards(const BYTE* cards, BYTE n)
{
    m_cards.clear();
    for (BYTE i = 0; cards && i < n; ++i)
        m_cards.push_back(Slot{0, cards[i]});
    m_count = static_cast<BYTE>(m_cards.size());
    m_dragStart = -1;
    m_dragEnd = -1;
    Layout();
}

// Returns how many cards were written, in strip order; capacity can cut this short, and a null
// buffer gives 0.
BYTE CardControl::GetRaisedCards(BYTE* out, std::size_t capacity) const
{
    std::size_t n = 0;
    for (const Slot& s : m_cards)
    {
        if (s.raised && n < capacity && out)
            out[n++] = s.card;
    }
    return static_cast<BYTE>(n);
}

// Lowers everything, then raises one still lowered match per listed card, so listing a card twice
// raises two equal cards if the strip has them.
void CardControl::RaiseCards(const BYTE* cards, BYTE n)
{
    for (Slot& s : m_cards)
        s.raised = 0;
    for (BYTE i = 0; cards && i < n; ++i)
    {
        for (Slot& s : m_cards)
        {
            if (s.card == cards[i] && !s.raised)
            {
                s.raised = 1;
                break;
            }
        }
    }
    Layout();
}

bool CardControl::HitStrip(float x, float y) const
{
    if (m_count == 0)
        return false;
    return x >= static_cast<float>(m_stripLeft) && x <= static_cast<float>(m_stripLeft + m_stripWidth) &&
           y >= static_cast<float>(m_stripTop) && y <= static_cast<float>(m_stripTop + m_stripHeight);
}

// Finds the topmost card at a point, or -1, reading the strip as one horizontal line; callers test
// HitStrip first. With step 20, image 80 by 100, raise 15, dx 130 and dy 5, the column is card 6.
// If that is lowered, the point lies above it, so cards 5 down to lo = trunc(50 / 20 + 1) = 3,
// which still reach x, are tried; a raised card 5 is returned.
int CardControl::CardAt(float x, float y) const
{
    const int count = static_cast<int>(m_cards.size());
    if (!m_horizontal || count == 0)
        return -1;
    const float dx = x - static_cast<float>(m_stripLeft);
    const float dy = y - static_cast<float>(m_stripTop);
    const float step = static_cast<float>(m_stepX);
    // With no step every card lies on the last one.
    int i = m_stepX > 0 ? static_cast<int>(std::trunc(dx / step)) : count - 1;
    if (i >= count)
        i = count - 1;
    if (i < 0)
        return -1;
    const auto h = static_cast<float>(m_imageHeight);
    const auto raise = static_cast<float>(m_raise);
    const auto hit = [&](int j, bool ownColumn)
    {
        // A raised card spans 0 to h and a lowered one starts at raise. Under a later card's
        // column, just the part sticking out counts: above raise or below h.
        if (m_cards[static_cast<std::size_t>(j)].raised)
            return ownColumn ? dy <= h : dy < raise;
        return ownColumn ? dy >= raise : dy > h;
    };
    if (hit(i, true))
        return i;
    // Above a lowered card or below a raised one: a card to the left may show there.
    int lo = 0;
    if (m_stepX > 0)
        lo = std::max(0, static_cast<int>(std::trunc((dx - static_cast<float>(m_imageWidth)) / step + 1)));
    // Right to left, because Render draws later cards over earlier ones and the first hit is thus
    // the visible one.
    for (int j = i - 1; j >= lo; --j)
    {
        if (hit(j, false))
            return j;
    }
    return -1;
}

void CardControl::BeginDrag(float x, float y)
{
    if (!HitStrip(x, y))
    {
        m_dragStart = -1;
        m_dragEnd = -1;
        return;
    }
    if (IsSelectableRow())
        m_dragStart = CardAt(x, y);
}

// Leaving the strip clears just the end, so the highlight goes but the drag resumes on return.
// Once the button is up, both ends are cleared.
void CardControl::DragTo(float x, float y)
{
    const bool held = m_engine && m_engine->IsKeyDown(kLeftButton);
    if (held && m_dragStart != -1 && m_dragStart < static_cast<int>(m_cards.size()) && IsSelectableRow())
    {
        m_dragEnd = HitStrip(x, y) ? CardAt(x, y) : -1;
        return;
    }
    m_dragStart = -1;
    m_dragEnd = -1;
}

// A release outside the strip cancels without changing a card; inside, a click on one card is a
// range of one.
void CardControl::EndDrag(float x, float y)
{
    if (!HitStrip(x, y))
    {
        m_dragStart = -1;
        m_dragEnd = -1;
        return;
    }
    const int i = CardAt(x, y);
    const int count = static_cast<int>(m_cards.size());
    if (m_dragStart >= 0 && m_dragStart < count && i >= 0 && IsSelectableRow())
        InvertRange(m_dragStart, i);
    m_dragStart = -1;
}

// The ends may come in either order: 5 and 2 flip cards 2 to 5, raised ones going down. Clamping
// keeps the indices inside m_cards.
void CardControl::InvertRange(int a, int b)
{
    const int count = static_cast<int>(m_cards.size());
    const int from = std::max(0, std::min(a, b));
    const int to = std::min(count - 1, std::max(a, b));
    for (int k = from; k <= to; ++k)
        m_cards[static_cast<std::size_t>(k)].raised ^= 1;
}

void CardControl::UpdateInput(float dt, float x, float y)
{
    if (m_engine)
    {
        if (m_engine->WasKeyReleased(kLeftButton))
            EndDrag(x, y);
        else if (m_engine->WasKeyPressed(kLeftButton))
            BeginDrag(x, y);
        EngineInputEvent event{};
        if (m_engine->PopInputEvent(&event) && event.type == EIE_MOUSE_MOVE)
            DragTo(x, y);
    }
    m_cardImages->Update(dt);
}

void CardControl::Render()
{
    if (m_imageWidth == 0 || m_imageHeight == 0)
        return; // no atlas: nothing visible
    const bool dragging = m_dragStart != -1 && m_dragEnd != -1;
    const int from = std::min(m_dragStart, m_dragEnd);
    const int to = std::max(m_dragStart, m_dragEnd);
    const int perLine = LineCount() > 1 ? m_perLine : static_cast<int>(m_cards.size());
    const int lineStep = LineStepUsed();
    for (std::size_t i = 0; i < m_cards.size(); ++i)
    {
        const int k = static_cast<int>(i) % std::max(perLine, 1);
        const int line = static_cast<int>(i) / std::max(perLine, 1);
        float x = static_cast<float>(m_stripLeft);
        float y = static_cast<float>(m_stripTop);
        if (m_horizontal)
        {
            x += static_cast<float>(k * m_stepX);
            y += static_cast<float>(line * lineStep);
            if (!m_cards[i].raised)
                y += static_cast<float>(m_raise);
        }
        else
        {
            x += static_cast<float>(line * lineStep);
            y += static_cast<float>(k * m_stepY);
        }
        m_cardImages->SetFrame(m_faceShown ? CardFrameOf(m_cards[i].card) : kCardBackFrame);
        m_cardImages->DrawEx(x, y, 0, m_scale, 0);
        // Drawn right after its card so that the next card covers the overlapped part of the
        // highlight too.
        if (dragging && k >= from && k <= to)
            m_highlight->DrawEx(x, y, 0, m_scale, 0);
    }
}

// ---- CardControlFrm ----

CardControlFrm::CardControlFrm(EngineTexture atlas) : CardControl(atlas)
{
    (void)Create(0, 0, 0, 0, false);
    SetLayer(3);
}

CardControlFrm::~CardControlFrm() = default;

void CardControlFrm::Update()
{
    if (!IsVisible())
        return;
    GVNWinContainer::Update();
    float x = 0;
    float y = 0;
    float dt = 0;
    if (CardControl::m_engine)
    {
        dt = CardControl::m_engine->GetFrameDelta();
        CardControl::m_engine->GetMousePosition(&x, &y);
    }
    UpdateInput(dt, x, y);
}

void CardControlFrm::Render(float scaleX, float scaleY)
{
    if (!IsVisible())
        return;
    GVNForm::Render(scaleX, scaleY);
    CardControl::Render();
}

bool CardControlFrm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    const bool onCard = IsVisible() && IsSelectableRow() && HitStrip(x, y) && CardAt(x, y) >= 0;
    switch (msg)
    {
    case WM_LBUTTONDOWN:
    // Windows sends the double-click message in place of a second press, so it has to start a drag
    // as well.
    case WM_LBUTTONDBLCLK:
        if (!onCard)
            break;
        BeginDrag(x, y);
        return true;
    case WM_LBUTTONUP:
        if (!onCard || m_dragStart < 0)
            break;
        EndDragAndNotify(x, y);
        return true;
    default:
        break;
    }
    return GVNForm::HandleMessage(msg, wParam, lParam, x, y);
}

// Unlike EndDrag, a release outside the strip lowers all cards. Inside, LAND_MSG_RANGE_SELECTED is
// posted just when the whole range was lowered, and LAND_MSG_SELECTION_CHANGED either way.
void CardControlFrm::EndDragAndNotify(float x, float y)
{
    if (!HitStrip(x, y))
    {
        m_dragStart = -1;
        m_dragEnd = -1;
        for (Slot& s : m_cards)
            s.raised = 0;
        return;
    }
    const int i = CardAt(x, y);
    const int count = static_cast<int>(m_cards.size());
    if (m_dragStart >= 0 && m_dragStart < count && i >= 0 && IsSelectableRow())
    {
        bool anyRaised = false;
        for (int k = std::min(m_dragStart, i); k <= std::max(m_dragStart, i); ++k)
            anyRaised = anyRaised || m_cards[static_cast<std::size_t>(k)].raised;
        if (!anyRaised)
            PostSelectionMessage(LAND_MSG_RANGE_SELECTED);
        PostSelectionMessage(LAND_MSG_SELECTION_CHANGED);
        InvertRange(m_dragStart, i);
        // With the start cleared, a later EndDrag for the same release does not invert the range
        // back.
        m_dragStart = -1;
    }
}

void CardControlFrm::PostSelectionMessage(UINT msg)
{
    PostEngineMessage(msg, 1, 1);
}

// ---- CardControlBG ----

CardControlBG::CardControlBG(EngineTexture image)
{
    m_horizontal = false;
    if (image && GVNForm::m_engine)
    {
        m_imageWidth = GVNForm::m_engine->GetTextureWidth(image, true);
        m_imageHeight = GVNForm::m_engine->GetTextureHeight(image, true);
    }
    m_cardWidth = m_imageWidth;
    m_cardHeight = m_imageHeight;
    m_image = std::make_unique<SpriteAnimation>(image, 1, 1.0f, 0, 0, static_cast<float>(m_imageWidth),
                                                static_cast<float>(m_imageHeight));
    m_image->SetAnchor(0, 0);
}

CardControlBG::~CardControlBG() = default;

void CardControlBG::Render(float, float)
{
    if (!IsVisible())
        return;
    // Copies follow one line along the strip's direction, without wrapping or raising.
    for (int i = 0; i < m_count; ++i)
    {
        const float x = static_cast<float>(m_stripLeft + (m_horizontal ? i * m_stepX : 0));
        const float y = static_cast<float>(m_stripTop + (m_horizontal ? 0 : i * m_stepY));
        m_image->SetFrame(0);
        m_image->DrawEx(x, y, 0, m_scale, 0);
    }
}
