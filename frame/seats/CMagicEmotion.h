// The magic emotion picker: a button opens ten emotion images; a usable emotion starts the seat
// forms' targeting, an expired one opens the shop. Loaded from "Skin/MagicEmotions.xml".
#pragma once

#include "frame/seats/KTipForm.h"
#include "frame/seats/MagicEmotionBook.h"
#include "widgets/GVNForm.h"

#include <array>
#include <functional>
#include <memory>

class GVNButton;
class GVNImage;
class Plessor;

namespace TXR
{

class AvataForms;

struct MagicServices
{
    std::string folder;                         // the magic-face folder of the user's data folder
    std::function<std::int64_t()> nowMs;        // the monotonic clock the room's expiry uses
    std::function<void()> openShop;             // the shop page
    std::function<AvataForms*()> seats;         // the seat forms, when they exist
};

class CMagicEmotion final : public GVNForm
{
public:
    // gui is borrowed and must outlive the picker.
    CMagicEmotion(Plessor* gui, MagicServices services);
    ~CMagicEmotion() override;

    // Loads the layout and prepares the picker; false when the layout does not load.
    bool Load(const char* layout = "Skin/MagicEmotions.xml");
    // The room's list: whole 56-byte records.
    void SetEmotionList(const void* data, std::size_t size);
    // The server announced an emotion: the seat forms play it when the list holds it.
    void PlayMagicEmotion(DWORD emotionId, DWORD senderId, DWORD targetId);

    void Toggle();
    void Close();
    // A click at a point (screen): the emotion under it acts.
    void Pick(float x, float y);
    [[nodiscard]] bool IsOpen() const;
    [[nodiscard]] MagicEmotionBook& Book() { return m_book; }
    [[nodiscard]] GVNImage* Image(int index) const;
    // The table button that opens and closes the picker.
    [[nodiscard]] GVNButton* OpenButton() const { return m_open; }

    void Update() override;

private:
    // The open picker stands above every other form (the chat box among them) and its tip above
    // it; closed, it goes back to the layout's layer.
    void Lift(bool open);
    void TestFiles(bool throttled);
    void RefreshFrames();
    void ShowPicture(int index);
    [[nodiscard]] int ImageAt(float x, float y) const;

    Plessor* m_gui;
    MagicServices m_services;
    MagicEmotionBook m_book;
    GVNControl* m_form = nullptr;
    GVNButton* m_open = nullptr;
    GVNButton* m_close = nullptr;
    std::array<GVNImage*, MagicEmotionBook::kEmotionCount> m_images{};
    std::array<DWORD, MagicEmotionBook::kEmotionCount> m_textures{}; // owned
    std::unique_ptr<KTipForm> m_tip;
    HoverClock m_hover;
    int m_tipIndex = -1;
    float m_openTime = 0;
    unsigned m_layer = 7;    // the layout's layer, where the closed picker lies
    unsigned m_tipLayer = 8; // the tip's own layer
    bool m_registered = false;
};

} // namespace TXR
