// The operator's seating and grouping tools of match rooms: CManualFixDesk (a copy of the table
// area and a player list to drag players onto chairs), CManualFixGroup1 (groups A..Z) and its
// pairing dialog CManualFixGroup2. Only players with GM level 0 are listed. They reach the room
// through their hooks. GUI thread.
#pragma once

#include "room/window/ManualLists.h"
#include "room/windows/TableFrame.h"
#include "room/windows/UserListCtrl.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QTabBar;

namespace room
{

// Captions of the tools' notices and questions (UTF-8): the seating desk's, the grouping tool's
// and the pairing dialog's. The room closes the tools' open notices when the seating changes.
inline constexpr const char* kSeatingCaption = "手动排位提示";
inline constexpr const char* kGroupingCaption = "团体排位提示";
inline constexpr const char* kPairingCaption = "分组对决提示";
inline constexpr const char* kSeatingToolCaptions[] = {kSeatingCaption, kGroupingCaption, kPairingCaption};

// What the tools need of the room.
struct ManualToolHooks
{
    IClientUserManager* users = nullptr;     // the room's users (borrowed)
    const IUserListSource* source = nullptr; // for the lists (borrowed)
    std::function<bool(WORD sub, const ToolBytes& body)> send; // room main 2
    std::function<int(const std::string& title, const std::string& text)> ask; // 6: yes
    std::function<void(const std::string& title, const std::string& text)> notice;
    std::function<WORD()> ownTable; // the local user's table (0xFFFF none)
};

class CManualFixDesk : public QDialog, private ITableSink, private IUserListSink
{
public:
    explicit CManualFixDesk(ManualToolHooks hooks, QWidget* parent = nullptr);

    // The room learned its table layout: the same tables here.
    void InitTables(WORD tables, WORD chairs, const std::string& libraryFolder, const char* gameExe, DWORD extra);
    // Lists every GM-level-0 user without a seat here.
    void RefreshUsers();
    // The events of the embedded table area: 0 a chair clicked, 12 a drop on a chair.
    bool OnTableEvent(const tagTableEvent* event) override;
    void ClearSeats(); // "清空"
    void UndoSeat();   // "撤销"
    void Submit();     // "提交"
    void Search();     // "昵称搜索"
    // A user left the room: his seat, his chair in the table area and his row go.
    void ForgetUser(DWORD userId);
    // The room let go of its users: every seat, chair and row goes.
    void ForgetUsers();

    [[nodiscard]] const ManualSeatList& Seats() const { return m_seats; }
    [[nodiscard]] CUserListCtrl* List() const { return m_list; }
    [[nodiscard]] CTableFrame* Tables() const { return m_tables; }
    [[nodiscard]] QLineEdit* Nickname() const { return m_nickname; }
    [[nodiscard]] QString Counts() const;
    // The user a drag from the list carries (0 none).
    [[nodiscard]] DWORD DraggedUser() const { return m_dragged; }
    // The player list's drag: the player a press on a row carries.
    void OnUserListEvent(const tagUserListEvent* event) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ReturnToList(const ManualSeat& seat);
    void UpdateCounts();

    ManualToolHooks m_hooks;
    ManualSeatList m_seats;
    CTableFrame* m_tables = nullptr;
    CUserListCtrl* m_list = nullptr;
    QLineEdit* m_nickname = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_seated = nullptr;
    QLabel* m_areaLabel = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_search = nullptr;
    QPushButton* m_refresh = nullptr;
    DWORD m_dragged = 0;
};

class CManualFixGroup2;

class CManualFixGroup1 : public QDialog
{
public:
    explicit CManualFixGroup1(ManualToolHooks hooks, QWidget* parent = nullptr);
    ~CManualFixGroup1() override;

    // Lists every GM-level-0 user in no group; `show` false also hides the pairing dialog.
    void RefreshUsers(bool show);
    void AddSelected();    // "-->>"
    void RemoveSelected(); // "<<--"
    void NewGroup();       // "新建"
    void OpenPairings();   // "组别分配"
    void Submit();         // "提交"
    // The pairings went out: every group goes.
    void ClearGroups();
    // A user left the room: he leaves his group and the lists.
    void ForgetUser(DWORD userId);
    // The room let go of its users: every group and row goes.
    void ForgetUsers();

    [[nodiscard]] const TeamGroups& Groups() const { return m_groups; }
    [[nodiscard]] CUserListCtrl* RoomList() const { return m_roomList; }
    [[nodiscard]] CUserListCtrl* MemberList() const { return m_memberList; }
    [[nodiscard]] QTabBar* Tabs() const { return m_tabs; }
    [[nodiscard]] QLineEdit* Nickname() const { return m_nickname; }
    [[nodiscard]] CManualFixGroup2* Pairings() const { return m_pairings; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void RefreshPairings();
    void ShowSelectedNickname();
    void FillMembers();

    ManualToolHooks m_hooks;
    TeamGroups m_groups;
    CUserListCtrl* m_roomList = nullptr;
    CUserListCtrl* m_memberList = nullptr;
    QTabBar* m_tabs = nullptr;
    QLineEdit* m_nickname = nullptr;
    CManualFixGroup2* m_pairings = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_new = nullptr;
    QPushButton* m_assign = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_cancel = nullptr;
};

class CManualFixGroup2 : public QDialog
{
public:
    CManualFixGroup2(const ManualToolHooks& hooks, CManualFixGroup1& grouping);

    // The groups that have members, in list order; refills the lists.
    void SetGroups(std::vector<BYTE> groups);
    void AddSelected();    // "-->>"
    void RemoveSelected(); // "<<--"
    void NewPairing();     // "新建"
    void Submit();         // "提交"
    void SetGroupsSubmitted() { m_pairings.groupsSubmitted = true; }

    [[nodiscard]] const TeamPairings& Pairings() const { return m_pairings; }
    [[nodiscard]] QListWidget* FreeList() const { return m_free; }
    [[nodiscard]] QListWidget* PairingList() const { return m_paired; }
    [[nodiscard]] QTabBar* Tabs() const { return m_tabs; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Refill();
    const ManualToolHooks& m_hooks;
    CManualFixGroup1& m_grouping;
    TeamPairings m_pairings;
    QListWidget* m_free = nullptr;
    QListWidget* m_paired = nullptr;
    QTabBar* m_tabs = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_new = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace room
