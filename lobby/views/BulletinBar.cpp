// The bulletin bar and its backdrop.
#include "lobby/views/BulletinBar.h"

#include "lobby/api/ILobby.h"
#include "lobby/views/OfflineMessage.h"
#include "lobby/views/ViewsHost.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <fstream>

namespace lobbyviews
{

namespace
{

// Reads at most `limit` bytes of a file; "" when it cannot be opened.
std::string ReadHead(const std::string& path, std::size_t limit)
{
    // A failed open and an empty file both give "", and the merge then finds nothing to parse.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    // The string is made at full size first because read() writes straight into it. A file shorter
    // than the limit makes read() fail, but gcount() still tells how many bytes arrived, and the
    // resize cuts the zero padding off.
    std::string out(limit, '\0');
    in.read(out.data(), static_cast<std::streamsize>(limit));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

// A relative path of plain names (no "..", no absolute path).
bool IsPlainRelativePath(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    // Walks the path one component at a time. For "skin/icons.ini" (14 characters) the first round
    // checks "skin" and moves to 5, the second finds no further slash, checks "icons.ini" up to 14
    // and moves to 15, which ends the loop. A component that starts with a dot is refused as well,
    // which covers "..".
    std::size_t at = 0;
    while (at <= path.size())
    {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (!platform::IsPlainFileName(path.substr(at, slash - at)) || path[at] == '.')
            return false;
        at = slash + 1;
    }
    return true;
}

bool IsWebAddress(const std::string& url)
{
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

} // namespace

CClientMessageShowDlg::CClientMessageShowDlg(ILobbyViewsHost* host, QWidget* parent, bool manualClock)
    : QWidget(parent), m_host(host), m_manual(manualClock)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, Qt sends move events only while a button is held, and the hand cursor
    // would not appear on hovering.
    setMouseTracking(true);
    // 18 is the default slot size of 12 points times the 1.5 that TakeNext applies.
    for (QFont& font : m_fonts)
        font = platform::SkinKit::Font(18, true);
    // With a manual clock the timer pointers stay null; SetTimer then only records the period, and
    // Tick has to be called from outside.
    if (!m_manual)
    {
        for (int i = 0; i < 2; ++i)
        {
            m_timers[i] = new QTimer(this);
            // Timer ids count from 1 and the arrays from 0: entry 0 is kScrollTimer, entry 1 is
            // kReadyTimer.
            const int id = i + 1;
            connect(m_timers[i], &QTimer::timeout, this, [this, id] { Tick(id); });
        }
    }
}

CClientMessageShowDlg::~CClientMessageShowDlg()
{
    // Ends the download before the queue it merges into goes.
    if (m_http)
        ReleaseSarvik(m_http);
}

void CClientMessageShowDlg::Init(const std::string& folder)
{
    // The offline-message object and the HTTP object are made once. A second Init keeps them but
    // reloads the icons and starts another download under the next task id.
    if (!m_offline)
        m_offline = new COfflineMessage(m_host, this);
    // Both texts start just past the right edge, so a line scrolls into view instead of appearing
    // in the middle.
    m_x[0] = m_x[1] = width();
    m_bottom[0] = m_bottom[1] = height();
    LoadIcons(folder);
    ILobby* lobby = m_host ? m_host->Lobby() : nullptr;
    if (lobby && !m_http)
    {
        m_http = CreateSarvik(this, 0x10000);
        if (m_http)
        {
            // The pin and the proxy are set before the first Download call below, so that the
            // bulletin request already runs with them.
            m_http->SetKeyPin(m_host->KeyPin().c_str());
            ApplyStoredProxy(lobby, m_http);
        }
    }
    if (lobby && m_http)
    {
        tagUrlRequest request;
        request.urlid = 39;
        std::string url;
        lobby->GetUrl(&request, &url);
        const char* data = lobby->GetLocalDataPath();
        // An empty or one-character address starts no download; the bar then lives on merged texts
        // alone.
        if (url.size() > 1 && data)
        {
            m_file = platform::JoinPath(data, "msg.bak");
            if (m_http->Download(url.c_str(), m_file.c_str(), m_taskId, true, 0, 0) != 0)
                LAND_LOG(platform::LogLevel::Warning, "bulletin", "the bulletin download could not start");
            ++m_taskId;
        }
    }
    // 1 ms is only the starting period; TakeNext replaces it as soon as a queue element carries a
    // positive "delay".
    SetTimer(kScrollTimer, 1);
}

void CClientMessageShowDlg::LoadIcons(const std::string& folder)
{
    m_icons.clear();
    // Two steps: "cfg" names the icon configuration relative to the skin folder, and that file's
    // [icon] section gives "count" and the file names under the keys 0, 1, 2 and so on.
    const std::string config = platform::ProfileGetString(platform::JoinPath(folder, "cfg"), "messageIcon", "config", "");
    if (config.empty())
        return;
    if (!IsPlainRelativePath(config))
    {
        LAND_LOG(platform::LogLevel::Warning, "bulletin", "icon configuration refused: not a relative path");
        return;
    }
    const std::string iconIni = platform::JoinPath(folder, config);
    const int count = platform::ProfileGetInt(iconIni, "icon", "count", 0);
    if (count > kMaxIcons)
        LAND_LOG(platform::LogLevel::Warning, "bulletin", "%d icons configured; the first %d are loaded", count,
                 kMaxIcons);
    for (int i = 0; i < std::min(count, kMaxIcons); ++i)
    {
        const std::string name = platform::ProfileGetString(iconIni, "icon", std::to_string(i), "");
        QPixmap icon;
        if (platform::IsPlainFileName(name) && name.front() != '.')
            icon.load(QString::fromStdString(platform::JoinPath(platform::JoinPath(folder, "frame"), name)));
        // A refused or unreadable picture still takes its place as a null pixmap. Leaving it out
        // would shift the later icons away from their numbers; paintEvent skips null ones.
        m_icons.push_back(icon);
    }
}

bool CClientMessageShowDlg::Merge(std::string_view xml)
{
    // The slot in front decides the conversion: in the lobby slot texts are taken as UTF-8, in a
    // room slot they are queued as they come. The current room's id fills in for a missing
    // "roomID".
    return m_queue.Merge(xml, m_slot == 0, m_roomId);
}

void CClientMessageShowDlg::OnDownload(int requestId, int status, const void* data, int size)
{
    // The size is checked before the cast below, so that the structure is read only when the data
    // is large enough to hold it. As this runs on the HTTP thread, it touches no widget state,
    // only the queue, which has its own lock.
    if (status != static_cast<int>(SarvikDownloadStatus::Finished) || !data ||
        size < static_cast<int>(sizeof(SarvikDownloadDone)))
        return;
    (void)requestId;
    const auto* done = static_cast<const SarvikDownloadDone*>(data);
    // The name is copied with a bound, so a file field filled to its last byte without a
    // terminator does not run over.
    const std::string file(done->file, strnlen(done->file, sizeof done->file));
    if (file.empty())
        return;
    // Downloads are the lobby's own texts: converted from UTF-8.
    m_queue.Merge(ReadHead(file, CBulletinQueue::kMaxText), true, 0);
}

void CClientMessageShowDlg::OnResponse(int, int, const char* data, int length)
{
    // Merged with room id 0 whatever room is in front. An element without "roomID" thus gets 0,
    // and a search for a particular room will not match it.
    if (data && length > 0)
        m_queue.Merge(std::string_view(data, static_cast<std::size_t>(length)), true, 0);
}

void CClientMessageShowDlg::Start(int slot, int roomId)
{
    // Keeps the index inside the two-entry arrays. Slot and room must be set before TakeNext,
    // which searches with both.
    m_slot = slot & 1;
    m_roomId = roomId;
    m_textWidth = 0;
    m_x[m_slot] = width();
    m_lastAnswer = TakeNext();
    // The host hears the answer from the ready timer, not from inside this call: after about a
    // second when a line was found, almost at once when not.
    SetTimer(kReadyTimer, m_lastAnswer ? 1001 : 1);
}

bool CClientMessageShowDlg::TakeNext()
{
    int delay = 0;
    BulletinSlot& slot = m_slots[m_slot];
    // Next writes straight into the slot, so the old size has to be saved first.
    const int oldSize = slot.fontSize;
    const bool found = m_queue.Next(m_slot, m_roomId, slot, &delay);
    if (delay > 0)
        SetTimer(kScrollTimer, delay);
    // The size can change even when nothing is found, because lines without text still pass on
    // their attributes. The cast truncates: 9 gives 13, 12 gives 18 and 13 gives 19.
    if (slot.fontSize != oldSize || found)
        m_fonts[m_slot] = platform::SkinKit::Font(static_cast<int>(slot.fontSize * 1.5), true);
    m_hasText = found;
    // Has to follow the font change. With no line found the text is empty and the width 0, so the
    // next search comes as soon as the position falls below 0.
    Measure();
    return found;
}

void CClientMessageShowDlg::Measure()
{
    const QFontMetrics metrics(m_fonts[m_slot]);
    m_textWidth = metrics.horizontalAdvance(platform::QStringFromGbk(m_slots[m_slot].text));
    m_textHeight = metrics.height();
}

void CClientMessageShowDlg::SetTimer(int id, int ms)
{
    // The period is recorded even without a QTimer, for TimerPeriod. Starting a timer that already
    // runs restarts it with the new period.
    m_periods[id - 1] = ms;
    if (QTimer* timer = m_timers[id - 1])
        timer->start(ms);
}

int CClientMessageShowDlg::TimerPeriod(int id) const
{
    return id == 1 || id == 2 ? m_periods[id - 1] : 0;
}

void CClientMessageShowDlg::Tick(int id)
{
    if (id == kReadyTimer)
    {
        // The timer fires once per Start. It is stopped before the host is told, so a Start called
        // from the host's answer can arm it again without being undone here.
        m_periods[1] = 0;
        if (m_timers[1])
            m_timers[1]->stop();
        if (m_host)
            m_host->OnBulletinReady(m_lastAnswer);
        return;
    }
    if (id != kScrollTimer)
        return;
    QWidget* lobbyWindow = m_host ? m_host->LobbyWindow() : nullptr;
    // While the lobby window is hidden the text waits at the right edge and no line is taken from
    // the queue.
    if (lobbyWindow && !lobbyWindow->isVisible())
    {
        m_x[0] = m_x[1] = width();
        m_bottom[0] = m_bottom[1] = m_textHeight + 12;
        return;
    }
    m_x[m_slot] -= 2;
    // The line is replaced once it has left on the left side. In a bar 600 wide, a text of 300
    // moves from 600 to -302 in 451 ticks before the next search.
    if (m_x[m_slot] < -m_textWidth)
    {
        m_lastAnswer = TakeNext();
        if (m_host)
            m_host->OnBulletinReady(m_lastAnswer);
        m_x[m_slot] = width();
    }
    // Repaints only the band of the text, from two pixels above it to two below.
    update(0, 8, width(), m_textHeight + 4);
}

QRect CClientMessageShowDlg::TextRect() const
{
    // QRect takes both corners as included, so the area is one pixel wider than the text. Cursor
    // and clicks both use this rectangle and so agree on what counts as the line.
    return QRect(QPoint(m_x[m_slot], 10), QPoint(m_x[m_slot] + m_textWidth, m_textHeight + 10));
}

void CClientMessageShowDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const BulletinSlot& slot = m_slots[m_slot];
    const QString text = platform::QStringFromGbk(slot.text);
    if (slot.iconId >= 0 && text.size() > 1 && !m_icons.empty())
    {
        // A number beyond the loaded icons falls back to icon 0: with 20 icons, 25 shows the
        // first.
        const QPixmap& icon = m_icons[static_cast<std::size_t>(slot.iconId) < m_icons.size() ? slot.iconId : 0];
        if (!icon.isNull())
            painter.drawPixmap(m_x[m_slot] - 24, 10, icon);
    }
    painter.setPen(Qt::white);
    painter.setFont(m_fonts[m_slot]);
    painter.drawText(QRect(QPoint(m_x[m_slot], 10), QPoint(m_x[m_slot] + m_textWidth, m_textHeight + 9)),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void CClientMessageShowDlg::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(TextRect().contains(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool CClientMessageShowDlg::PassToRooms(QMouseEvent* event)
{
    // Each target has its own coordinates, so the event is passed on through its global position
    // and mapped anew for each widget.
    const QPointF global = event->globalPosition();
    if (event->type() == QEvent::MouseButtonRelease)
    {
        // The release follows its press to the same widgets.
        auto pressed = std::move(m_pressedRooms);
        // A moved-from vector has no guaranteed content; clearing it marks the press as finished
        // before any handler runs.
        m_pressedRooms.clear();
        for (const QPointer<QWidget>& target : pressed)
        {
            // The QPointer is null when the widget was destroyed between press and release.
            if (!target)
                continue;
            QMouseEvent copy(event->type(), target->mapFromGlobal(global), global, event->button(), event->buttons(),
                             event->modifiers());
            QCoreApplication::sendEvent(target, &copy);
        }
        return !pressed.empty();
    }
    m_pressedRooms.clear();
    if (!m_host)
        return false;
    // Only a room in sight under the point: a room tab behind the lobby's page takes nothing.
    std::vector<QPointer<QWidget>> targets;
    // Targets are collected first and served afterwards, because a handler may open or close rooms
    // while the list is being walked.
    for (QWidget* room : m_host->RoomWindows())
    {
        if (!room || !room->isVisible())
            continue;
        const QPoint local = room->mapFromGlobal(global).toPoint();
        if (!room->rect().contains(local))
            continue;
        // childAt gives null where no child lies under the point; the room window itself then
        // takes the event.
        QWidget* target = room->childAt(local);
        targets.emplace_back(target ? target : room);
    }
    for (const QPointer<QWidget>& target : targets)
    {
        if (!target) // an earlier room's answer may have closed this one
            continue;
        QMouseEvent copy(event->type(), target->mapFromGlobal(global), global, event->button(), event->buttons(),
                         event->modifiers());
        QCoreApplication::sendEvent(target, &copy);
        // Remembered for the matching release. A target destroyed by its own press leaves a null
        // entry, which the release skips.
        m_pressedRooms.push_back(target);
    }
    return !m_pressedRooms.empty();
}

void CClientMessageShowDlg::mouseReleaseEvent(QMouseEvent* event)
{
    // While a passed-on press is pending, a release goes to the rooms even if the pointer is over
    // the line by now.
    if (!m_pressedRooms.empty())
    {
        (void)PassToRooms(event);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CClientMessageShowDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !TextRect().contains(event->position().toPoint()))
    {
        // Beside the line the bar is not there for the player: the click goes to the room below.
        if (event->button() == Qt::LeftButton && PassToRooms(event))
            return;
        QWidget::mousePressEvent(event);
        return;
    }
    const BulletinSlot& slot = m_slots[m_slot];
    ILobby* lobby = m_host ? m_host->Lobby() : nullptr;
    // Only 0 blocks the click; a slot still at its default of -1 opens the page.
    if (!lobby || slot.event == 0 || !m_hasText)
        return;
    tagUrlRequest request;
    request.urlid = 48;
    std::string url;
    lobby->GetUrl(&request, &url);
    if (url.empty())
        return;
    // The id is joined with '&', so the address is expected to have a query part already.
    url += "&msgid=" + std::to_string(slot.urlId);
    // The line's page opens in the home tab; only web addresses.
    if (IsWebAddress(url))
        lobby->OpenUrl(nullptr, url.c_str(), false);
    // A click on a room's line ends it: the host is told that no line is left, the text is put off
    // the left edge, and the following ticks scroll the lobby slot.
    if (m_slot == 1)
    {
        if (m_host)
            m_host->OnBulletinReady(false);
        m_x[1] = -m_textWidth;
        m_slot = 0;
    }
}

void CClientMessageShowDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // With nothing shown, the start position follows the new right edge; a line under way keeps
    // its place.
    if (!m_hasText)
        m_x[0] = m_x[1] = width();
}

// ---------------------------------------------------------------------------------------------

CMessageBak::CMessageBak(CClientMessageShowDlg* bar, QWidget* parent) : QWidget(parent), m_bar(bar)
{
    platform::SkinKit::Instance().SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("message_BK_dlg"));
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(128 / 255.0);
    setGraphicsEffect(effect);
    // Click focus is what lets a click reach focusInEvent, which brings the bar to the front
    // again.
    setFocusPolicy(Qt::ClickFocus);
}

void CMessageBak::ActivateBar()
{
    // The bar is held by plain pointer and not owned, so it has to outlive the backdrop.
    if (m_bar && m_bar->isVisible())
    {
        m_bar->raise();
        m_bar->activateWindow();
    }
}

void CMessageBak::keyPressEvent(QKeyEvent* event)
{
    // These keys end here. The base class would ignore them, and Qt would then offer them to the
    // parent widget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape ||
        event->key() == Qt::Key_Space)
    {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CMessageBak::mousePressEvent(QMouseEvent* event)
{
    ActivateBar();
    event->accept();
}

void CMessageBak::mouseMoveEvent(QMouseEvent* event)
{
    // Accepted so that moves over the backdrop do not travel on to the parent.
    event->accept();
}

void CMessageBak::focusInEvent(QFocusEvent*)
{
    ActivateBar();
}

} // namespace lobbyviews
