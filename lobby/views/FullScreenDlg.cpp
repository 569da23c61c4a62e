// The full-screen host.
#include "lobby/views/FullScreenDlg.h"

#include "platform/qt/SkinKit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

namespace lobbyviews
{

CFullScreenDlg::CFullScreenDlg(QWidget* parent, std::function<void()> leave)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_leave(std::move(leave))
{
    setObjectName("CFullScreenDlg");
    setModal(false);
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QApplication::primaryScreen();
    setGeometry(screen ? screen->geometry() : QRect(0, 0, 1024, 768));
    auto& kit = platform::SkinKit::Instance();
    kit.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("maindialog_full"));
    m_restore = new QPushButton(QString::fromUtf8("还原"), this);
    m_restore->setProperty("controlId", kRestoreId);
    m_restore->setToolTip(QString::fromUtf8("还原"));
    m_restore->setAutoDefault(false);
    m_restore->setFocusPolicy(Qt::NoFocus);
    kit.SkinWindow(m_restore, platform::SkinKind::Button, QStringLiteral("fullscreen_restore"));
    m_restore->hide();
    connect(m_restore, &QPushButton::clicked, this, [this] { Restore(); });
}

CFullScreenDlg::~CFullScreenDlg()
{
    // A window still held goes home rather than dying with the host.
    m_leave = nullptr;
    Restore();
}

void CFullScreenDlg::Hold(QWidget* window)
{
    if (!window)
        return;
    if (m_window && m_window != window)
        Restore();
    if (m_window != window)
    {
        m_window = window;
        m_formerParent = window->parentWidget();
        m_formerRect = window->geometry();
    }
    if (const QScreen* s = screen())
        setGeometry(s->geometry());
    window->setParent(this);
    window->setGeometry(rect());
    window->show();
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
    showFullScreen();
    raise();
    activateWindow();
    PlaceRestoreButton();
    m_restore->show();
    m_restore->raise();
}

void CFullScreenDlg::Restore()
{
    if (!m_window)
        return;
    QPointer<QWidget> window = m_window;
    m_window = nullptr;
    qApp->removeEventFilter(this);
    m_restore->hide();
    // The lobby clears its full-screen mark first: the window's pages ask it while they are
    // resized on the way back.
    if (m_leave)
        m_leave();
    if (window)
    {
        window->setParent(m_formerParent);
        window->setGeometry(m_formerRect);
        window->show();
    }
    m_formerParent = nullptr;
    hide();
}

bool CFullScreenDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Escape anywhere in the host (the web page inside keeps keys it does not use to itself).
    if (event->type() == QEvent::KeyPress && m_window && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == this)
        {
            Restore();
            return true;
        }
    return QDialog::eventFilter(watched, event);
}

void CFullScreenDlg::PlaceRestoreButton()
{
    // Right-aligned at the top, whole (the button is wider than 20 pixels).
    m_restore->move(width() - m_restore->width() - 2, 0);
}

void CFullScreenDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_window)
        m_window->setGeometry(rect());
    PlaceRestoreButton();
}

void CFullScreenDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key())
    {
    case Qt::Key_Escape:
        event->accept();
        Restore();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept(); // does nothing
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CFullScreenDlg::reject()
{
    // Escape reaching the dialog any other way: the same as the key.
    Restore();
}

} // namespace lobbyviews
