/*
 * Shows the number of players online in a strip and turns the text of a search box into a web
 * address. RefreshOnlineCount asks the environment for the total and keeps it in m_total;
 * CheckTimer, polled every 250 ms while the first-count timer is armed, later shows that stored
 * total without asking again. Search builds its address with SearchAddress and hands it to the
 * open callback or, without one, to the lobby. Texts are held as code page 936 bytes and converted
 * at the Qt widgets.
 */
#include "lobby/views/SearchBar.h"

#include "lobby/api/ILobby.h"
#include "lobby/core/LobbyText.h"
#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace lobbyviews
{

namespace
{

std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value_or("");
}

// Formats in code page 936, where no second byte of a character is as low as the percent sign, so
// %d survives. 12 bytes of text, at most 11 of number and the end mark fit the 64.
QString TotalText(int total)
{
    char text[64];
    std::snprintf(text, sizeof text, Gbk("在线总人数：%d").c_str(), total);
    return platform::QStringFromGbk(text);
}

} // namespace

// m_clock is bound from m_env, not from the moved-out env, so m_env must stay declared before it.
// A clock passed in must outlive the bar, which holds only a reference.
CSearchBar::CSearchBar(QWidget* parent, SearchBarEnv env)
    : QWidget(parent), m_env(std::move(env)), m_clock(m_env.clock ? *m_env.clock : platform::SteadyClock::Instance())
{
    setObjectName("CSearchBar");
    auto& kit = platform::SkinKit::Instance();
    m_online = new QLabel(this);
    m_online->setObjectName("search_online_1023");
    kit.SkinWindow(m_online, platform::SkinKind::Static, QStringLiteral("static_blue"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("search_edit_1004");
    m_edit->setMaxLength(60);
    // The hint stands in the empty box and never becomes its text.
    m_edit->setPlaceholderText(platform::QStringFromGbk(Gbk("佩莫搜索")));
    m_edit->installEventFilter(this);
    // Only a click puts the keys here: a page or tab that goes away never hands its focus on to
    // the box (a Return meant for a room would search).
    m_edit->setFocusPolicy(Qt::ClickFocus);
    kit.SkinWindow(m_edit, platform::SkinKind::Edit, QStringLiteral("search_edit"));
    m_button = new QPushButton(platform::QStringFromGbk(Gbk("搜索")), this);
    m_button->setObjectName("search_btn_1005");
    m_button->setFocusPolicy(Qt::NoFocus);
    kit.SkinWindow(m_button, platform::SkinKind::Button, QStringLiteral("search_btn"));
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { Search(); });
    connect(m_button, &QPushButton::clicked, this, [this] { Search(); });
    kit.SkinWindow(this, platform::SkinKind::Static, QStringLiteral("search_bar_dialog"));
    // The bar shows the online count; its search box and button are made hidden.
    m_edit->hide();
    m_button->hide();
    m_poll = new QTimer(this);
    m_poll->setInterval(250);
    connect(m_poll, &QTimer::timeout, this, [this] { CheckTimer(); });
    resize(291, kHeight);
    // A hidden widget gets its resize event only when it is shown, so the first layout is done by
    // hand.
    LayOut();
}

CSearchBar::~CSearchBar() = default;

// Places from right to left: button, edit, then the online text in what remains. At 291 x 24 with
// a 40 x 22 button, the button stands at x 249, the edit is 145 - 30 = 115 wide at x 130, and the
// text gets 118 from x 8. Hidden children keep their geometry, so their room stays reserved.
void CSearchBar::LayOut()
{
    const int h = height();
    const int buttonWidth = m_button->width() > 0 ? m_button->width() : 40;
    const int buttonHeight = std::min(h, m_button->height() > 0 ? m_button->height() : 22);
    m_button->move(width() - buttonWidth - 2, (h - buttonHeight) / 2);
    const int editWidth = std::max(60, width() / 2 - 30);
    m_edit->setGeometry(m_button->x() - editWidth - 4, (h - 20) / 2, editWidth, 20);
    m_online->setGeometry(8, 0, std::max(0, m_edit->x() - 12), h);
}

void CSearchBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut();
}

int CSearchBar::RefreshOnlineCount()
{
    // While the web games' list has not counted anyone yet, the strip waits for it: the first
    // time, a 15-second timer shows whatever total there is then.
    if (m_env.webCount)
        if (const std::optional<int> web = m_env.webCount(); web && !m_timerFired && *web == 0)
        {
            // Started once in the bar's life; later refreshes do not push the deadline back.
            if (!m_timerStarted)
            {
                m_timerStarted = true;
                m_timerArmed = true;
                m_deadline = m_clock.Now() + kFirstCountDelay;
                m_poll->start();
            }
            m_online->clear();
        }
    m_total = m_env.total ? m_env.total() : 0;
    WriteDebugLine(m_total);
    // m_shown starts at 0, so a first total of 0 leaves the label blank, while a drop from 5 to 0
    // is written out.
    if (m_total != m_shown)
    {
        m_online->setText(TotalText(m_total));
        m_shown = m_total;
    }
    return 1;
}

// Firing sets m_timerFired for good: from then on a web count of 0 no longer blanks the strip.
void CSearchBar::CheckTimer()
{
    if (!m_timerArmed || m_clock.Now() < m_deadline)
        return;
    m_timerArmed = false;
    m_timerFired = true;
    m_poll->stop();
    ShowTotal(true);
}

void CSearchBar::ShowTotal(bool emptyWhenZero)
{
    if (emptyWhenZero && m_total == 0)
        m_online->clear();
    else
        m_online->setText(TotalText(m_total));
}

void CSearchBar::WriteDebugLine(int total) const
{
    if (m_env.debugLog.empty())
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char when[32] = {};
    // strftime leaves the buffer undefined when it returns 0, so the line then goes out with an
    // empty time.
    if (!localtime_r(&now, &local) || std::strftime(when, sizeof when, "%y-%m-%d %H:%M:%S", &local) == 0)
        when[0] = 0;
    char line[160];
    std::snprintf(line, sizeof line, "%s\t%s%d\n", when, Gbk("在线人数为:").c_str(), total);
    const std::string folder = m_env.debugLog.substr(0, m_env.debugLog.rfind('/'));
    if (!folder.empty())
        (void)platform::CreateFolders(folder, 0700);
    if (std::FILE* f = std::fopen(m_env.debugLog.c_str(), "ab"))
    {
        (void)std::fputs(line, f);
        (void)std::fclose(f);
    }
}

// The fragment is cut first, since a query put behind '#' would become part of it and not reach
// the server. A page ending in "find?x=1#top" goes on with '&', one ending in "find" with '?'.
std::string CSearchBar::SearchAddress(const std::string& page, const std::string& partner, const std::string& gbkText)
{
    if (!page.starts_with("https://") && !page.starts_with("http://"))
        return {};
    std::string address = page.substr(0, page.find('#'));
    address += address.find('?') == std::string::npos ? '?' : '&';
    address += "q=" + lobby::FormEncode(gbkText) + "&src=" + lobby::FormEncode(partner);
    return address;
}

void CSearchBar::Search()
{
    const std::string text = platform::QStringToGbk(m_edit->text());
    const std::string address = SearchAddress(m_env.searchUrl, m_env.partner, text);
    if (address.empty())
    {
        LAND_LOG(platform::LogLevel::Info, "lobby", "no search page set (cfg [search] url)");
        return;
    }
    if (m_env.open)
        m_env.open(address);
    else if (m_env.lobby)
        (void)m_env.lobby->OpenUrl(nullptr, address.c_str(), false);
}

// The constructor installs this on m_edit, and a filter sees a key before the edit does; a
// swallowed Return therefore never becomes returnPressed and never reaches Search.
bool CSearchBar::eventFilter(QObject* watched, QEvent* event)
{
    // Escape in the search box is swallowed, and so is a Return the key's repeat sends while it
    // is held (one search per press).
    if (watched == m_edit && event->type() == QEvent::KeyPress)
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape ||
            ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->isAutoRepeat()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lobbyviews
