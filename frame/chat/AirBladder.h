// The widget that draws the table's speech bubbles: one picture per view seat with the text
// laid out page by page, faces drawn from the face store.
#pragma once

#include "frame/chat/BubbleBoard.h"
#include "gui/GVNControl.h"

#include <memory>
#include <vector>

class GfxFont;
class ResManager;
class SkorvSprite;

namespace TXR
{

class FacePictureStore;

class AirBladder final : public GVNControl
{
public:
    // faces, font and resources are borrowed and must outlive the widget; font and resources
    // may be null (the bubbles then have no text or no pictures).
    AirBladder(FacePictureStore& faces, GfxFont* font, ResManager* resources);
    ~AirBladder() override;

    // Appends the bubble of the next view seat with the named resource picture.
    void AddBubble(const char* pictureName, int x, int y, int textX, int textY, int textWidth, int textHeight);
    // The same with the picture itself (borrowed; null: the bubble is never drawn).
    void AddBubbleSprite(SkorvSprite* picture, int x, int y, int textX, int textY, int textWidth, int textHeight);
    // Text in code page 936.
    void SetBubbleText(WORD seat, const char* text, DWORD colour);
    void SetBubblePosition(WORD seat, int x, int y);
    void SetBubbleStyle(WORD seat, WORD style);
    void SetSecondsPerPage(float seconds);
    void SetFontNumber(int number) { m_fontNumber = number; }
    [[nodiscard]] BubbleBoard& Board() { return *m_board; }

    void Render(float scaleX, float scaleY) override;
    void Update() override;

private:
    FacePictureStore& m_faces;
    GfxFont* m_font;
    ResManager* m_resources;
    std::unique_ptr<IGlyphMetrics> m_metrics;
    std::unique_ptr<BubbleBoard> m_board;
    std::vector<SkorvSprite*> m_styles; // resource pictures, borrowed
    int m_fontNumber = 32;              // kept from the layout
};

} // namespace TXR
