#include "lobby/views/LobbyTips.h"

#include "lobby/core/LobbyConfig.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace lobbyviews
{

namespace
{

QString Utf8(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// --- CLobbyTips

CLobbyTips::CLobbyTips(QWidget* parent, TipsFlag tipsFlag) : QWidget(parent), m_tipsFlag(std::move(tipsFlag))
{
    setObjectName("CLobbyTips");
    resize(292, 118);
    auto& kit = platform::SkinKit::Instance();
    auto* caption = new QLabel(Utf8("温馨提示"), this);
    caption->setGeometry(12, 0, 200, 30);
    kit.SkinWindow(caption, platform::SkinKind::Static, QStringLiteral("caption_text"));
    m_close = new QPushButton(this);
    m_close->setObjectName("tips_close_2");
    m_close->setToolTip(Utf8("关闭"));
    kit.SkinWindow(m_close, platform::SkinKind::Button, QStringLiteral("Tab_Button_Close"));
    m_close->move(width() - m_close->width() - 8, (30 - m_close->height()) / 2);
    connect(m_close, &QPushButton::clicked, this, &QWidget::hide);
    m_text = new QLabel(Utf8("体验20余款精彩网页游戏，无需另外注册，登录科维棋牌即可立即畅玩！"), this);
    m_text->setObjectName("tips_text_1028");
    m_text->setWordWrap(true);
    m_text->setGeometry(14, 36, width() - 28, 48);
    kit.SkinWindow(m_text, platform::SkinKind::Static, QStringLiteral("static_blue"));
    m_noMore = new QCheckBox(Utf8("不再提示"), this);
    m_noMore->setObjectName("tips_nomore_1008");
    m_noMore->setGeometry(14, 88, 120, 22);
    // Ticked: no more tips; the flag lasts while the lobby runs.
    connect(m_noMore, &QCheckBox::clicked, this, [this](bool ticked) {
        if (m_tipsFlag)
            m_tipsFlag(!ticked);
    });
    kit.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("LobbyTips_Wnd"));
    hide();
}

void CLobbyTips::ShowTips(const std::string& gbkText, QPoint where)
{
    if (!gbkText.empty())
        m_text->setText(platform::QStringFromGbk(gbkText));
    move(where);
    show();
    raise();
}

void CLobbyTips::keyPressEvent(QKeyEvent* event)
{
    switch (event->key())
    {
    case Qt::Key_Escape:
        hide();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// --- CLobbyExitTips

CLobbyExitTips::CLobbyExitTips(QWidget* parent, lobby::LobbyConfig& config, std::function<void()> save,
                               bool trayAvailable)
    : QDialog(parent), m_config(config), m_save(std::move(save)), m_tray(trayAvailable)
{
    setObjectName("CLobbyExitTips");
    setWindowTitle(Utf8("退出提示"));
    setModal(true);
    setFixedSize(300, 176);
    auto& kit = platform::SkinKit::Instance();
    m_minimise = new QRadioButton(Utf8("最小化到系统托盘，不退出游戏"), this);
    m_minimise->setObjectName("exit_minimise_2111");
    m_minimise->setGeometry(28, 42, 250, 22);
    m_exit = new QRadioButton(Utf8("退出科维棋牌"), this);
    m_exit->setObjectName("exit_quit_1020");
    m_exit->setGeometry(28, 68, 250, 22);
    (m_tray && m_config.closePane == 0 ? m_minimise : m_exit)->setChecked(true);
    connect(m_minimise, &QRadioButton::clicked, this, [this] { m_config.closePane = 0; });
    connect(m_exit, &QRadioButton::clicked, this, [this] { m_config.closePane = 1; });
    m_noMore = new QCheckBox(Utf8("不再提醒"), this);
    m_noMore->setObjectName("exit_nomore_1022");
    m_noMore->setGeometry(28, 100, 160, 22);
    if (!m_tray)
    {
        // No notification area: the exit is the only choice, in the first row.
        m_minimise->hide();
        m_exit->setGeometry(m_minimise->geometry());
        m_noMore->move(28, 74);
    }
    m_noMore->setChecked(!m_config.exitTips);
    connect(m_noMore, &QCheckBox::clicked, this, [this](bool ticked) { m_config.exitTips = !ticked; });
    m_exitButton = new QPushButton(Utf8("退出"), this);
    m_exitButton->setObjectName("exit_ok_1");
    m_exitButton->setDefault(true);
    m_cancelButton = new QPushButton(Utf8("取消"), this);
    m_cancelButton->setObjectName("exit_cancel_2");
    kit.SkinWindow(m_exitButton, platform::SkinKind::Button, QStringLiteral("Alertine_button"));
    kit.SkinWindow(m_cancelButton, platform::SkinKind::Button, QStringLiteral("Alertine_button_cancel"));
    const int buttonWidth = std::max(70, m_exitButton->width());
    const int buttonHeight = m_exitButton->height() > 10 ? m_exitButton->height() : 24;
    m_cancelButton->setGeometry(width() - 16 - buttonWidth, height() - buttonHeight - 12, buttonWidth, buttonHeight);
    m_exitButton->setGeometry(m_cancelButton->x() - 10 - buttonWidth, m_cancelButton->y(), buttonWidth, buttonHeight);
    connect(m_exitButton, &QPushButton::clicked, this, [this] { OnExit(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { OnCancel(); });
    kit.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("exit_tips_dlg"));
}

void CLobbyExitTips::Ask(std::function<void(int answer)> answered)
{
    if (parentWidget())
    {
        const QRect owner = parentWidget()->isWindow() ? parentWidget()->frameGeometry() : parentWidget()->window()->frameGeometry();
        move(owner.center() - QPoint(width() / 2, height() / 2));
    }
    m_ending = false;
    // The answer comes after the call that ended the dialog has returned, as long as the
    // parent (whose answer it is) lives; the dialog is deleted afterwards.
    connect(this, &QDialog::finished, this, [this, answered = std::move(answered)](int result) {
        const int answer = result == kExit ? kExit : kCancel;
        QObject* context = parent() ? parent() : QCoreApplication::instance();
        QTimer::singleShot(0, context, [answered, answer] {
            if (answered)
                answered(answer);
        });
        deleteLater();
    });
    // Marked as a window that goes away by itself: a box asked without an owner while this one
    // is in front stands on the lobby, not on this dialog, which would take the box along.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void CLobbyExitTips::OnExit()
{
    hide();
    // Without a tray the shown choice is the exit whatever was kept: a minimise kept from a
    // desktop with a tray would otherwise iconify the lobby on the answer "退出", and after
    // "不再提醒" on every close without asking.
    if (!m_tray)
        m_config.closePane = 1;
    if (m_save)
        m_save();
    m_ending = true;
    done(kExit);
}

void CLobbyExitTips::OnCancel()
{
    // The choices made stay in memory; nothing is saved.
    m_ending = true;
    done(kCancel);
}

void CLobbyExitTips::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
    {
        OnCancel();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CLobbyExitTips::closeEvent(QCloseEvent* event)
{
    // The title strip's close box cancels.
    if (m_ending)
    {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    OnCancel();
}

} // namespace lobbyviews
