// The quick-match information window.
#include "room/windows/QuickMatchInfo.h"

#include "room/window/MatchRankPanel.h"

#include "platform/XmlRead.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <tinyxml.h>

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace room
{
namespace
{

// Shows the quick-match information: a join button, up to two text lines beside it and the ranking
// panel below. SetMatchInfo is the way in: it hands the view to the panel, has ReadQuickMatchRule
// take the rule text apart, then gives the rank texts to the panel and the lines to SetTexts.
// SetTexts records the longer line's length in m_textLength, from which Layout computes the
// positions, both then and on each later resize.
constexpr int kJoinWidth = 140;
constexpr int kJoinHeight = 51;
constexpr int kJoinTop = 40;
constexpr int kPanelWidth = 1027;
constexpr int kPanelHeight = 526;
constexpr int kTextHeight = 24;
constexpr int kSecondTop = 80;

// Gives nothing for a missing element as well as for an empty one, so the result of
// FirstChildElement can be passed unchecked.
std::optional<std::string> TextOf(const TiXmlElement* element)
{
    if (!element)
        return std::nullopt;
    const char* text = element->GetText();
    if (!text || !*text)
        return std::nullopt;
    return std::string(text);
}

std::string Unblank(std::string text)
{
    std::replace(text.begin(), text.end(), '@', ' ');
    return text;
}

} // namespace

// The root's own text becomes `first`, its ST child `second`, and CV1 and CV2 the two rank texts.
// Blank or unparsable input gives a rule with nothing set. A root text "A B" with a CV1 of "D E"
// gives first "A B" and rank[0] "D@E".
QuickMatchRule ReadQuickMatchRule(std::string_view text)
{
    QuickMatchRule rule;
    // Cuts at the first zero byte. Without one, find returns npos and the minimum falls back to
    // the whole size.
    std::string prepared(text.substr(0, std::min(text.size(), text.find('\0'))));
    if (prepared.empty())
        return rule;
    // Blanks and line breaks inside the texts would be lost to the parser's white-space rules:
    // they travel as '@' and '*' (the ranking panel turns '@' back and breaks its lines at '*').
    std::replace(prepared.begin(), prepared.end(), ' ', '@');
    std::replace(prepared.begin(), prepared.end(), '\n', '*');
    TiXmlDocument document;
    std::string error;
    if (!platform::ParseXmlText(document, prepared.c_str(), TIXML_ENCODING_LEGACY, error))
        return rule;
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return rule;
    if (auto own = TextOf(root))
        rule.first = Unblank(*own);
    if (auto st = TextOf(root->FirstChildElement("ST")))
        rule.second = Unblank(*st);
    for (int i = 0; i < 2; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "%s%d", "CV", i + 1);
        // Left with its '@' and '*', which the panel resolves itself; only the two lines above go
        // through Unblank.
        rule.rank[i] = TextOf(root->FirstChildElement(name));
    }
    return rule;
}

QuickMatchInfoLayout ComputeQuickMatchInfoLayout(int cx, int textLength)
{
    // The length is in code page 936 bytes, where a Chinese character takes two.
    const int length = std::clamp(textLength, 0, CMacht_YouHua::kMaxTextLength);
    // Each byte pair takes 25 pixels, plus half of that as a margin. The integer division drops an
    // odd byte: length 9 gives 4 * 25 + 12.5 = 112.5.
    const double w = (length / 2) * 25 + 12.5;
    QuickMatchInfoLayout layout;
    // Text and button are centred as one group, the button starting where the text ends, but never
    // left of two thirds of the width. With cx 1027 and length 20, w is 262.5: the group would put
    // the button at 574, so 684 wins.
    const int joinLeft = std::max(static_cast<int>((cx - kJoinWidth + w) / 2), (2 * cx) / 3);
    layout.join = QRect(joinLeft, kJoinTop, kJoinWidth, kJoinHeight);
    const int joinBottom = kJoinTop + kJoinHeight;
    // Centred, but held at the left edge when the window is narrower than the panel.
    layout.panel = QRect(std::max((cx - kPanelWidth) / 2, 0), joinBottom + 5, kPanelWidth, kPanelHeight);
    const int left = static_cast<int>((cx - kJoinWidth - w) / 2);
    const int right = static_cast<int>(left + w);
    // Centres the 24-pixel line on the button: (40 + 91) / 2 - 12 = 53, so it ends at 77, just
    // above the second line at 80.
    const int firstTop = (kJoinTop + joinBottom) / 2 - 12;
    layout.first = QRect(left, firstTop, right - left, kTextHeight);
    layout.second = QRect(left, kSecondTop, right - left, kTextHeight);
    return layout;
}

CMacht_YouHua::CMacht_YouHua(QWidget* parent, IMatchRulePage* rulePage) : QWidget(parent)
{
    setObjectName(QStringLiteral("CMacht_YouHua"));
    auto& skin = platform::SkinKit::Instance();
    skin.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("Optimization_info_bg"));
    m_panel = new CTableAntiCheatingNew(this, rulePage);
    // Stays hidden until SetMatchInfo gives it a view.
    m_panel->hide();
    m_join = new QPushButton(QStringLiteral("进入比赛"), this);
    m_join->setObjectName(QStringLiteral("ctl%1").arg(IdJoin));
    skin.SkinWindow(m_join, platform::SkinKind::Button, QStringLiteral("Optimization_enter"));
    // The button's place and size are the window's layout, not the skin's.
    m_join->setMinimumSize(0, 0);
    m_join->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    connect(m_join, &QPushButton::clicked, this, [this] {
        // Looked up at each click, so the handler may be set or replaced after construction;
        // without one a click does nothing.
        if (m_onJoin)
            m_onJoin();
    });
    // Runs over the members' addresses, so each new label is stored in its member and the address
    // tells which id it gets.
    for (QLabel** label : {&m_firstLabel, &m_secondLabel})
    {
        *label = new QLabel(this);
        (*label)->setObjectName(QStringLiteral("ctl%1").arg(label == &m_firstLabel ? IdFirst : IdSecond));
        (*label)->setTextFormat(Qt::PlainText);
        skin.SkinWindow(*label, platform::SkinKind::Static, QStringLiteral("linkstatic2"));
        (*label)->hide();
    }
}

CMacht_YouHua::~CMacht_YouHua() = default;

QWidget* CMacht_YouHua::Control(int id) const
{
    switch (id)
    {
    case IdJoin: return m_join;
    case IdFirst: return m_firstLabel;
    case IdSecond: return m_secondLabel;
    default: return nullptr;
    }
}

// The panel gets its view and is shown in any case. The rule text is used only in a match-kind
// room; otherwise, or when it is empty, the texts set earlier stay.
void CMacht_YouHua::SetMatchInfo(IMatchRankView* view, std::string_view ruleText, bool matchKindRoom)
{
    m_view = view;
    m_panel->SetMatchInfo(view);
    m_panel->show();
    const std::string_view text = ruleText.substr(0, std::min(ruleText.size(), ruleText.find('\0')));
    if (text.empty() || !matchKindRoom)
        return;
    const QuickMatchRule rule = ReadQuickMatchRule(text);
    // The panel's rule lines take the second line's parts after the first line's: handing it
    // the second alone would only reset its line count under lines it still shows.
    if (rule.rank[0] || rule.rank[1])
    {
        // Joins the two with '*', the panel's line break: "A" and "B" give "A*B", a second text
        // alone gives "B".
        std::string lines = rule.rank[0].value_or("");
        if (rule.rank[1])
            lines += (lines.empty() ? "" : "*") + *rule.rank[1];
        m_panel->SetRankText(0, lines.c_str());
    }
    // A part the rule lacks is passed as null, which leaves that label's text unchanged.
    SetTexts(rule.first ? rule.first->c_str() : nullptr, rule.second ? rule.second->c_str() : nullptr);
}

void CMacht_YouHua::SetTexts(const char* first, const char* second)
{
    std::size_t length = 0;
    if (first)
    {
        m_first = first;
        m_firstLabel->setText(platform::QStringFromGbk(m_first));
        // Counts bytes of the code page 936 text, not characters, as the layout expects.
        length = std::max(length, m_first.size());
    }
    if (second)
    {
        m_second = second;
        m_secondLabel->setText(platform::QStringFromGbk(m_second));
        length = std::max(length, m_second.size());
    }
    // Capped while still a size_t, so the conversion to int cannot overflow.
    m_textLength = static_cast<int>(std::min<std::size_t>(length, kMaxTextLength));
    // The positions depend on the text length, so new texts need a new layout even at the same
    // width.
    Layout(width());
    m_firstLabel->show();
}

void CMacht_YouHua::Layout(int cx)
{
    const QuickMatchInfoLayout layout = ComputeQuickMatchInfoLayout(cx, m_textLength);
    m_join->setGeometry(layout.join);
    m_panel->setGeometry(layout.panel);
    m_firstLabel->setGeometry(layout.first);
    m_secondLabel->setGeometry(layout.second);
    update();
}

void CMacht_YouHua::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout(event->size().width());
}

} // namespace room
