// The chat's line area: coloured rows with an icon column and animated faces, clipped to the
// area and scrolled by a vertical bar.
#pragma once

#include "frame/chat/ChatLines.h"
#include "widgets/GVNForm.h"
#include "widgets/GVNScrollBar.h"

#include <array>
#include <memory>

class GfxFont;
class ResManager;

namespace TXR
{

class FacePictureStore;

class ChatText final : public GVNForm
{
public:
    // faces, font and resources are borrowed and must outlive the area.
    ChatText(FacePictureStore& faces, GfxFont* font, ResManager* resources);
    ~ChatText() override;

    // Places and sizes the area and builds its scroll bar from the named resource pictures.
    // False, with nothing set, when a picture is missing.
    [[nodiscard]] bool Create(int maxRow, int left, int top, int width, int height, const char* thumb,
                              const char* up, const char* down);
    // The same with the scroll bar's pictures themselves (borrowed).
    [[nodiscard]] bool CreateWithSprites(int maxRow, int left, int top, int width, int height, SkorvSprite* thumb,
                                         SkorvSprite* up, SkorvSprite* down);
    [[nodiscard]] bool IsCreated() const { return m_lines != nullptr; }
    // A new height for the created area: its scroll bar is rebuilt that long, the lines are kept
    // and scrolled to the newest.
    void SetHeight(int height);
    // Texts in code page 936. Without Create nothing is kept.
    void AddLine(const char* text, DWORD colour, int icon);
    void AppendText(DWORD colour, const char* text);
    void Clear();
    void UpdateScrollOffset();
    [[nodiscard]] ChatLines* Lines() { return m_lines.get(); }

    [[nodiscard]] bool CreateCustomChild(XmlElement*) override { return false; }
    void Render(float scaleX, float scaleY) override;
    void Update() override;

private:
    FacePictureStore& m_faces;
    GfxFont* m_font;
    ResManager* m_resources;
    std::unique_ptr<IGlyphMetrics> m_metrics;
    std::unique_ptr<ChatLines> m_lines;
    GVNScrollBar m_scroll;
    std::array<bool, 42> m_facesInUse{};
    int m_fullWidth = 0;
    SkorvSprite* m_thumb = nullptr; // the scroll bar's pictures, borrowed
    SkorvSprite* m_up = nullptr;
    SkorvSprite* m_down = nullptr;
};

} // namespace TXR
