/*
 * Builds the skin colour pop-up, with a row of presets and a slider and an edit field for each of
 * hue, saturation and lightness. A change goes into m_values; Recolour then passes clamped copies
 * to the apply callback, or to SkinKit without one, and ApplyAndStore gives m_values to the store
 * callback and writes them back into the controls. Presets and sliders do both steps, while typing
 * only recolours. m_writing marks values set by code, so that they are not taken for typing. The
 * constructor already calls ApplyAndStore once, with the values read from the configuration.
 */
#include "lobby/views/ChangeSkin.h"

#include "lobby/core/LobbyConfig.h"
#include "lobby/core/LobbyText.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"
#include "platform/qt/SkinKit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <algorithm>

namespace lobbyviews
{

// The position in this table is also stored as the texture value and picks the swatch's picture,
// so reordering the rows would change what stored configurations mean.
const SkinPreset CChangeSkin::kPresets[kPresetCount] = {
    {1027, "蓝色", 0, 100, 0},     {1029, "绿色", -126, 57, 7}, {1030, "浅褐", 176, 40, 13},
    {1032, "深蓝", 13, 93, 7},     {1034, "橘黄", -170, 109, 31}, {1036, "粉红", 120, 99, 32},
    {1040, "紫色", 61, 64, 22},
};

namespace
{

constexpr int kWidth = 252;
constexpr int kHeight = 162;
// This and the arrays below run in parallel: index 0 is hue, 1 saturation, 2 lightness, as in
// m_sliders and m_edits.
constexpr int kSliderIds[3] = {CChangeSkin::kHueSlider, CChangeSkin::kSaturationSlider, CChangeSkin::kLightnessSlider};
constexpr int kEditIds[3] = {CChangeSkin::kHueEdit, CChangeSkin::kSaturationEdit, CChangeSkin::kLightnessEdit};
// Slider ranges, and the configuration's ranges every applied value is held to.
constexpr int kSliderRange[3][2] = {{-180, 180}, {0, 200}, {-60, 60}};
constexpr int kValueRange[3][2] = {{-180, 180}, {0, 200}, {-100, 100}};
constexpr const char* kSliderSkins[3] = {"slider_hug", "slider_saturation", "slider_lightness"};
constexpr const char* kLabels[3] = {"Hug", "Station", "Lightness"};

// A preset's swatch shows what the preset makes of the skin, so its pictures are never
// recoloured with the rest of the skin: they are set here, not through SkinWindow.
void SkinSwatch(QPushButton* button, const QString& name)
{
    auto& kit = platform::SkinKit::Instance();
    const platform::SkinEntry* e = kit.Find(name);
    // Without an entry, a picture or a skin folder there is nothing to build a style from, and the
    // button is skinned in the ordinary way.
    if (!e || e->picture.isEmpty() || kit.Folder().isEmpty())
    {
        kit.SkinWindow(button, platform::SkinKind::Button, name);
        return;
    }
    const auto path = [&](const char* state) { return kit.Folder() + "/" + e->picture + state + ".png"; };
    button->setStyleSheet(QString("QPushButton { border-image: url(\"%1\"); } QPushButton:hover { border-image: "
                                  "url(\"%2\"); } QPushButton:pressed { border-image: url(\"%3\"); }")
                              .arg(path("_normal"), path("_hover"), path("_pressed")));
    if (!e->size.isEmpty())
        button->setFixedSize(e->size);
}

int IndexOf(const int (&ids)[3], int id)
{
    for (int i = 0; i < 3; ++i)
        if (ids[i] == id)
            return i;
    return -1;
}

} // namespace

CChangeSkin::CChangeSkin(QWidget* parent, const std::string& localFolder, Store store, Apply apply)
    : QWidget(parent, Qt::Popup), m_store(std::move(store)), m_apply(std::move(apply))
{
    setObjectName("CChangeSkin");
    setWindowTitle(QStringLiteral("皮肤颜色"));
    resize(kWidth, kHeight);
    auto& kit = platform::SkinKit::Instance();
    for (int i = 0; i < kPresetCount; ++i)
    {
        auto* button = new QPushButton(this);
        button->setObjectName(QString("skin_preset_%1").arg(kPresets[i].button));
        button->setToolTip(QString::fromUtf8(kPresets[i].caption));
        button->setAccessibleName(QString::fromUtf8(kPresets[i].caption));
        // The seventh swatch starts at 14 + 6 * 33 = 212 and ends at 238, inside the width of 252;
        // an eighth would not fit.
        button->setGeometry(14 + i * 33, 38, 26, 26);
        // Choosing a preset leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this, i] { ChoosePreset(i); });
        m_presets[i] = button;
    }
    for (int i = 0; i < 3; ++i)
    {
        const int y = 74 + i * 28;
        auto* label = new QLabel(QString::fromLatin1(kLabels[i]), this);
        label->setGeometry(10, y, 64, 22);
        kit.SkinWindow(label, platform::SkinKind::Static, QStringLiteral("static_blue"));
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QString("skin_slider_%1").arg(kSliderIds[i]));
        slider->setRange(kSliderRange[i][0], kSliderRange[i][1]);
        // Only a placeholder; ApplyAndStore sets the real position further down.
        slider->setValue(10);
        slider->setGeometry(76, y, 122, 22);
        // Acting on the release and not on each value change recolours the skin once per drag.
        connect(slider, &QSlider::sliderReleased, this, [this, i] { OnSliderReleased(kSliderIds[i]); });
        // A move by keyboard or a click on the groove ends like a release.
        connect(slider, &QSlider::actionTriggered, this, [this, slider, i](int action) {
            // Drags are left to sliderReleased. Qt emits actionTriggered before the slider's value
            // is updated, so the call is queued; run directly, it would read the old value.
            if (action != QAbstractSlider::SliderMove && !slider->isSliderDown())
                QMetaObject::invokeMethod(this, [this, i] { OnSliderReleased(kSliderIds[i]); }, Qt::QueuedConnection);
        });
        kit.SkinWindow(slider, platform::SkinKind::Slider, QString::fromLatin1(kSliderSkins[i]));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString("skin_edit_%1").arg(kEditIds[i]));
        edit->setGeometry(202, y, 40, 22);
        edit->setMaxLength(6);
        connect(edit, &QLineEdit::textChanged, this, [this, i] { OnEditChanged(kEditIds[i]); });
        kit.SkinWindow(edit, platform::SkinKind::Edit, QStringLiteral("search_edit"));
        m_sliders[i] = slider;
        m_edits[i] = edit;
    }

    // Start values from the configuration file (clamped to their ranges as it is read).
    lobby::LobbyConfig config;
    std::string text;
    // At most 1 MiB is read. With no folder or an unreadable file, config keeps its defaults.
    if (!localFolder.empty() &&
        platform::ReadFileCapped(platform::JoinPath(localFolder, "lobbyconfig.xml"), text, 1 << 20))
        (void)lobby::ReadLobbyConfigText(config, text);
    m_values = {config.skinHue, config.skinSaturation, config.skinLightness, config.skinTexture};
    // Has to come after the loop above, as it writes to all sliders and edit fields.
    ApplyAndStore();

    kit.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("skin_Modify_dlg"));
    for (int i = 0; i < kPresetCount; ++i)
        SkinSwatch(m_presets[i], QString("skin_Modify_button%1").arg(i));
}

void CChangeSkin::ShowBelow(const QWidget* button, int rightEdge)
{
    if (button)
    {
        const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
        // Lines the right sides up: a rightEdge of 1000 puts the left side at 748. Both
        // coordinates are global; without a button the window stays where it is.
        move(rightEdge - width(), below.y());
    }
    show();
    raise();
    // The window has to be active for a later WindowDeactivate to reach event(), which hides it.
    activateWindow();
}

void CChangeSkin::Recolour()
{
    // Only these copies are clamped; m_values itself is left as it is.
    const int hue = std::clamp(m_values.hue, kValueRange[0][0], kValueRange[0][1]);
    const int saturation = std::clamp(m_values.saturation, kValueRange[1][0], kValueRange[1][1]);
    const int lightness = std::clamp(m_values.lightness, kValueRange[2][0], kValueRange[2][1]);
    if (m_apply)
        m_apply(hue, saturation, lightness);
    else
        platform::SkinKit::Instance().AdjustColor(hue, saturation, lightness);
}

void CChangeSkin::ApplyAndStore()
{
    if (m_store)
        m_store(m_values);
    const int values[3] = {m_values.hue, m_values.saturation, m_values.lightness};
    // setText emits textChanged, which would run OnEditChanged and recolour in the middle of the
    // update. The flag makes that handler return.
    m_writing = true;
    for (int i = 0; i < 3; ++i)
    {
        // The slider stops at its own end, so a lightness of 80 puts it at 60 while the field next
        // to it shows 80.
        m_sliders[i]->setValue(values[i]);
        m_edits[i]->setText(QString::number(values[i]));
    }
    m_writing = false;
}

void CChangeSkin::ChoosePreset(int index)
{
    if (index < 0 || index >= kPresetCount)
        return;
    const SkinPreset& p = kPresets[index];
    // The fourth value is the preset's index; the slider and edit handlers leave it unchanged.
    m_values = {p.hue, p.saturation, p.lightness, index};
    Recolour();
    ApplyAndStore();
}

void CChangeSkin::OnSliderReleased(int sliderId)
{
    const int i = IndexOf(kSliderIds, sliderId);
    if (i < 0)
        return;
    // Takes the slider's position even if a typed value lay beyond its end: after typing 80 for
    // lightness, releasing the slider at 60 makes it 60.
    const int position = m_sliders[i]->value();
    (i == 0 ? m_values.hue : i == 1 ? m_values.saturation : m_values.lightness) = position;
    Recolour();
    ApplyAndStore();
}

void CChangeSkin::OnEditChanged(int editId)
{
    const int i = IndexOf(kEditIds, editId);
    if (i < 0 || m_writing)
        return;
    // A typed number is held to the configuration's range; the slider stops at its own end.
    const int typed = lobby::ReadDecimal(m_edits[i]->text().toStdString());
    // Typing 150 for lightness gives 100, and the slider then stops at 60.
    const int value = std::clamp(typed, kValueRange[i][0], kValueRange[i][1]);
    m_writing = true;
    m_sliders[i]->setValue(value);
    m_writing = false;
    (i == 0 ? m_values.hue : i == 1 ? m_values.saturation : m_values.lightness) = value;
    // The value is not stored yet; the next preset or slider change stores it along with the rest.
    // The field is not rewritten either, so a half-typed number is left alone.
    Recolour();
}

QSlider* CChangeSkin::Slider(int id) const
{
    const int i = IndexOf(kSliderIds, id);
    // An unknown id gives null, so callers have to check the result.
    return i < 0 ? nullptr : m_sliders[i];
}

QLineEdit* CChangeSkin::Edit(int id) const
{
    const int i = IndexOf(kEditIds, id);
    return i < 0 ? nullptr : m_edits[i];
}

QPushButton* CChangeSkin::PresetButton(int index) const
{
    return index >= 0 && index < kPresetCount ? m_presets[index] : nullptr;
}

bool CChangeSkin::event(QEvent* event)
{
    // Losing activation hides the pop-up (Qt closes a pop-up on a click outside by itself).
    if (event->type() == QEvent::WindowDeactivate && isVisible())
        hide();
    return QWidget::event(event);
}

void CChangeSkin::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
    {
        // Hidden, not closed or deleted, so ShowBelow can bring the same window back with its
        // values.
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace lobbyviews
