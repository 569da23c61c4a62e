// The marquee strip over the table: draws what MarqueeQueue decides and opens a notice's page
// on a click.
#pragma once

#include "frame/match/MarqueeQueue.h"
#include "widgets/GVNForm.h"

#include <cstddef>
#include <functional>
#include <memory>

class GVNAreaText;
class GVNImage;
class Plessor;
class SkorvSprite;

namespace TXR
{

class Marquee final : public GVNForm
{
public:
    // Opens a page kind (the utility frame's OpenPage).
    using OpenPage = std::function<void(int page)>;

    // `gui` is borrowed and must outlive the marquee.
    Marquee(Plessor* gui, OpenPage openPage);
    ~Marquee() override;

    // Loads "Skin/Marquee.xml" and registers the strip (layer 9 when the layout gives 0). False,
    // with a line in the engine log for the file, when the layout or "M_Icon" or "M_AreaText"
    // is missing.
    [[nodiscard]] bool Load();
    // The layout's settings element (Type 100).
    [[nodiscard]] bool CreateCustomChild(XmlElement* element) override;

    void AddTaskText(const char* text, int id);
    void AddAwardNotice(const void* record, std::size_t size);
    void AddNoticeFragment(const void* record, std::size_t size);
    void ShowTaskNotice(bool hasTaskForms, bool taskFormsEmpty);
    void ShowTaskLine(const std::string& text, int id);

    // The strip stands aside (hidden, its items and their movement held for later) while `aside`,
    // as while a form it would cross shows; it comes back where it stopped once released.
    void StandAside(bool aside);
    // The strip stands behind a box of the frame that asks the player something (the warning
    // box, layered below the strip): while the box at (x, y, w, h) in the view meets the strip it
    // stands aside as above, and comes back once the box is gone or moved off it. w or h 0: no box.
    void KeepBehind(int x, int y, int w, int h);
    // Aside for either reason.
    [[nodiscard]] bool IsStandingAside() const { return m_aside; }

    // One frame of the frame loop; dt in seconds.
    using GVNForm::Update;
    void Update(float dt);
    void Render(float scaleX, float scaleY) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

    [[nodiscard]] const MarqueeQueue& Queue() const { return *m_queue; }

private:
    void ApplyView();
    void SetAside(bool aside);

    Plessor* m_gui;                        // the GUI manager, borrowed
    OpenPage m_openPage;                   // page opener
    bool m_registered = false;             // added to the GUI manager
    GVNAreaText* m_text = nullptr;         // "M_AreaText", owned by the form's registry
    GVNImage* m_icon = nullptr;            // "M_Icon", owned by the form's registry
    SkorvSprite* m_background = nullptr;   // "MarqueeBG.png", owned by the resource manager
    MarqueeSettings m_settings;            // from the layout
    std::unique_ptr<MarqueeQueue> m_queue; // items and movement
    const MarqueeItem* m_shown = nullptr;  // the item whose text the control holds
    bool m_handShown = false;              // the cursor is the hand over the text
    bool m_aside = false;                  // standing aside: hidden, the queue held
    bool m_asideForForm = false;           // StandAside's reason
    bool m_behindBox = false;              // KeepBehind's reason
};

} // namespace TXR
