// The skin package reader and the style sheets made from it.
#include "platform/qt/SkinKit.h"

#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QEvent>
#include <QDynamicPropertyChangeEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

namespace platform
{
namespace
{

// Reads skin.ini into named entries and a palette, and turns them into style sheets, pictures and
// helper objects for windows. SkinWindow stores name, kind and client margins as dynamic
// properties of the widget; SheetFor rebuilds the sheet from them, so recolouring needs no help
// from the caller. A colour goes from AdjustColor through a property of the hub object to
// ColourWatcher and on to ApplyColour, which shifts the palette, drops the recoloured pictures,
// restyles the tracked windows and tells the listeners. Load must have run before names can be
// found; Instance does that on its first call.
constexpr const char* kFontFamily = "WenQuanYi Zen Hei";
constexpr const char* kSkinNameProperty = "landSkinName";
constexpr const char* kSkinKindProperty = "landSkinKind";
constexpr const char* kClientProperty = "landSkinClient";
constexpr const char* kFixedWidthProperty = "landSkinFixedWidth";
constexpr const char* kFixedWidthFamily = "WenQuanYi Zen Hei Mono";
// The item's number follows: item 3 of a window is its direct child label "landSkinItem3".
// Finding, placing and replacing draw items all rely on this name.
constexpr const char* kItemPrefix = "landSkinItem";
// The process's skin colour: a property ("hue saturation lightness") of a hub object under the
// application object, which the process-wide kit of every library watches.
constexpr const char* kColourHub = "landSkinColourHub";
constexpr const char* kColourProperty = "landSkinColour";

// Turns a label's picture while the label lives (loading animations).
class Spinner final : public QObject
{
public:
    // A child of its label, so both go together. It ticks every 40 ms, 25 times a second: a step
    // of 6 turns the picture 150 degrees per second.
    Spinner(QLabel* label, QPixmap picture, int step)
        : QObject(label), m_label(label), m_picture(std::move(picture)), m_step(step)
    {
        setObjectName("landSkinSpinner");
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setPixmap(m_picture);
        // The timer is a member as well as a child. Members are destroyed before the QObject base
        // deletes its children, so it has left the child list by then and is not deleted twice.
        m_timer.setParent(this);
        connect(&m_timer, &QTimer::timeout, this, [this] { Turn(); });
        m_timer.start(40);
    }

private:
    void Turn()
    {
        // A hidden label costs no painting; the angle stands still and the turning goes on from
        // there.
        if (!m_label->isVisible())
            return;
        // The remainder keeps the sign of the step: with -90 the angle runs 0, -90, -180, -270, 0,
        // which rotate takes as well.
        m_angle = (m_angle + m_step) % 360;
        // Painting is in logical units while the frame is allocated in pixels. A 64 pixel picture
        // with ratio 2 gives a 64 pixel frame that is painted as 32 by 32.
        const QSizeF size = m_picture.deviceIndependentSize();
        QPixmap frame(m_picture.size());
        frame.setDevicePixelRatio(m_picture.devicePixelRatio());
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The origin moves to the middle and the picture is drawn around it, so it turns about its
        // centre. Each frame starts from the still picture; turning the last frame again would
        // blur it more with every tick.
        p.translate(size.width() / 2, size.height() / 2);
        p.rotate(m_angle);
        p.drawPixmap(QPointF(-size.width() / 2, -size.height() / 2), m_picture);
        p.end();
        m_label->setPixmap(frame);
    }

    QLabel* m_label;   // the animated label (our parent)
    QPixmap m_picture; // the still picture
    int m_step;        // degrees per tick
    int m_angle = 0;   // current angle
    QTimer m_timer;    // the ticks
};

// The title strip of a window that has no system frame: the title, a close button, dragging.
class CaptionStrip final : public QObject
{
public:
    // Made inside SkinWindow for the window, and calls SkinWindow again for the title and the
    // button. Those have a parent, so the isWindow test there keeps them from getting strips of
    // their own.
    CaptionStrip(QWidget* window, int height) : QObject(window), m_window(window), m_height(height)
    {
        setObjectName("landSkinCaptionStrip");
        m_title = new QLabel(window->windowTitle(), window);
        m_title->setObjectName("landSkinCaption");
        // Presses on the title pass through to the window, where the event filter can start a
        // drag.
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        SkinKit::Instance().SkinWindow(m_title, SkinKind::Static, "caption_text");
        m_close = new QPushButton(window);
        m_close->setObjectName("landSkinClose");
        // Reached by the mouse only: with the focus a dialog's Enter would press it and close.
        m_close->setFocusPolicy(Qt::NoFocus);
        m_close->setAutoDefault(false);
        m_close->setToolTip(QString::fromUtf8("关闭"));
        SkinKit::Instance().SkinWindow(m_close, SkinKind::Button, "Tab_Button_Close");
        connect(m_close, &QPushButton::clicked, window, &QWidget::close);
        window->installEventFilter(this);
        Place();
    }
    // Sees the window's events before the window does. Only the press that starts a drag and the
    // moves during it are kept from the window; the rest pass on.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type())
        {
        case QEvent::Resize:
        case QEvent::Show:
            Place();
            break;
        case QEvent::WindowTitleChange:
            m_title->setText(m_window->windowTitle());
            break;
        case QEvent::MouseButtonPress:
        {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton && e->position().y() < m_height)
            {
                // Remembers the cursor's offset from the frame's corner. A press at (500, 310) on
                // a frame at (400, 300) keeps (100, 10); a move to (520, 330) then puts the frame
                // at (420, 320).
                m_dragFrom = e->globalPosition().toPoint() - m_window->frameGeometry().topLeft();
                m_dragging = true;
                return true;
            }
            break;
        }
        case QEvent::MouseMove:
            // The button state is tested besides the flag, so a release that never arrived here
            // does not leave the window stuck to the cursor.
            if (m_dragging && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton))
            {
                m_window->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_dragFrom);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Place()
    {
        // Leaves 12 pixels on the left and 36 on the right for the button: in a window 400 wide
        // the title runs from 12 to 364. A very narrow window gets width 0, not a negative one.
        m_title->setGeometry(12, 0, std::max(0, m_window->width() - 48), m_height);
        m_close->move(m_window->width() - m_close->width() - 8, (m_height - m_close->height()) / 2);
        // Children added or raised since the last placing would otherwise cover the strip.
        m_title->raise();
        m_close->raise();
    }

    QWidget* m_window;              // the captioned window (our parent)
    int m_height;                   // height of the title strip
    QLabel* m_title = nullptr;      // the window title (child of the window)
    QPushButton* m_close = nullptr; // closes the window (child of the window)
    QPoint m_dragFrom;              // where in the window the drag began
    bool m_dragging = false;        // the strip is being dragged
};

// Keeps a window's draw items in place when it is resized.
class DrawItemPlacer final : public QObject
{
public:
    DrawItemPlacer(QWidget* window, std::function<void(QWidget*)> place)
        : QObject(window), m_window(window), m_place(std::move(place))
    {
        setObjectName("landSkinItemPlacer");
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt gives the window its new size before it sends the resize event, so the callback
        // already measures the new one.
        if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            m_place(m_window);
        return false;
    }

private:
    QWidget* m_window;                     // the watched window (our parent)
    std::function<void(QWidget*)> m_place; // puts the items in place
};

// "hue saturation lightness" of the colour hub; false for anything else.
bool ParseColour(const QVariant& value, int& hue, int& saturation, int& lightness)
{
    // A hub whose colour was never set gives an empty text, hence no parts and false.
    const QStringList parts = value.toString().split(' ', Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return false;
    bool ok[3] = {false, false, false};
    // A part that is no number is stored as 0, so "10 x 5" leaves 10, 0, 5 and returns false. The
    // outputs count only after true.
    hue = parts[0].toInt(&ok[0]);
    saturation = parts[1].toInt(&ok[1]);
    lightness = parts[2].toInt(&ok[2]);
    return ok[0] && ok[1] && ok[2];
}

// One process-wide kit's watch on the colour hub: each change of the hub's colour is applied to
// that kit.
class ColourWatcher final : public QObject
{
public:
    ColourWatcher(QObject* hub, std::function<void(int, int, int)> apply) : QObject(hub), m_apply(std::move(apply)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event carries the property's name alone; the value is read back from the hub, where
        // it is already stored.
        if (event->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kColourProperty)
        {
            int h = 0, s = 100, l = 0;
            // A malformed value is ignored and the kit keeps the colour it has.
            if (ParseColour(watched->property(kColourProperty), h, s, l))
                m_apply(h, s, l);
        }
        return false;
    }

private:
    std::function<void(int, int, int)> m_apply;
};

// Left, top, right, bottom, each held to 0..400. A single number counts for all four sides;
// otherwise missing ones are 0, so "8,30" gives left 8, top 30, right 0, bottom 0. Text that is no
// number counts as 0.
QMargins ParseMargins(const std::string& text)
{
    int v[4] = {0, 0, 0, 0};
    const QStringList parts = QString::fromStdString(text).split(',', Qt::SkipEmptyParts);
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        v[i] = std::clamp(parts[i].trimmed().toInt(), 0, 400);
    if (parts.size() == 1)
        v[1] = v[2] = v[3] = v[0];
    return QMargins(v[0], v[1], v[2], v[3]);
}

// Width and height, as in "80,24". With other than two parts the size is invalid, which SkinWindow
// takes as "leave the widget's size alone"; a zero width or height has the same effect.
QSize ParseSize(const std::string& text)
{
    const QStringList parts = QString::fromStdString(text).split(',', Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return {};
    return QSize(std::clamp(parts[0].trimmed().toInt(), 0, 4000),
                 std::clamp(parts[1].trimmed().toInt(), 0, 4000));
}

// Style sheets want top, right, bottom, left, whereas QMargins is built from left, top, right,
// bottom: margins (8, 30, 6, 10) become "30 6 10 8".
QString Borders(const QMargins& m)
{
    return QString("%1 %2 %3 %4").arg(m.top()).arg(m.right()).arg(m.bottom()).arg(m.left());
}

// The role for a window without a known skin entry; an entry's own role goes first. The last
// return catches numbers outside the enum, since SheetFor casts the kind from a stored int.
const char* RoleOfKind(SkinKind kind)
{
    switch (kind)
    {
    case SkinKind::DialogBackground:
    case SkinKind::Dialog:
        return "dialog";
    case SkinKind::Button:
        return "button";
    case SkinKind::TabButton:
        return "tab";
    case SkinKind::Static:
        return "static";
    case SkinKind::Edit:
        return "edit";
    case SkinKind::List:
        return "list";
    case SkinKind::Frame:
        return "frame";
    case SkinKind::Slider:
        return "slider";
    case SkinKind::Menu:
        return "menu";
    }
    return "static";
}

} // namespace

SkinKit::SkinKit() = default;

SkinKit::~SkinKit()
{
    // The watcher calls back into this kit, so it may not outlive it. Deleting it also takes it
    // off the hub's event filters.
    delete m_colourWatcher.data();
}

// The skin folder is loaded on the first call only. A failed load is not repeated: the kit then
// has no entries, and RoleStyle works from the kind alone.
SkinKit& SkinKit::Instance()
{
    static SkinKit kit;
    static bool tried = false;
    if (!tried)
    {
        tried = true;
        const QString folder = QString::fromStdString(ProgramFolder()) + "/skin";
        if (!kit.Load(folder))
            LAND_LOG(LogLevel::Warning, "SkinKit", "no skin package in %s: windows get plain styles",
                     folder.toUtf8().constData());
    }
    // Tried on each call, because the first one may come before the application object exists.
    // Once joined it returns at once.
    kit.JoinProcessColour();
    return kit;
}

// The old entries go before the file is read, so a failed load leaves none behind. Pointers from
// an earlier Find are invalid afterwards. A file with nothing but a palette also counts as failed.
bool SkinKit::Load(const QString& folder)
{
    m_folder = folder;
    m_entries.clear();
    m_basePalette.clear();
    const auto doc = LoadIniFile((folder + "/skin.ini").toStdString());
    if (!doc)
        return false;
    for (const std::string& key : doc->KeyNames("palette"))
    {
        // Takes what QColor can parse, such as "#336699". A value it cannot parse is left out, and
        // Color then answers black for that name.
        const QColor c(QString::fromStdString(doc->GetString("palette", key, "")));
        if (c.isValid())
            m_basePalette[QString::fromStdString(key)] = c;
    }
    // The base palette stays as read. ApplyColour computes the working one from it each time, so
    // successive colour changes do not add up.
    m_palette = m_basePalette;
    for (const std::string& section : doc->SectionNames())
    {
        if (section == "palette")
            continue;
        SkinEntry e;
        e.name = QString::fromStdString(section);
        e.role = QString::fromStdString(doc->GetString(section, "role", "static"));
        e.picture = QString::fromStdString(doc->GetString(section, "picture", ""));
        e.slice = ParseMargins(doc->GetString(section, "slice", "0"));
        e.client = ParseMargins(doc->GetString(section, "client", "0"));
        e.size = ParseSize(doc->GetString(section, "size", ""));
        e.color = QString::fromStdString(doc->GetString(section, "color", ""));
        // 0 stands for "not given", and RoleStyle then uses 12 pixels.
        e.fontPixels = std::clamp(doc->GetInt(section, "font", 0), 0, 72);
        e.bold = doc->GetInt(section, "bold", 0) != 0;
        e.centred = doc->GetInt(section, "centre", 0) != 0;
        e.spin = std::clamp(doc->GetInt(section, "spin", 0), -90, 90);
        e.caption = doc->GetInt(section, "caption", 0) != 0;
        for (const std::string& key : doc->KeyNames(section))
        {
            // item<n> = picture,x,y[,visible]  (x or y "c" centres the picture that way in the client area)
            if (key.rfind("item", 0) != 0 || key.size() == 4)
                continue;
            bool ok = false;
            const int number = QString::fromStdString(key.substr(4)).toInt(&ok);
            // "item12 = glow,c,-10,0" becomes item 12 with picture "glow", centred across, 10
            // pixels up from the bottom edge and hidden at first. Empty parts are kept here, so a
            // missing x does not shift y into its place.
            const QStringList parts = QString::fromStdString(doc->GetString(section, key, "")).split(',');
            if (!ok || parts.size() < 3)
                continue;
            SkinDrawItem item;
            item.picture = parts[0].trimmed();
            item.centreX = parts[1].trimmed() == "c";
            item.centreY = parts[2].trimmed() == "c";
            // The "c" of a centred item reads as 0, which PlaceDrawItems then overrides. Negative
            // numbers are kept: they measure from the right or bottom edge.
            item.x = std::clamp(parts[1].trimmed().toInt(), -4000, 4000);
            item.y = std::clamp(parts[2].trimmed().toInt(), -4000, 4000);
            item.visible = parts.size() < 4 || parts[3].trimmed() != "0";
            e.items[number] = item;
        }
        m_entries[e.name] = e;
    }
    return !m_entries.empty();
}

// The exact name wins over the numbered family. The result points into m_entries: null when
// nothing matches, otherwise good until the next Load.
const SkinEntry* SkinKit::Find(const QString& name) const
{
    if (auto it = m_entries.find(name); it != m_entries.end())
        return &it->second;
    // "level7" -> "level#": numbered variants share one section unless they have their own.
    int stem = static_cast<int>(name.size());
    while (stem > 0 && name[stem - 1].isDigit())
        --stem;
    // A name made of digits alone has no stem, and one without digits at its end has no family;
    // neither gets a second lookup.
    if (stem == 0 || stem == name.size())
        return nullptr;
    if (auto it = m_entries.find(name.left(stem) + "#"); it != m_entries.end())
        return &it->second;
    return nullptr;
}

QStringList SkinKit::Names() const
{
    QStringList names;
    for (const auto& [name, entry] : m_entries)
        names << name;
    return names;
}

// A name with a slash or a leading dot gives no path, so names stay plain files of the skin
// folder. Only the 1x file is looked for: a picture that has just a "@2x" file is not found.
QString SkinKit::PicturePath(const QString& name) const
{
    if (name.isEmpty() || m_folder.isEmpty() || name.contains('/') || name.startsWith('.'))
        return {};
    const QString path = m_folder + "/" + name + ".png";
    if (!QFile::exists(path))
        return {};
    // m_tinted is set only while the colour differs from the neutral 0, 100, 0.
    return m_tinted ? TintedPath(name, path) : path;
}

// Applies the process's colour to one colour; alpha stays. Greys have no saturation to scale, so
// only the lightness changes them.
QColor SkinKit::Shifted(QColor colour) const
{
    float h, s, l, a;
    colour.getHslF(&h, &s, &l, &a);
    if (h < 0)
        h = 0; // achromatic colours keep no hue
    // Hue runs from 0 to 1 here. Adding 1 keeps the sum from going negative, which fmod would pass
    // on: 0.1 shifted by -90 degrees is 0.1 - 0.25 + 1 = 0.85, or 306 degrees.
    h = std::fmod(h + m_hue / 360.0f + 1.0f, 1.0f);
    // Saturation is a percentage, lightness an offset: at 150 a saturation of 0.5 becomes 0.75,
    // and at 50 a lightness of 0.4 becomes 0.65. The full range of 100 moves lightness by half the
    // scale.
    s = std::clamp(s * m_saturation / 100.0f, 0.0f, 1.0f);
    l = std::clamp(l + m_lightness / 200.0f, 0.0f, 1.0f);
    return QColor::fromHslF(h, s, l, a);
}

// Recolours a picture when it is first asked for and keeps the file, as the work goes pixel by
// pixel. Needs m_tinted to be set.
QString SkinKit::TintedPath(const QString& name, const QString& source) const
{
    const QString target = m_tinted->path() + "/" + name + ".png";
    if (m_tintedNames.count(name))
        return target;
    // Both renderings are recoloured together, so that Picture finds the 2x one beside the 1x.
    const QString source2x = m_folder + "/" + name + "@2x.png";
    const QString target2x = m_tinted->path() + "/" + name + "@2x.png";
    for (const auto& [from, to] : {std::pair{source, target}, std::pair{source2x, target2x}})
    {
        QImage image(from);
        // Usually the picture has no 2x rendering, which is no error.
        if (image.isNull())
            continue;
        image = Recoloured(image);
        if (!image.save(to))
        {
            LAND_LOG(LogLevel::Warning, "SkinKit", "cannot write the recoloured %s", to.toUtf8().constData());
            // The picture then keeps its own colours. Its name is not recorded, so the next
            // request tries again.
            return source;
        }
    }
    m_tintedNames.insert(name);
    return target;
}

QImage SkinKit::Recoloured(const QImage& picture) const
{
    if (picture.isNull() || (m_hue == 0 && m_saturation == 100 && m_lightness == 0))
        return picture;
    // ARGB32 is not premultiplied, so a half-transparent pixel holds its true colour and can be
    // shifted like an opaque one.
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() != 0)
                image.setPixelColor(x, y, Shifted(c));
        }
    return image;
}

QPixmap SkinKit::Picture(const QString& name, qreal ratio) const
{
    return PictureAt(PicturePath(name), name, ratio);
}

// Goes around TintedPath, so the picture looks the same whatever the process's colour. The ratio 0
// makes PictureAt use the application's.
QPixmap SkinKit::OwnColourPicture(const QString& name) const
{
    if (name.isEmpty() || m_folder.isEmpty() || name.contains('/') || name.startsWith('.'))
        return {};
    const QString path = m_folder + "/" + name + ".png";
    return QFile::exists(path) ? PictureAt(path, name, 0) : QPixmap();
}

QPixmap SkinKit::PictureAt(const QString& path, const QString& name, qreal ratio) const
{
    // The 2x file is sought beside the given path, so a recoloured 1x picture leads to the
    // recoloured 2x one.
    if (path.isEmpty())
        return {};
    // The 2x rendering, when there is one, gives sharp pictures on high-DPI screens.
    const QString path2x = QFileInfo(path).path() + "/" + name + "@2x.png";
    // Zero or less asks for the application's ratio, or 1 when there is no application object.
    if (ratio <= 0)
        ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    if (ratio > 1.0 && QFile::exists(path2x))
    {
        QPixmap p(path2x);
        // Marked 2 even on a screen of ratio 1.5: the mark tells how the file was drawn, so 64
        // pixels count as 32 and the layout matches the 1x picture.
        p.setDevicePixelRatio(2.0);
        return p;
    }
    return QPixmap(path);
}

// The source rectangle is in 1x units whichever file is used. False means the picture was not
// found and nothing was drawn.
bool SkinKit::DrawImage(QPainter& painter, const QString& name, const QRect& target,
                        const QRect& source) const
{
    const QPixmap p = Picture(name);
    if (p.isNull())
        return false;
    const qreal r = p.devicePixelRatio();
    // Qt reads the source rectangle in pixels of the pixmap: (10, 0, 20, 20) becomes (20, 0, 40,
    // 40) in a 2x picture.
    const QRectF src(source.x() * r, source.y() * r, source.width() * r, source.height() * r);
    painter.drawPixmap(QRectF(target), p, src);
    return true;
}

QColor SkinKit::Color(const QString& name) const
{
    auto it = m_palette.find(name);
    return it == m_palette.end() ? QColor(Qt::black) : it->second;
}

// A "#" colour is used as written and does not follow the process's colour; a palette name does.
// An empty text means the palette's "text".
QString SkinKit::ColorText(const QString& colorOrName) const
{
    if (colorOrName.startsWith('#'))
        return colorOrName;
    return Color(colorOrName.isEmpty() ? QString("text") : colorOrName).name();
}

// Builds the whole sheet for one role. The entry may be null, and then text colour, size and
// weight fall back to the palette's "text", 12 pixels and normal.
QString SkinKit::RoleStyle(const QString& role, const SkinEntry* e, const QString& sel) const
{
    const QString color = ColorText(e ? e->color : QString());
    const int px = e && e->fontPixels > 0 ? e->fontPixels : 12;
    const QString font = QString("font-family: \"%1\"; font-size: %2px; font-weight: %3;")
                             .arg(kFontFamily)
                             .arg(px)
                             .arg(e && e->bold ? "bold" : "normal");
    const QString pic = e ? PicturePath(e->picture) : QString();
    QString s;
    if (role == "dialog" || role == "frame")
    {
        s += QString("%1 { color: %2; %3 background-color: %4;").arg(sel, color, font, Color("panel").name());
        // The slice is written twice: bare numbers say where the picture is cut, pixel widths how
        // wide the cut edges are drawn. With a slice of 8 the corners keep their size while the
        // middle stretches.
        if (!pic.isEmpty())
            s += QString(" border-image: url(\"%1\") %2 stretch stretch; border-width: %3px %4px %5px %6px;")
                     .arg(pic, Borders(e->slice))
                     .arg(e->slice.top())
                     .arg(e->slice.right())
                     .arg(e->slice.bottom())
                     .arg(e->slice.left());
        else
            s += QString(" border: 1px solid %1;").arg(Color("border").name());
        s += " }";
        return s;
    }
    if (role == "button" || role == "tab")
    {
        // A button's picture is a stem: "ok" stands for "ok_normal", "ok_hover", "ok_pressed" and
        // "ok_disabled".
        const QString base = e ? e->picture : QString();
        auto state = [&](const char* suffix)
        {
            const QString p = PicturePath(base + suffix);
            // Without a picture for a state its rule says nothing about the image, and the normal
            // one shows through.
            if (p.isEmpty())
                return QString();
            return QString(
                       " border-image: url(\"%1\") %2 stretch stretch; border-width: %3px %4px %5px %6px;")
                .arg(p, Borders(e->slice))
                .arg(e->slice.top())
                .arg(e->slice.right())
                .arg(e->slice.bottom())
                .arg(e->slice.left());
        };
        const QString normal = state("_normal");
        if (normal.isEmpty())
        {
            // No pictures: a flat button in the palette's colours.
            s += QString("%1 { color: %2; %3 background-color: %4; border: 1px solid %5; border-radius: 4px; "
                         "padding: 2px 8px; }")
                     .arg(sel, Color("accentText").name(), font, Color("accent").name(),
                          Color("border").name());
            // These rules weigh the same, so the later one wins: a button both hovered and pressed
            // looks pressed. Keep the order.
            s += QString("%1:hover { background-color: %2; }").arg(sel, Color("accent").lighter(115).name());
            s += QString("%1:pressed, %1:checked { background-color: %2; }")
                     .arg(sel, Color("accent").darker(120).name());
            s += QString("%1:disabled { background-color: %2; color: %3; }")
                     .arg(sel, Color("muted").name(), Color("panel").name());
            return s;
        }
        // Buttons without a colour of their own take "accentText", not the "text" that ColorText
        // would give for an empty one.
        const QString textColor = ColorText(e->color.isEmpty() ? QString("accentText") : e->color);
        s += QString("%1 { color: %2; %3%4 padding: 0px 4px; }").arg(sel, textColor, font, normal);
        s += QString("%1:hover {%2 }").arg(sel, state("_hover"));
        s += QString("%1:pressed, %1:checked {%2 }").arg(sel, state("_pressed"));
        s += QString("%1:disabled {%2 color: %3; }").arg(sel, state("_disabled"), Color("muted").name());
        return s;
    }
    if (role == "edit")
        return QString("%1 { color: %2; %3 background-color: %4; border: 1px solid %5; border-radius: 3px; "
                       "padding: 2px; selection-background-color: %6; }")
            .arg(sel, color, font, Color("field").name(), Color("border").name(), Color("accent").name());
    if (role == "list")
        return QString(
                   "%1 { color: %2; %3 background-color: %4; alternate-background-color: %5; border: 1px "
                   "solid "
                   "%6; selection-background-color: %7; selection-color: %8; }"
                   "%1 QHeaderView::section { background-color: %9; color: %8; border: none; padding: 3px; }")
            .arg(sel, color, font, Color("field").name(), Color("listAlt").name(), Color("border").name(),
                 Color("accent").name(), Color("accentText").name(), Color("title").name());
    // The selector is an id such as "#skinned_menu", so the first rule reads "QMenu#skinned_menu".
    if (role == "menu")
        return QString("QMenu%1 { color: %2; %3 background-color: %4; border: 1px solid %5; padding: 3px; }"
                       "%1::item { padding: 4px 24px 4px 20px; }"
                       "%1::item:selected { background-color: %6; color: %7; }"
                       "%1::item:disabled { color: %8; }")
            .arg(sel, color, font, Color("field").name(), Color("border").name(), Color("accent").name(),
                 Color("accentText").name(), Color("muted").name());
    if (role == "slider")
        return QString("%1::groove:horizontal { height: 6px; background: %2; border-radius: 3px; }"
                       "%1::handle:horizontal { width: 14px; margin: -5px 0; border-radius: 7px; background: "
                       "%3; }")
            .arg(sel, Color("border").name(), Color("accent").name());
    // static
    s += QString("%1 { color: %2; %3 background: transparent;").arg(sel, color, font);
    // A turning picture is left out, as the Spinner draws it; here it would stand still behind the
    // moving one. Roles not handled above end up here too.
    if (!pic.isEmpty() && e->spin == 0)
        s += QString(" border-image: url(\"%1\") %2 stretch stretch;").arg(pic, Borders(e->slice));
    s += " }";
    return s;
}

// The id selector keeps the style to this one widget; its children do not inherit the picture or
// border.
QString SkinKit::StyleSheet(SkinKind kind, const QString& name, const QString& objectName) const
{
    const SkinEntry* e = name.isEmpty() ? nullptr : Find(name);
    const QString role = e ? e->role : QString(RoleOfKind(kind));
    return RoleStyle(role, e, "#" + objectName);
}

// Safe to call again on the same window with another name or kind: strip and placer are made once,
// draw items are made anew.
bool SkinKit::SkinWindow(QWidget* window, SkinKind kind, const QString& name)
{
    if (!window)
        return false;
    // The sheet selects by object name, so the window must have one. The address makes it unlike
    // that of any other live window.
    if (window->objectName().isEmpty())
        window->setObjectName(QString("skinned_%1").arg(reinterpret_cast<quintptr>(window), 0, 16));
    const SkinEntry* e = name.isEmpty() ? nullptr : Find(name);
    // insert reports whether the name is new, so each unknown name is logged once.
    if (!name.isEmpty() && !e && m_warned.insert(name).second)
        LAND_LOG(LogLevel::Warning, "SkinKit", "unknown skin name \"%s\"", name.toUtf8().constData());
    // The properties must be set before SheetFor, which reads name and kind from them.
    window->setProperty(kSkinNameProperty, name);
    window->setProperty(kSkinKindProperty, static_cast<int>(kind));
    window->setProperty(kClientProperty,
                        e ? QVariant::fromValue(e->client) : QVariant::fromValue(QMargins()));
    // Without this a QWidget subclass does not paint the background its style sheet asks for.
    window->setAttribute(Qt::WA_StyledBackground, true);
    window->setStyleSheet(SheetFor(window));
    // Only buttons, tabs and statics take the size of their entry; dialogs, lists and edits keep
    // what their owner gave them.
    if (e && !e->size.isEmpty() &&
        (kind == SkinKind::Button || kind == SkinKind::TabButton || kind == SkinKind::Static))
        window->setFixedSize(e->size);
    // A title strip of its own: only for top-level windows, set up once.
    if (e && e->caption && window->isWindow() &&
        !window->findChild<QObject*>("landSkinCaptionStrip", Qt::FindDirectChildrenOnly))
    {
        // Changing window flags hides a window that is already shown, so it is best skinned before
        // show. The strip is as high as the client area's top margin.
        window->setWindowFlag(Qt::FramelessWindowHint, true);
        new CaptionStrip(window, e->client.top());
    }
    // A turning picture: only labels can show one.
    if (auto* label = qobject_cast<QLabel*>(window); label && e && e->spin != 0)
    {
        // Two spinners on one label would take turns setting its picture, so the old one goes
        // first, timer included.
        if (auto* old = label->findChild<QObject*>("landSkinSpinner", Qt::FindDirectChildrenOnly))
            delete old;
        new Spinner(label, Picture(e->picture), e->spin);
    }
    // Draw items: one picture label per item, below the window's own children.
    for (QLabel* old : window->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (old->objectName().startsWith(kItemPrefix))
        {
            old->hide();
            // The old label remains a child until the event loop deletes it. Without its name, the
            // lookups by number find only the new one.
            old->setObjectName(QString());
            old->deleteLater();
        }
    if (e && !e->items.empty())
    {
        for (const auto& [number, item] : e->items)
        {
            auto* label = new QLabel(window);
            label->setObjectName(QString("%1%2").arg(kItemPrefix).arg(number));
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->setPixmap(Picture(item.picture));
            label->adjustSize();
            // Each label goes under the ones made before it, so the item made first lies on top of
            // the others.
            label->lower();
            // Said outright because a child added to a window already on screen stays hidden until
            // it is shown.
            label->setVisible(item.visible);
        }
        // The placer looks up the window's current skin name on each call, so one serves after a
        // change of skin too.
        if (!window->findChild<QObject*>("landSkinItemPlacer", Qt::FindDirectChildrenOnly))
            new DrawItemPlacer(window, [this](QWidget* w) { PlaceDrawItems(w); });
        PlaceDrawItems(window);
    }
    if (std::find(m_skinned.begin(), m_skinned.end(), window) == m_skinned.end())
    {
        // Entries of destroyed windows are cleared when a new window comes, which keeps the list
        // from growing without end.
        m_skinned.erase(
            std::remove_if(m_skinned.begin(), m_skinned.end(), [](const auto& w) { return w.isNull(); }),
            m_skinned.end());
        m_skinned.emplace_back(window);
    }
    // False reports an unknown name, but the window has been styled by its kind all the same.
    return name.isEmpty() || e != nullptr;
}

void SkinKit::PlaceDrawItems(QWidget* window) const
{
    const SkinEntry* e = Find(SkinNameOf(window));
    if (!e)
        return;
    const QRect client = ClientRect(window);
    for (const auto& [number, item] : e->items)
    {
        auto* label = window->findChild<QLabel*>(QString("%1%2").arg(kItemPrefix).arg(number),
                                                 Qt::FindDirectChildrenOnly);
        if (!label)
            continue;
        // A negative offset counts from the far edge to the label's far edge: with x -10, a 32
        // wide label in a 400 wide window lands at 400 - 10 - 32 = 358.
        QPoint at(item.x < 0 ? window->width() + item.x - label->width() : item.x,
                  item.y < 0 ? window->height() + item.y - label->height() : item.y);
        // Centres in the client area, not the whole window, so a title strip does not push the
        // picture off centre.
        if (item.centreX)
            at.setX(client.center().x() - label->width() / 2);
        if (item.centreY)
            at.setY(client.center().y() - label->height() / 2);
        label->move(at);
    }
}

bool SkinKit::SetDrawItemVisible(QWidget* window, int item, bool visible)
{
    if (!window)
        return false;
    auto* label =
        window->findChild<QLabel*>(QString("%1%2").arg(kItemPrefix).arg(item), Qt::FindDirectChildrenOnly);
    if (!label)
        return false;
    // Holds until the next SkinWindow, which makes the labels anew as the entry says. Restyle
    // leaves it alone.
    label->setVisible(visible);
    return true;
}

bool SkinKit::SetDrawItemPicture(QWidget* window, int item, const QString& picture)
{
    if (!window)
        return false;
    auto* label =
        window->findChild<QLabel*>(QString("%1%2").arg(kItemPrefix).arg(item), Qt::FindDirectChildrenOnly);
    const QPixmap pixmap = OwnColourPicture(picture);
    // An unknown item or picture changes nothing; the old picture stays.
    if (!label || pixmap.isNull())
        return false;
    label->setPixmap(pixmap);
    label->adjustSize();
    // Marks the label for Restyle, which would otherwise put the entry's picture back at the next
    // colour change.
    label->setProperty("landSkinItemPicture", picture);
    // Centred items and those measured from the far edge depend on the label's size, which may
    // have changed.
    PlaceDrawItems(window);
    return true;
}

bool SkinKit::IsDrawItemVisible(const QWidget* window, int item)
{
    if (!window)
        return false;
    const auto* label =
        window->findChild<QLabel*>(QString("%1%2").arg(kItemPrefix).arg(item), Qt::FindDirectChildrenOnly);
    // Asks for the label's own state: in a window not shown yet, isVisible would be false for
    // every item.
    return label && !label->isHidden();
}

QAction* SkinKit::TrackPopupMenu(QMenu& menu, const QString& name, const QPoint& globalPos)
{
    if (menu.objectName().isEmpty())
        menu.setObjectName("skinned_menu");
    SkinWindow(&menu, SkinKind::Menu, name);
    // Placed here: left to itself, a popup without room on the right slides back only as far
    // as the screen's very edge, over the point it opened at.
    menu.ensurePolished();
    // Null when the point lies on no screen, as in a gap between monitors; the primary screen then
    // sets the limits.
    QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The size is taken after the sheet is applied, so its padding and font count. Blocks in exec
    // below until the menu closes, and gives null when nothing was chosen.
    const QPoint at = screen ? PopupPlace(globalPos, menu.sizeHint(), screen->availableGeometry()) : globalPos;
    return menu.exec(at);
}

QPoint SkinKit::PopupPlace(const QPoint& point, const QSize& size, const QRect& area)
{
    if (!area.isValid())
        return point;
    QPoint at = point;
    // Opens to the other side when there is no room. QRect::right is the last pixel inside, hence
    // the + 1: in an area 1920 wide, a 200 wide menu at 1900 would end at 2100, so it moves to
    // 1700.
    if (at.x() + size.width() > area.right() + 1)
        at.setX(point.x() - size.width());
    if (at.y() + size.height() > area.bottom() + 1)
        at.setY(point.y() - size.height());
    // Flipping may overshoot the near edge: in an area 300 wide, a 200 wide menu at 150 flips to
    // -50 and is pulled back to 0. The outer max makes a menu larger than the area start at its
    // left and top.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
    return at;
}

QString SkinKit::SkinNameOf(const QWidget* window)
{
    return window ? window->property(kSkinNameProperty).toString() : QString();
}

QRect SkinKit::ClientRect(const QWidget* window)
{
    if (!window)
        return {};
    // A window never skinned has no such property, which reads as zero margins, so its whole area
    // is client. With margins 8, 30, 8, 8 a window of 400 by 300 leaves 384 by 262 at (8, 30).
    const QMargins m = window->property(kClientProperty).value<QMargins>();
    return window->rect().marginsRemoved(m);
}

void SkinKit::AdjustColor(int hue, int saturation, int lightness)
{
    hue = std::clamp(hue, -180, 180);
    saturation = std::clamp(saturation, 0, 200);
    lightness = std::clamp(lightness, -100, 100);
    if (m_colourHub)
    {
        // Every process-wide kit watches the hub, this one too; an unchanged value changes nothing.
        m_colourHub->setProperty(kColourProperty, QString("%1 %2 %3").arg(hue).arg(saturation).arg(lightness));
        return;
    }
    // With no hub joined, only this kit changes.
    ApplyColour(hue, saturation, lightness);
}

void SkinKit::AddColourListener(QObject* owner, std::function<void()> changed)
{
    if (!owner || !changed)
        return;
    // A listener ends with its owner; the dead ones are removed when the next is added.
    std::erase_if(m_colourListeners, [](const auto& listener) { return listener.first.isNull(); });
    m_colourListeners.emplace_back(owner, std::move(changed));
}

void SkinKit::JoinProcessColour()
{
    // The hub lives on the application's thread, and so do the windows the kit skins.
    if (m_colourHub || !qApp || QThread::currentThread() != qApp->thread())
        return;
    // Found by name, so kits in separate libraries of the process share one hub; whichever comes
    // first creates it.
    QObject* hub = qApp->findChild<QObject*>(kColourHub, Qt::FindDirectChildrenOnly);
    if (!hub)
    {
        hub = new QObject(qApp);
        hub->setObjectName(kColourHub);
    }
    m_colourHub = hub;
    // A child of the hub, so that it goes with the application; the kit deletes it when it goes
    // first (its code is in this kit's library).
    m_colourWatcher = new ColourWatcher(hub, [this](int h, int s, int l) { ApplyColour(h, s, l); });
    hub->installEventFilter(m_colourWatcher);
    // The colour chosen before this kit's library was loaded.
    int h = 0, s = 100, l = 0;
    // A hub without a colour fails to parse and leaves the kit as it is. An equal colour is
    // skipped, which spares a restyle of all windows.
    if (ParseColour(hub->property(kColourProperty), h, s, l) && (h != m_hue || s != m_saturation || l != m_lightness))
        ApplyColour(h, s, l);
}

void SkinKit::ApplyColour(int hue, int saturation, int lightness)
{
    m_hue = std::clamp(hue, -180, 180);
    m_saturation = std::clamp(saturation, 0, 200);
    m_lightness = std::clamp(lightness, -100, 100);
    for (const auto& [name, base] : m_basePalette)
        m_palette[name] = Shifted(base);
    // The names tell which files exist in the old folder, so both are dropped together. Resetting
    // the folder deletes its files.
    m_tintedNames.clear();
    m_tinted.reset();
    // At the neutral setting no folder is made, and PicturePath answers with the original files.
    if (m_hue != 0 || m_saturation != 100 || m_lightness != 0)
    {
        m_tinted = std::make_unique<QTemporaryDir>();
        if (!m_tinted->isValid())
        {
            LAND_LOG(LogLevel::Warning, "SkinKit",
                     "no folder for recoloured pictures: pictures keep their colours");
            // A null folder makes PicturePath fall back to the originals; the palette is shifted
            // all the same.
            m_tinted.reset();
        }
    }
    // Sheets contain colours and picture paths, so palette and folder must be ready first.
    // Listeners come last and see the new look.
    Restyle();
    // A listener may add listeners: the ones there now are told.
    const auto listeners = m_colourListeners;
    // The owner is tested just before its call, since an earlier listener may have deleted it.
    for (const auto& [owner, changed] : listeners)
        if (owner)
            changed();
}

QString SkinKit::SheetFor(const QWidget* window) const
{
    QString sheet = StyleSheet(static_cast<SkinKind>(window->property(kSkinKindProperty).toInt()),
                               window->property(kSkinNameProperty).toString(), window->objectName());
    if (window->property(kFixedWidthProperty).toBool())
        sheet.replace(QString("font-family: \"%1\"").arg(kFontFamily),
                      QString("font-family: \"%1\"").arg(kFixedWidthFamily));
    return sheet;
}

void SkinKit::SetFixedWidthText(QWidget* window)
{
    if (!window)
        return;
    // Works before or after SkinWindow: the property is remembered, and a window already skinned
    // gets its new sheet at once.
    window->setProperty(kFixedWidthProperty, true);
    if (window->property(kSkinKindProperty).isValid())
        window->setStyleSheet(SheetFor(window));
}

void SkinKit::Restyle()
{
    for (const QPointer<QWidget>& w : m_skinned)
    {
        if (!w)
            continue;
        w->setStyleSheet(SheetFor(w));
        const SkinEntry* e = Find(SkinNameOf(w));
        if (!e)
            continue;
        // Draw items hold pixmaps, which a new sheet does not reach, so they are loaded again in
        // the new colour.
        for (const auto& [number, item] : e->items)
            if (auto* label = w->findChild<QLabel*>(QString("%1%2").arg(kItemPrefix).arg(number),
                                                    Qt::FindDirectChildrenOnly))
            {
                // A picture put in by SetDrawItemPicture keeps its own colours.
                if (label->property("landSkinItemPicture").toString().isEmpty())
                    label->setPixmap(Picture(item.picture));
            }
    }
}

QFont SkinKit::Font(int pixels, bool bold)
{
    QFont f(kFontFamily);
    // Qt refuses a pixel size of zero or less, so the smallest is 1.
    f.setPixelSize(std::max(pixels, 1));
    f.setBold(bold);
    return f;
}

void SkinKit::ApplyApplicationFont() const
{
    if (qApp)
        QApplication::setFont(Font(12));
}

} // namespace platform
