// Offline messages after a log-in.
#include "lobby/views/OfflineMessage.h"

#include "lobby/api/ILobby.h"
#include "lobby/views/ViewsHost.h"
#include "outside/alertine/Alertine.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/XmlRead.h"
#include "stores/pranvel/IPranvel.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>

namespace lobbyviews
{

namespace
{

constexpr std::size_t kMaxFile = 51200;

} // namespace

void ApplyStoredProxy(ILobby* lobby, ISarvik* http)
{
    if (!lobby || !http)
        return;
    auto* history = static_cast<IPranvel*>(lobby->QueryInterface(&IID_IPranvel, VER_IPranvel));
    tagProxyRecord proxy{};
    if (!history || !history->GetProxy(&proxy) || proxy.mode != 2)
        return;
    const auto text = [](const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); };
    http->SetProxy(proxy.type, proxy.port, text(proxy.host, sizeof proxy.host).c_str(),
                   text(proxy.user, sizeof proxy.user).c_str(), text(proxy.password, sizeof proxy.password).c_str(),
                   nullptr);
}

COfflineMessage::COfflineMessage(ILobbyViewsHost* host, QWidget* bar) : QObject(bar), m_host(host), m_bar(bar)
{
}

COfflineMessage::~COfflineMessage()
{
    if (m_http)
        ReleaseSarvik(m_http);
}

void COfflineMessage::Fetch()
{
    ILobby* lobby = m_host ? m_host->Lobby() : nullptr;
    if (!lobby)
        return;
    if (!m_http)
    {
        m_http = CreateSarvik(this, 0x10000);
        if (!m_http)
            return;
        m_http->SetKeyPin(m_host->KeyPin().c_str());
    }
    ApplyStoredProxy(lobby, m_http);
    tagUrlRequest request;
    request.urlid = 47;
    std::string url;
    lobby->GetUrl(&request, &url);
    // Whose messages: the player's id and its signature.
    const std::string player = m_host->PlayerQuery();
    if (!url.empty() && !player.empty())
        url += "&" + player;
    m_url = url;
    m_taskId = 8888;
    const char* data = lobby->GetLocalDataPath();
    m_file = data ? platform::JoinPath(data, "offLineMsg.bak") : std::string();
    if (url.size() > 1 && !m_file.empty())
        m_http->Download(url.c_str(), m_file.c_str(), m_taskId, true, 0, 0);
    ++m_taskId;
}

void COfflineMessage::AccountLeft()
{
    // The client goes first: it ends the fetch and waits for its callbacks, so that every text
    // they handed over carries the account that has left, and none comes after.
    if (m_http)
        ReleaseSarvik(m_http);
    m_http = nullptr;
    ++m_account;
    m_pending.clear();
    m_lastQueued = 0;
}

std::vector<COfflineMessage::Message> COfflineMessage::Texts(const std::string& xml)
{
    std::vector<Message> out;
    TiXmlDocument doc;
    std::string error;
    if (!platform::ParseXmlText(doc, xml.c_str(), TIXML_ENCODING_UTF8, error) || !doc.RootElement())
        return out;
    const TiXmlElement* lobby = doc.RootElement()->FirstChildElement("lobby");
    if (!lobby)
        return out;
    for (const TiXmlElement* m = lobby->FirstChildElement("msg"); m; m = m->NextSiblingElement("msg"))
        if (const char* text = m->Attribute("text"))
        {
            Message message;
            message.text = platform::Utf8ToGbk(text, platform::Conversion::Lossy).value_or("");
            const char* id = m->Attribute("id");
            const std::string_view digits = id ? id : "";
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), message.id);
            if (ec != std::errc() || end != digits.data() + digits.size() || message.id < 0)
                message.id = 0;
            out.push_back(std::move(message));
        }
    return out;
}

void COfflineMessage::OnDownload(int, int status, const void* data, int size)
{
    if (status != static_cast<int>(SarvikDownloadStatus::Finished) || !data ||
        size < static_cast<int>(sizeof(SarvikDownloadDone)))
        return;
    const auto* done = static_cast<const SarvikDownloadDone*>(data);
    const std::string file(done->file, strnlen(done->file, sizeof done->file));
    if (file.empty())
        return;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return;
    std::string xml(kMaxFile, '\0');
    in.read(xml.data(), static_cast<std::streamsize>(kMaxFile));
    xml.resize(static_cast<std::size_t>(in.gcount()));
    std::vector<Message> texts = Texts(xml);
    if (texts.empty())
        return;
    // The boxes open on the UI thread (this object's); dropped when it is gone, or when the
    // account they came for has left meanwhile (the server still keeps them then).
    QMetaObject::invokeMethod(
        this,
        [this, account = m_account.load(), texts = std::move(texts)] {
            if (account == m_account.load())
                ShowBoxes(texts);
        },
        Qt::QueuedConnection);
}

void COfflineMessage::ShowBoxes(const std::vector<Message>& texts)
{
    // A second fetch before the first one's boxes were seen brings them again: each shows once.
    for (const Message& message : texts)
        if (message.id == 0 || message.id > m_lastQueued)
        {
            m_pending.push_back(message);
            m_lastQueued = std::max(m_lastQueued, message.id);
        }
    ShowNextBox();
}

void COfflineMessage::Seen(std::int64_t id)
{
    if (id <= 0 || !m_http || m_url.empty())
        return;
    // Answered through OnResponse, which ignores it.
    m_seenTask = m_seenTask % 100 + 1;
    (void)m_http->AsyncGet((m_url + "&seen=" + std::to_string(id)).c_str(), 9000 + m_seenTask);
}

void COfflineMessage::ShowNextBox()
{
    if (m_showing || m_pending.empty())
        return; // the open box's answer shows the next
    m_showing = true;
    static const std::string kCaption = platform::Utf8ToGbk("离线信息").value_or("");
    const Message message = m_pending.front();
    m_pending.pop_front();
    const std::string& text = message.text;
    // The server hears of the box as it opens (the player sees it): a "seen" that does not
    // arrive leaves the message to show again at the next log-in.
    Seen(message.id);
    // One box at a time, none waited for: the texts come from a download's callback, where a
    // modal loop would run the lobby's other network and timer work beneath it.
    QPointer<COfflineMessage> alive(this);
    const alertine::ForAccount forAccount; // the box goes when the account leaves
    AlertineAsync(kCaption.c_str(), text.c_str(), 0, 1, m_host ? m_host->LobbyWindow() : nullptr,
                  [alive](int)
                  {
                      if (!alive)
                          return;
                      alive->m_showing = false;
                      if (alive->m_bar && alive->m_bar->isVisible())
                          alive->m_bar->setFocus();
                      alive->ShowNextBox();
                  });
}

} // namespace lobbyviews
