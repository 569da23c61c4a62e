// Drawing one table.
#include "room/windows/TableView.h"

#include "room/windows/TableResource.h"

#include "room/core/UserManager.h"
#include "room/userdata/UserData.h"

#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QPainter>

#include <cstring>
#include <vector>

namespace room
{
namespace
{

QColor FromColorRef(DWORD c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QRect ToQRect(const LayoutRect& r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// A raised or sunken frame one pixel wide.
void Draw3dFrame(QPainter& p, const QRect& r, QColor topLeft, QColor bottomRight)
{
    p.setPen(topLeft);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(bottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// The name of a seat in its rectangle. A name wider than its rectangle takes room beside it in
// the table's cell (`cell`): at most half the rectangle's width more on each side the alignment
// opens, shifted back inside the cell, and never nearer than a few pixels to what else the table
// shows in the rows of the name (`clear`: the table number, the other chairs and their names), so
// that a long name does not run over the table or its number. What still does not fit wraps when
// the rectangle has the height for it and ends with an ellipsis otherwise. A name is never cut at
// its edges.
void DrawName(QPainter& p, const QString& name, const LayoutRect& rect, DWORD flags, const QRect& cell,
              const std::vector<QRect>& clear)
{
    constexpr int kGap = 8;
    const QRect own = ToQRect(rect);
    QRect box = own;
    if (box.width() <= 0 || box.height() <= 0)
        return;
    int align = 0;
    if (flags & kNameLeft)
        align |= Qt::AlignLeft;
    else if (flags & kNameCentre)
        align |= Qt::AlignHCenter;
    else
        align |= Qt::AlignRight;
    const QFontMetrics metrics(p.font());
    const int wanted = metrics.horizontalAdvance(name);
    if (wanted > box.width() && cell.isValid())
    {
        const int more = wanted - box.width();
        const int side = box.width() / 2;
        if (align & Qt::AlignHCenter)
            box.adjust(-std::min((more + 1) / 2, side), 0, std::min((more + 1) / 2, side), 0);
        else if (align & Qt::AlignLeft)
            box.setRight(box.right() + std::min(more, 2 * side));
        else
            box.setLeft(box.left() - std::min(more, 2 * side));
        if (box.left() < cell.left())
            box.translate(cell.left() - box.left(), 0);
        if (box.right() > cell.right())
            box.translate(cell.right() - box.right(), 0);
        box = box.intersected(cell);
        for (const QRect& other : clear)
        {
            if (other.isEmpty() || other.bottom() < own.top() || other.top() > own.bottom())
                continue;
            if (other.left() > own.right())
                box.setRight(std::max(own.right(), std::min(box.right(), other.left() - kGap)));
            else if (other.right() < own.left())
                box.setLeft(std::min(own.left(), std::max(box.left(), other.right() + kGap)));
        }
    }
    QString text = name;
    int lines = Qt::TextSingleLine;
    QRect measured = metrics.boundingRect(box, align | lines, text);
    if (measured.width() > box.width())
    {
        // Wrapped (between words, else anywhere) when the lines fit, else one line ending with
        // an ellipsis.
        bool fits = false;
        for (const int wrap : {int{Qt::TextWordWrap}, int{Qt::TextWrapAnywhere}})
        {
            const QRect wrapped = metrics.boundingRect(box, align | wrap, text);
            if (wrapped.height() <= box.height() && wrapped.width() <= box.width())
            {
                lines = wrap;
                measured = wrapped;
                fits = true;
                break;
            }
        }
        if (!fits)
        {
            text = metrics.elidedText(name, Qt::ElideRight, box.width());
            measured = metrics.boundingRect(box, align | lines, text);
        }
    }
    int offset = 0;
    if (flags & kNameVCentre)
        offset = (box.height() - measured.height()) / 2;
    else if (flags & kNameBottom)
        offset = box.height() - measured.height();
    offset = std::max(offset, 0);
    // Not clipped at the rectangle's top and bottom: a font a little taller than the rectangle
    // still shows whole.
    p.drawText(QRect(box.left(), box.top() + offset, box.width(), std::max(box.height() - offset, measured.height())),
               align | lines | Qt::TextDontClip, text);
}

} // namespace

void CTableView::Init(WORD index, WORD chairCount, ITableCtrl* owner, DWORD extra)
{
    m_state = tagTableState{};
    m_state.tableIndex = index;
    m_state.chairCount = chairCount;
    m_owner = owner;
    m_extra = extra;
}

void CTableView::Repaint(bool force)
{
    if (m_owner)
        m_owner->InvalidateTable(m_state.tableIndex, force);
}

bool CTableView::SetUser(WORD chair, IUserItem* user, BYTE mark)
{
    if (chair >= kMaxChairs)
        return false;
    m_users[chair] = user;
    m_mark = mark;
    Repaint(false);
    return true;
}

void CTableView::SetPressed(BYTE pressed)
{
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    Repaint(true);
}

void CTableView::SetHoverChair(WORD chair)
{
    if (m_hoverChair == chair)
        return;
    m_hoverChair = chair;
    Repaint(true);
}

void CTableView::SetPlaying(BYTE playing)
{
    if (m_state.playing == playing)
        return;
    m_state.playing = playing;
    Repaint(true);
}

void CTableView::SetLocked(BYTE locked)
{
    if (m_state.locked == locked)
        return;
    m_state.locked = locked;
    Repaint(false);
}

void CTableView::Draw(QPainter& p, const CTableResource& res, BYTE showUsers) const
{
    const tagTableLayout& layout = res.Layout();
    const bool playing = m_state.playing != 0;
    p.drawImage(0, 0, playing ? res.PlayPicture() : res.WaitPicture());

    platform::SkinKit& skin = platform::SkinKit::Instance();
    const WORD chairs = std::min<WORD>(m_state.chairCount, kMaxChairs);
    for (WORD c = 0; c < chairs; ++c)
    {
        const LayoutRect& chair = layout.chairRects[c];
        const QRect head(chair.left + 1, chair.top + 1, 32, 32);
        const IUserItem* user = m_users[c];
        const tagUserData* data = user ? user->GetUserData() : nullptr;
        if (showUsers == 1 && data)
        {
            if (!res.IsSpecialLayout())
            {
                const bool boy = data->gender != 0 && !m_anonymous;
                (void)skin.DrawImage(p,
                                     boy ? QStringLiteral("user.boy.head") : QStringLiteral("user.girl.head"),
                                     head, QRect(0, 0, 32, 32));
            }
            if (!playing && data->status == USER_READY)
                p.drawImage(layout.readyPoints[c].x, layout.readyPoints[c].y, res.ReadyPicture());
            QString name;
            if (m_anonymous)
                name = QString::fromUtf8(kAnonymousName);
            else
                name =
                    platform::QStringFromGbk(std::string_view(data->nickname, strnlen(data->nickname, 31)));
            std::vector<QRect> clear{ToQRect(layout.captionRect)};
            for (WORD o = 0; o < chairs; ++o)
                if (o != c)
                {
                    clear.push_back(ToQRect(layout.chairRects[o]));
                    clear.push_back(ToQRect(layout.nameRects[o]));
                }
            p.setPen(FromColorRef(layout.nameColour));
            DrawName(p, name, layout.nameRects[c], layout.nameFlags[c], QRect(0, 0, res.CellWidth(), res.CellHeight()),
                     clear);
        }
        if (c == m_hoverChair)
        {
            const QColor light(0xFF, 0xFF, 0xFF);
            const QColor dark(0x7D, 0x7D, 0x7D);
            if (m_pressed)
                Draw3dFrame(p, head, dark, light);
            else
                Draw3dFrame(p, head, light, dark);
        }
    }
    if (m_state.locked)
    {
        const QImage& lock = res.LockPicture();
        p.drawImage(layout.lockAnchor.x - lock.width(), layout.lockAnchor.y - lock.height(), lock);
    }
    QString caption;
    if (m_state.caption[0] != '\0' || m_anonymous)
        caption = platform::QStringFromGbk(
            std::string_view(m_state.caption, strnlen(m_state.caption, sizeof m_state.caption)));
    else
        caption = QStringLiteral("- %1 -").arg(m_state.tableIndex + 1);
    if (!caption.isEmpty())
    {
        p.setPen(FromColorRef(layout.captionColour));
        p.drawText(ToQRect(layout.captionRect), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip,
                   caption);
    }
    if (m_mark)
    {
        const QColor frame(0xFF, 0xC8, 0xC8); // 0xC8C8FF as 0x00BBGGRR
        Draw3dFrame(p, QRect(0, 0, res.CellWidth(), res.CellHeight()), frame, frame);
    }
}

} // namespace room
