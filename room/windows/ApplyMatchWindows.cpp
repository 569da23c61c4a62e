#include "room/windows/ApplyMatchWindows.h"

#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"
#include "room/core/RoomTypes.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace room
{
namespace
{

QString Text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

// Enter, Escape, F1 and Space do nothing in the sign-up windows.
bool Swallowed(const QKeyEvent* event)
{
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_F1 ||
           key == Qt::Key_Space;
}

// Keys reach the focused child first: a focused push button clicks on Space, and on Enter too in
// a dialog. This filter on every child takes those keys before the child sees them.
class KeyGuard final : public QObject
{
public:
    explicit KeyGuard(QWidget* window) : QObject(window)
    {
        for (QWidget* child : window->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            Swallowed(static_cast<QKeyEvent*>(event)))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

QLabel* MakeLabel(QWidget* parent, std::map<int, QLabel*>& labels, int id, const char* utf8, const char* skin)
{
    auto* label = new QLabel(Text(utf8), parent);
    label->setObjectName(QStringLiteral("ctl%1").arg(id));
    platform::SkinKit::Instance().SkinWindow(label, platform::SkinKind::Static, QString::fromLatin1(skin));
    label->hide();
    labels[id] = label;
    return label;
}

QString Number(DWORD value)
{
    return QString::number(value);
}

} // namespace

// ---- information page

CApplyMatchBG::CApplyMatchBG(QWidget* parent) : QDialog(parent, Qt::Widget)
{
    setWindowFlags(Qt::Widget); // a child window of the room, not a window of its own
    auto& skin = platform::SkinKit::Instance();
    skin.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("apply_match_info"));
    m_rules = new QPushButton(Text("查看比赛规则"), this);
    skin.SkinWindow(m_rules, platform::SkinKind::Button, QStringLiteral("apply_match_Rule"));
    connect(m_rules, &QPushButton::clicked, this, [this] {
        if (m_onRules)
            m_onRules();
    });
    for (int id : {22080, 22081, 22082})
        MakeLabel(this, m_labels, id, "0", "linkstatic4");
    // Without their captions the three numbers say nothing: each names what it counts, its tip
    // says it whole.
    static constexpr std::pair<const char*, const char*> kCaptions[] = {
        {"报名", "已报名、等待开赛的人数"}, {"进行", "正在进行的比赛场数"}, {"结束", "已经结束的比赛场数"}};
    for (int i = 0; i < 3; ++i)
    {
        QLabel* caption = MakeLabel(this, m_labels, kCounterCaption + i, kCaptions[i].first, "linkstatic3");
        caption->setAlignment(Qt::AlignCenter);
        caption->setToolTip(Text(kCaptions[i].second));
        m_labels[22080 + i]->setToolTip(Text(kCaptions[i].second));
    }
    MakeLabel(this, m_labels, 22084, "报名条件：", "linkstatic3");
    MakeLabel(this, m_labels, 22087, "", "linkstatic3");
    MakeLabel(this, m_labels, 22085, "奖励内容：", "linkstatic3");
    MakeLabel(this, m_labels, 22088, "", "linkstatic3");
    MakeLabel(this, m_labels, 22086, "比赛时长：", "linkstatic3");
    MakeLabel(this, m_labels, kFeeLine, "", "linkstatic3");
    new KeyGuard(this);
    Place();
}

QLabel* CApplyMatchBG::Control(int id) const
{
    const auto it = m_labels.find(id);
    return it == m_labels.end() ? nullptr : it->second;
}

void CApplyMatchBG::ShowCounters(const DWORD counters[3])
{
    for (int i = 0; i < 3; ++i)
    {
        m_labels[22080 + i]->setText(Number(counters[i]));
        m_labels[22080 + i]->show();
        m_labels[kCounterCaption + i]->show();
    }
}

std::pair<std::string, std::string> CApplyMatchBG::RewardLines(const std::string& reward)
{
    // The room the first line has: 14 bytes, 15 when a double-byte character would be cut.
    int high = 0;
    for (std::size_t i = 0; i < 14; ++i)
        high += i < reward.size() && (static_cast<unsigned char>(reward[i]) & 0x80) != 0;
    const std::size_t room = high % 2 == 0 ? 14 : 15;
    if (reward.size() <= room)
        return {reward, {}};
    // The separators between prizes, by character (a double-byte character takes two bytes).
    std::size_t before = std::string::npos; // the last separator that ends a first line in the room
    std::size_t after = std::string::npos;  // else the first one past it
    std::size_t width = 1;
    for (std::size_t i = 0; i < reward.size(); i += width)
    {
        const auto c = static_cast<unsigned char>(reward[i]);
        width = (c & 0x80) != 0 && i + 1 < reward.size() ? 2 : 1;
        const std::string_view ch(reward.data() + i, width);
        const bool separator = ch == " " || ch == "," || ch == ";" || ch == "\xA3\xAC" /* ， */ ||
                               ch == "\xA1\xA2" /* 、 */ || ch == "\xA3\xBB" /* ； */;
        if (!separator || i == 0)
            continue;
        if (i <= room)
            before = i;
        else if (after == std::string::npos)
            after = i;
    }
    const std::size_t at = before != std::string::npos ? before : after;
    if (at == std::string::npos)
        return {reward, {}};
    std::size_t next = at;
    while (next < reward.size())
    {
        const std::string_view rest(reward.data() + next, reward.size() - next);
        if (rest.starts_with(' ') || rest.starts_with(',') || rest.starts_with(';'))
            next += 1;
        else if (rest.starts_with("\xA3\xAC") || rest.starts_with("\xA1\xA2") || rest.starts_with("\xA3\xBB"))
            next += 2;
        else
            break;
    }
    return {reward.substr(0, at), reward.substr(next)};
}

void CApplyMatchBG::Refresh(const std::string& reward, const std::string& duration,
                            const std::vector<match::ApplyItem>& conditions, const std::vector<match::ApplyItem>& fees)
{
    // The fee the sign-up takes; a match without fees shows no fee line.
    if (fees.empty())
        m_labels[kFeeLine]->hide();
    else
    {
        m_labels[kFeeLine]->setText(platform::QStringFromGbk(Gbk("报名费用：") + fees.front().name));
        m_labels[kFeeLine]->show();
    }
    const std::string rewardHead = Gbk("奖励内容：");
    const auto [first, second] = RewardLines(reward);
    m_labels[22085]->setText(platform::QStringFromGbk(rewardHead + first));
    if (!second.empty())
    {
        m_labels[22088]->setText(platform::QStringFromGbk(second));
        m_labels[22088]->show();
    }
    m_labels[22086]->setText(platform::QStringFromGbk(duration));
    if (conditions.empty())
        m_labels[22084]->setText(Text("报名条件：无"));
    else
    {
        std::string line1 = Gbk("报名条件："), line2;
        for (std::size_t i = 0; i + 1 < conditions.size(); ++i)
            (line1.size() > 25 ? line2 : line1) += conditions[i].name + "+";
        (!line2.empty() || line1.size() > 20 ? line2 : line1) += conditions.back().name;
        m_labels[22084]->setText(platform::QStringFromGbk(line1));
        m_labels[22087]->setText(platform::QStringFromGbk(line2));
        if (!line2.empty())
            m_labels[22087]->show();
    }
    for (int id : {22084, 22085, 22086})
        m_labels[id]->show();
    Place();
}

void CApplyMatchBG::Place()
{
    const auto rect = [](QWidget* w, int l, int t, int r, int b) { w->setGeometry(l, t, r - l, b - t); };
    // The rule button keeps its place; when its caption with the skin's frame and padding needs
    // more than its 68 pixels, it grows evenly on both sides so the caption is not cut.
    const int ruleWidth = std::max(255 - 187, m_rules->sizeHint().width());
    const int ruleLeft = (187 + 255) / 2 - ruleWidth / 2;
    rect(m_rules, ruleLeft, 220, ruleLeft + ruleWidth, 243);
    // The three numbers stand on one line.
    rect(m_labels[22080], 526, 230, 556, 254);
    rect(m_labels[22081], 558, 230, 588, 254);
    rect(m_labels[22082], 590, 230, 620, 254);
    // Each caption stands above its number, as wide as the numbers' pitch so that none touches
    // the next.
    for (int i = 0; i < 3; ++i)
    {
        const QRect number = m_labels[22080 + i]->geometry();
        rect(m_labels[kCounterCaption + i], number.left() - 1, number.top() - 20, number.left() + 31, number.top() - 2);
    }
    const bool second = !m_labels[22087]->isHidden();
    const bool rewardTail = !m_labels[22088]->isHidden();
    rect(m_labels[22086], 140, 190, 1140, 214);
    if (m_labels[kFeeLine]->isHidden())
    {
        rect(m_labels[22084], 140, 110, 1140, 130);
        rect(m_labels[22087], 220, 130, 1220, 150);
        const int y85 = !second && rewardTail ? 140 : (second && !rewardTail ? 160 : 150);
        rect(m_labels[22085], 140, y85, 1140, y85 + 20);
        const int y88 = second ? 170 : 160;
        rect(m_labels[22088], 140, y88, 1140, y88 + 20);
        rect(m_labels[kFeeLine], 140, 90, 1140, 110);
        update();
        return;
    }
    // With the fee line the lines follow each other 20 pixels apart and end above the duration:
    // conditions (and their second line), the fee, the reward (and its second line). Three lines
    // start at 110 with a blank line before the duration as without the fee; more start higher.
    const int lines = 3 + (second ? 1 : 0) + (rewardTail ? 1 : 0);
    int y = lines <= 3 ? 110 : 190 - 20 * lines;
    const auto line = [&](int id, int left) {
        rect(m_labels[id], left, y, left + 1000, y + 20);
        y += 20;
    };
    line(22084, 140);
    if (second)
        line(22087, 220);
    line(kFeeLine, 140);
    line(22085, 140);
    if (rewardTail)
        line(22088, 140);
    update();
}

void CApplyMatchBG::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Place();
}

void CApplyMatchBG::keyPressEvent(QKeyEvent* event)
{
    if (Swallowed(event))
        return;
    QDialog::keyPressEvent(event);
}

// ---- sign-up dialog

CApplyMatch::CApplyMatch(QWidget* parent) : QDialog(parent, Qt::Widget)
{
    setWindowFlags(Qt::Widget); // a child window of the room, not a window of its own
    auto& skin = platform::SkinKit::Instance();
    skin.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("apply_match_dlg"));
    m_apply = new QPushButton(Text("我要报名"), this);
    m_quit = new QPushButton(Text("退出比赛"), this);
    skin.SkinWindow(m_apply, platform::SkinKind::Button, QStringLiteral("apply_match_button"));
    skin.SkinWindow(m_quit, platform::SkinKind::Button, QStringLiteral("cancel_match_button"));
    m_apply->hide();
    m_quit->hide();
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (m_onApply)
            m_onApply();
    });
    connect(m_quit, &QPushButton::clicked, this, [this] {
        if (m_onQuit)
            m_onQuit();
    });
    const std::pair<int, const char*> texts[] = {
        {22068, "已有"},  {22069, "名用户报名"}, {22070, "还需"},     {22071, "名用户报名比赛即可开始"},
        {22085, "已开赛"}, {22086, "时"},        {22087, "分"},       {22088, "秒"},
        {22089, "参赛人数："}, {22090, "人"},     {22091, "剩余人数："}, {22092, "人"}};
    for (const auto& [id, text] : texts)
        MakeLabel(this, m_labels, id, text, "linkstatic1");
    for (int id : {22072, 22073, 22093, 22094, 22095, 22096, 22097})
        MakeLabel(this, m_labels, id, "0", "linkstatic2");
    m_info = new CApplyMatchBG(this);
    m_info->show();
    new KeyGuard(this);
}

void CApplyMatch::SetClicks(std::function<void()> apply, std::function<void()> quit)
{
    m_onApply = std::move(apply);
    m_onQuit = std::move(quit);
}

QLabel* CApplyMatch::Control(int id) const
{
    const auto it = m_labels.find(id);
    return it == m_labels.end() ? nullptr : it->second;
}

void CApplyMatch::Render(const match::ApplyPanel& panel)
{
    m_apply->setVisible(panel.applyVisible);
    m_quit->setVisible(panel.quitVisible);
    m_apply->setEnabled(panel.applyEnabled);
    for (int id = 22068; id <= 22073; ++id)
        m_labels[id]->setVisible(panel.waitingGroup);
    for (int id = 22085; id <= 22097; ++id)
        if (m_labels.count(id))
            m_labels[id]->setVisible(!panel.waitingGroup);
    m_labels[22072]->setText(Number(panel.applied));
    m_labels[22073]->setText(Number(panel.needed));
    m_labels[22093]->setText(Number(panel.hours));
    m_labels[22094]->setText(Number(panel.minutes));
    m_labels[22095]->setText(Number(panel.seconds));
    m_labels[22096]->setText(Number(panel.participants));
    m_labels[22097]->setText(Number(panel.remaining));
    if (panel.countersShown)
        m_info->ShowCounters(panel.counters);
    if (panel.infoShown)
        m_info->Refresh(panel.reward, panel.duration, panel.conditions, panel.fees);
}

void CApplyMatch::Layout(int cx, int cy)
{
    if (cx <= 0 || cy <= 0)
        return;
    int t = cx / 5 - 160;
    int d = 0;
    if (t < 0)
    {
        d = t;
        t = 0;
    }
    const int rows[3] = {t, t + 30, t + 60};
    const auto left = [cx](int c) { return static_cast<int>(0.67 * cx + c); };
    m_apply->setGeometry(left(50), t, 140, 88);
    m_quit->setGeometry(left(50), t, 140, 88);
    // The information page is 648 x 448 below the button strip, centred across. A dialog too
    // small for that (the lobby's room tab gives it about 1016 x 507) keeps the page's top and
    // shortens it to the room left below, clear of the dialog's 8-pixel frame, and a narrower one
    // keeps it inside at the left edge; the page's own lines sit in its upper half and stay whole.
    const int infoTop = std::max(cy / 2 - 224 - 2 * d, t + 88);
    const int infoWidth = std::min(648, cx);
    const int infoLeft = std::max(0, cx / 2 - 324);
    const int infoHeight = infoTop + 448 <= cy ? 448 : std::max(0, cy - 8 - infoTop);
    m_info->setGeometry(infoLeft, infoTop, infoWidth, infoHeight);
    struct Place
    {
        int id, c, row, w;
    };
    const Place places[] = {{22068, -350, 0, 50},  {22072, -300, 0, 50},  {22069, -250, 0, 250},
                            {22070, -350, 1, 50},  {22073, -300, 1, 50},  {22071, -250, 1, 300},
                            {22085, -350, 0, 75},  {22093, -275, 0, 50},  {22086, -225, 0, 25},
                            {22094, -200, 0, 50},  {22087, -150, 0, 25},  {22095, -125, 0, 50},
                            {22088, -75, 0, 25},   {22089, -350, 1, 125}, {22096, -225, 1, 75},
                            {22090, -150, 1, 25},  {22091, -350, 2, 125}, {22097, -225, 2, 75},
                            {22092, -150, 2, 25}};
    for (const Place& p : places)
        m_labels[p.id]->setGeometry(left(p.c), rows[p.row], p.w, 24);
    update();
}

void CApplyMatch::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Layout(width(), height());
}

void CApplyMatch::keyPressEvent(QKeyEvent* event)
{
    if (Swallowed(event))
        return;
    QDialog::keyPressEvent(event);
}

// ---- rule page

CApplyMatchRule::CApplyMatchRule(QWidget* parent, QSize size) : QDialog(parent)
{
    setWindowTitle(Text("比赛规则"));
    platform::SkinKit::Instance().SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("apply_rule_dialog"));
    resize(size);
    m_host = new QWidget(this);
    m_host->hide();
    Layout();
}

void CApplyMatchRule::Layout()
{
    // The skin's client area leaves the title strip above it; a title label that reaches lower
    // (a larger font) still pushes the page down, so the title is never drawn over.
    QRect area = platform::SkinKit::ClientRect(this);
    if (const auto* title = findChild<QLabel*>(QStringLiteral("landSkinCaption"), Qt::FindDirectChildrenOnly))
        area.setTop(std::max(area.top(), title->geometry().bottom() + 1));
    m_host->setGeometry(area.left(), area.top(), std::max(area.width(), 0), std::max(area.height(), 0));
    if (m_view)
        m_view->setGeometry(QRect(QPoint(0, 0), m_host->size()));
}

void CApplyMatchRule::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Layout();
}

void CApplyMatchRule::SetWebView(QWidget* view, std::function<void(const std::string&)> navigate)
{
    m_view = view;
    m_navigate = std::move(navigate);
    if (m_view)
    {
        m_view->setParent(m_host);
        Layout();
        m_view->hide();
    }
}

bool CApplyMatchRule::ShowRule(const std::string& url)
{
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        return false;
    m_url = url;
    if (!m_view || !m_navigate)
        return false; // no web view to show it in: an empty page is not shown
    m_navigate(url);
    m_host->show();
    m_view->show();
    return true;
}

// ---- notices

CApplyFailed::CApplyFailed(QWidget* parent, const char* textUtf8, const char* buttonSkin) : QDialog(parent, Qt::Widget)
{
    setWindowFlags(Qt::Widget); // a child window of the room, not a window of its own
    auto& skin = platform::SkinKit::Instance();
    skin.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("apply_match_succeed_bg"));
    resize(256, 99);
    m_button = new QPushButton(Text(textUtf8), this);
    // The button covers the whole notice, so a click anywhere hides it.
    m_button->setGeometry(-14, -11, 256, 99);
    skin.SkinWindow(m_button, platform::SkinKind::Button, QString::fromLatin1(buttonSkin));
    m_button->setGeometry(-14, -11, 256 + 14, 99 + 11);
    connect(m_button, &QPushButton::clicked, this, [this] { hide(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTick(); });
    m_timer.start(5000);
    hide();
}

void CApplyFailed::OnTick()
{
    if (isVisible())
        hide();
}

CApplySucceed::CApplySucceed(QWidget* parent) : CApplyFailed(parent, "您已报名比赛了！", "apply_match_succeed") {}

CApplyFailed* MakeQuitNotice(QWidget* parent)
{
    return new CApplyFailed(parent, "你已经退出比赛！", "apply_match_failed");
}

} // namespace room
