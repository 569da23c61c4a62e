// CChangeSkin: the skin colour pop-up. Seven colour presets and three sliders (hue, saturation,
// lightness) each mirrored by an edit; every change recolours the whole skin at once, presets and
// slider moves are also kept in the lobby configuration ("skin" of lobbyconfig.xml). It hides
// itself when it loses activation (a click outside).
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
class QSlider;

namespace lobbyviews
{

// The colour values, as the lobby configuration keeps them.
struct SkinColour
{
    int hue = 0;          // -180..180
    int saturation = 100; // 0..200
    int lightness = 0;    // -100..100 (the slider reaches -60..60)
    int texture = 0;      // the preset last chosen, 0..6
};

struct SkinPreset
{
    int button;         // control id
    const char* caption; // UTF-8
    int hue;
    int saturation;
    int lightness;
};

class CChangeSkin final : public QWidget
{
public:
    // Control ids.
    static constexpr int kHueSlider = 1037;
    static constexpr int kSaturationSlider = 1038;
    static constexpr int kLightnessSlider = 1041;
    static constexpr int kHueEdit = 1004;
    static constexpr int kSaturationEdit = 1005;
    static constexpr int kLightnessEdit = 1006;
    static constexpr int kPresetCount = 7;
    static const SkinPreset kPresets[kPresetCount];

    // Recolours the skin (the skin kit's AdjustColor by default).
    using Apply = std::function<void(int hue, int saturation, int lightness)>;
    // Keeps the values in the lobby configuration and saves it.
    using Store = std::function<void(const SkinColour&)>;

    // Reads lobbyconfig.xml in `localFolder` for its start values, then shows them and stores
    // them (hidden until ShowBelow or show).
    CChangeSkin(QWidget* parent, const std::string& localFolder, Store store, Apply apply = {});

    // Shows the pop-up just below `button`, its right edge on `rightEdge` (global x).
    void ShowBelow(const QWidget* button, int rightEdge);

    // The events (the controls call them; tests too).
    void ChoosePreset(int index);
    void OnSliderReleased(int sliderId);
    void OnEditChanged(int editId);

    [[nodiscard]] const SkinColour& Values() const { return m_values; }
    [[nodiscard]] QSlider* Slider(int id) const;
    [[nodiscard]] QLineEdit* Edit(int id) const;
    [[nodiscard]] QPushButton* PresetButton(int index) const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Recolour();
    // Copies the values to the configuration, moves the sliders and writes the edits.
    void ApplyAndStore();

    SkinColour m_values;
    Store m_store;
    Apply m_apply;
    QSlider* m_sliders[3] = {};
    QLineEdit* m_edits[3] = {};
    QPushButton* m_presets[kPresetCount] = {};
    bool m_writing = false; // the edits are being written from the values
};

} // namespace lobbyviews
