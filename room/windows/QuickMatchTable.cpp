// The quick-match table.
#include "room/windows/QuickMatchTable.h"

#include "room/windows/TableResource.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cstring>

namespace room
{
namespace
{

constexpr const char* kLog = "QuickMatchTable";
constexpr const char* kNoSinkText = "接口查询失败，无法创建游戏桌子！";

// Window colours are written as 0x00BBGGRR.
QColor FromColorRef(std::uint32_t ref)
{
    // Red sits in the lowest byte, so 0x9E672B gives red 0x2B, green 0x67 and blue 0x9E; read as
    // the usual RRGGBB it would come out with red and blue swapped.
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

} // namespace

CTableAntiCheating::CTableAntiCheating(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CTableAntiCheating"));
    setMouseTracking(true); // the hand cursor over the picture
    // Qt then skips erasing the background, so paintEvent must cover the clip box itself before it
    // draws anything else.
    setAttribute(Qt::WA_OpaquePaintEvent); // every paint fills its clip box
}

CTableAntiCheating::~CTableAntiCheating() = default;

QWidget* CTableAntiCheating::Create(QWidget* parent, const QRect& rect, UINT, ITableSink* sink)
{
    m_lastError.clear();
    if (!sink)
    {
        m_lastError = kNoSinkText;
        LAND_LOG(platform::LogLevel::Error, kLog, "quick-match table created without a sink: refused");
        return nullptr;
    }
    // Reparenting hides a widget and resets its position, which is why the geometry and show()
    // come after it. The object itself is reused: the returned pointer is this widget.
    setParent(parent);
    setWindowTitle(QStringLiteral("桌子"));
    setGeometry(rect);
    m_sink = sink;
    show();
    return this;
}

std::string CTableAntiCheating::PicturePath(const char* gameExe) const
{
    // At most 259 bytes are read, so a name without a terminator in that span is cut there instead
    // of being read further.
    std::string name = gameExe ? std::string(gameExe, strnlen(gameExe, 259)) : std::string();
    // "land.exe" and "land" (programs here have no extension) both name the folder "land".
    const auto dot = name.rfind('.');
    // "a.b.exe" becomes "a.b" and ".exe" becomes empty. The check for ".." has to follow this cut,
    // because "..." turns into ".." here.
    if (dot != std::string::npos)
        name = name.substr(0, dot);
    // The name comes from the start record: it names a folder beside the library, nothing else.
    if (name.find_first_of("/\\") != std::string::npos || name == "..")
        return {};
    const std::string library = m_libraryFolder.empty() ? platform::ProgramFolder() : m_libraryFolder;
    return name.empty() ? platform::JoinPath(library, "Match.sdk")
                        : platform::JoinPath(platform::JoinPath(library, name), "Match.sdk");
}

bool CTableAntiCheating::LoadPicture(const char* gameExe)
{
    const std::string path = PicturePath(gameExe);
    if (path.empty())
    {
        m_lastError = "the game program's name is not a plain file name";
        LAND_LOG(platform::LogLevel::Warning, kLog, "%s", m_lastError.c_str());
        return false;
    }
    QImage picture = CTableResource::LoadPicture(path, false);
    // The sizes are kept as WORD, so anything above 65535 is refused before the casts below could
    // drop bits. The previous picture, its sizes and the background stay in use on this path.
    if (picture.isNull() || picture.width() > 0xFFFF || picture.height() > 0xFFFF)
    {
        m_lastError = "the quick-match picture " + path + " does not load";
        LAND_LOG(platform::LogLevel::Warning, kLog, "%s", m_lastError.c_str());
        return false;
    }
    m_lastError.clear();
    m_picture = std::move(picture);
    // The sizes come from m_picture because the local image has just been moved from.
    m_pictureWidth = static_cast<WORD>(m_picture.width());
    m_pictureHeight = static_cast<WORD>(m_picture.height());
    const QRgb corner = m_picture.pixel(0, 0);
    m_background = QColor(qRed(corner), qGreen(corner), qBlue(corner));
    update();
    return true;
}

void CTableAntiCheating::Destroy()
{
    // The widget object survives, and so do the background colour and the library folder. With the
    // sink gone, a later click has nobody to notify.
    hide();
    m_picture = QImage();
    m_pictureWidth = m_pictureHeight = 0;
    m_sink = nullptr;
}

QRect CTableAntiCheating::PictureRect() const
{
    // A 600 pixel wide picture in a 1000 pixel window starts at x = 200. A picture wider than the
    // window gets a negative left edge and is cropped on both sides.
    return QRect((width() - m_pictureWidth) / 2, (height() - m_pictureHeight) / 2, m_pictureWidth, m_pictureHeight);
}

bool CTableAntiCheating::IsOnPicture(const QPoint& point) const
{
    if (m_picture.isNull())
        return false;
    const QRect r = PictureRect();
    // Strictly inside: the picture's edges do not count.
    return point.x() > r.left() && point.x() < r.left() + r.width() && point.y() > r.top() &&
           point.y() < r.top() + r.height();
}

QRect CTableAntiCheating::BannerRect() const
{
    return QRect((width() - kBannerWidth) / 2, kBannerTop, kBannerWidth, kBannerHeight);
}

void CTableAntiCheating::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), m_background);

    const QRect banner = BannerRect();
    // The first fill shows through as a one pixel frame, since the second covers the banner less
    // one pixel on every side.
    painter.fillRect(banner, FromColorRef(0x9E672B));
    painter.fillRect(banner.adjusted(1, 1, -1, -1), FromColorRef(0x985D1E));

    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRect band(banner.left(), banner.top() + 30, banner.width(), 30);
    painter.drawText(band, Qt::AlignHCenter | Qt::AlignVCenter,
                     QStringLiteral("提示：请您点击座位坐下，系统将为您速配玩家!"));

    // Drawn last, so the picture covers the banner where a low window makes the two overlap.
    if (!m_picture.isNull())
        painter.drawImage(PictureRect().topLeft(), m_picture);
}

void CTableAntiCheating::mouseMoveEvent(QMouseEvent* event)
{
    if (IsOnPicture(event->position().toPoint()))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void CTableAntiCheating::mouseReleaseEvent(QMouseEvent* event)
{
    // The release position decides: moving off the picture before letting go of the button cancels
    // the click.
    if (event->button() == Qt::LeftButton && IsOnPicture(event->position().toPoint()) && m_sink)
    {
        // Both position fields say kNoTable because the room picks the seat. The event lives on
        // this stack frame, so its address is valid just for the duration of the call.
        const tagTableEvent quickJoin{TABLE_EVENT_QUICK_JOIN, kNoTable, kNoTable};
        (void)m_sink->OnTableEvent(&quickJoin);
        // Returning here keeps the base class from ignoring the event, which would pass the click
        // on to the parent.
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace room
