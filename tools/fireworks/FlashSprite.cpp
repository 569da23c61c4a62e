// The fireworks window: movie frames rendered on the clock into a premultiplied picture.
#include "tools/fireworks/FlashSprite.h"

#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace fireworks
{
namespace
{

// Shows a looping movie with a line of text in a translucent window. Create places the window,
// Load opens the movie and draws the text once into its own layer, and Play notes the start time
// and sets a timer that calls Render. Render works out the due frame from the clock, composes
// movie and text into m_picture and asks for a paint; paintEvent only copies that picture. Load
// must succeed before Play, since Render does nothing without an open movie.
double Seconds(const platform::IClock& clock)
{
    return std::chrono::duration<double>(clock.Now().time_since_epoch()).count();
}

// The movie player draws straight alpha; the window paints premultiplied.
void Premultiply(QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
    {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
        {
            const std::uint32_t p = row[x];
            const std::uint32_t a = p >> 24;
            if (a == 255)
                continue;
            if (a == 0)
            {
                row[x] = 0;
                continue;
            }
            // Each colour is scaled by its alpha and rounded down: red 200 at alpha 128 becomes
            // 200 * 128 / 255 = 100. No colour can then exceed its alpha, as the premultiplied
            // format requires.
            const std::uint32_t r = ((p >> 16) & 0xff) * a / 255;
            const std::uint32_t g = ((p >> 8) & 0xff) * a / 255;
            const std::uint32_t b = (p & 0xff) * a / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

} // namespace

CFlashSprite::CFlashSprite(platform::IClock& clock, platform::IUiDispatcher& ui)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus),
      m_clock(clock), m_ui(ui)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("FireWorks-TLMB-01"));
}

CFlashSprite::~CFlashSprite()
{
    // The timer's task holds `this`, so it must not outlive the widget.
    if (m_timer)
        m_ui.KillTimer(m_timer);
}

QRect CFlashSprite::HostGeometry(const QRect& screen)
{
    const int cx = screen.width();
    const int cy = screen.height();
    // The rounded-down margin is taken off twice, which keeps both sides equal: a width of 1366
    // gives margins of 136 and a window 1094 wide.
    return QRect(screen.x() + cx / 10, screen.y() + cy / 10, cx - 2 * (cx / 10), cy - 2 * (cy / 10));
}

bool CFlashSprite::Create()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    setGeometry(HostGeometry(screen->geometry()));
    show();
    return true;
}

bool CFlashSprite::Load(const std::string& moviePath, const std::string& gbkText)
{
    std::string error;
    if (m_player.Open(moviePath, error) != avatar::MoviePlayer::OpenStatus::Ok)
        return false;
    m_text = platform::QStringFromGbk(gbkText);
    MakeTextLayer();
    return true;
}

void CFlashSprite::Play()
{
    m_start = Seconds(m_clock);
    m_player.Play(m_start);
    // No frame has this number, so the Render below draws even if the same frame was showing
    // before.
    m_frame = -1;
    Render();
    if (m_timer)
        m_ui.KillTimer(m_timer);
    // Ticks at about the movie's frame time; Render draws only when the frame changes.
    const int frames = std::max(1, m_player.GetFrameCount());
    // This is half a frame's time, kept between 10 and 100 ms: 2 seconds with 20 frames gives 2000
    // / 20 / 2 = 50 ms.
    const int tick = std::clamp(static_cast<int>(m_player.GetPlayLength() * 1000 / frames / 2), 10, 100);
    m_timer = m_ui.SetTimer(std::chrono::milliseconds(tick), [this] { Render(); });
}

void CFlashSprite::Render()
{
    if (!m_player.IsOpen())
        return;
    if (m_picture.size() != size() || m_picture.isNull())
    {
        m_picture = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        // A new picture has no defined content, so the frame has to be drawn again even if its
        // number is unchanged. The text layer follows the window's size and is remade as well.
        m_frame = -1;
        MakeTextLayer();
    }
    // Looping: the time into the movie wraps at its length.
    const double length = m_player.GetPlayLength();
    const double elapsed = std::max(0.0, Seconds(m_clock) - m_start);
    // With a length of 2 seconds, 5.5 seconds after the start is 1.5 seconds into the movie. A
    // length of zero is kept away from fmod, which would give NaN.
    const double into = length > 0 ? std::fmod(elapsed, length) : 0;
    const int frame = m_player.FrameAt(m_start + into);
    if (frame == m_frame)
        return;
    m_frame = frame;
    m_player.RenderFrame(frame, reinterpret_cast<DWORD*>(m_picture.bits()), m_picture.width(), m_picture.height(),
                         static_cast<int>(m_picture.bytesPerLine() / 4));
    // This has to come before the text is drawn, because the text layer is premultiplied already
    // and would be darkened at its soft edges.
    Premultiply(m_picture);
    if (!m_textLayer.isNull())
    {
        QPainter p(&m_picture);
        p.drawImage((m_picture.width() - m_textLayer.width()) / 2,
                    m_picture.height() - m_textLayer.height() - m_picture.height() / 12, m_textLayer);
    }
    update();
}

void CFlashSprite::MakeTextLayer()
{
    // Cleared first, so that an empty text leaves no earlier layer behind.
    m_textLayer = QImage();
    if (m_text.isEmpty() || width() <= 0)
        return;
    const QFont font = platform::SkinKit::Font(std::max(16, height() / 20), true);
    const QFontMetrics metrics(font);
    const int outline = std::max(2, font.pixelSize() / 8);
    // The width left for text allows for the margins added below, 2 * outline on each side, so the
    // layer fits the window.
    const QString shown = metrics.elidedText(m_text, Qt::ElideRight, width() - 4 * outline);
    QImage layer(metrics.horizontalAdvance(shown) + 4 * outline, metrics.height() + 4 * outline,
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainterPath path;
    path.addText(2 * outline, 2 * outline + metrics.ascent(), font, shown);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the letter's edge, so half its width falls inside. Filling afterwards
    // covers that half and leaves a rim of `outline` pixels.
    p.strokePath(path, QPen(QColor(40, 16, 0, 230), outline * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, Qt::white);
    p.end();
    m_textLayer = layer;
}

void CFlashSprite::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Source mode replaces the window's pixels; blending would let the previous frame show through
    // the clear parts.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_picture.isNull())
        p.fillRect(rect(), Qt::transparent);
    else
        p.drawImage(0, 0, m_picture);
}

void CFlashSprite::resizeEvent(QResizeEvent*)
{
    if (m_player.IsOpen())
    {
        // Dropping the picture makes Render build one of the new size and draw at once, without
        // waiting for the next frame.
        m_picture = QImage();
        Render();
    }
}

} // namespace fireworks
