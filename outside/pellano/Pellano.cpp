// The web-game list.
#include "outside/pellano/Pellano.h"

#include "lobby/api/ILobby.h"
#include "net/sarvik/Sarvik.h"
#include "platform/Text.h"
#include "platform/XmlRead.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <charconv>
#include <cstring>

namespace pellano
{

// `out` is emptied before parsing, so a failed parse leaves it empty; SetList therefore parses
// into a vector of its own. The root element's name is not checked, and only its direct `game`
// children are read. The limit of 200 counts kept games, not elements passed over.
bool ParseWebGameList(const std::string& xml, std::vector<tagWebGameItem>& out)
{
    out.clear();
    TiXmlDocument doc;
    std::string error;
    if (!platform::ParseXmlText(doc, xml.c_str(), TIXML_ENCODING_UTF8, error) || !doc.RootElement())
        return false;
    // The whole text must be a number: from_chars stops at the x of "12x", so `end` falls short
    // and the result is false, though `value` has already become 12.
    const auto number = [](const char* text, int& value)
    {
        if (!text)
            return false;
        const std::size_t n = std::strlen(text);
        const auto [end, ec] = std::from_chars(text, text + n, value);
        return ec == std::errc() && end == text + n;
    };
    for (const TiXmlElement* g = doc.RootElement()->FirstChildElement("game"); g && out.size() < 200;
         g = g->NextSiblingElement("game"))
    {
        tagWebGameItem item;
        int id = 0, online = 0;
        const char* name = g->Attribute("name");
        if (!number(g->Attribute("id"), id) || id < 1 || !name || !*name)
            continue;
        // A missing, odd or negative count becomes 0 and the game stays; the reset also clears
        // what `number` left behind for a text such as "12x".
        if (!number(g->Attribute("online"), online) || online < 0)
            online = 0;
        const std::string gbk = platform::Utf8ToGbk(name, platform::Conversion::Lossy).value_or("");
        // At most 63 bytes are to be copied, so the last byte of the zero-filled field still ends
        // the name.
        const std::string_view cut = platform::GbkCut(gbk, sizeof item.name - 1);
        std::memcpy(item.name, cut.data(), cut.size());
        item.id = id;
        item.online = online;
        out.push_back(item);
    }
    return true;
}

} // namespace pellano

namespace pellano
{

// SetList replaces m_games, which the rows, the online count and the double click all read.
// Refresh only starts a download; OnResponse arrives on the HTTP thread and queues SetList to the
// window's thread, since m_games has no lock. SetSink has to come before Refresh, and a response
// that finds no window is dropped.
class CPellanoCtrl : public IPellanoCtrl, public IOnlineCount, private SarvikCallback
{
public:
    // The HTTP client goes first because OnResponse reads m_window. Deleting the window also
    // deletes its list and timer and drops calls still queued for it.
    ~CPellanoCtrl()
    {
        if (m_http)
            ReleaseSarvik(m_http); // no response arrives after this
        delete m_window;
    }

    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        // Two bases derive from IUnknownEx, so each cast picks the base the caller will use from
        // the void pointer; IUnknownEx itself is answered through IPellanoCtrl. No reference is
        // added here.
        if (IsInterfaceMatch(iid, version, IID_IPellanoCtrl, VER_IPellanoCtrl))
            return static_cast<IPellanoCtrl*>(this);
        if (IsInterfaceMatch(iid, version, IID_IOnlineCount, VER_IOnlineCount))
            return static_cast<IOnlineCount*>(this);
        if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
            return static_cast<IPellanoCtrl*>(this);
        return nullptr;
    }

    QWidget* Create(DWORD, int x, int y, int cx, int cy, UINT, QWidget* parent) override
    {
        // A second call returns the first window and ignores its arguments.
        if (m_window)
            return m_window;
        m_window = new QWidget(parent);
        m_window->setWindowTitle(QString::fromUtf8("网页游戏"));
        m_window->setGeometry(x, y, cx, cy);
        platform::SkinKit::Instance().SkinWindow(m_window, platform::SkinKind::DialogBackground,
                                                 QStringLiteral("tab_wnd_dialog"));
        auto* layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(2, 2, 2, 2);
        m_list = new QListWidget(m_window);
        platform::SkinKit::Instance().SkinWindow(m_list, platform::SkinKind::List, QString());
        layout->addWidget(m_list);
        QObject::connect(m_list, &QListWidget::itemDoubleClicked, m_window,
                         [this](QListWidgetItem* item) { OnDoubleClick(item); });
        m_window->show();
        return m_window;
    }
    bool SetSink(IPellanoSink* sink, ILobby* lobby, const char* keyPin) override
    {
        m_sink = sink;
        m_lobby = lobby;
        m_pin = keyPin ? keyPin : "";
        return true;
    }
    bool Refresh() override
    {
        if (!m_lobby)
            return false;
        if (!m_http)
        {
            m_http = CreateSarvik(this, 0x10000);
            if (!m_http)
                return false;
            // The pin is passed on only when the client is created, so SetSink has to supply it
            // before that first Refresh.
            m_http->SetKeyPin(m_pin.c_str());
        }
        tagUrlRequest request;
        request.urlid = 61;
        std::string url;
        m_lobby->GetUrl(&request, &url);
        if (url.empty())
            return false;
        m_http->Cancel(kRequestId);
        // The counts change as players open and close the games (a game's link reaches the
        // presence service some seconds after it opens): the list is asked for again now and then.
        if (m_window && !m_again)
        {
            // Made once, on the first Refresh that has both a window and an address; the timer's
            // own calls find m_again set. It starts before the request goes out, so a request that
            // cannot be started is tried again 15 seconds later.
            m_again = new QTimer(m_window);
            m_again->setInterval(kRefreshPeriodMs);
            QObject::connect(m_again, &QTimer::timeout, m_window, [this] { (void)Refresh(); });
            m_again->start();
        }
        return m_http->AsyncGet(url.c_str(), kRequestId) == 0;
    }
    bool SetList(const char* xml) override
    {
        std::vector<tagWebGameItem> games;
        if (!xml || !pellano::ParseWebGameList(xml, games))
            return false;
        m_games = std::move(games);
        Show();
        return true;
    }
    int GetCount() override { return static_cast<int>(m_games.size()); }
    bool GetItem(int index, tagWebGameItem* out) override
    {
        if (index < 0 || index >= GetCount() || !out)
            return false;
        *out = m_games[static_cast<std::size_t>(index)];
        return true;
    }
    QWidget* GetHwnd() override { return m_window; }
    int GetOnlineCount() override
    {
        int total = 0;
        for (const tagWebGameItem& g : m_games)
            total += g.online;
        return total;
    }

private:
    static constexpr int kRequestId = 61;
    static constexpr int kRefreshPeriodMs = 15000; // between two requests of the list

    // HTTP thread: the list goes to the window's thread.
    void OnResponse(int requestId, int result, const char* data, int length) override
    {
        if (requestId != kRequestId || result != 0 || !data || length <= 0 || !m_window)
            return;
        // The text is copied because the call runs later. With m_window as its context, Qt
        // discards the call if the window is deleted first, so `this` is not used after the
        // destructor.
        std::string xml(data, static_cast<std::size_t>(length));
        QPointer<QWidget> window(m_window);
        QMetaObject::invokeMethod(
            m_window, [this, window, xml = std::move(xml)] { if (window) SetList(xml.c_str()); }, Qt::QueuedConnection);
    }
    void OnDownload(int, int, const void*, int) override {}

    void Show()
    {
        if (!m_list)
            return;
        m_list->clear();
        for (std::size_t i = 0; i < m_games.size(); ++i)
        {
            const tagWebGameItem& g = m_games[i];
            auto* item = new QListWidgetItem(platform::QStringFromGbk(g.name) +
                                             QString::fromUtf8("（%1人在线）").arg(g.online));
            // The row keeps its index in m_games, which stays right because SetList rebuilds the
            // rows after each replacement.
            item->setData(Qt::UserRole, static_cast<int>(i));
            m_list->addItem(item);
        }
    }
    void OnDoubleClick(QListWidgetItem* item)
    {
        const int index = item ? item->data(Qt::UserRole).toInt() : -1;
        // The pointer leads into m_games and holds only until the next successful SetList, so the
        // sink must copy what it keeps.
        if (m_sink && index >= 0 && index < GetCount())
            m_sink->OnStartWebGame(&m_games[static_cast<std::size_t>(index)]);
    }

    QWidget* m_window = nullptr; // owned here (deleted with the control)
    QListWidget* m_list = nullptr;
    QTimer* m_again = nullptr;     // asks for the list again (a child of m_window)
    IPellanoSink* m_sink = nullptr;
    ILobby* m_lobby = nullptr;
    std::string m_pin;
    ISarvik* m_http = nullptr;
    std::vector<tagWebGameItem> m_games;
};

IPellanoCtrl* MakePellanoCtrl()
{
    auto* control = new CRefImpl<CPellanoCtrl>();
    control->AddRef();
    return control;
}

} // namespace pellano
