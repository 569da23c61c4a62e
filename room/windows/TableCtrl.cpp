// The room tab bar.
#include "room/windows/TableCtrl.h"

#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace room
{
namespace
{

// Builds the room's tab bar from one table of buttons and keeps its strip laid out over a hosted
// window. The constructor makes the buttons and ties their clicks to the sink; Create then
// supplies the sink, the skins and the hosted window, and clicks before that are dropped. Layout
// places the buttons from the right edge and ends with PlaceRoomText, which reads their positions
// to see how much room the text has.
struct TabButton
{
    UINT id;
    const char* caption;
    const char* skin;
    DWORD kind;
};

// The constructor pairs these rows with its `members` array by index, so both must keep the same
// order and length.
constexpr TabButton kTabButtons[] = {
    {kTabMore, "更多", "room_btn_more", TABLE_EVENT_MORE},
    {kTabSettings, "设置", "room_btn_set", TABLE_EVENT_SETTINGS},
    {kTabQuickJoin, "快速加入", "room_btn_join", TABLE_EVENT_QUICK_JOIN},
    {kTabClose, "退出", "Tab_Button_Close", TABLE_EVENT_CLOSE},
    {kTabProps, "常用道具", "room_btn_normal_prop", TABLE_EVENT_PROPS},
    {kTabManualMatch, "手动撮合", "room_btn_gm_op2", TABLE_EVENT_MANUAL_MATCH},
    {kTabManualGroup, "手动分组", "room_btn_gm_op", TABLE_EVENT_MANUAL_GROUP},
};

} // namespace

CTableCtrl::CTableCtrl(QWidget* parent) : QWidget(parent)
{
    QPushButton** members[] = {&m_more,  &m_settings,    &m_quickJoin,  &m_close,
                               &m_props, &m_manualMatch, &m_manualGroup};
    for (std::size_t i = 0; i < std::size(kTabButtons); ++i)
    {
        const TabButton& b = kTabButtons[i];
        auto* button = new QPushButton(QString::fromUtf8(b.caption), this);
        button->setObjectName(QString::fromLatin1(b.skin));
        button->setProperty("controlId", b.id);
        button->setFocusPolicy(Qt::TabFocus);
        // Keeps Enter in a surrounding dialog from clicking a bar button.
        button->setAutoDefault(false);
        button->adjustSize();
        const DWORD kind = b.kind;
        connect(button, &QPushButton::clicked, this,
                [this, kind]
                {
                    if (!m_sink)
                        return;
                    // A bar button concerns no seat, so table and chair are both kNoTable.
                    const tagTableEvent event{kind, kNoTable, kNoTable};
                    (void)m_sink->OnTableEvent(&event);
                });
        *members[i] = button;
    }
    m_close->setGeometry(0, 0, 20, 18);
    m_roomText = new QLabel(this);
    m_roomText->setObjectName(QStringLiteral("Room_static"));
    m_roomText->setProperty("controlId", kTabRoomText);
    m_roomText->setTextFormat(Qt::PlainText);
    // QRect's corners are inclusive: 10 to 299 and 4 to 19, which is 290 by 16 pixels.
    m_roomText->setGeometry(QRect(QPoint(10, 4), QPoint(300 - 1, 20 - 1)));
}

CTableCtrl::~CTableCtrl()
{
    // Without this the QWidget destructor would delete the borrowed window along with the bar's
    // own children.
    if (m_hosted && m_hosted->parentWidget() == this)
    {
        m_hosted->hide();
        m_hosted->setParent(nullptr);
    }
}

bool CTableCtrl::Create(DWORD, const QRect& rect, QWidget* parent, UINT, QWidget* hosted, ITableSink* sink)
{
    setParent(parent);
    m_hosted = hosted;
    // The hosted window lives inside the bar, under its strip.
    if (hosted && hosted->parentWidget() != this)
    {
        // setParent hides a widget, so its own shown state is read first and put back afterwards.
        const bool visible = !hosted->isHidden();
        hosted->setParent(this);
        hosted->setVisible(visible);
    }
    m_sink = sink;
    platform::SkinKit& skin = platform::SkinKit::Instance();
    (void)skin.SkinWindow(this, platform::SkinKind::Dialog, QStringLiteral("tab_wnd_dialog"));
    for (const TabButton& b : kTabButtons)
    {
        QWidget* button = Item(b.id);
        (void)skin.SkinWindow(button, platform::SkinKind::Button, QString::fromLatin1(b.skin));
        button->setVisible(b.id == kTabClose);
    }
    (void)skin.SkinWindow(m_roomText, platform::SkinKind::Static, QStringLiteral("Room_static"));
    setGeometry(rect);
    // Called directly because setGeometry sends no resize event at once when the size stays the
    // same or the bar is hidden.
    Layout();
    return true;
}

QWidget* CTableCtrl::Item(UINT id) const
{
    // Direct children only, so a control inside the hosted window with the same id is not found.
    // The isValid test keeps id 0 from matching children without the property, whose toUInt is
    // also 0.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->property("controlId").toUInt() == id && w->property("controlId").isValid())
            return w;
    return nullptr;
}

void CTableCtrl::ShowItem(UINT id, bool show)
{
    if (QWidget* w = Item(id))
    {
        w->setVisible(show);
        // A shown or hidden button can change where the text must end.
        PlaceRoomText();
    }
}

void CTableCtrl::EnableItem(UINT id, bool enable)
{
    if (QWidget* w = Item(id))
        w->setEnabled(enable);
}

void CTableCtrl::SetRoomText(const char* text)
{
    m_roomName = platform::QStringFromGbk(text);
    PlaceRoomText();
}

void CTableCtrl::PlaceRoomText()
{
    // At most to x = 300; on a narrow bar the buttons, placed from the right, come first.
    int right = 300;
    // isHidden tells a button's own state even while the bar is off screen. On a bar 400 wide with
    // quick join shown, that button is at 240, so the text ends at 236 and is 226 wide.
    for (const QPushButton* b : {m_more, m_settings, m_quickJoin, m_close, m_props, m_manualMatch, m_manualGroup})
        if (!b->isHidden())
            right = std::min(right, b->x() - 4);
    const int width = std::max(right - 10, 0);
    m_roomText->setGeometry(10, 4, width, 16);
    // Applies the style's font first, so that the text is measured in the font it is drawn with.
    m_roomText->ensurePolished();
    const QString shown = m_roomText->fontMetrics().elidedText(m_roomName, Qt::ElideRight, width);
    m_roomText->setText(shown);
    m_roomText->setToolTip(shown == m_roomName ? QString() : m_roomName);
}

void CTableCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void CTableCtrl::Layout()
{
    const int cx = width();
    const int cy = height();
    // With inclusive corners this leaves 2 pixels at the left, right and bottom: a bar of 800 by
    // 600 gives 796 by 576.
    if (m_hosted)
        m_hosted->setGeometry(QRect(QPoint(2, 22), QPoint(cx - 2 - 1, cy - 2 - 1)));
    const int r = cx;
    m_close->move(r - 18, 4);
    m_more->move(r - 78, 2);
    m_quickJoin->move(r - 160, 2);
    m_settings->move(r - 220, 2);
    int x = r - 302;
    // The props button has 302 pixels up to the right edge. A wider one, say 320, starts at r -
    // 340 instead, and the two match buttons move left with it.
    if (m_props->width() > r - x)
        x = r - m_props->width() - 20;
    m_props->move(x, 2);
    m_manualMatch->move(x - 82, 2);
    m_manualGroup->move(x - 164, 2);
    PlaceRoomText();
    update();
}

void CTableCtrl::keyPressEvent(QKeyEvent* event)
{
    // Accepted without effect: an ignored key would go on to the parent, where a QDialog takes
    // Enter and Escape as its own.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape)
    {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace room
