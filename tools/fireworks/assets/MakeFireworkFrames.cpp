// Build-time generator of the fireworks movies: "FireWorks/1/" to "FireWorks/4/", each a folder of
// numbered PNG frames with its movie.ini, two seconds at 20 frames per second, looping. Each
// effect is a set of seeded particle bursts in warm colours on a transparent background.
// Usage: fireworks_make_frames <output folder>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{

// For each effect from 1 to 4, main calls MakeBursts once, then has DrawFrame repaint one shared
// image for each frame and saves it as 1.png to 40.png before writing movie.ini. No drawing state
// passes from frame to frame: DrawFrame works out each spark's place from the age of its burst.
// Ages wrap at kFrames, so a burst begun near the end goes on in the first frames and the loop has
// no seam. The first folder, picture or ini file that cannot be made ends the program with 1.
constexpr int kWidth = 480;
constexpr int kHeight = 360;
constexpr int kFrames = 40;
constexpr int kFramesPerSecond = 20;

struct Particle
{
    double vx, vy; // pixels per frame
    QColor colour;
};

struct Burst
{
    double x, y;  // centre
    int start;    // first frame of the burst (it repeats every kFrames)
    int life;     // frames it lasts
    std::vector<Particle> particles;
};

// Warm hues per effect: gold, red-orange, rose, and all of them.
QColor WarmColour(int effect, std::mt19937& rng)
{
    std::uniform_real_distribution<double> jitter(-8, 8);
    static const double kHues[4][3] = {{42, 48, 55}, {8, 18, 28}, {345, 355, 5}, {5, 30, 50}};
    // effect must be 1 to 4, as it picks the row. Adding 360 before fmod keeps the hue from going
    // negative: 5 with a jitter of -8 becomes 357, and 355 with +7 becomes 2.
    const double hue = std::fmod(kHues[effect - 1][rng() % 3] + jitter(rng) + 360, 360);
    return QColor::fromHsvF(static_cast<float>(hue / 360), 0.55f + (rng() % 40) / 100.0f, 1.0f);
}

std::vector<Burst> MakeBursts(int effect)
{
    std::mt19937 rng(1000 + effect);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Burst> bursts;
    const int count = 3 + effect % 2;
    for (int b = 0; b < count; ++b)
    {
        Burst burst;
        burst.x = kWidth * (0.2 + 0.6 * unit(rng));
        burst.y = kHeight * (0.2 + 0.35 * unit(rng));
        // Spreads the starts over the loop: three bursts begin at frames 0, 13 and 26, four at 0,
        // 10, 20 and 30.
        burst.start = b * kFrames / count;
        // 24 to 33 frames, which must stay below kFrames so that a burst is out before it opens
        // again.
        burst.life = 24 + static_cast<int>(rng() % 10);
        const int n = 70 + static_cast<int>(rng() % 50);
        const double speed = 3.5 + 2.5 * unit(rng);
        for (int i = 0; i < n; ++i)
        {
            const double angle = 2 * M_PI * i / n + 0.2 * unit(rng);
            const double v = speed * (0.55 + 0.45 * unit(rng));
            burst.particles.push_back({v * std::cos(angle), v * std::sin(angle), WarmColour(effect, rng)});
        }
        bursts.push_back(std::move(burst));
    }
    return bursts;
}

void DrawFrame(QImage& image, const std::vector<Burst>& bursts, int frame)
{
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    constexpr double kGravity = 0.09;
    for (const Burst& burst : bursts)
    {
        // Frames before the start count as the tail of the previous loop: with start 26, frame 5
        // gives 5 - 26 + 40 = 19, still within any life.
        const int age = (frame - burst.start + kFrames) % kFrames;
        if (age >= burst.life)
            continue;
        const double fade = 1.0 - static_cast<double>(age) / burst.life;
        if (age < 3)
        {
            // The flash at the centre when the burst opens.
            QRadialGradient flash(burst.x, burst.y, 30 - age * 6);
            flash.setColorAt(0, QColor(255, 250, 220, 220));
            flash.setColorAt(1, QColor(255, 200, 80, 0));
            p.setBrush(flash);
            p.setPen(Qt::NoPen);
            // The circle keeps its size while the gradient shrinks from 30 to 24 and 18; beyond
            // its end the last colour holds, which has alpha 0.
            p.drawEllipse(QPointF(burst.x, burst.y), 30.0, 30.0);
        }
        for (const Particle& particle : burst.particles)
        {
            // Place after t frames. The sideways term grows until t is about 41.7, past the
            // greatest age of 32, so sparks slow down but never turn back.
            auto at = [&](double t) {
                return QPointF(burst.x + particle.vx * t * (1 - 0.012 * t), burst.y + particle.vy * t + kGravity * t * t);
            };
            const QPointF head = at(age);
            const QPointF tail = at(std::max(0.0, age - 3.0));
            QColor trail = particle.colour;
            trail.setAlphaF(static_cast<float>(0.6 * fade));
            p.setPen(QPen(trail, 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(tail, head);
            const double radius = 2.0 + 3.0 * fade;
            QRadialGradient glow(head, radius * 2);
            QColor core = particle.colour.lighter(150);
            core.setAlphaF(static_cast<float>(fade));
            QColor edge = particle.colour;
            edge.setAlpha(0);
            glow.setColorAt(0, core);
            glow.setColorAt(1, edge);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(head, radius * 2, radius * 2);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    // Must be set before QGuiApplication is built, which picks its platform plugin then; the build
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // With a count of 1 Qt sees the program name alone, and the output folder stays untouched in
    // argv[1].
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]) + "/FireWorks";
    for (int effect = 1; effect <= 4; ++effect)
    {
        const QString folder = root + "/" + QString::number(effect);
        if (!QDir().mkpath(folder))
            return 1;
        const std::vector<Burst> bursts = MakeBursts(effect);
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        for (int frame = 0; frame < kFrames; ++frame)
        {
            DrawFrame(image, bursts, frame);
            if (!image.convertToFormat(QImage::Format_ARGB32).save(folder + "/" + QString::number(frame + 1) + ".png"))
                return 1;
        }
        QFile ini(folder + "/movie.ini");
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        ini.write(QStringLiteral("[Movie]\nFramesPerSecond=%1\nLoop=1\n").arg(kFramesPerSecond).toUtf8());
    }
    return 0;
}
