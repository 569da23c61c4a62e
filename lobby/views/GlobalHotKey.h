// CGlobalHotKey: the boss key for the whole desktop. On X11 the key is grabbed on the root
// window, so it reaches the lobby whichever window has the focus (a game, a browser); elsewhere
// (Wayland, offscreen) the desktop offers no global keys and Available() is false.
#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <vector>

namespace lobbyviews
{

class CGlobalHotKey final : public QAbstractNativeEventFilter
{
public:
    // `pressed` runs on the GUI thread at each press of the key.
    explicit CGlobalHotKey(std::function<void()> pressed);
    ~CGlobalHotKey() override;
    CGlobalHotKey(const CGlobalHotKey&) = delete;
    CGlobalHotKey& operator=(const CGlobalHotKey&) = delete;

    // True when the application runs on an X11 display.
    [[nodiscard]] static bool Available();
    // Lets go of the key held, then grabs the key of a stored boss-key word (BossKey.h) for the
    // whole display. False when there is no X11 display, the word has no key there, or another
    // program holds the key already.
    bool Register(std::uint16_t word);
    // Lets go of the key held (nothing when none).
    void Unregister();
    [[nodiscard]] bool Registered() const { return m_keycode != 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void()> m_pressed;
    std::uint8_t m_keycode = 0;    // the key grabbed; 0: none
    std::uint16_t m_modifiers = 0; // X modifier mask of the key
    bool m_down = false;           // the key is held (auto-repeat gives one press)
};

} // namespace lobbyviews
