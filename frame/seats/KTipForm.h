// The small pale-yellow tip box with one line of text, shown over seat icons and magic emotions.
#pragma once

#include "frame/seats/TipLogic.h"
#include "widgets/FontDesc.h"
#include "widgets/GVNForm.h"

#include <memory>

class GVNAreaText;
class Plessor;

namespace TXR
{

class KTipForm final : public GVNForm
{
public:
    // gui is borrowed and must outlive the box; null: the box is not registered.
    explicit KTipForm(Plessor* gui);
    ~KTipForm() override;

    // Builds the box for the text (size from the font size and the byte length).
    void SetTip(const Font_Desc& font, const char* text);
    // Builds the box of that size; building again first drops what the last build made.
    void Create(const char* text, const Font_Desc& font, int width, int height);
    // Moves and shows or hides, only when the visibility changes. A box that shows is kept
    // inside the view: one that would cross the right or bottom edge goes left or up.
    void ShowAt(bool show, float x, float y);
    // New text; a hidden box also moves to (x, y), kept inside the view, and shows.
    void ShowText(const char* text, float x, float y);
    // The control the tip belongs to (borrowed; null: none). While the owner or one of its
    // parents is hidden, the tip is not drawn, and the next Update hides it.
    void Follow(GVNControl* owner) { m_owner = owner; }
    [[nodiscard]] bool OwnerShown() const;
    // Hides a visible box at (0, 0).
    void Park();
    // Frees the background and the text and leaves the GUI manager.
    void Dismantle();
    [[nodiscard]] const char* Text() const;

    void Render(float scaleX, float scaleY) override;
    void Update() override;

private:
    // Shifts the box so that it lies inside the view.
    void KeepInView();

    Plessor* m_gui;
    std::unique_ptr<SkorvSprite> m_background;
    DWORD m_texture = 0;
    std::unique_ptr<GVNAreaText> m_text;
    GVNControl* m_owner = nullptr;
    bool m_registered = false;
};

} // namespace TXR
