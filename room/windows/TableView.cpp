// Drawing one table.
#include "room/windows/TableView.h"

#include "room/windows/TableResource.h"

#include "room/core/UserManager.h"
#include "room/userdata/UserData.h"

#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QPainter>

#include <cstring>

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

void DrawName(QPainter& p, const QString& name, const LayoutRect& rect, DWORD flags)
{
    const QRect box = ToQRect(rect);
    if (box.width() <= 0 || box.height() <= 0)
        return;
    int align = Qt::TextWordWrap;
    if (flags & kNameLeft)
        align |= Qt::AlignLeft;
    else if (flags & kNameCentre)
        align |= Qt::AlignHCenter;
    else
        align |= Qt::AlignRight;
    const QFontMetrics metrics(p.font());
    QString text = name;
    QRect measured = metrics.boundingRect(box, align, text);
    if (measured.height() > box.height())
    {
        // Too long for the box: one line with an ellipsis at the end.
        text = metrics.elidedText(name, Qt::ElideRight, box.width());
        measured = metrics.boundingRect(box, align & ~Qt::TextWordWrap, text);
    }
    int offset = 0;
    if (flags & kNameVCentre)
        offset = (box.height() - measured.height()) / 2;
    else if (flags & kNameBottom)
        offset = box.height() - measured.height();
    offset = std::max(offset, 0);
    p.drawText(QRect(box.left(), box.top() + offset, box.width(), box.height() - offset), align, text);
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
            p.setPen(FromColorRef(layout.nameColour));
            DrawName(p, name, layout.nameRects[c], layout.nameFlags[c]);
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
