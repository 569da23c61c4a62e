// The emotion picker: tabs of face pictures in pages of 9 × 5 cells.
#include "room/windows/EmotionSelectWnd.h"

#include "room/windows/MemDC.h"
#include "room/windows/TableResource.h"

#include "platform/qt/SkinKit.h"

#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace room
{
namespace
{

// Runs a frameless popup that shows folders of face pictures as tabs and reports the code of the
// picture pressed. Init loads the pictures once; ShowAt places the window and grabs the mouse, so
// that presses outside it arrive here too and close it. The selected tab, the 1-based page and the
// hovered cell are the state that painting and mouse handling share. Painting also lays out the
// tab rectangles that the mouse handlers test, so no tab can be hit before the first paint.
QColor FromColorRef(unsigned c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace

CEmotionSelectWnd::CEmotionSelectWnd()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Qt does not clear the background under this attribute, so paintEvent has to cover the whole
    // window itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends move events only while a button is held, and hovering would not
    // show.
    setMouseTracking(true);
    setFixedSize(kWidth, kHeight);
    m_font = platform::SkinKit::Font(12);
    hide();
}

CEmotionSelectWnd::~CEmotionSelectWnd() = default;

bool CEmotionSelectWnd::Init(const char* skinDir, const char* faceDir, IEmotionSelectCallback* callback)
{
    if (m_initialised)
        return true;
    m_callback = callback;
    if (skinDir && *skinDir)
        m_skinDir = skinDir;
    if (faceDir && *faceDir)
        m_faceDir = faceDir;
    m_initialised = true;
    m_hover = CTableResource::LoadPicture(m_skinDir + "/bar_hover.bmp", false);
    m_select = CTableResource::LoadPicture(m_skinDir + "/bar_select.bmp", false);
    m_normal = CTableResource::LoadPicture(m_skinDir + "/bar_normal.bmp", false);
    LoadFaces();
    return true;
}

// Pictures sort as text, so "10.gif" comes before "2.gif": the place of a picture in the grid says
// nothing about its code, which mousePressEvent takes from the name.
void CEmotionSelectWnd::LoadFaces()
{
    m_pages.clear();
    const QDir faces(QString::fromStdString(m_faceDir));
    // Directory order of the file system is not stable on Linux: tabs and pictures go by name. A
    // link to a folder is another name of a tab already listed (the installation names its faces
    // "表情" and keeps "Face" as a link for the game and the chat box), not a tab of its own.
    for (const QString& tab : faces.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
    {
        CEmotionPage page;
        page.name = tab;
        const QDir folder(faces.filePath(tab));
        for (const QString& file : folder.entryList(QDir::Files, QDir::Name))
        {
            // Only the last three characters count, in either case: "a.Png" passes, while "a.jpeg"
            // gives "PEG" and is skipped.
            const QString ext = file.right(3).toUpper();
            if (ext != QLatin1String("JPG") && ext != QLatin1String("BMP") && ext != QLatin1String("GIF") &&
                ext != QLatin1String("PNG"))
                continue;
            CEmotionItem item;
            item.name = file.section(QLatin1Char('.'), 0, 0);
            item.image = CTableResource::LoadPicture(folder.filePath(file).toStdString(), false);
            page.items.push_back(std::move(item));
        }
        m_pages.push_back(std::move(page));
    }
    if (!m_pages.empty())
        SelectTab(0);
}

// Null when no tab was loaded; otherwise SelectTab has left one tab flagged.
CEmotionPage* CEmotionSelectWnd::SelectedPage()
{
    for (CEmotionPage& p : m_pages)
        if (p.selected)
            return &p;
    return nullptr;
}

const CEmotionPage* CEmotionSelectWnd::SelectedPage() const
{
    return const_cast<CEmotionSelectWnd*>(this)->SelectedPage();
}

// The index must be below m_pages.size(), as it is used unchecked. The page count rounds up: 45
// pictures make 1 page, 46 make 2, and an empty tab has 0, which leaves both paging buttons idle.
void CEmotionSelectWnd::SelectTab(std::size_t tab)
{
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        m_pages[i].selected = i == tab;
    const int count = static_cast<int>(m_pages[tab].items.size());
    m_currentPage = 1;
    m_pageCount = count / kPerPage + (count % kPerPage ? 1 : 0);
}

void CEmotionSelectWnd::ShowAt(int x, int y, bool visible)
{
    if (!visible)
    {
        hide();
        return;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
    {
        const QRect area = screen->geometry();
        // right() is the last column inside the screen, hence the + 1. On a 1920 × 1080 screen at
        // the origin the window goes no further than x = 1604, y = 850.
        x = std::min(x, area.right() + 1 - kWidth);
        y = std::min(y, area.bottom() + 1 - kHeight);
    }
    move(x, y);
    show();
    raise();
    // The grab follows show() because Qt lets only a visible widget grab the mouse.
    grabMouse();
}

// Bounds are tested first because integer division would fold a point just left of the grid into
// column 0 and one right of it into the next row. The point (80, 70) gives row 40 / 34 = 1 and
// column 75 / 34 = 2, so index 11; on page 2 that is item 56. A cell past the last picture counts
// as no cell.
int CEmotionSelectWnd::CellAt(QPoint pt) const
{
    if (pt.x() < kGridLeft || pt.y() < kGridTop || pt.x() >= kGridLeft + kColumns * kCell ||
        pt.y() >= kGridTop + (kPerPage / kColumns) * kCell)
        return -1;
    const int index = (pt.y() - kGridTop) / kCell * kColumns + (pt.x() - kGridLeft) / kCell;
    const CEmotionPage* page = SelectedPage();
    if (!page || (m_currentPage - 1) * kPerPage + index >= static_cast<int>(page->items.size()))
        return -1;
    return index;
}

void CEmotionSelectWnd::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    event->accept();
    if (!rect().contains(at))
    {
        releaseMouse();
        hide();
        return;
    }
    if (at.y() >= kTabHeight)
    {
        const int cell = CellAt(at);
        if (cell >= 0)
        {
            // Closing before the callback runs leaves the mouse free for whatever it opens.
            releaseMouse();
            hide();
            const CEmotionItem& item = SelectedPage()->items[(m_currentPage - 1) * kPerPage + cell];
            bool numeric = false;
            const int n = item.name.toInt(&numeric);
            // Name "1" gives "00" and "12" gives "11"; a name that is not a number gives "-1".
            const QByteArray code = QByteArray::number(numeric ? n - 1 : -1).rightJustified(2, '0');
            if (m_callback)
                m_callback->OnEmotionSelect(code.constData());
            return;
        }
        if (m_previous.contains(at))
        {
            if (m_pageCount > 1 && m_currentPage > 1)
            {
                --m_currentPage;
                update();
            }
        }
        else if (m_next.contains(at) && m_pageCount > 1 && m_currentPage < m_pageCount)
        {
            ++m_currentPage;
            update();
        }
        return;
    }
    for (std::size_t i = 0; i < m_pages.size(); ++i)
    {
        if (m_pages[i].tabRect.contains(at) && !m_pages[i].selected)
        {
            SelectTab(i);
            update();
            return;
        }
    }
}

void CEmotionSelectWnd::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    bool changed = false;
    // The loop does not stop at the first change, so the tab just left loses its flag in the same
    // pass.
    for (CEmotionPage& p : m_pages)
    {
        const bool hovered = p.tabRect.contains(at);
        changed |= hovered != p.hovered;
        p.hovered = hovered;
    }
    const int cell = CellAt(at);
    changed |= cell != m_hoveredCell;
    m_hoveredCell = cell;
    if (changed)
        update();
}

void CEmotionSelectWnd::paintEvent(QPaintEvent*)
{
    QPainter window(this);
    window.setFont(m_font);
    CMemDC memory(window, rect());
    QPainter& p = memory.Painter();
    // The colour constants keep blue in the high byte: 0xFCF3E8 is red E8, green F3, blue FC.
    p.fillRect(rect(), FromColorRef(0xFCF3E8));
    p.setFont(m_font);

    // Tab strip.
    const QRect strip(0, 0, width(), kTabHeight);
    if (!m_normal.isNull())
        p.drawImage(strip, m_normal);
    else
        p.fillRect(strip, FromColorRef(0xF0DDC4));
    const QFontMetrics metrics(m_font);
    const int a = metrics.horizontalAdvance(QLatin1Char('a'));
    int x = 0;
    for (CEmotionPage& page : m_pages)
    {
        // The width is counted in letters 'a', with one more on each side as margin: if 'a' is 7
        // pixels wide, "Face" takes (4 + 2) * 7 = 42.
        page.tabRect = QRect(x, 0, (static_cast<int>(page.name.size()) + 2) * a, kTabHeight);
        const QImage& picture = page.selected ? m_select : page.hovered ? m_hover : m_normal;
        if (!picture.isNull())
            p.drawImage(page.tabRect, picture);
        else if (page.selected || page.hovered)
            p.fillRect(page.tabRect, page.selected ? FromColorRef(0xFCF3E8) : FromColorRef(0xF7E7D2));
        p.setPen(Qt::black);
        p.drawText(QPoint(page.tabRect.left() + a, 8 + metrics.ascent()), page.name);
        x += page.tabRect.width();
    }

    // Grid and the pictures of the current page.
    const int rows = kPerPage / kColumns;
    p.setPen(FromColorRef(0xFFE0BA));
    for (int i = 0; i <= kColumns; ++i)
        p.drawLine(kGridLeft + kCell * i, kGridTop, kGridLeft + kCell * i, kGridTop + rows * kCell);
    for (int j = 0; j <= rows; ++j)
        p.drawLine(kGridLeft, kGridTop + kCell * j, width() - 5, kGridTop + kCell * j);
    const CEmotionPage* page = SelectedPage();
    const auto drawIn = [&](const QImage& image, const QRect& box)
    {
        if (image.isNull())
            return;
        // center() rounds down for an even size, which the added (1, 1) makes up for: in a box
        // over x 7 to 38 the centre is 22, and a 20-pixel picture lands on 13 to 32, with 6 pixels
        // free on each side.
        if (image.width() < box.width() && image.height() < box.height())
            p.drawImage(box.center() - QPoint(image.width() / 2, image.height() / 2) + QPoint(1, 1), image);
        else
            p.drawImage(box, image.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    };
    if (page)
    {
        for (int i = 0; i < kPerPage; ++i)
        {
            const int index = (m_currentPage - 1) * kPerPage + i;
            if (index >= static_cast<int>(page->items.size()))
                break;
            drawIn(page->items[index].image,
                   QRect(7 + kCell * (i % kColumns), 32 + kCell * (i / kColumns), 32, 32));
        }
        if (m_hoveredCell >= 0)
        {
            const int col = m_hoveredCell % kColumns;
            const int row = m_hoveredCell / kColumns;
            p.setPen(FromColorRef(0xC80000));
            p.setBrush(Qt::NoBrush);
            // A one-pixel pen makes drawRect cover one pixel more than the size given, so 34 lands
            // exactly on the grid lines around the cell.
            p.drawRect(kGridLeft + kCell * col, kGridTop + kCell * row, 34, 34);
            // The preview keeps away from the hovered cell: columns 0 to 4 end at x 175 and their
            // preview starts at 243, while for columns 5 to 8 it covers x 5 to 73.
            const int boxX = col > 4 ? 5 : width() - 4 - 69;
            const QRect preview(boxX, kGridTop, 69, 69);
            p.fillRect(preview, Qt::white);
            p.setPen(FromColorRef(0xE8C69D));
            p.drawRect(preview.adjusted(0, 0, -1, -1));
            drawIn(page->items[(m_currentPage - 1) * kPerPage + m_hoveredCell].image,
                   preview.adjusted(2, 2, -3, -3));
        }
    }

    // Page controls.
    p.setPen(FromColorRef(0xC80000));
    p.drawText(m_previous, Qt::AlignCenter, QStringLiteral("上一页"));
    p.drawText(m_next, Qt::AlignCenter, QStringLiteral("下一页"));
    p.drawText(QRect(QPoint(m_next.right() + 11, m_next.top()), QPoint(m_next.right() + 41, m_next.bottom())),
               Qt::AlignCenter | Qt::TextDontClip,
               QStringLiteral("[%1/%2]").arg(m_currentPage).arg(m_pageCount));
    p.setPen(FromColorRef(0xE8C69D));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace room
