// The room view's quick-match windows.
#include "room/ctrl/QuickMatchSide.h"

#include "room/core/RoomSeams.h"

#include "platform/Log.h"

#include <QScreen>

namespace room
{
namespace
{

constexpr const char* kLog = "room-quickmatch";
constexpr DWORD kRulePageUrlId = 41;
const QSize kRulePageSize(719, 411); // wider than the sign-up rule page

} // namespace

CQuickMatchSide::CQuickMatchSide(CRoomCore& core, ITableSink& sink, std::string libraryFolder,
                                 std::function<bool(CApplyMatchRule&)> attachWebView)
    : m_core(core), m_sink(sink), m_libraryFolder(std::move(libraryFolder)),
      m_attachWebView(std::move(attachWebView))
{
}

CQuickMatchSide::~CQuickMatchSide()
{
    // A tab bar lets its hosted window go without deleting it; the panel borrows this object.
    delete m_info.data();
    delete m_table.data();
    delete m_rulePage.data();
}

QWidget* CQuickMatchSide::Create(QWidget* parent, bool& pictureLoaded)
{
    pictureLoaded = true;
    if (m_table || !parent)
        return Content();
    m_parent = parent;
    if (m_core.Data().IsMatchKindRoom())
    {
        auto* info = new CMacht_YouHua(parent, static_cast<IMatchRulePage*>(this));
        info->SetJoinHandler([this] {
            std::string refusal;
            if (!m_core.Users().RequestSitDown(kNoTable, kNoTable, refusal) && !refusal.empty())
                (void)m_core.ShowNotice(Gbk("信息提示"), refusal, true);
        });
        info->SetMatchInfo(static_cast<IMatchRankView*>(this), FieldText(m_core.StartInfo().matchInfo), true);
        info->show();
        m_info = info;
    }
    auto* table = new CTableAntiCheating(parent);
    table->SetLibraryFolder(m_libraryFolder);
    if (!table->Create(parent, QRect(), CTableAntiCheating::kControlId, &m_sink))
    {
        delete table;
        return Content();
    }
    m_table = table;
    pictureLoaded = table->LoadPicture(m_core.StartInfo().exeName);
    if (!pictureLoaded)
        LAND_LOG(platform::LogLevel::Error, kLog, "room %u: %s", m_core.StartInfo().roomId,
                 table->LastError().c_str());
    return Content();
}

void CQuickMatchSide::AdoptTable(QWidget* bar)
{
    if (!m_table || !bar || Content() == m_table)
        return;
    // Inside the bar with an empty rectangle: it is there, but the information window is what
    // the bar shows.
    m_table->setParent(bar);
    m_table->setGeometry(QRect());
    m_table->hide();
}

QWidget* CQuickMatchSide::Content() const
{
    if (m_info)
        return m_info;
    return m_table;
}

void CQuickMatchSide::OnRankList(int which)
{
    if (!m_info)
        return;
    if (which == 0)
        m_info->Panel()->ShowTopList();
    else
        m_info->Panel()->ShowRankDetail();
}

DWORD CQuickMatchSide::GetGameId()
{
    return m_core.StartInfo().gameId;
}

BYTE CQuickMatchSide::GetRoomKind()
{
    return static_cast<BYTE>(m_core.Data().GetServerConfigFields().roomKind >> 12);
}

const std::vector<std::vector<std::uint8_t>>& CQuickMatchSide::GetRankTop()
{
    return m_core.Users().GetRankTop();
}

const std::vector<std::vector<std::uint8_t>>& CQuickMatchSide::GetRankDetail()
{
    return m_core.Users().GetRankDetail();
}

bool CQuickMatchSide::OpenLobbyUrl(DWORD urlId, DWORD subId, bool external)
{
    ILobby* lobby = m_core.Lobby();
    if (!lobby)
        return false;
    const tagUrlRequest request{static_cast<std::int32_t>(urlId), static_cast<std::int32_t>(subId), 0, 0};
    return lobby->OpenUrl(&request, nullptr, external) != 0;
}

bool CQuickMatchSide::IsPageVisible()
{
    return m_rulePage && m_rulePage->isVisible();
}

void CQuickMatchSide::ShowRulePage()
{
    ILobby* lobby = m_core.Lobby();
    if (!lobby || !m_parent)
        return;
    const std::string url = LobbyUrl(*lobby, kRulePageUrlId, 0);
    if (url.empty())
        return;
    if (!m_rulePage)
        m_rulePage = new CApplyMatchRule(m_parent, kRulePageSize);
    // Without a web view the page would open empty: it stays closed, and the next click tries
    // to make the view again.
    if (!m_rulePage->HasWebView() && m_attachWebView)
        (void)m_attachWebView(*m_rulePage);
    if (!m_rulePage->ShowRule(url))
        return;
    // A pop-up of its own, centred on the screen the room is on.
    const QScreen* screen = m_parent->screen();
    const QPoint centre =
        screen ? screen->availableGeometry().center() : m_parent->mapToGlobal(m_parent->rect().center());
    m_rulePage->move(centre - QPoint(m_rulePage->width() / 2, m_rulePage->height() / 2));
    m_rulePage->show();
    m_rulePage->raise();
}

void CQuickMatchSide::HidePage()
{
    if (m_rulePage)
        m_rulePage->hide();
}

} // namespace room
