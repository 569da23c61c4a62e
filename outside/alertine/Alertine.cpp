// The message boxes: skinned Qt dialogs, or the handler a test installed.
#include "outside/alertine/Alertine.h"

#include "platform/Log.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace alertine
{
namespace
{

IBoxHandler* g_handler = nullptr; // GUI thread only
int g_accountScopes = 0;          // ForAccount scopes alive; GUI thread only

// What runs inside a box (its own loop, a handler's answer) is not opened for the account the
// box was opened for.
class OutsideAccount
{
public:
    OutsideAccount() : m_saved(std::exchange(g_accountScopes, 0)) {}
    ~OutsideAccount() { g_accountScopes = m_saved; }
    OutsideAccount(const OutsideAccount&) = delete;
    OutsideAccount& operator=(const OutsideAccount&) = delete;

private:
    int m_saved;
};

constexpr const char* kAccountMark = "alertine_account"; // property of a box opened for the account
constexpr const char* kAccountWindow = "alertine_account_window"; // property of a window for the account

const char* IconPicture(int icon)
{
    switch (icon)
    {
    case 1:
        return "alertine.question";
    case 2:
        return "alertine.warning";
    case 3:
        return "alertine.error";
    default:
        return "alertine.info";
    }
}

bool IsWebLink(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && (u.scheme() == "http" || u.scheme() == "https") && !u.host().isEmpty();
}

constexpr int kTextMinWidth = 240; // the message's width in the box
constexpr int kTextMaxWidth = 420;

constexpr QChar kWordJoiner(0x2060); // no line break on either side

bool IsClauseEnd(QChar c)
{
    return QStringLiteral("，。？！；：、,.?!;:").contains(c);
}

bool IsOpening(QChar c)
{
    return c == u'(' || c == u'（' || c == u'[' || c == u'【' || c == u'“' || c == u'《';
}

bool IsClosing(QChar c)
{
    return c == u')' || c == u'）' || c == u']' || c == u'】' || c == u'”' || c == u'》';
}

// A short bracketed part ("(1天)") is held together with the character before it, so that a
// line that must wrap inside a clause never splits a name such as "不负分(1天)".
QString GlueBrackets(const QString& text)
{
    constexpr int kShort = 12; // characters between the brackets
    QString out;
    for (int i = 0; i < text.size(); ++i)
    {
        int close = -1;
        if (IsOpening(text[i]))
            for (int j = i + 1; j < text.size() && j <= i + kShort + 1 && close < 0; ++j)
                if (IsClosing(text[j]))
                    close = j;
        if (close < 0)
        {
            out += text[i];
            continue;
        }
        if (i > 0)
            out += kWordJoiner;
        for (int j = i; j <= close; ++j)
        {
            out += text[j];
            if (j < close)
                out += kWordJoiner;
        }
        i = close;
    }
    return out;
}

// The message in lines no wider than `width`: lines break after the text's own punctuation
// where they can, so a question such as "…您没有可使用的不负分(1天)，是否确定…" breaks after
// its comma. `widest`: the widest line when every line fits, else 0. A clause too long for one
// line is left to the label's own wrapping, with its short bracketed parts glued so that they do
// not split. A text with lines of its own is left as it is.
QString BreakMessage(const QString& text, const QFontMetrics& metrics, int width, int& widest)
{
    widest = 0;
    if (text.contains(u'\n'))
        return text;
    if (const int whole = metrics.horizontalAdvance(text); whole <= width)
    {
        widest = whole;
        return text;
    }
    QStringList clauses;
    QString clause;
    int depth = 0;
    for (const QChar c : text)
    {
        clause += c;
        depth += IsOpening(c) ? 1 : IsClosing(c) && depth > 0 ? -1 : 0;
        if (depth == 0 && IsClauseEnd(c))
        {
            clauses << clause;
            clause.clear();
        }
    }
    if (!clause.isEmpty())
        clauses << clause;
    QStringList lines;
    QString line;
    for (const QString& c : clauses)
    {
        if (!line.isEmpty() && metrics.horizontalAdvance(line + c) > width)
        {
            lines << line;
            line.clear();
        }
        line += c;
    }
    lines << line;
    for (const QString& l : lines)
        widest = std::max(widest, metrics.horizontalAdvance(l));
    if (widest > width)
    {
        widest = 0;
        return GlueBrackets(text); // the label wraps the whole text itself
    }
    return lines.join(u'\n'); // every line fits: nothing breaks inside a name
}

// A box as the user sees it. Its result is the button's number, or kResultClosed.
class BoxDialog final : public QDialog
{
public:
    BoxDialog(const BoxRequest& request, QWidget* parent) : QDialog(parent)
    {
        auto& skin = platform::SkinKit::Instance();
        setObjectName("alertine_box");
        setProperty(kAccountMark, request.account);
        setWindowTitle(
            QString::fromStdString(request.title.empty() ? std::string("信息提示") : request.title));
        skin.SkinWindow(this, platform::SkinKind::DialogBackground, "Alertine_dialog");
        const platform::SkinEntry* entry = skin.Find("Alertine_dialog");
        const QMargins client = entry ? entry->client : QMargins();

        auto* root = new QVBoxLayout(this);
        root->setContentsMargins(client + QMargins(16, 14, 16, 12));
        root->setSpacing(12);

        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        auto* icon = new QLabel(this);
        icon->setObjectName("alertine_icon");
        const QPixmap picture = skin.Picture(IconPicture(request.icon));
        if (!picture.isNull())
            icon->setPixmap(picture);
        icon->setFixedSize(40, 40);
        icon->setAlignment(Qt::AlignCenter);
        row->addWidget(icon, 0, Qt::AlignTop);

        m_text = new QLabel(this);
        m_text->setObjectName("alertine_text");
        m_text->setTextFormat(Qt::PlainText);
        m_text->setMinimumWidth(kTextMinWidth);
        m_text->setMaximumWidth(kTextMaxWidth);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        skin.SkinWindow(m_text, platform::SkinKind::Static, "Alertine_text");
        // Laid out with the font the skin gives it, known once the label is polished. The label
        // is at least as wide as the widest line, so that it never wraps a line that fits; what
        // does not fit still wraps rather than being cut.
        m_text->ensurePolished();
        int widest = 0;
        const QString message = QString::fromStdString(request.text);
        m_text->setText(BreakMessage(message, m_text->fontMetrics(), kTextMaxWidth, widest));
        // The message as asked, without the breaks and joiners of its layout.
        m_text->setProperty("message", message);
        m_text->setWordWrap(true);
        const QMargins margins = m_text->contentsMargins();
        const int frame = margins.left() + margins.right() + 2 * m_text->margin() + 2 * m_text->frameWidth() + 2;
        m_text->setMinimumWidth(std::clamp(widest + frame, kTextMinWidth, kTextMaxWidth));
        row->addWidget(m_text, 1);
        root->addLayout(row);
        if (request.showsTimeLeft && request.timeoutSeconds > 0)
            AddTimeLeft(root, request.timeoutSeconds, request.stillOpen);

        const QString url = QString::fromStdString(request.linkUrl);
        const QString linkText = QString::fromStdString(request.linkText);
        if (!linkText.isEmpty() && IsWebLink(url))
        {
            auto* link = new QLabel(this);
            link->setObjectName("alertine_link");
            link->setTextFormat(Qt::RichText);
            link->setText(
                QString("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), linkText.toHtmlEscaped()));
            link->setOpenExternalLinks(false);
            skin.SkinWindow(link, platform::SkinKind::Static, "linkstatic");
            connect(link, &QLabel::linkActivated, this,
                    [](const QString& target)
                    {
                        if (IsWebLink(target))
                            QDesktopServices::openUrl(QUrl(target));
                    });
            root->addWidget(link, 0, Qt::AlignRight);
        }

        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        const bool notice = request.style == 1 || !request.modal;
        AddButton(buttons, "alertine_ok", "确定", "Alertine_button", notice ? kResultOk : kResultYes, true);
        if (!notice)
            AddButton(buttons, "alertine_cancel", "取消", "Alertine_button_cancel", kResultNo, false);
        buttons->addStretch(1);
        root->addLayout(buttons);
        setSizeGripEnabled(false);
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    }

    // A box of AskWithTimeLeft whose offer can no longer be taken (it goes at its next tick).
    [[nodiscard]] bool OfferEnded() const { return m_stillOpen && !m_stillOpen(); }

    void reject() override { done(kResultClosed); }
    void done(int result) override
    {
        if (m_tick)
            m_tick->stop(); // the time left ends with the box
        QDialog::done(result);
    }

private:
    void AddButton(QHBoxLayout* row, const char* id, const char* caption, const char* skinName, int result,
                   bool isDefault)
    {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(id);
        platform::SkinKit::Instance().SkinWindow(b, platform::SkinKind::Button, skinName);
        b->setDefault(isDefault);
        b->setAutoDefault(isDefault);
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        row->addWidget(b);
    }

    // A line under the message with the seconds left, counting down; at 0 the box ends with
    // kResultTimedOut.
    void AddTimeLeft(QVBoxLayout* root, int seconds, std::function<bool()> stillOpen)
    {
        m_stillOpen = std::move(stillOpen);
        m_timeLeft = new QLabel(this);
        m_timeLeft->setObjectName("alertine_time_left");
        m_timeLeft->setTextFormat(Qt::PlainText);
        m_timeLeft->setAlignment(Qt::AlignCenter);
        platform::SkinKit::Instance().SkinWindow(m_timeLeft, platform::SkinKind::Static, "Alertine_text");
        root->addWidget(m_timeLeft);
        m_deadline = QDeadlineTimer(std::chrono::seconds(seconds), Qt::PreciseTimer);
        m_tick = new QTimer(this);
        m_tick->setTimerType(Qt::PreciseTimer);
        connect(m_tick, &QTimer::timeout, this, [this] { ShowTimeLeft(); });
        m_tick->start(200);
        ShowTimeLeft();
    }
    void ShowTimeLeft()
    {
        // An offer that can no longer be taken goes at once, as a closed box.
        if (m_stillOpen && !m_stillOpen())
        {
            done(kResultClosed);
            return;
        }
        const qint64 ms = m_deadline.remainingTime();
        if (ms > 0)
        {
            m_timeLeft->setText(QStringLiteral("剩余 %1 秒").arg((ms + 999) / 1000));
            return;
        }
        done(kResultTimedOut);
    }

    QLabel* m_text = nullptr; // the message
    QLabel* m_timeLeft = nullptr; // the seconds left (AskWithTimeLeft), or null
    QTimer* m_tick = nullptr;     // shows them anew
    QDeadlineTimer m_deadline;    // when the time of AskWithTimeLeft is over
    std::function<bool()> m_stillOpen; // see BoxRequest::stillOpen
};

// Boxes are windows: only the GUI thread may open them.
// Closes `box` (result 2) once `seconds` have passed; nothing for 0 or less.
void CloseLater(QDialog* box, int seconds)
{
    if (seconds <= 0)
        return;
    auto* timer = new QTimer(box);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, box, [box] { box->done(QDialog::Rejected); });
    timer->start(std::chrono::seconds(seconds));
}

bool OnGuiThread(const char* what)
{
    if (qApp && QThread::currentThread() == qApp->thread())
        return true;
    LAND_LOG(platform::LogLevel::Error, "Alertine", "%s called without an application or off its GUI thread",
             what);
    return false;
}

// A window that is on its way out: one of our boxes (a notice or question goes away by itself:
// a timeout, the room closing it), a window that deletes itself when it closes (the room's
// system-message dialog, the lobby's exit box), or one already hidden while it closes (the
// desktop may still report it active for a moment).
bool GoesAway(const QWidget* window)
{
    return window->objectName() == QLatin1String("alertine_box") || window->testAttribute(Qt::WA_DeleteOnClose) ||
           !window->isVisible();
}

// The window a box without an owner stands on: the active window, unless that one goes away and
// would take a box parented to it along (the box answered "closed" before the player saw it).
// Then the window under it that stays, or none: the box is modal to the whole application.
QWidget* ParentForUnownedBox()
{
    QWidget* window = QApplication::activeWindow();
    while (window && GoesAway(window))
        window = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    return window;
}

std::string Utf8(const char* gbk)
{
    return platform::QStringFromGbk(gbk).toStdString();
}

// What a box shows and how, from the callers' code page 936 texts.
BoxRequest Request(const char* title, const char* text, int icon, int reserved, int style, QWidget* owner,
                   int timeoutSeconds)
{
    BoxRequest request;
    request.modal = true;
    request.title = Utf8(title);
    request.text = Utf8(text);
    request.icon = icon;
    request.reserved = reserved;
    request.style = style;
    request.owner = owner;
    request.timeoutSeconds = timeoutSeconds;
    request.account = g_accountScopes > 0;
    return request;
}

} // namespace

ForAccount::ForAccount()
{
    ++g_accountScopes;
}

ForAccount::~ForAccount()
{
    --g_accountScopes;
}

IBoxHandler* SetBoxHandler(IBoxHandler* handler)
{
    IBoxHandler* before = g_handler;
    g_handler = handler;
    return before;
}

} // namespace alertine

namespace
{

void CloseWhenPassed(QDialog* box, std::function<bool()> stillOpen);

// The waiting box of Alertine and AskWhile.
int AskAndWait(const alertine::BoxRequest& request, const char* what)
{
    using namespace alertine;
    if (!OnGuiThread(what))
        return kResultClosed;
    if (g_handler)
    {
        const OutsideAccount inside;
        return g_handler->OnBox(request);
    }
    QWidget* parent = request.modalParent ? request.modalParent : request.owner ? request.owner : ParentForUnownedBox();
    // On the heap: when the owner goes away while the box is open, it takes the box with it
    // and exec() comes back without touching the freed box.
    QPointer<BoxDialog> box = new BoxDialog(request, parent);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    CloseLater(box, request.timeoutSeconds);
    CloseWhenPassed(box, request.stillOpen);
    const OutsideAccount inside; // boxes opened inside this one's loop are not marked by its caller
    const int result = box->exec();
    if (box.isNull())
        return kResultClosed;
    delete box.data();
    return result == QDialog::Rejected ? kResultClosed : result;
}

} // namespace

int Alertine(const char* title, const char* text, const char* linkText, const char* linkUrl, int icon,
             int reserved, int style, QWidget* owner, QWidget* modal, int timeoutSeconds)
{
    using namespace alertine;
    BoxRequest request = Request(title, text, icon, reserved, style, owner, timeoutSeconds);
    request.linkText = Utf8(linkText);
    request.linkUrl = Utf8(linkUrl);
    request.modalParent = modal;
    return AskAndWait(request, "Alertine");
}

int alertine::AskWhile(const char* title, const char* text, int icon, int style, QWidget* owner,
                       std::function<bool()> stillOpen)
{
    BoxRequest request = Request(title, text, icon, 0, style, owner, 0);
    request.stillOpen = std::move(stillOpen);
    return AskAndWait(request, "AskWhile");
}

namespace
{

// How far a box that would stand on an open one steps down and to the right of it.
constexpr int kCascadeStep = 32;

// Boxes that do not wait can be open together (two invitations of two people). A new one stands
// where the dialog goes by itself, centred over its window, unless an open box stands there (or
// within a step of there, as boxes of other widths do); then it steps down and to the right of
// that box, again while it finds one, as a cascade: each box's title and edge stay in sight, and
// a click there brings it forward to be answered. It stays within the screen's free area.
// Boxes are compared by where their contents stand: a shown window's frame, as the desktop
// reports it, may not be where its position says; the new box has no frame known yet.
// True when the box replaces a question that went.
bool PlaceApartFromOpenBoxes(QDialog* box)
{
    // A question whose offer ended as this one came (the inviter asked again: this question
    // replaces it) goes now, and this one takes its place.
    std::vector<QPoint> taken;
    std::optional<QPoint> freed;
    for (QWidget* w : QApplication::topLevelWidgets())
    {
        if (w == box || w->objectName() != QLatin1String("alertine_box") || !w->isVisible())
            continue;
        if (auto* other = dynamic_cast<alertine::BoxDialog*>(w); other && other->OfferEnded())
        {
            if (!freed)
                freed = w->geometry().topLeft();
            other->done(alertine::kResultClosed);
        }
        else
            taken.push_back(w->geometry().topLeft());
    }
    if (taken.empty() && !freed)
        return false;
    box->adjustSize();
    QWidget* over = box->parentWidget() ? box->parentWidget()->window() : nullptr;
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QPoint centre = over ? over->frameGeometry().center() : area.center();
    QPoint at = freed ? *freed : centre - QPoint(box->width() / 2, box->height() / 2);
    for (std::size_t i = 0; i < taken.size(); ++i)
    {
        const auto clash = std::find_if(taken.begin(), taken.end(),
                                        [&](const QPoint& p) {
                                            return std::abs(p.x() - at.x()) < kCascadeStep &&
                                                   std::abs(p.y() - at.y()) < kCascadeStep;
                                        });
        if (clash == taken.end())
            break;
        at = *clash + QPoint(kCascadeStep, kCascadeStep);
    }
    if (area.isValid())
    {
        at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - box->width())));
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - box->height())));
    }
    box->move(at);
    return freed.has_value();
}

// Closes `box` (result 2) once `stillOpen` says no, asked a few times a second; nothing when
// empty. (A box with time left asks it as it shows that time.)
void CloseWhenPassed(QDialog* box, std::function<bool()> stillOpen)
{
    if (!stillOpen)
        return;
    auto* timer = new QTimer(box);
    QObject::connect(timer, &QTimer::timeout, box,
                     [box, timer, stillOpen = std::move(stillOpen)]
                     {
                         if (stillOpen())
                             return;
                         timer->stop();
                         box->done(QDialog::Rejected);
                     });
    timer->start(200);
}

// A box of AskLater or AskWithTimeLeft.
void AskWithoutWaiting(alertine::BoxRequest request, std::function<void(int)> answered)
{
    using namespace alertine;
    QWidget* owner = request.owner;
    request.waits = false;
    if (!answered)
        answered = [](int) {};
    if (g_handler)
    {
        const OutsideAccount inside;
        g_handler->OnAskLater(request, std::move(answered));
        return;
    }
    QWidget* parent = owner ? owner : ParentForUnownedBox();
    auto* box = new BoxDialog(request, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Modal to its window as the waiting box is, without an event loop of its own.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Answered exactly once: by the button or close that ends the box, or, when the box goes
    // away without ending (its window was deleted under it), as closed. The answer is handed over
    // after the call that ended or deleted the box (CloseBoxes, a close of its owner's room),
    // never inside it.
    auto pending = std::make_shared<std::function<void(int)>>(std::move(answered));
    auto hand = [pending](int answer)
    {
        if (!*pending)
            return;
        std::function<void(int)> once = std::move(*pending);
        *pending = nullptr;
        if (!qApp || QCoreApplication::closingDown())
            return;
        QTimer::singleShot(0, qApp, [once = std::move(once), answer] { once(answer); });
    };
    QObject::connect(box, &QDialog::finished, qApp,
                     [hand](int result) { hand(result == QDialog::Rejected ? kResultClosed : result); });
    QObject::connect(box, &QObject::destroyed, qApp, [hand] { hand(kResultClosed); });
    if (!request.showsTimeLeft)
    {
        CloseLater(box, request.timeoutSeconds);
        CloseWhenPassed(box, request.stillOpen);
    }
    const bool replaces = PlaceApartFromOpenBoxes(box);
    box->show();
    if (replaces)
        box->raise(); // the newest question in front, also where the desktop keeps it behind the focus
}

} // namespace

void alertine::AskLater(const char* title, const char* text, int icon, int reserved, int style, QWidget* owner,
                        int timeoutSeconds, std::function<void(int)> answered, std::function<bool()> stillOpen)
{
    if (!OnGuiThread("AskLater"))
        return;
    BoxRequest request = Request(title, text, icon, reserved, style, owner, timeoutSeconds);
    request.stillOpen = std::move(stillOpen);
    AskWithoutWaiting(std::move(request), std::move(answered));
}

void alertine::AskWithTimeLeft(const char* title, const char* text, int icon, QWidget* owner, int seconds,
                               std::function<void(int)> answered, std::function<bool()> stillOpen)
{
    if (!OnGuiThread("AskWithTimeLeft"))
        return;
    BoxRequest request = Request(title, text, icon, 0, 0, owner, std::max(seconds, 1));
    request.showsTimeLeft = true;
    request.stillOpen = std::move(stillOpen);
    AskWithoutWaiting(std::move(request), std::move(answered));
}

void AlertineAsync(const char* title, const char* text, int icon, int style, QWidget* owner,
                   std::function<void(int result)> answer)
{
    // The answer goes only to an owner that still lives (without an owner, always), and always
    // from the event loop, also when a box handler answers inside AskLater.
    const bool guarded = owner != nullptr;
    const QPointer<QWidget> alive(owner);
    alertine::AskLater(title, text, icon, 0, style, owner, 0,
                       [guarded, alive, answer = std::move(answer)](int result)
                       {
                           QTimer::singleShot(0, qApp,
                                              [guarded, alive, answer, result]
                                              {
                                                  if (answer && (!guarded || alive))
                                                      answer(result);
                                              });
                       });
}

namespace
{

// Raises a box once the desktop has put it on the screen (its first expose): a raise asked for
// before then is lost where the desktop places a window that belongs to one behind another
// program's just above that one.
class RaiseWhenShown final : public QObject
{
public:
    explicit RaiseWhenShown(QWidget* box) : QObject(box), m_box(box) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed())
        {
            window->removeEventFilter(this);
            m_box->raise();
            deleteLater();
        }
        return false;
    }

private:
    QWidget* m_box; // the box (owns this)
};

// ShowMessage's notice; `standIn` (may be null) is the window it stands over when no window of
// the application is active.
int ShowNotice(QWidget* standIn, const char* title, const char* text, const char* text3, const char* text4, int icon,
               int reserved, int timeoutSeconds)
{
    using namespace alertine;
    BoxRequest request;
    request.modal = false;
    request.title = Utf8(title);
    request.text = Utf8(text);
    request.linkText = Utf8(text3);
    request.linkUrl = Utf8(text4);
    request.icon = icon;
    request.reserved = reserved;
    request.timeoutSeconds = timeoutSeconds;
    request.account = g_accountScopes > 0;
    request.owner = standIn;
    if (!OnGuiThread("ShowMessage"))
        return 0;
    if (g_handler)
    {
        const OutsideAccount inside;
        (void)g_handler->OnBox(request);
        return 0;
    }
    // A box of no window of the program is left to the desktop, which keeps it with none of the
    // program's windows: once the stand-in comes forward, it covers the box.
    QWidget* parent = ParentForUnownedBox();
    const bool standingIn = !parent && standIn;
    if (standingIn)
        parent = standIn;
    auto* box = new BoxDialog(request, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    CloseLater(box, timeoutSeconds);
    (void)PlaceApartFromOpenBoxes(box); // two notices at once (two answers of the room) both show
    box->show();
    // The stand-in may stand behind another program's window, and the desktop puts the box just
    // above it: the box comes in front, as a box of no window does, without the focus. (Its window
    // exists once it is shown; the desktop shows it later.)
    if (QWindow* window = standingIn ? box->windowHandle() : nullptr)
        window->installEventFilter(new RaiseWhenShown(box));
    return 0;
}

} // namespace

int ShowMessage(const char* title, const char* text, const char* text3, const char* text4, int icon,
                int reserved, int timeoutSeconds)
{
    return ShowNotice(nullptr, title, text, text3, text4, icon, reserved, timeoutSeconds);
}

int alertine::ShowNoticeFor(QWidget* owner, const char* title, const char* text, const char* text3,
                            const char* text4, int icon, int reserved, int timeoutSeconds)
{
    return ShowNotice(owner, title, text, text3, text4, icon, reserved, timeoutSeconds);
}

void alertine::ShowNoticeInFront(const char* title, const char* text, int icon, QWidget* owner, const char* linkText,
                                 const char* linkUrl)
{
    using namespace alertine;
    BoxRequest request;
    request.modal = false;
    request.title = Utf8(title);
    request.text = Utf8(text);
    request.linkText = Utf8(linkText);
    request.linkUrl = Utf8(linkUrl);
    request.icon = icon;
    request.style = 1;
    request.owner = owner;
    request.account = g_accountScopes > 0;
    if (!OnGuiThread("ShowNoticeInFront"))
        return;
    if (g_handler)
    {
        const OutsideAccount inside;
        (void)g_handler->OnBox(request);
        return;
    }
    // A dialog with a parent stays above the parent's window (the lobby), whatever window the
    // desktop brings forward when the game's window goes; the parent takes it along when it goes.
    auto* box = new BoxDialog(request, owner ? owner : ParentForUnownedBox());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    if (QWidget* over = box->parentWidget() ? box->parentWidget()->window() : nullptr)
    {
        box->adjustSize();
        box->move(over->frameGeometry().center() - QPoint(box->width() / 2, box->height() / 2));
    }
    (void)PlaceApartFromOpenBoxes(box);
    box->show();
    box->raise();
    box->activateWindow();
}

namespace
{

// The open boxes of one caption, or only its notices, are closed.
int CloseMatching(const char* title, bool noticesOnly)
{
    using namespace alertine;
    if (!OnGuiThread(noticesOnly ? "CloseNotices" : "CloseBoxes"))
        return 0;
    const QString caption = title && *title ? platform::QStringFromGbk(title) : QStringLiteral("信息提示");
    if (g_handler)
    {
        if (noticesOnly)
            g_handler->OnCloseNotices(caption.toStdString());
        else
            g_handler->OnCloseBoxes(caption.toStdString());
        return 0;
    }
    int closed = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
    {
        auto* box = qobject_cast<QDialog*>(w);
        if (box && box->objectName() == QLatin1String("alertine_box") && box->isVisible() &&
            box->windowTitle() == caption && (!noticesOnly || box->windowModality() == Qt::NonModal))
        {
            box->done(QDialog::Rejected);
            ++closed;
        }
    }
    return closed;
}

} // namespace

int alertine::CloseBoxes(const char* title)
{
    return CloseMatching(title, false);
}

int alertine::CloseNotices(const char* title)
{
    return CloseMatching(title, true);
}

int alertine::CloseAccountBoxes()
{
    using namespace alertine;
    if (!OnGuiThread("CloseAccountBoxes"))
        return 0;
    // The boxes on the screen close also while a handler takes this module's boxes: a module
    // with a copy of its own (a room library) shows real ones for the same account.
    if (g_handler)
        g_handler->OnCloseAccountBoxes();
    // Not only the visible ones: a box over a window that is hidden now (the lobby sent to the
    // tray) still stands for the account. A box already ended is hidden by its end.
    int closed = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
    {
        auto* box = qobject_cast<QDialog*>(w);
        if (box && box->objectName() == QLatin1String("alertine_box") && box->property(kAccountMark).toBool() &&
            !box->isHidden())
        {
            box->done(QDialog::Rejected);
            ++closed;
        }
    }
    // The account's own windows: hidden, not counted (they are no boxes).
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->property(kAccountWindow).toBool() && !w->isHidden())
            w->hide();
    return closed;
}

void alertine::MarkAccountWindow(QWidget* window)
{
    if (window)
        window->setProperty(alertine::kAccountWindow, true);
}
