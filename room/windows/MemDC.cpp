// Off-screen drawing and the send combo box.
#include "room/windows/MemDC.h"

#include <QKeyEvent>
#include <QTimer>

namespace room
{

// The image is at least 1 by 1 pixel, because an empty rectangle would give a null image that no
// painter can begin on.
CMemDC::CMemDC(QPainter& target, const QRect& rect)
    : m_image(rect.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied), m_target(target),
      m_rect(rect)
{
    m_image.fill(Qt::transparent);
    m_painter.begin(&m_image);
    // Callers keep using target coordinates: with a rectangle at (30, 40), a point drawn at (30,
    // 40) lands on image pixel (0, 0).
    m_painter.translate(-rect.topLeft());
    m_painter.setFont(target.font());
}

CMemDC::~CMemDC()
{
    m_painter.end();
    m_target.drawImage(m_rect.topLeft(), m_image, QRect(QPoint(0, 0), m_rect.size()));
}

void CMyEdit::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_onSend)
    {
        // Handled after the key, as a posted command would be.
        QTimer::singleShot(0, this,
                           [this]
                           {
                               // Tested again because the handler may have been replaced by an
                               // empty one since the key press.
                               if (m_onSend)
                                   m_onSend();
                           });
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

CMyComboBox::CMyComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    m_edit = new CMyEdit(this);
    // The combo box takes ownership and deletes the edit field that setEditable created.
    setLineEdit(m_edit);
}

} // namespace room
