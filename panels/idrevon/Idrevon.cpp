// Idrevon: the individual-info panel.
#include "panels/idrevon/Idrevon.h"

#include "outside/alertine/Alertine.h"
#include "outside/ledgra/ILedgra.h"
#include "panels/tessaly/ITessaly.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace idrevon
{

namespace
{

constexpr int kPhoto = 6025, kSignature = 6026, kEditor = 3214, kName = 4126, kGuild = 6037, kItems = 6038,
              kMail = 6039, kMailTip = 6040, kMore = 6036, kRegister = 6032, kEnter = 6033, kRecord = 6034,
              kAnimation = 3131, kRelogon = 6035;
constexpr int kMenuSettings = 32766, kMenuChangeUser = 32775, kMenuExit = 32465;
constexpr int kFaceItem = 1;
const QString kEmptySignature = QStringLiteral("编辑个性签名");
// The account keeps at most this many bytes of a signature in code page 936.
constexpr std::size_t kSignatureBytes = 31;

std::size_t GbkBytes(const QString& text)
{
    return platform::QStringToGbk(text).size();
}

// Drops whole characters from `text` before `at` (a UTF-16 index), nearest first, until the
// text fits kSignatureBytes; then from the end, when what follows `at` alone is too long.
// Returns the new index of `at`.
qsizetype FitSignature(QString& text, qsizetype at)
{
    const auto dropBefore = [&text](qsizetype end)
    {
        const qsizetype n = end >= 2 && text.at(end - 1).isLowSurrogate() && text.at(end - 2).isHighSurrogate() ? 2 : 1;
        text.remove(end - n, n);
        return end - n;
    };
    while (at > 0 && GbkBytes(text) > kSignatureBytes)
        at = dropBefore(at);
    while (!text.isEmpty() && GbkBytes(text) > kSignatureBytes)
        dropBefore(text.size());
    return at;
}

// Holds the editor to what the account keeps: characters typed or pasted past the limit are
// not taken, and no double-byte character is cut.
void LimitSignatureEdit(QLineEdit& editor)
{
    QString text = editor.text();
    if (GbkBytes(text) <= kSignatureBytes)
        return;
    const qsizetype at = FitSignature(text, editor.cursorPosition());
    editor.setText(text);
    editor.setCursorPosition(static_cast<int>(at));
}

WebViewFactory& Factory()
{
    static WebViewFactory factory;
    return factory;
}

std::string RecordText(const void* record, std::size_t offset, std::size_t size)
{
    const char* text = static_cast<const char*>(record) + offset;
    return std::string(text, ::strnlen(text, size));
}

std::int32_t RecordInt(const void* record, std::size_t offset)
{
    std::int32_t value = 0;
    std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof value);
    return value;
}

// The panel window: a press outside the editor takes the focus (which ends editing); the
// editor's loss of focus and its Enter key come here too.
class CPanelWindow final : public QWidget
{
public:
    CPanelWindow(QWidget* parent, CIndividualInfoView& view) : QWidget(parent), m_view(view)
    {
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        setFocus(Qt::MouseFocusReason);
        QWidget::mousePressEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_view.Editor())
        {
            // The editor's own context menu takes the focus while it is open: editing goes on,
            // so that its "Paste" has an editor to paste into.
            if (event->type() == QEvent::FocusOut && m_view.Editor()->isVisible() &&
                static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                m_view.EndEdit();
            else if (event->type() == QEvent::KeyPress)
            {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter)
                {
                    setFocus(Qt::OtherFocusReason);
                    return true;
                }
            }
        }
        else if (watched == m_view.Control(kRecord) && event->type() == QEvent::MouseButtonRelease)
        {
            m_view.OnCommand(kRecord);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    CIndividualInfoView& m_view; // owns this window
};

// The guest-record window: swallows Enter, keeps its view filling the client area.
class CWebDlg final : public QDialog
{
public:
    using QDialog::QDialog;
    QWidget* view = nullptr; // child

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            return;
        QDialog::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QDialog::resizeEvent(event);
        if (view)
            view->setGeometry(2, 21, std::max(0, width() - 4), std::max(0, height() - 23));
    }
};

// The account service and the log-in window, asked for through the lobby at each use.
class HostServices final : public IPanelServices
{
public:
    explicit HostServices(IUnknownEx*& host) : m_host(host) {}
    bool IsMember() override
    {
        ILedgraObj* service = Account();
        tagAccountUserInfo info{};
        info.size = static_cast<std::int32_t>(sizeof info);
        return service && service->GetUserInfo(&info) && info.memberOrder != 0;
    }
    void SendSignature(const std::string& text) override
    {
        if (ILedgraObj* service = Account())
            service->SetSignature(1, text.c_str(), 32);
    }
    void CancelLogon() override
    {
        // The change of user ends the account's log-in: one under way is cancelled, a finished
        // one logged out, so that the old account does not stay logged in behind the new one.
        if (ILedgraObj* service = Account())
        {
            service->Cancel();
            if (service->GetState() == kLedgraStateLoggedIn)
                (void)service->Logout();
        }
    }
    void OpenLogonWindow() override
    {
        auto* window = m_host ? static_cast<ITessalyCtrl*>(m_host->QueryInterface(&IID_ITessalyCtrl, VER_ITessalyCtrl))
                              : nullptr;
        if (window)
            window->Open(false);
    }

private:
    ILedgraObj* Account() const
    {
        return m_host ? static_cast<ILedgraObj*>(m_host->QueryInterface(&IID_ILedgraObj, VER_ILedgraObj)) : nullptr;
    }
    IUnknownEx*& m_host; // the panel's host of the moment
};

} // namespace

void CIndividualInfoView::SetWebViewFactory(WebViewFactory factory) { Factory() = std::move(factory); }

CIndividualInfoView::CIndividualInfoView() : m_hostServices(std::make_unique<HostServices>(m_host))
{
    m_services = m_hostServices.get();
}

CIndividualInfoView::~CIndividualInfoView()
{
    delete m_guestRecord.data();
    delete m_panel.data();
}

void* CIndividualInfoView::QueryInterface(const GUID* iid, DWORD version)
{
    if (IsInterfaceMatch(iid, version, IID_IIndividualInfoCtrl, VER_IIndividualInfoCtrl))
        return static_cast<IIndividualInfoCtrl*>(this);
    if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
        return static_cast<IUnknownEx*>(this);
    return nullptr;
}

bool CIndividualInfoView::SetSink(const tagSinkHost* host)
{
    if (host)
    {
        m_sink = host->sink;
        m_host = host->lobby;
    }
    return true;
}

ILobby* CIndividualInfoView::Lobby() const
{
    return m_host ? static_cast<ILobby*>(m_host->QueryInterface(&IID_ILobby, VER_ILobby)) : nullptr;
}

QWidget* CIndividualInfoView::Create(DWORD, int x, int y, int cx, int cy, UINT, QWidget* parent)
{
    if (m_panel)
        return m_panel;
    auto* panel = new CPanelWindow(parent, *this);
    m_panel = panel;
    panel->setGeometry(x, y, cx, cy);
    if (ILobby* lobby = Lobby())
        m_platId = lobby->GetPlatId();
    auto& kit = platform::SkinKit::Instance();
    kit.SkinWindow(panel, platform::SkinKind::DialogBackground, QStringLiteral("individual_dlg"));
    panel->setFont(platform::SkinKit::Font(12));
    auto button = [&](int id, const QString& text, const char* skin, QPoint at, bool visible) {
        auto* b = new QPushButton(text, panel);
        b->setObjectName(QStringLiteral("c%1").arg(id));
        b->move(at);
        if (skin)
            kit.SkinWindow(b, platform::SkinKind::Button, QString::fromLatin1(skin));
        else
            b->adjustSize();
        b->setFocusPolicy(Qt::NoFocus);
        b->setVisible(visible);
        QObject::connect(b, &QPushButton::clicked, panel, [this, id] { OnCommand(id); });
        return b;
    };
    auto label = [&](int id, const QString& text, const char* skin, QPoint at, bool visible) {
        auto* l = new QLabel(text, panel);
        l->setObjectName(QStringLiteral("c%1").arg(id));
        l->setTextFormat(Qt::PlainText);
        l->move(at);
        kit.SkinWindow(l, platform::SkinKind::Static, QString::fromLatin1(skin));
        l->adjustSize();
        l->setVisible(visible);
        return l;
    };
    m_photo = button(kPhoto, QString(), "player_photo", {5, 9}, true);
    m_signature = button(kSignature, QStringLiteral("个性签名"), "user_name", {68, 6}, false);
    m_editor = new QLineEdit(panel);
    m_editor->setObjectName(QStringLiteral("c%1").arg(kEditor));
    m_editor->setMaxLength(24);
    QObject::connect(m_editor, &QLineEdit::textEdited, m_editor, [editor = m_editor] { LimitSignatureEdit(*editor); });
    m_editor->setGeometry(69, 7, 235 - 69, 33 - 7);
    kit.SkinWindow(m_editor, platform::SkinKind::Edit, QStringLiteral("name_edit"));
    m_editor->hide();
    m_editor->installEventFilter(panel);
    m_name = label(kName, QStringLiteral("正在登录..."), "name_static", {80, 25}, true);
    m_nameText = m_name->text();
    m_guild = button(kGuild, QString(), "user_labour", {63, 46}, false);
    m_items = button(kItems, QString(), "user_pack_info", {95, 46}, false);
    m_mail = button(kMail, QString(), "user_mail_info", {127, 46}, false);
    m_mailTip = button(kMailTip, QString(), "user_mail_tip", {149, 49}, false);
    // Beside the mailbox rather than over it.
    m_more = button(kMore, QStringLiteral("更多详细"), "sys_mune", {159, 46}, false);
    m_register = button(kRegister, QStringLiteral("用户注册"), "btn_register", {70, 35}, false);
    m_enter = button(kEnter, QStringLiteral("正式登录"), "btn_enter", {180, 35}, false);
    m_record = label(kRecord, QStringLiteral("游客战绩"), "Limitstatic", {210, 15}, false);
    m_record->setCursor(Qt::PointingHandCursor);
    m_record->installEventFilter(panel);
    m_animation = label(kAnimation, QString(), "VisitorLogon_ani", {13, 16}, true);
    m_relogon = button(kRelogon, QStringLiteral("重新登录"), nullptr, {210, 20}, true);
    m_guild->setToolTip(QStringLiteral("公会"));
    m_items->setToolTip(QStringLiteral("我的物品"));
    m_mail->setToolTip(QStringLiteral("我的邮箱"));
    m_more->setToolTip(QStringLiteral("更多详细"));
    GuestLayout();
    panel->show();
    return panel;
}

QWidget* CIndividualInfoView::GetHwnd() { return m_panel; }

void CIndividualInfoView::Show(bool show)
{
    if (m_panel)
        m_panel->setVisible(show);
}

QWidget* CIndividualInfoView::Control(int id) const
{
    switch (id)
    {
    case kPhoto: return m_photo;
    case kSignature: return m_signature;
    case kEditor: return m_editor;
    case kName: return m_name;
    case kGuild: return m_guild;
    case kItems: return m_items;
    case kMail: return m_mail;
    case kMailTip: return m_mailTip;
    case kMore: return m_more;
    case kRegister: return m_register;
    case kEnter: return m_enter;
    case kRecord: return m_record;
    case kAnimation: return m_animation;
    case kRelogon: return m_relogon;
    default: return nullptr;
    }
}

void CIndividualInfoView::MemberLayout()
{
    if (!m_panel)
        return;
    for (QWidget* w : {static_cast<QWidget*>(m_signature), static_cast<QWidget*>(m_guild),
                       static_cast<QWidget*>(m_items), static_cast<QWidget*>(m_more)})
        w->show();
    m_name->move(70, 30);
    for (QWidget* w : {static_cast<QWidget*>(m_register), static_cast<QWidget*>(m_enter), static_cast<QWidget*>(m_record)})
        w->hide();
    // "重新登录" would stand over the nickname: it shows again only while logging in or after a
    // failed log-in, where the nickname line says why.
    m_relogon->hide();
    FitName();
}

void CIndividualInfoView::GuestLayout()
{
    if (!m_panel)
        return;
    for (QWidget* w : {static_cast<QWidget*>(m_signature), static_cast<QWidget*>(m_guild),
                       static_cast<QWidget*>(m_items), static_cast<QWidget*>(m_more), static_cast<QWidget*>(m_editor)})
        w->hide();
    m_name->move(75, 15);
    for (QWidget* w : {static_cast<QWidget*>(m_register), static_cast<QWidget*>(m_enter), static_cast<QWidget*>(m_record)})
        w->show();
    // "正式登录" logs in here; "重新登录" would stand over it, the nickname and "游客战绩".
    m_relogon->hide();
    FitName();
}

void CIndividualInfoView::SetState(int state)
{
    if (!m_panel || state < 1 || state > 6)
        return;
    switch (state)
    {
    case 2:
        GuestLayout();
        m_register->hide();
        m_enter->hide();
        m_record->hide();
        m_name->move(80, 25);
        m_relogon->show();
        m_animation->show();
        ShowName(QStringLiteral("正在登录..."));
        break;
    case 3:
        break;
    case 4:
        MemberLayout();
        break;
    default:
        GuestLayout();
        break;
    }
}

void CIndividualInfoView::WaitingForLogon()
{
    if (!m_panel)
        return;
    SetState(2);
    m_animation->hide();
    ShowName(QStringLiteral("还没有登录"));
}

void CIndividualInfoView::SetUserInfo(const void* record)
{
    if (!record || !m_panel)
        return;
    ShowName(platform::QStringFromGbk(RecordText(record, 8, 72)));
    m_userId = RecordInt(record, 4);
    m_mailTip->hide();
    if (RecordInt(record, 164) != 0)
    {
        SetSignature(RecordText(record, 312, 72).c_str());
        MemberLayout();
    }
    else
        GuestLayout();
}

void CIndividualInfoView::ShowName(const QString& text)
{
    m_nameText = text;
    FitName();
}

void CIndividualInfoView::FitName()
{
    if (!m_panel || !m_name)
        return;
    // The line reaches to the panel's right edge or to the first control shown beside it on its
    // row ("游客战绩", "重新登录"), whichever comes first.
    constexpr int kGap = 4;
    m_name->ensurePolished();
    const int x = m_name->x();
    const int textHeight = std::min(m_name->height(), m_name->fontMetrics().height());
    const QRect row(x, m_name->y() + (m_name->height() - textHeight) / 2, m_panel->width() - x, textHeight);
    int right = m_panel->width() - kGap;
    for (QWidget* w : m_panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != m_name && !w->isWindow() && w->isVisibleTo(m_panel) && w->x() > x && w->geometry().intersects(row))
            right = std::min(right, w->x() - kGap);
    m_name->resize(std::max(0, right - x), m_name->height());
    // A name longer than that ends in an ellipsis after its last whole character; the tool tip
    // gives it whole.
    const int room = m_name->contentsRect().width() - 2 * m_name->margin() - std::max(0, m_name->indent());
    const QString shown = m_name->fontMetrics().elidedText(m_nameText, Qt::ElideRight, std::max(0, room));
    m_name->setText(shown);
    m_name->setToolTip(shown == m_nameText ? QString() : m_nameText);
}

void CIndividualInfoView::SetFace(const QString& picture)
{
    m_face = picture;
    if (m_photo)
        platform::SkinKit::Instance().SetDrawItemPicture(m_photo, kFaceItem, picture);
}

bool CIndividualInfoView::SetNameAndSex(const char* name, bool isBoy)
{
    if (!m_panel || !name)
        return false;
    // Two bytes of code page 936, as the lobby's link rules count: one Chinese character is enough.
    if (std::strlen(name) < 2)
        return false;
    ShowName(platform::QStringFromGbk(name));
    SetFace(isBoy ? QStringLiteral("user.boy.face") : QStringLiteral("user.girl.face"));
    return true;
}

void CIndividualInfoView::OnLogonResult(int type, const void* record)
{
    if (!m_panel)
        return;
    m_animation->hide();
    m_photo->show();
    if (type == 2)
    {
        SetState(2);
        return;
    }
    if (type == kLogonResultWaiting)
    {
        WaitingForLogon();
        return;
    }
    if (type == 4 && record)
    {
        const bool member = RecordInt(record, 164) >= 1;
        const bool boy = static_cast<const std::uint8_t*>(record)[160] != 0;
        SetFace(!member ? QStringLiteral("user.default.face")
                        : (boy ? QStringLiteral("user.boy.face") : QStringLiteral("user.girl.face")));
        SetUserInfo(record);
        m_relogon->hide();
        return;
    }
    GuestLayout();
    m_register->hide();
    m_enter->hide();
    m_record->hide();
    m_name->move(65, 25);
    m_relogon->show();
    ShowName(type == 8                       ? QStringLiteral("更新失败,请检查网络设置")
             : type == kLogonResultElsewhere ? QStringLiteral("帐号已在别处登录")
                                             : QStringLiteral("网络错误，请重新登录"));
}

void CIndividualInfoView::SetSignature(const char* text)
{
    if (!m_panel)
        return;
    const QString signature = platform::QStringFromGbk(text ? text : "");
    if (m_signature->isEnabled())
    {
        if (signature.isEmpty())
        {
            m_signature->setText(kEmptySignature);
            m_editor->clear();
        }
        else
        {
            QString shown = signature;
            shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
            m_signature->setText(shown);
        }
    }
    else if (m_editor->isVisible())
    {
        if (signature.isEmpty())
            m_signature->setText(QString());
        m_editor->setText(signature);
        LimitSignatureEdit(*m_editor);
    }
}

void CIndividualInfoView::BeginEdit()
{
    QString text = m_signature->text();
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    if (text == kEmptySignature)
        text.clear();
    m_signature->setText(QString());
    m_signature->setEnabled(false);
    m_editor->setText(text);
    LimitSignatureEdit(*m_editor);
    m_editor->show();
    m_editor->setFocus(Qt::OtherFocusReason);
    m_editor->selectAll();
}

void CIndividualInfoView::EndEdit()
{
    if (!m_editor->isVisible())
        return;
    m_signature->setEnabled(true);
    // The panel shows what the account keeps.
    const std::string text(platform::GbkCut(platform::QStringToGbk(m_editor->text()), kSignatureBytes));
    SetSignature(text.c_str());
    m_editor->hide();
    if (m_services)
        m_services->SendSignature(text);
}

void CIndividualInfoView::OnCommand(int id)
{
    ILobby* lobby = Lobby();
    const bool member = m_services && m_services->IsMember();
    switch (id)
    {
    case kSignature:
        BeginEdit();
        return;
    case kPhoto:
        if (lobby && member)
            lobby->ShowUserInfoDialog(false);
        return;
    case kGuild:
        if (lobby)
        {
            tagUrlRequest request;
            request.urlid = 301;
            lobby->OpenUrl(&request, nullptr, false);
        }
        return;
    case kItems:
        if (lobby)
            lobby->ToggleBackPack();
        return;
    case kMail:
    case kMailTip:
        if (lobby)
            lobby->ToggleMailBox();
        return;
    case kMore: {
        if (!m_panel)
            return;
        // The menu pops up without a loop of its own; the chosen item comes back as a command.
        auto* menu = new QMenu(m_panel);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setObjectName(QStringLiteral("skinned_menu"));
        menu->addAction(QStringLiteral("系统设置"))->setData(kMenuSettings);
        menu->addAction(QStringLiteral("更改用户"))->setData(kMenuChangeUser);
        menu->addAction(QStringLiteral("退出大厅"))->setData(kMenuExit);
        platform::SkinKit::Instance().SkinWindow(menu, platform::SkinKind::Menu, QStringLiteral("More_Menu"));
        QObject::connect(menu, &QMenu::triggered, m_panel,
                         [this](QAction* chosen) { OnCommand(chosen->data().toInt()); });
        QWidget* below = QApplication::widgetAt(QCursor::pos());
        menu->popup(below ? below->mapToGlobal(QPoint(0, below->height())) : QCursor::pos());
        return;
    }
    case kRegister:
        if (lobby)
        {
            tagUrlRequest request;
            request.urlid = 14;
            lobby->OpenUrl(&request, nullptr, true);
        }
        return;
    case kEnter:
        if (lobby && !lobby->IsBusy() && m_services)
            m_services->OpenLogonWindow();
        return;
    case kRecord:
        ShowGuestRecord();
        return;
    case kRelogon:
        WaitingForLogon();
        if (m_services)
            m_services->OpenLogonWindow();
        return;
    case kMenuSettings:
        if (lobby && member)
            lobby->ShowUserInfoDialog(true);
        return;
    case kMenuChangeUser: {
        if (!m_panel)
            return;
        // Neither the question nor the log-in window is waited for here: a modal loop inside
        // this handler would run the lobby's network and timer work beneath it, while rooms and
        // web views are torn down and repainted. The answer comes back later, and only while
        // the panel still exists (the panel goes with this object).
        const std::string question = platform::Utf8ToGbk("您确认要退出，更换其他帐号登录？").value_or(std::string());
        AlertineAsync(nullptr, question.c_str(), 1, 0, m_panel,
                      [this](int answer)
                      {
                          if (answer == alertine::kResultYes)
                              LeaveRoomsThenChangeUser();
                      });
        return;
    }
    case kMenuExit:
        if (lobby)
            lobby->GuestLogon();
        return;
    default:
        return;
    }
}

void CIndividualInfoView::LeaveRoomsThenChangeUser()
{
    // The rooms are the account's: they close first, with their questions (a game running, a
    // task near its end) asked while the account is still logged in. A no, or a room that
    // refuses, keeps everything as it was; the log-in window comes only once they have gone.
    auto* leave = m_host ? static_cast<ILobbyAccountLeave*>(
                               m_host->QueryInterface(&IID_ILobbyAccountLeave, VER_ILobbyAccountLeave))
                         : nullptr;
    if (!leave)
    {
        ChangeUser();
        return;
    }
    const QPointer<QWidget> panel(m_panel);
    leave->CloseAccountTabs([this, panel](bool closed) {
        if (closed && panel)
            ChangeUser();
    });
}

void CIndividualInfoView::ChangeUser()
{
    m_signature->setText(QString());
    if (m_services)
        m_services->CancelLogon();
    // The account has left: the boxes shown for it (the rooms' notices, a room's closing) go
    // with it, its questions answered as closed. Those its rooms show until the next log-in
    // closes them go when that log-in starts.
    (void)alertine::CloseAccountBoxes();
    WaitingForLogon();
    if (m_services)
        m_services->OpenLogonWindow();
}

void CIndividualInfoView::ShowGuestRecord()
{
    if (!m_panel)
        return;
    delete m_guestRecord.data();
    auto* window = new CWebDlg(m_panel);
    m_guestRecord = window;
    alertine::MarkAccountWindow(window); // the guest's record goes when he logs in or leaves
    platform::SkinKit::Instance().SkinWindow(window, platform::SkinKind::DialogBackground, QString());
    std::string url;
    tagUrlRequest request;
    request.urlid = 30;
    if (ILobby* lobby = Lobby())
        lobby->GetUrl(&request, &url);
    if (Factory())
        window->view = Factory()(window, url);
    window->setWindowTitle(QStringLiteral("游客战绩"));
    window->resize(324, 466);
    if (const QScreen* screen = m_panel->screen())
        window->move(screen->availableGeometry().center() - QPoint(162, 233));
    window->show();
}

} // namespace idrevon
