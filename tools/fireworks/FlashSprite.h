// CFlashSprite: the fireworks movie over the desktop in a frameless, transparent, top-most window
// that takes no input and no focus, with the player's text drawn over the movie.
#pragma once

#include "avatar/MoviePlayer.h"
#include "platform/Clock.h"
#include "platform/UiDispatcher.h"

#include <QImage>
#include <QWidget>

#include <string>

namespace fireworks
{

class CFlashSprite final : public QWidget
{
public:
    // `clock` times the frames and `ui` runs the frame timer; both are borrowed and must outlive
    // the sprite. UI thread only.
    CFlashSprite(platform::IClock& clock, platform::IUiDispatcher& ui);
    ~CFlashSprite() override;

    // Where the window goes on a screen of `screen` size: a tenth of each side in, the rest of
    // the screen (1024 x 768 gives (102, 76) and 820 x 616).
    [[nodiscard]] static QRect HostGeometry(const QRect& screen);

    // Places the window on the primary screen and shows it without activating it. False when
    // there is no screen.
    [[nodiscard]] bool Create();
    // Opens the movie's pictures and takes the player's text (code page 936 bytes, shown as
    // plain text). False when the movie does not play.
    [[nodiscard]] bool Load(const std::string& moviePath, const std::string& gbkText);
    // Starts the movie at the clock's present time, looping, and its frame timer.
    void Play();
    // Draws the frame due now (with the text) into the window's picture and schedules a paint.
    void Render();

    // The window's picture as last rendered (premultiplied ARGB, the window's size).
    [[nodiscard]] const QImage& Picture() const { return m_picture; }
    [[nodiscard]] int CurrentFrame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void MakeTextLayer();

    platform::IClock& m_clock;                    // frame times
    platform::IUiDispatcher& m_ui;                // runs the frame timer
    avatar::MoviePlayer m_player;                 // the movie's frames
    platform::IUiDispatcher::TimerId m_timer = 0; // the frame timer, or 0
    double m_start = 0;                           // clock seconds when Play was called
    int m_frame = -1;                             // the frame in m_picture
    QString m_text;                               // the player's text
    QImage m_picture;                             // movie frame and text, the window's size
    QImage m_textLayer;                           // the text drawn once, outlined
};

} // namespace fireworks
