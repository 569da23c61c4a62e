/*
 * Moves three switches between the host's stored settings, the boxes on screen and the sound
 * manager. Build makes the form hidden and binds the two buttons. LoadValues copies the stored
 * values into the boxes and the sound manager, and OnOk carries the ticks the other way. No
 * handler is bound to the boxes here, so a tick takes effect only through OnOk.
 */
#include "games/land/client/OptionForm.h"

#include "games/land/resource/ResCenter.h"
#include "games/land/resource/SoundManager.h"
#include "gui/Plessor.h"

namespace land_client
{

namespace
{

constexpr UINT kMsgSeatLayout = 1286;

} // namespace

OptionForm::OptionForm(ILandHost* host, ResCenter* resources, SoundManager* sounds)
    : m_host(host), m_resources(resources), m_sounds(sounds)
{
}

OptionForm::~OptionForm()
{
    // Build handed the GUI manager a raw pointer to this form, so it must be taken out before the
    // memory goes.
    if (m_added)
    {
        if (Plessor* gui = CreateGUI())
            gui->RemoveControl(this);
    }
}

void OptionForm::Build()
{
    int x = 0;
    int y = 0;
    if (m_resources)
        (void)m_resources->GetPos("OptionForm", &x, &y);
    const EngineTexture background = m_resources ? m_resources->FindTexture("Img_Option_BK") : 0;
    // Without a background the form is still created with size 0 by 0, so the id, children and
    // handlers below have a form to attach to.
    if (!background || !CreateWithTexture(x, y, background))
        (void)Create(x, y, 0, 0, false);
    SetId(kControlId);
    SetVisible(false);
    SetMovable(false);
    // The buttons' and boxes' entries are positions within the form.
    const auto place = [this](GVNControl& control, const char* name)
    {
        int px = 0;
        int py = 0;
        if (m_resources)
            (void)m_resources->GetPos(name, &px, &py);
        control.SetPosition(px, py);
    };
    const auto button = [this](GVNButton& b, const char* texture)
    {
        const EngineTexture tex = m_resources ? m_resources->FindTexture(texture) : 0;
        if (tex)
            (void)b.CreateWithTexture(0, 0, tex, 4);
        AddChild(&b);
    };
    button(m_ok, "Btn_OK");
    button(m_cancel, "Btn_Cancel");
    place(m_ok, "OptionOK");
    place(m_cancel, "OptionCancel");
    m_ok.m_evLButtonUp.BindGuarded(this, [this](float, float) { OnOk(); });
    m_cancel.m_evLButtonUp.BindGuarded(this, [this](float, float) { OnCancel(); });
    const EngineTexture box = m_resources ? m_resources->FindTexture("Btn_CheckBox") : 0;
    for (GVNCheckBox* b : {&m_sound, &m_music, &m_lookon})
    {
        if (box)
            (void)b->Create(0, 0, box);
        AddChild(b);
    }
    place(m_sound, "BtnEffect");
    place(m_music, "BtnMusic");
    place(m_lookon, "BtnAllowLookon");
    // m_added keeps a second Build from registering the form twice, and stays false when there was
    // no GUI manager.
    if (!m_added)
    {
        if (Plessor* gui = CreateGUI())
        {
            gui->AddControl(this, 4);
            m_added = true;
        }
    }
}

void OptionForm::Relayout()
{
    int x = 0;
    int y = 0;
    if (m_resources)
        (void)m_resources->GetPos("OptionForm", &x, &y);
    // Moving the form is enough, as the children's positions are relative to it.
    SetPosition(x, y);
}

bool OptionForm::LoadValues()
{
    if (!m_host)
        return false;
    const bool sound = m_host->GetEnableSound();
    const bool music = m_host->GetEnableMusic();
    m_sound.SetCheckSilent(sound);
    m_music.SetCheckSilent(music);
    m_lookon.SetCheckSilent(m_host->ReadAllowLookon());
    // Posted on every load, so also on Cancel, but not by OnOk.
    m_host->PostGameMessage(kMsgSeatLayout);
    if (m_sounds)
        m_sounds->ApplyOptions(sound, music);
    return true;
}

void OptionForm::OnOk()
{
    const bool sound = m_sound.GetCheck();
    const bool music = m_music.GetCheck();
    if (m_host)
    {
        m_host->SetEnableSound(sound);
        m_host->SetEnableMusic(music);
    }
    // Runs without a host too: the switches then act on the sounds but are stored nowhere.
    if (m_sounds)
        m_sounds->ApplyOptions(sound, music);
    if (m_host)
        m_host->SetWatchOption(m_lookon.GetCheck());
    SetVisible(false);
}

void OptionForm::OnCancel()
{
    (void)LoadValues();
    // Reloading has dropped the unsaved ticks: with sound stored as on and its box cleared, the
    // box is ticked again. Without a host the boxes stay as they are and the form just hides.
    SetVisible(false);
}

} // namespace land_client
