// The report and diploma dialogs as frame objects.
#include "frame/match/forms/ReportForms.h"

#include "engine/Skorv.h"
#include "frame/FrameRecords.h"
#include "frame/NameTables.h"
#include "frame/match/forms/MatchForms.h"
#include "gui/Plessor.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNCheckBox.h"
#include "widgets/GVNLabel.h"
#include "widgets/GVNRadioButton.h"

#include <cstdio>

namespace TXR
{

// Runs a dialog in which a player reports others at the table, and wraps it and the diploma dialog
// as frame objects. Load must succeed first, since it finds the widgets and binds their handlers.
// TakePlayers then fills m_book from the table, clicks run UpdateSubmit to copy the ticks into the
// book and set the submit button, and Submit turns the book into a record and sends it. The
// wrappers own their dialog through m_form and ignore Show until Create has succeeded.
IndictUI::IndictUI(Plessor* gui, IUtilityFrame* utility, ISendDataFrame* send)
    : m_gui(gui), m_utility(utility), m_send(send)
{
}

IndictUI::~IndictUI()
{
    // A dialog whose Load failed was never added to the manager, so there is nothing to take out.
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

bool IndictUI::Load()
{
    const auto fail = [this]
    {
        if (m_engine)
            m_engine->WriteLog("%s", Gbk("举报框初始化失败，请检查XML文件"));
        return false;
    };
    if (!LoadFromXml("Skin/Indict.xml"))
        return fail();
    m_submit = dynamic_cast<GVNButton*>(FindByName("BtnSubmit"));
    if (!m_submit)
        return fail();
    m_submit->m_evLButtonUp.BindGuarded(this, [this](float, float) { Submit(); });
    // Nobody is ticked yet; UpdateSubmit enables the button once the book accepts the ticks.
    m_submit->SetEnabled(false);
    m_cancel = dynamic_cast<GVNButton*>(FindByName("BtnCancel"));
    if (!m_cancel)
        return fail();
    m_cancel->m_evLButtonUp.BindGuarded(this, [this](float, float) { SetVisible(false); });
    m_reason = dynamic_cast<GVNRadioButton*>(FindByName("RdnReason"));
    if (!m_reason)
        return fail();
    m_reason->SetSelected(0);
    m_reason->m_evLButtonDown.BindGuarded(this, [this](float, float) { UpdateSubmit(); });
    // Slots count from 1, so index 0 stays null, and j means the same player for box, name label
    // and book. The search ends at the first gap: with CheckBox1, CheckBox2 and CheckBox4 only two
    // boxes are used. A missing box does not fail the load.
    for (int j = 1; j < kIndictSlots; ++j)
    {
        char name[32];
        std::snprintf(name, sizeof name, "CheckBox%d", j);
        auto* box = dynamic_cast<GVNCheckBox*>(FindByName(name));
        if (!box)
            break;
        m_boxes[static_cast<std::size_t>(j)] = box;
        box->m_evLButtonUp.BindGuarded(this, [this](float, float) { UpdateSubmit(); });
    }
    for (int j = 1; j < kIndictSlots; ++j)
    {
        char name[32];
        std::snprintf(name, sizeof name, "UserName%d", j);
        auto* label = dynamic_cast<GVNLabel*>(FindByName(name));
        if (!label)
            break;
        m_names[static_cast<std::size_t>(j)] = label;
    }
    if (m_gui)
    {
        // A layout layer of 0 becomes 9. Registering comes after the last failing return, so a
        // failed Load leaves no pointer in the manager.
        m_gui->AddControl(this, GetLayer() == 0 ? 9u : static_cast<unsigned>(GetLayer()));
        m_registered = true;
    }
    SetVisible(false);
    return true;
}

GVNCheckBox* IndictUI::Box(int box) const
{
    // Index 0, an index out of range and a slot the layout lacks all give null.
    return box >= 1 && box < kIndictSlots ? m_boxes[static_cast<std::size_t>(box)] : nullptr;
}

void IndictUI::TakePlayers()
{
    const WORD* words = m_utility ? m_utility->GetRoomWords() : nullptr;
    const WORD chairs = words ? words[3] : 0;
    const WORD own = m_utility ? m_utility->GetMeChairID() : 0;
    m_book.TakePlayers(chairs, own,
                       [this](WORD chair) -> const tagUserData*
                       { return m_utility ? m_utility->GetUserByChair(chair) : nullptr; });
    for (int j = 1; j < kIndictSlots; ++j)
    {
        // Boxes past the table's chairs stand for nobody and are not shown.
        const bool used = j < m_book.ChairCount();
        if (GVNLabel* label = m_names[static_cast<std::size_t>(j)])
        {
            label->SetText(used ? m_book.LabelText(j).c_str() : "");
            label->SetVisible(used);
        }
        if (GVNCheckBox* box = m_boxes[static_cast<std::size_t>(j)])
        {
            // Ticks from the last game must go before UpdateSubmit below reads the boxes, or they
            // would count against the new players.
            box->SetCheck(false);
            box->SetEnabled(m_book.IsBoxEnabled(j));
            box->SetVisible(used);
        }
    }
    if (m_reason)
        m_reason->SetSelected(0);
    UpdateSubmit();
}

// The widgets hold the true ticks; the book's copy is overwritten on each call, and slots without
// a box are left alone.
void IndictUI::UpdateSubmit()
{
    for (int j = 1; j < kIndictSlots; ++j)
        if (GVNCheckBox* box = m_boxes[static_cast<std::size_t>(j)])
            m_book.SetChecked(j, box->GetCheck());
    if (m_submit)
        m_submit->SetEnabled(m_book.CanSubmit());
}

void IndictUI::Submit()
{
    // Submit is public and can run without a click before it, so the ticks are read again and the
    // record matches what the boxes show.
    UpdateSubmit();
    if (m_reason)
        m_book.SetReason(m_reason->GetSelected());
    const WORD table = m_utility ? m_utility->GetMeTableID() : 0;
    const auto value = m_utility ? static_cast<std::uint64_t>(m_utility->GetFrameValue64()) : 0;
    // When the book gives no record nothing is sent, yet the dialog still closes.
    if (const auto record = m_book.BuildReport(table, value); record && m_send)
    {
        (void)m_send->SendServerPacket(MAIN_FRAME, SUB_FRAME_REPORT, record->data(),
                                       static_cast<WORD>(record->size()));
        if (m_submit)
            m_submit->SetEnabled(false);
    }
    SetVisible(false);
}

IndictForm::IndictForm(Plessor* gui, IUtilityFrame* utility, ISendDataFrame* send)
    : m_gui(gui), m_utility(utility), m_send(send)
{
}

IndictForm::~IndictForm() = default;

bool IndictForm::Create()
{
    // False also means that a dialog already exists; that one is kept unchanged. A new dialog
    // reaches m_form only after a successful Load, so Form() never returns a half-loaded one.
    if (m_form)
        return false;
    auto form = std::make_unique<IndictUI>(m_gui, m_utility, m_send);
    if (!form->Load())
        return false;
    m_form = std::move(form);
    return true;
}

void IndictForm::Show(bool show)
{
    if (m_form)
        m_form->SetVisible(show);
}

bool IndictForm::IsVisible()
{
    return m_form && m_form->IsVisible();
}

DiplomaForm::DiplomaForm(Plessor* gui) : m_gui(gui) {}

// Defined here because destroying the unique_ptr needs the full DiplomaUI type, which the header
// only declares.
DiplomaForm::~DiplomaForm() = default;

bool DiplomaForm::Create()
{
    if (m_form)
        return false;
    auto form = std::make_unique<DiplomaUI>(m_gui);
    if (!form->Load())
        return false;
    m_form = std::move(form);
    return true;
}

void DiplomaForm::Show(bool show)
{
    if (m_form)
        m_form->SetVisible(show);
}

bool DiplomaForm::IsVisible()
{
    return m_form && m_form->IsVisible();
}

} // namespace TXR
