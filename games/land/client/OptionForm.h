// OptionForm: the small settings window of the title bar's setting button: sound effects, music
// and allow looking on, with OK and Cancel.
#pragma once

#include "games/land/client/LandHost.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNCheckBox.h"
#include "widgets/GVNForm.h"

class ResCenter;
class SoundManager;

namespace land_client
{

class OptionForm : public GVNForm
{
public:
    static constexpr int kControlId = 57363;

    // Everything passed is borrowed and outlives the form.
    OptionForm(ILandHost* host, ResCenter* resources, SoundManager* sounds);
    ~OptionForm() override;

    // Creates the form hidden with its boxes and buttons and adds it to the GUI manager (layer 4).
    void Build();
    void Relayout();
    // Sets the boxes from the stored settings and applies the switches; false without a host.
    bool LoadValues();
    // The buttons' actions.
    void OnOk();
    void OnCancel();

    [[nodiscard]] GVNCheckBox& LookonBox() { return m_lookon; }
    [[nodiscard]] GVNCheckBox& SoundBox() { return m_sound; }
    [[nodiscard]] GVNCheckBox& MusicBox() { return m_music; }
    [[nodiscard]] GVNButton& OkButton() { return m_ok; }
    [[nodiscard]] GVNButton& CancelButton() { return m_cancel; }

private:
    ILandHost* m_host;
    ResCenter* m_resources;
    SoundManager* m_sounds;
    GVNCheckBox m_lookon;
    GVNCheckBox m_sound;
    GVNCheckBox m_music;
    GVNButton m_ok;
    GVNButton m_cancel;
    bool m_added = false;
};

} // namespace land_client
