// The match ranking panel.
#include "room/window/MatchRankPanel.h"

#include "room/window/MatchRankText.h"

#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace room
{
namespace
{

// Builds the ranking panel's controls once, keeps them in a map by id, and fills them from the
// room view on request. SetMatchInfo has to come first: it stores the view and the room kind that
// the ranking texts depend on. Rule text and score text also set a line count and a wide flag,
// which Place turns into positions at the next resize. The two buttons lead to the borrowed rule
// page and to the lobby.
constexpr const char* kTextSkin = "linkstatic5";

} // namespace

CTableAntiCheatingNew::CTableAntiCheatingNew(QWidget* parent, IMatchRulePage* rulePage)
    : QWidget(parent), m_rulePage(rulePage)
{
    setObjectName("CTableAntiCheatingNew");
    auto& skin = platform::SkinKit::Instance();
    skin.SkinWindow(this, platform::SkinKind::DialogBackground, "Optimization_info0");

    AddButton(IdEnter, "进入比赛", "Optimization_enter", false);
    AddButton(IdDetail, "比赛详细信息", "Optimization_detail", true);
    AddButton(IdRanking, "排行榜", "Optimization_ranking", true);

    // AddLabel gives it the plain text skin first; the next call replaces that with the level
    // picture.
    QLabel* level = AddLabel(IdLevel, "海选赛", true);
    skin.SkinWindow(level, platform::SkinKind::Static, "level0");
    level->setAlignment(Qt::AlignCenter);

    AddLabel(IdRule1, "无", true);
    for (int id = IdRule1 + 1; id <= IdRule1 + 3; ++id)
        AddLabel(id, "", true);
    AddLabel(IdTop1, "第一名：未知", false);
    AddLabel(IdTop1 + 1, "第二名：未知", false);
    AddLabel(IdTop1 + 2, "第三名：未知", false);
    AddLabel(IdHeader, "积分 局数 胜率", false);
    AddLabel(IdScore, "当前积分：未知", true);
    AddLabel(IdGames, "局数：未知", true);
    AddLabel(IdRate, "胜率：未知", true);
    AddLabel(IdLevelText, "等级：未知", false);
    for (int id : {int(IdTop1), IdTop1 + 1, IdTop1 + 2, int(IdHeader)})
        skin.SetFixedWidthText(m_controls[id]); // their columns are lined up with blanks
    // Rule lines stay hidden until SetRankText has something to put in them.
    for (int id = IdRule1; id <= IdRule1 + 3; ++id)
        m_controls[id]->hide();
    static_cast<QLabel*>(m_controls[IdScore])->setWordWrap(true); // a long score takes two lines

    // The cast relies on AddButton having stored this id. With `this` as context, Qt drops the
    // connection when the panel goes.
    connect(static_cast<QPushButton*>(m_controls[IdDetail]), &QPushButton::clicked, this,
            [this] { OnDetail(); });
    connect(static_cast<QPushButton*>(m_controls[IdRanking]), &QPushButton::clicked, this,
            [this] { OnRanking(); });
    // Place looks up nearly all the controls without a null test, so they must exist before a
    // resize can reach it.
    resize(940, 410);
}

QPushButton* CTableAntiCheatingNew::AddButton(int id, const char* text, const char* skin, bool visible)
{
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString("ctl%1").arg(id));
    platform::SkinKit::Instance().SkinWindow(b, platform::SkinKind::Button, skin);
    // An explicit false keeps the button hidden when the parent is shown later.
    b->setVisible(visible);
    m_controls[id] = b;
    return b;
}

QLabel* CTableAntiCheatingNew::AddLabel(int id, const char* text, bool visible)
{
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(QString("ctl%1").arg(id));
    // Plain text keeps Qt from reading markup into texts that come from outside the panel.
    l->setTextFormat(Qt::PlainText);
    platform::SkinKit::Instance().SkinWindow(l, platform::SkinKind::Static, kTextSkin);
    l->setVisible(visible);
    m_controls[id] = l;
    return l;
}

// Uses find because operator[] would add a null entry for an unknown id.
QWidget* CTableAntiCheatingNew::Control(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CTableAntiCheatingNew::SetText(int id, const std::string& gbk)
{
    // The cast gives null for an unknown id and for a button, so both are ignored.
    if (auto* label = qobject_cast<QLabel*>(Control(id)))
        label->setText(platform::QStringFromGbk(std::string_view(gbk)));
}

void CTableAntiCheatingNew::SetMatchInfo(IMatchRankView* view)
{
    m_view = view;
    // Without a view the skins and the room kind stay as they were, while the ranking calls and
    // the ranking button do nothing.
    if (!view)
        return;
    auto& skin = platform::SkinKit::Instance();
    skin.SkinWindow(this, platform::SkinKind::DialogBackground,
                    QString("Optimization_info%1").arg(view->GetGameId()));
    m_roomKind = view->GetRoomKind();
    skin.SkinWindow(m_controls[IdLevel], platform::SkinKind::Static, QString("level%1").arg(m_roomKind));
    if (m_rulePage)
        m_rulePage->SetRoomView(view);
    // ShowRankDetail fills the level text for other kinds too, but the label starts out hidden and
    // is shown just here.
    if (m_roomKind == 7)
        m_controls[IdLevelText]->show();
    if (m_roomKind == 4 || m_roomKind == 5)
        m_controls[IdEnter]->hide();
}

void CTableAntiCheatingNew::SetRankText(BYTE clearOnly, const char* text)
{
    m_ruleLineCount = 0;
    // The labels keep their text and visibility; only the count that Place uses is reset.
    if (clearOnly)
        return;
    const RuleLines lines = SplitRuleText(text ? std::string(text) : std::string());
    for (int i = 0; i < lines.count; ++i)
    {
        SetText(IdRule1 + i, lines.text[i]);
        m_controls[IdRule1 + i]->show();
    }
    m_ruleLineCount = static_cast<BYTE>(lines.count);
    // The text after the last break goes into the next label, the fourth at most. "ab*cd" puts
    // "ab" in line one and "cd" in line two, with a count of 1.
    SetText(IdRule1 + lines.count, lines.text[lines.count]);
    if (lines.shown[lines.count])
        m_controls[IdRule1 + lines.count]->show();
}

void CTableAntiCheatingNew::ShowTopList()
{
    if (!m_view || m_view->GetRankTop().empty())
        return;
    std::vector<RankTopItem> items;
    // Items too short to decode are left out and do not stop the list.
    for (const auto& raw : m_view->GetRankTop())
        if (auto item = ReadRankTopItem(raw))
            items.push_back(*item);
    const TopListText text = FormatTopList(items);
    // A rank without an item leaves its label untouched.
    for (int i = 0; i < 3; ++i)
        if (text.lines[i])
        {
            SetText(IdTop1 + i, *text.lines[i]);
            m_controls[IdTop1 + i]->show();
        }
    if (text.header)
    {
        SetText(IdHeader, *text.header);
        m_controls[IdHeader]->show();
    }
}

void CTableAntiCheatingNew::ShowRankDetail()
{
    if (!m_view || m_view->GetRankDetail().empty())
        return;
    for (const auto& raw : m_view->GetRankDetail())
    {
        const auto item = ReadRankDetailItem(raw);
        // Compares with the kind stored by SetMatchInfo, so details of other room kinds are passed
        // over.
        if (!item || item->roomKind != m_roomKind)
            continue;
        const DetailText text = FormatRankDetail(*item);
        SetText(IdScore, text.score);
        // Set but not cleared here, so a shorter score later keeps the taller field.
        if (text.wide)
            m_wideDetail = 1;
        SetText(IdGames, text.games);
        SetText(IdRate, text.rate);
        SetText(IdLevelText, text.level);
        return;
    }
}

void CTableAntiCheatingNew::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Place(event->size().width(), event->size().height());
}

// The size is only tested for being positive; the coordinates are fixed. With one full rule line,
// the rest of the rules sits at y 185, the header at 210 and the top three from 235. A wide score
// grows from 20 to 35 pixels, and the lines below it move down by the same 15.
void CTableAntiCheatingNew::Place(int cx, int cy)
{
    if (cx <= 0 || cy <= 0)
        return;
    const int n = m_ruleLineCount;
    const int down = m_wideDetail ? 15 : 0;
    m_controls[IdDetail]->setGeometry(300, 350, 106, 45);
    m_controls[IdRanking]->setGeometry(500, 350, 106, 45);
    for (int i = 0; i < 4; ++i)
        m_controls[IdRule1 + i]->setGeometry(280, 160 + 25 * i, 400, 20);
    m_controls[IdHeader]->setGeometry(280, 185 + 25 * n, 450, 20);
    for (int i = 0; i < 3; ++i)
        m_controls[IdTop1 + i]->setGeometry(280, 210 + 25 * n + 25 * i, 450, 20);
    m_controls[IdScore]->setGeometry(730, 170, 145, m_wideDetail ? 35 : 20);
    m_controls[IdGames]->setGeometry(730, 200 + down, 200, 20);
    m_controls[IdRate]->setGeometry(730, 230 + down, 200, 20);
    m_controls[IdLevelText]->setGeometry(730, 260 + down, 200, 20);
    m_controls[IdLevel]->setGeometry(580, 98, 81, 29);
    update();
}

void CTableAntiCheatingNew::OnDetail()
{
    if (!m_rulePage)
        return;
    // Asks the page itself instead of keeping a flag, so the button still toggles correctly if the
    // page was closed some other way.
    if (!m_rulePage->IsPageVisible())
        m_rulePage->ShowRulePage();
    else
        m_rulePage->HidePage();
}

void CTableAntiCheatingNew::OnRanking()
{
    if (m_view)
        (void)m_view->OpenLobbyUrl(kRankingUrlId, 0, true);
}

} // namespace room
