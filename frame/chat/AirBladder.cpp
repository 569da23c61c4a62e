/*
 * Draws the speech bubbles and feeds them text, while a BubbleBoard keeps their timing and page
 * layout. Bubbles are added in seat order, and each one also adds a picture to a list that runs
 * parallel to the board's styles. Text is converted to UTF-16 on its way to the board. Update then
 * advances the board's clock, and Render asks it for the current page of each showing bubble.
 */
#include "frame/chat/AirBladder.h"

#include "frame/chat/FacePictureStore.h"
#include "gui/GfxFont.h"
#include "gui/ResManager.h"
#include "gui/SkorvSprite.h"
#include "platform/Text.h"

namespace TXR
{

// The board keeps a reference to the metrics, so m_metrics must be declared, and thus built,
// before m_board.
AirBladder::AirBladder(FacePictureStore& faces, GfxFont* font, ResManager* resources)
    : m_faces(faces), m_font(font), m_resources(resources), m_metrics(std::make_unique<FontMetrics>(font)),
      m_board(std::make_unique<BubbleBoard>(*m_metrics, faces.FaceWidth(), faces.FaceHeight()))
{
}

AirBladder::~AirBladder() = default;

void AirBladder::AddBubble(const char* pictureName, int x, int y, int textX, int textY, int textWidth, int textHeight)
{
    AddBubbleSprite(pictureName && m_resources ? m_resources->FindSprite(pictureName) : nullptr, x, y, textX, textY,
                    textWidth, textHeight);
}

void AirBladder::AddBubbleSprite(SkorvSprite* picture, int x, int y, int textX, int textY, int textWidth,
                                 int textHeight)
{
    // Pushed even when null, so that picture indexes stay equal to the board's style indexes. The
    // bubble itself then gets style -1.
    m_styles.push_back(picture);
    m_board->AddBubble(picture ? static_cast<int>(m_styles.size()) - 1 : -1,
                       BubbleArea{x, y, textX, textY, textWidth, textHeight});
}

void AirBladder::SetBubbleText(WORD seat, const char* text, DWORD colour)
{
    // Null text counts as empty, which hides the seat's bubble.
    const std::u16string wide =
        platform::GbkToUtf16(text ? text : "", platform::Conversion::Lossy).value_or(std::u16string());
    m_board->SetText(seat, wide, colour);
}

void AirBladder::SetBubblePosition(WORD seat, int x, int y)
{
    m_board->SetPosition(seat, x, y);
}

void AirBladder::SetBubbleStyle(WORD seat, WORD style)
{
    if (style < m_styles.size() && m_styles[style])
        m_board->SetStyle(seat, style);
}

void AirBladder::SetSecondsPerPage(float seconds)
{
    m_board->SetSecondsPerPage(seconds);
}

void AirBladder::Update()
{
    // Time stands still while the widget is hidden, so a bubble resumes on the page where it was.
    if (m_visible && m_engine)
        m_board->Update(m_engine->GetFrameDelta());
}

void AirBladder::Render(float, float)
{
    if (!m_visible || !m_engine)
        return;
    for (WORD seat = 0; seat < m_board->Count(); ++seat)
    {
        const int style = m_board->Style(seat);
        if (!m_board->IsShowing(seat) || style < 0 || static_cast<std::size_t>(style) >= m_styles.size() ||
            !m_styles[static_cast<std::size_t>(style)])
            continue;
        // IsShowing has already established that the seat exists, so Area cannot return null here.
        const BubbleArea& a = *m_board->Area(seat);
        m_styles[static_cast<std::size_t>(style)]->Draw(float(a.x), float(a.y));
        // Set after the picture is drawn, so only the text and faces are cut to the text area.
        m_engine->SetClipRect(a.x + a.textX, a.y + a.textY, a.textWidth, a.textHeight);
        if (m_font)
            m_font->SetTint(m_board->Colour(), -1);
        for (const BubblePiece& p : m_board->Layout(seat))
        {
            if (p.face)
                m_faces.DrawPicture(p.value, float(p.x), float(p.y), false);
            else if (m_font)
                m_font->DrawGlyph(float(p.x), float(p.y), static_cast<char16_t>(p.value));
        }
        // Lifts the clip before the next bubble, whose picture would otherwise be cut to this text
        // area.
        m_engine->SetClipRect(0, 0, 0, 0);
    }
}

} // namespace TXR
