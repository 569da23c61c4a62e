// The report dialog and the diploma dialog as frame objects 10 and 11.
#pragma once

#include "frame/GameFrame.h"
#include "frame/match/IndictBook.h"
#include "widgets/GVNForm.h"

#include <array>
#include <cstddef>
#include <memory>

class GVNButton;
class GVNCheckBox;
class GVNLabel;
class GVNRadioButton;
class Plessor;

namespace TXR
{

class DiplomaUI;

// Frame object 10: the report dialog as the game sees it.
class IIndict : public ITXRGameFrameBaseObject
{
public:
    // Deletes the dialog with the object.
    virtual ~IIndict() = default;
    virtual void Show(bool show) = 0;
    [[nodiscard]] virtual bool IsVisible() = 0;
};

// Frame object 11: the diploma dialog as the game sees it.
class IDiploma : public ITXRGameFrameBaseObject
{
public:
    virtual ~IDiploma() = default;
    virtual void Show(bool show) = 0;
    [[nodiscard]] virtual bool IsVisible() = 0;
};

// The report dialog: a reason, a box for each other player and the submit button.
class IndictUI final : public GVNForm
{
public:
    // All borrowed and must outlive the dialog; the frame objects may be null.
    IndictUI(Plessor* gui, IUtilityFrame* utility, ISendDataFrame* send);
    ~IndictUI() override;

    // Loads "Skin/Indict.xml"; false (logged) when the file or a named part is missing.
    [[nodiscard]] bool Load();
    // Fills the dialog from the table when a game begins.
    void TakePlayers();
    // The submit button: sends the report when one to chairs - 1 players are ticked; hides.
    void Submit();
    [[nodiscard]] const IndictBook& Book() const { return m_book; }
    [[nodiscard]] GVNCheckBox* Box(int box) const;

private:
    void UpdateSubmit();

    Plessor* m_gui;                                   // the GUI manager, borrowed
    IUtilityFrame* m_utility;                         // frame object 3, borrowed, may be null
    ISendDataFrame* m_send;                           // frame object 2, borrowed, may be null
    bool m_registered = false;                        // added to the GUI manager
    IndictBook m_book;                                // players, boxes and the record
    GVNRadioButton* m_reason = nullptr;               // "RdnReason", owned by the registry
    GVNButton* m_submit = nullptr;                    // "BtnSubmit"
    GVNButton* m_cancel = nullptr;                    // "BtnCancel"
    std::array<GVNCheckBox*, kIndictSlots> m_boxes{}; // "CheckBox1".. by index
    std::array<GVNLabel*, kIndictSlots> m_names{};    // "UserName1".. by index
};

// Frame object 10 around the report dialog.
class IndictForm final : public IIndict
{
public:
    IndictForm(Plessor* gui, IUtilityFrame* utility, ISendDataFrame* send);
    ~IndictForm() override;
    // Makes and loads the dialog unless it exists; false when the layout fails.
    [[nodiscard]] bool Create();
    unsigned GetType() override { return FRAME_OBJ_INDICT; }
    void Show(bool show) override;
    bool IsVisible() override;
    [[nodiscard]] IndictUI* Form() const { return m_form.get(); }

private:
    Plessor* m_gui;
    IUtilityFrame* m_utility;
    ISendDataFrame* m_send;
    std::unique_ptr<IndictUI> m_form; // null until created
};

// Frame object 11 around the diploma dialog.
class DiplomaForm final : public IDiploma
{
public:
    explicit DiplomaForm(Plessor* gui);
    ~DiplomaForm() override;
    [[nodiscard]] bool Create();
    unsigned GetType() override { return FRAME_OBJ_DIPLOMA; }
    void Show(bool show) override;
    bool IsVisible() override;
    [[nodiscard]] DiplomaUI* Form() const { return m_form.get(); }

private:
    Plessor* m_gui;
    std::unique_ptr<DiplomaUI> m_form; // null until created
};

} // namespace TXR
