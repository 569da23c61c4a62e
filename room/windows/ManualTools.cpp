// The operator's seating and grouping tools.
#include "room/windows/ManualTools.h"

#include "room/windows/RoomScrollBars.h"

#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

namespace room
{

namespace
{

// Provides three operator dialogs: one seats players by dragging them from a list onto a view of
// the tables, one sorts players into teams, and one matches teams against each other. Each edits a
// plan of its own (m_seats, m_groups, m_pairings), keeps its widgets in step with it, and sends it
// through the send hook once the operator confirms. The team dialog creates the matching dialog
// and passes it the current group indexes. Matching can be submitted only once the teams have
// been, and doing so clears both plans. Hooks may be unset, so each is tested before it is called.
constexpr DWORD kNoUser = 0xFFFFFFFF;

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Texts for the ask and notice hooks are passed as GBK bytes; widget texts go through U instead.
std::string G(const char* utf8)
{
    return platform::QStringToGbk(QString::fromUtf8(utf8));
}

QPushButton* Button(const char* text, QWidget* parent)
{
    auto* b = new QPushButton(U(text), parent);
    // Qt makes push buttons in a dialog auto-default, and Enter on a focused one would then click
    // it.
    b->setAutoDefault(false);
    b->resize(80, 24);
    return b;
}

// Null gives false, so callers hand in lookup results unchecked; a user that is not null must have
// user data.
bool IsPlayer(const IUserItem* user)
{
    return user && user->GetUserData()->gmRights == 0;
}

// The user ids of the room's GM-level-0 users, in the room's order.
template <class Keep> void ForEachPlayer(IClientUserManager* users, Keep keep)
{
    if (!users)
        return;
    const int n = users->GetUserCount();
    for (int i = 0; i < n; ++i)
    {
        const IUserItem* user = users->GetUserAt(static_cast<WORD>(i));
        if (IsPlayer(user))
            keep(user->GetUserId());
    }
}

// Builds a list at a placeholder size that the dialog's resizeEvent replaces. Without a source the
// control exists but is not initialised; the sink may be null, as it is for the grouping lists.
CUserListCtrl* MakeList(QWidget* parent, UINT id, const IUserListSource* source, IUserListSink* sink, BYTE mode)
{
    auto* list = new CUserListCtrl(parent);
    (void)list->Create(0, 0, 0, 10, 10, id, parent);
    tagUserListInit init;
    init.source = source;
    init.sink = sink;
    init.mode = mode;
    if (source)
        (void)list->Init(&init);
    list->show();
    return list;
}

int SelectedRows(const CUserListCtrl* list)
{
    return static_cast<int>(list->List()->selectedItems().size());
}

} // namespace

// ---- seating ------------------------------------------------------------------------------------------

CManualFixDesk::CManualFixDesk(ManualToolHooks hooks, QWidget* parent) : QDialog(parent), m_hooks(std::move(hooks))
{
    setWindowTitle(U("手动排位"));
    (void)platform::SkinKit::Instance().SkinWindow(this, platform::SkinKind::DialogBackground, QString());
    m_tables = new CTableFrame(this);
    (void)m_tables->Create(this, QRect(), 5667, static_cast<ITableSink*>(this));
    // Drag mode with this dialog as sink brings row presses to OnUserListEvent, the first half of
    // a seating; the table view reports the second half to OnTableEvent.
    m_list = MakeList(this, 3243, m_hooks.source, this, USERLIST_MODE_DRAG);
    m_nickname = new QLineEdit(this);
    m_nickname->setObjectName(QStringLiteral("c22059"));
    m_total = new QLabel(this);
    m_seated = new QLabel(this);
    m_clear = Button("清空", this);
    m_undo = Button("撤销", this);
    m_submit = Button("提交", this);
    m_cancel = Button("取消", this);
    m_search = Button("昵称搜索", this);
    m_refresh = Button("刷新", this);
    m_areaLabel = new QLabel(U("座位区"), this);
    connect(m_clear, &QPushButton::clicked, this, &CManualFixDesk::ClearSeats);
    connect(m_undo, &QPushButton::clicked, this, &CManualFixDesk::UndoSeat);
    connect(m_submit, &QPushButton::clicked, this, &CManualFixDesk::Submit);
    // Cancel only hides the dialog: the seats planned so far are still there when it is shown
    // again.
    connect(m_cancel, &QPushButton::clicked, this, &CManualFixDesk::hide);
    connect(m_search, &QPushButton::clicked, this, &CManualFixDesk::Search);
    connect(m_refresh, &QPushButton::clicked, this, &CManualFixDesk::RefreshUsers);
    connect(m_nickname, &QLineEdit::returnPressed, this, &CManualFixDesk::Search);
    // Sizing comes after all children exist, since resizeEvent uses every one of them.
    resize(720, 560);
    UpdateCounts();
}

void CManualFixDesk::InitTables(WORD tables, WORD chairs, const std::string& libraryFolder, const char* gameExe,
                                DWORD extra)
{
    m_tables->SetLibraryFolder(libraryFolder);
    (void)m_tables->InitTables(tables, chairs, gameExe, extra);
    (void)m_tables->SetRedraw(true);
    m_tables->show();
}

// The tables take the left two thirds and the player list the rest. At 720 × 560, panel is 480:
// the tables span y 60 to 529 above the button row at 535, and the list is 240 wide from y 90 to
// 519 above the counts at 530.
void CManualFixDesk::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int cx = width();
    const int cy = height();
    const int panel = 2 * cx / 3;
    // Below the skin's caption.
    const int top = 30;
    m_tables->MoveWindow(1, top + 30, panel - 1, cy - top - 60);
    m_areaLabel->setGeometry(10, top + 5, 60, 20);
    m_clear->setGeometry(80, top + 3, 80, 24);
    m_undo->setGeometry(panel - 150, top + 3, 80, 24);
    m_submit->setGeometry(80, cy - 25, 80, 24);
    m_cancel->setGeometry(panel - 150, cy - 25, 80, 24);
    m_nickname->setGeometry(panel + 10, top + 30, 100, 24);
    m_refresh->setGeometry(panel + 120, top + 3, 80, 24);
    m_search->setGeometry(panel + 120, top + 30, 80, 24);
    m_list->MoveWindow(panel, top + 60, cx - panel, cy - top - 100);
    m_total->setGeometry(panel + 30, cy - 30, 90, 24);
    m_seated->setGeometry(cx - 100, cy - 30, 90, 24);
}

void CManualFixDesk::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape never end the dialog; "取消" and the close box hide it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape)
    {
        if (m_nickname->hasFocus())
            Search();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// A seated player has left the list, so the total adds both: 10 rows and 3 seats make 13 players.
// Callers therefore change list and plan first and call this last.
void CManualFixDesk::UpdateCounts()
{
    m_seated->setText(U("已排队%1人").arg(m_seats.Seats().size()));
    m_total->setText(U("共%1名玩家").arg(m_list->GetRowCount() + static_cast<int>(m_seats.Seats().size())));
}

// Joins what the labels show and counts nothing anew, so right after Submit it still gives the
// earlier figures.
QString CManualFixDesk::Counts() const
{
    return m_total->text() + QLatin1Char('/') + m_seated->text();
}

void CManualFixDesk::RefreshUsers()
{
    (void)m_list->RemoveAllUsers();
    ForEachPlayer(m_hooks.users, [this](DWORD id) {
        // Leaving seated players out keeps each player in one place, list or chair, and the total
        // right.
        if (!m_seats.IsSeated(id))
            m_list->AddUser(id);
    });
    UpdateCounts();
}

void CManualFixDesk::OnUserListEvent(const tagUserListEvent* event)
{
    // A press on a row starts a drag: the player it carries is dropped by table event 12.
    if (event && event->kind == USERLIST_EVENT_DRAG && event->value != kNoUser)
        m_dragged = event->userId;
}

// Undoes only the visible half of a seating. The caller takes the seat out of m_seats itself,
// which lets ClearSeats walk the plan without it changing underneath.
void CManualFixDesk::ReturnToList(const ManualSeat& seat)
{
    m_list->AddUser(seat.userId);
    (void)m_tables->SetUserItem(seat.table, seat.chair, nullptr, 0);
}

// A click frees a planned chair and a release seats the dragged player. Each path returns false,
// whether or not it acted.
bool CManualFixDesk::OnTableEvent(const tagTableEvent* event)
{
    if (!event || !m_hooks.users)
        return false;
    if (event->kind == TABLE_EVENT_SEAT_CLICK)
    {
        if (const auto seat = m_seats.RemoveAt(event->table, event->chair))
        {
            ReturnToList(*seat);
            UpdateCounts();
        }
        return false;
    }
    if (event->kind != TABLE_EVENT_SEAT_RELEASE || m_dragged == 0)
        return false;
    const DWORD id = m_dragged;
    // Cleared before the checks, so a refused drop ends the drag; the player is still in the list
    // and has to be dragged again.
    m_dragged = 0;
    IUserItem* user = m_hooks.users->FindUserById(id);
    if (!IsPlayer(user))
        return false;
    switch (m_seats.CheckSeat(id, event->table, event->chair))
    {
    case ManualSeatList::Check::ChairTaken:
        if (m_hooks.notice)
            m_hooks.notice(G(kSeatingCaption), G("该位置已经有人坐下了"));
        return false;
    case ManualSeatList::Check::Full:
        if (m_hooks.notice)
            m_hooks.notice(G(kSeatingCaption), G("一次最多只能排") + std::to_string(ManualSeatList::kMaxSeats) +
                                                  G("个座位"));
        return false;
    case ManualSeatList::Check::Free:
        break;
    default:
        return false;
    }
    // Without the hook, 0xFFFF stands for the own table. The last argument below is 1 for a chair
    // at that table and 0 elsewhere.
    const WORD own = m_hooks.ownTable ? m_hooks.ownTable() : 0xFFFF;
    (void)m_tables->SetUserItem(event->table, event->chair, user, event->table == own ? 1 : 0);
    m_list->RemoveUser(id);
    (void)m_seats.Add(id, event->table, event->chair);
    UpdateCounts();
    return false;
}

void CManualFixDesk::ClearSeats()
{
    for (const ManualSeat& seat : m_seats.Seats())
        ReturnToList(seat);
    m_seats.Clear();
    UpdateCounts();
}

void CManualFixDesk::UndoSeat()
{
    if (const auto seat = m_seats.Undo())
    {
        ReturnToList(*seat);
        UpdateCounts();
    }
}

// The question comes first, even for an empty plan, and any answer but 6, or a missing ask hook,
// stops here. The plan has to be encoded before m_seats is cleared.
void CManualFixDesk::Submit()
{
    if (!m_hooks.ask || m_hooks.ask(G(kSeatingCaption), G("确认所有的人位置排位都正确！")) != 6)
        return;
    if (m_seats.Empty())
    {
        if (m_hooks.notice)
            m_hooks.notice(G(kSeatingCaption), G("您还没有排位！"));
        return;
    }
    if (m_hooks.send)
        (void)m_hooks.send(USER_SUB_MANUAL_SEATS, m_seats.Encode());
    // The players do not come back to the list, and the counts stay, until the next refill.
    for (const ManualSeat& seat : m_seats.Seats())
        (void)m_tables->SetUserItem(seat.table, seat.chair, nullptr, 0);
    m_seats.Clear();
}

// Takes the user out of the plan, the view, the list and a pending drag together, so that no later
// release or submit uses the id.
void CManualFixDesk::ForgetUser(DWORD userId)
{
    if (const auto seat = m_seats.SeatOf(userId))
    {
        (void)m_seats.RemoveAt(seat->table, seat->chair);
        (void)m_tables->SetUserItem(seat->table, seat->chair, nullptr, 0);
    }
    m_list->RemoveUser(userId);
    if (m_dragged == userId)
        m_dragged = 0;
    UpdateCounts();
}

void CManualFixDesk::ForgetUsers()
{
    for (WORD t = 0; t < m_tables->GetTableCount(); ++t)
        for (WORD c = 0; c < m_tables->GetChairCount(); ++c)
            (void)m_tables->SetUserItem(t, c, nullptr, 0);
    m_seats.Clear();
    (void)m_list->RemoveAllUsers();
    m_dragged = 0;
    UpdateCounts();
}

// Finds a player by nickname, converted to GBK for the lookup, and points at the place that holds
// them: the chair if seated, otherwise the list row. An empty box or a user who is not a player
// does nothing.
void CManualFixDesk::Search()
{
    const std::string name = platform::QStringToGbk(m_nickname->text());
    IUserItem* user = m_hooks.users && !name.empty() ? m_hooks.users->FindUserByNickname(name.c_str()) : nullptr;
    if (!IsPlayer(user))
        return;
    if (const auto seat = m_seats.SeatOf(user->GetUserId()))
    {
        (void)m_tables->EnsureVisible(seat->table);
        (void)m_tables->FlashChair(seat->table, seat->chair);
    }
    else
        (void)m_list->SelectUser(user->GetUserId());
}

// ---- grouping -----------------------------------------------------------------------------------------

CManualFixGroup1::CManualFixGroup1(ManualToolHooks hooks, QWidget* parent) : QDialog(parent), m_hooks(std::move(hooks))
{
    setWindowTitle(U("团队分组"));
    (void)platform::SkinKit::Instance().SkinWindow(this, platform::SkinKind::DialogBackground, QString());
    m_roomList = MakeList(this, 3243, m_hooks.source, nullptr, USERLIST_MODE_CLICK);
    m_memberList = MakeList(this, 4243, m_hooks.source, nullptr, USERLIST_MODE_CLICK);
    m_roomList->SetClickHandler([this] { ShowSelectedNickname(); });
    m_tabs = new QTabBar(this);
    // A tab's position is its group index throughout this dialog, so tabs must keep their order;
    // index 0 exists from the start.
    m_tabs->addTab(platform::QStringFromGbk(GroupLabel(0)));
    m_nickname = new QLineEdit(this);
    m_nickname->setReadOnly(true);
    m_add = Button("-->>", this);
    m_remove = Button("<<--", this);
    m_new = Button("新建", this);
    m_assign = Button("组别分配", this);
    m_refresh = Button("刷新", this);
    m_submit = Button("提交", this);
    m_cancel = Button("取消", this);
    connect(m_add, &QPushButton::clicked, this, &CManualFixGroup1::AddSelected);
    connect(m_remove, &QPushButton::clicked, this, &CManualFixGroup1::RemoveSelected);
    connect(m_new, &QPushButton::clicked, this, &CManualFixGroup1::NewGroup);
    connect(m_assign, &QPushButton::clicked, this, &CManualFixGroup1::OpenPairings);
    connect(m_refresh, &QPushButton::clicked, this, [this] { RefreshUsers(true); });
    connect(m_submit, &QPushButton::clicked, this, &CManualFixGroup1::Submit);
    connect(m_cancel, &QPushButton::clicked, this, &CManualFixGroup1::hide);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int) { FillMembers(); });
    // Takes m_hooks because the hooks parameter has been moved from. The new dialog has this one
    // as its Qt parent, which deletes it.
    m_pairings = new CManualFixGroup2(m_hooks, *this);
    m_pairings->hide();
    resize(640, 420);
}

CManualFixGroup1::~CManualFixGroup1() = default;

void CManualFixGroup1::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int cx = width();
    const int cy = height();
    const int top = 30; // below the skin's caption
    const int h = cy - 92 - top;
    m_roomList->MoveWindow(20, top + 32, cx / 3, h);
    m_memberList->MoveWindow(2 * cx / 3 - 20, top + 32, cx / 3, h);
    m_tabs->setGeometry(2 * cx / 3 - 20, top + 8, cx / 3, 24);
    m_remove->setGeometry(cx / 2 - 40, top + h / 3, 80, 24);
    m_add->setGeometry(cx / 2 - 40, top + 2 * h / 3, 80, 24);
    m_nickname->setGeometry(cx / 2 - 60, top + 40, 120, 24);
    m_new->setGeometry(2 * cx / 3 - 20, top + h + 38, 80, 24);
    m_assign->setGeometry(cx - 100, top + h + 38, 80, 24);
    m_submit->setGeometry(120, cy - 30, 80, 24);
    m_cancel->setGeometry(cx - 200, cy - 30, 80, 24);
    m_refresh->setGeometry(135, top + 3, 80, 24);
}

// Enter is swallowed here; Escape goes on to QDialog and hides the dialog, unlike in the seating
// dialog.
void CManualFixGroup1::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Lists the players that are in no group and selects the first, ready for AddSelected. Passing
// false also hides the pairing dialog.
void CManualFixGroup1::RefreshUsers(bool show)
{
    if (!show)
        m_pairings->hide();
    (void)m_roomList->RemoveAllUsers();
    ForEachPlayer(m_hooks.users, [this](DWORD id) {
        if (!m_groups.Contains(id))
            m_roomList->AddUser(id);
    });
    if (m_roomList->GetRowCount() > 0)
        (void)m_roomList->SelectUser(m_roomList->RowUserId(0));
}

void CManualFixGroup1::ShowSelectedNickname()
{
    // Emptied first, so the box stays blank unless exactly one row is selected and its user is
    // found.
    m_nickname->clear();
    if (SelectedRows(m_roomList) != 1 || !m_hooks.users)
        return;
    if (IUserItem* user = m_hooks.users->FindUserById(m_roomList->GetSelectedUserId()))
        m_nickname->setText(platform::QStringFromGbk(user->GetNickname()));
}

void CManualFixGroup1::FillMembers()
{
    (void)m_memberList->RemoveAllUsers();
    // currentIndex() is -1 for a tab bar without tabs; the max turns that into group 0.
    for (DWORD id : m_groups.Members(static_cast<BYTE>(std::max(0, m_tabs->currentIndex()))))
        m_memberList->AddUser(id);
}

void CManualFixGroup1::RefreshPairings()
{
    m_pairings->SetGroups(m_groups.Indexes());
}

// The plan decides before the widgets change: a full result raises a notice, any other refusal is
// silent, and the lists are touched only after Added.
void CManualFixGroup1::AddSelected()
{
    if (SelectedRows(m_roomList) != 1)
        return;
    const DWORD id = m_roomList->GetSelectedUserId();
    const BYTE group = static_cast<BYTE>(std::max(0, m_tabs->currentIndex()));
    const TeamGroups::Add added = m_groups.AddMember(group, id);
    if (added == TeamGroups::Add::Full)
    {
        if (m_hooks.notice)
            m_hooks.notice(G(kGroupingCaption), G("一次最多只能分组") + std::to_string(TeamGroups::kMaxMembers) +
                                                  G("名玩家"));
        return;
    }
    if (added != TeamGroups::Add::Added)
        return;
    m_memberList->AddUser(id);
    (void)m_roomList->SelectNextUser(id);
    // The selection has moved on while this row was still there, so repeated clicks take one
    // player after another. The nickname is read only after that.
    m_roomList->RemoveUser(id);
    ShowSelectedNickname();
    RefreshPairings();
}

// The reverse of AddSelected, for the group of the open tab. If the plan refuses the removal, both
// lists stay as they are.
void CManualFixGroup1::RemoveSelected()
{
    if (SelectedRows(m_memberList) != 1)
        return;
    const DWORD id = m_memberList->GetSelectedUserId();
    if (!m_groups.RemoveMember(static_cast<BYTE>(std::max(0, m_tabs->currentIndex())), id))
        return;
    m_roomList->AddUser(id);
    (void)m_memberList->SelectNextUser(id);
    m_memberList->RemoveUser(id);
    RefreshPairings();
}

// Adds a tab only; m_groups first hears of the new index when AddSelected puts a player in it.
// With tabs 0 to 2, the count 3 is the next free index.
void CManualFixGroup1::NewGroup()
{
    const int n = m_tabs->count();
    if (n >= static_cast<int>(TeamGroups::kMaxGroups))
    {
        if (m_hooks.notice)
            m_hooks.notice(std::string(), G("你已经达到最大组了"));
        return;
    }
    m_tabs->addTab(platform::QStringFromGbk(GroupLabel(static_cast<BYTE>(n))));
    m_tabs->setCurrentIndex(n);
    (void)m_memberList->RemoveAllUsers();
}

void CManualFixGroup1::OpenPairings()
{
    RefreshPairings();
    m_pairings->show();
    m_pairings->raise();
}

// The groups stay in place after sending, since the pairing dialog still works with them; its own
// Submit clears them later through ClearGroups. As in the seating dialog, only the answer 6 goes
// on.
void CManualFixGroup1::Submit()
{
    if (!m_hooks.ask || m_hooks.ask(G(kGroupingCaption), G("确认所有的人位置排位都正确！")) != 6)
        return;
    if (m_groups.Groups().empty())
    {
        if (m_hooks.notice)
            m_hooks.notice(G(kGroupingCaption), G("您还没有排位！"));
        return;
    }
    if (m_hooks.send)
        (void)m_hooks.send(USER_SUB_MANUAL_GROUPS, m_groups.Encode());
    m_pairings->SetGroupsSubmitted();
}

// The former members are not put back in the room list here; the next RefreshUsers does that. The
// tabs stay too.
void CManualFixGroup1::ClearGroups()
{
    m_groups.Clear();
    RefreshPairings();
    (void)m_memberList->RemoveAllUsers();
}

// Tries each group in turn instead of looking up which one holds the user, then hands the pairing
// dialog the indexes as they stand afterwards.
void CManualFixGroup1::ForgetUser(DWORD userId)
{
    for (BYTE group : m_groups.Indexes())
        (void)m_groups.RemoveMember(group, userId);
    m_roomList->RemoveUser(userId);
    m_memberList->RemoveUser(userId);
    ShowSelectedNickname();
    RefreshPairings();
}

void CManualFixGroup1::ForgetUsers()
{
    m_groups.Clear();
    (void)m_roomList->RemoveAllUsers();
    (void)m_memberList->RemoveAllUsers();
    m_nickname->clear();
    RefreshPairings();
}

// ---- pairing ------------------------------------------------------------------------------------------

CManualFixGroup2::CManualFixGroup2(const ManualToolHooks& hooks, CManualFixGroup1& grouping)
    : QDialog(&grouping), m_hooks(hooks), m_grouping(grouping)
{
    setWindowTitle(U("分组对决"));
    setWindowFlag(Qt::Window, true);
    (void)platform::SkinKit::Instance().SkinWindow(this, platform::SkinKind::DialogBackground, QString());
    m_free = new QListWidget(this);
    m_free->setObjectName(QStringLiteral("c27000"));
    m_paired = new QListWidget(this);
    m_paired->setObjectName(QStringLiteral("c27001"));
    SkinRoomScrollBars(m_free);
    SkinRoomScrollBars(m_paired);
    m_tabs = new QTabBar(this);
    m_tabs->addTab(platform::QStringFromGbk(PairingLabel(0)));
    m_add = Button("-->>", this);
    m_remove = Button("<<--", this);
    m_new = Button("新建", this);
    m_submit = Button("提交", this);
    m_cancel = Button("取消", this);
    connect(m_add, &QPushButton::clicked, this, &CManualFixGroup2::AddSelected);
    connect(m_remove, &QPushButton::clicked, this, &CManualFixGroup2::RemoveSelected);
    connect(m_new, &QPushButton::clicked, this, &CManualFixGroup2::NewPairing);
    connect(m_submit, &QPushButton::clicked, this, &CManualFixGroup2::Submit);
    connect(m_cancel, &QPushButton::clicked, this, &CManualFixGroup2::hide);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int) { Refill(); });
    resize(640, 400);
}

// At 640 × 400, t is 62 and b is 340, the top and bottom of the lists; the arrows sit 100 below
// one and 100 above the other, at 162 and 240.
void CManualFixGroup2::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int cx = width();
    const int cy = height();
    const int top = 30;
    m_free->setGeometry(20, top + 32, cx / 3, cy - 92 - top);
    m_paired->setGeometry(2 * cx / 3 - 20, top + 32, cx / 3, cy - 92 - top);
    m_tabs->setGeometry(2 * cx / 3 - 20, top + 8, cx / 3, 24);
    const int t = top + 32;
    const int b = cy - 60;
    m_remove->setGeometry(cx / 2 - 40, t + 100, 80, 24);
    m_add->setGeometry(cx / 2 - 40, b - 100, 80, 24);
    m_new->setGeometry(2 * cx / 3 - 20, b + 4, 80, 24);
    m_submit->setGeometry(120, cy - 30, 80, 24);
    m_cancel->setGeometry(cx - 200, cy - 30, 80, 24);
}

// Escape and Space are swallowed as well as Enter, so Escape does not close this dialog. A focused
// button handles Space before it gets here and still clicks.
void CManualFixGroup2::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape ||
        event->key() == Qt::Key_Space)
    {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CManualFixGroup2::SetGroups(std::vector<BYTE> groups)
{
    m_pairings.SetGroups(std::move(groups));
    Refill();
}

// Rebuilds both lists from the plan: the free groups, and those of the open tab's pairing.
// Clearing deletes the items, so an item pointer taken earlier must not be used after this call.
void CManualFixGroup2::Refill()
{
    m_free->clear();
    m_paired->clear();
    auto add = [](QListWidget* list, BYTE group)
    {
        auto* item = new QListWidgetItem(platform::QStringFromGbk(GroupLabel(group)), list);
        // The label is only for display; this index is what AddSelected and RemoveSelected read
        // back.
        item->setData(Qt::UserRole, group);
    };
    for (BYTE g : m_pairings.FreeGroups())
        add(m_free, g);
    for (BYTE g : m_pairings.GroupsOf(static_cast<BYTE>(std::max(0, m_tabs->currentIndex()))))
        add(m_paired, g);
    if (m_free->count() > 0)
        m_free->setCurrentRow(0);
}

void CManualFixGroup2::AddSelected()
{
    QListWidgetItem* item = m_free->currentItem();
    if (!item)
        return;
    const int row = m_free->currentRow();
    const auto group = static_cast<BYTE>(item->data(Qt::UserRole).toUInt());
    const auto added = m_pairings.AddGroup(static_cast<BYTE>(std::max(0, m_tabs->currentIndex())), group);
    if (added == TeamPairings::Add::Full && m_hooks.notice)
        m_hooks.notice(G(kPairingCaption), G("一个对决最多只能有") +
                                              std::to_string(TeamPairings::kMaxGroupsPerPairing) + G("个组"));
    Refill();
    // Keeps the place in the list: taking row 2 of three leaves two rows and selects row 1. An
    // emptied list gives -1, which means no current row.
    m_free->setCurrentRow(std::min(row, m_free->count() - 1));
}

void CManualFixGroup2::RemoveSelected()
{
    QListWidgetItem* item = m_paired->currentItem();
    if (!item)
        return;
    (void)m_pairings.RemoveGroup(static_cast<BYTE>(std::max(0, m_tabs->currentIndex())),
                                 static_cast<BYTE>(item->data(Qt::UserRole).toUInt()));
    Refill();
}

void CManualFixGroup2::NewPairing()
{
    const int n = m_tabs->count();
    // The new tab's index is the old count, so with 26 tabs at most the indexes run from 0 to 25.
    if (n >= 26)
    {
        if (m_hooks.notice)
            m_hooks.notice(std::string(), G("你已经达到最大组了"));
        return;
    }
    m_tabs->addTab(platform::QStringFromGbk(PairingLabel(static_cast<BYTE>(n))));
    m_tabs->setCurrentIndex(n);
    Refill();
}

// Needs the groups submitted first: until groupsSubmitted is set, it only shows a message through
// ask and ignores the answer. Then come the confirmation, the check for an empty plan, and the
// sending.
void CManualFixGroup2::Submit()
{
    if (!m_pairings.groupsSubmitted)
    {
        if (m_hooks.ask)
            (void)m_hooks.ask(G(kPairingCaption), G("你还没有提交分组，不能提交分组对决！"));
        return;
    }
    if (!m_hooks.ask || m_hooks.ask(G(kPairingCaption), G("确认所有的人位置排位都正确！")) != 6)
        return;
    if (m_pairings.Pairings().empty())
    {
        if (m_hooks.notice)
            m_hooks.notice(G(kPairingCaption), G("您还没有排位！"));
        return;
    }
    if (m_hooks.send)
        (void)m_hooks.send(USER_SUB_MANUAL_DUEL, m_pairings.Encode());
    // The plan is emptied before ClearGroups because that call comes back into SetGroups of this
    // dialog, which refills the lists from it. With the flag reset, the next round must submit its
    // groups again.
    m_pairings.Clear();
    m_pairings.groupsSubmitted = false;
    m_grouping.ClearGroups();
}

} // namespace room
