// Idrevon: the individual-info panel in the lobby's top-left corner: photo, nickname, an editable
// signature and the member buttons, or the guest's register, log-in and game-record buttons.
#pragma once

#include "common/UnknownEx.h"
#include "lobby/api/ILobby.h"
#include "platform/WinTypes.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>


class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// {30E10689-31F2-4EC9-9596-278922461BB1}
inline constexpr GUID IID_IIndividualInfoCtrl = {
    0x30E10689, 0x31F2, 0x4EC9, {0x95, 0x96, 0x27, 0x89, 0x22, 0x46, 0x1B, 0xB1}};
inline constexpr DWORD VER_IIndividualInfoCtrl = 0x01010100;

// OnLogonResult's type for a log-in that the account service ended because the same account
// logged in elsewhere: the logged-out layout with "重新登录", the line telling why.
inline constexpr int kLogonResultElsewhere = 11;
// The log-in's end when the player gave it up: the log-in window waits for him ("还没有登录").
inline constexpr int kLogonResultWaiting = 1;

// The panel. Slots in this order after IUnknownEx's; UI thread. User records are the account
// service's 544-byte record.
class IIndividualInfoCtrl : public IUnknownEx
{
public:
    // Makes the panel (guest layout, "正在登录...") as a child of parent.
    virtual QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) = 0;
    // Keeps the sink (never called) and the host. True.
    virtual bool SetSink(const tagSinkHost* host) = 0;
    [[nodiscard]] virtual QWidget* GetHwnd() = 0;
    virtual void Show(bool show) = 0;
    // 2 logging in, 4 member layout, 1, 5, 6 guest layout; others ignored.
    virtual void SetState(int state) = 0;
    virtual void SetUserInfo(const void* record) = 0;
    // False unless the panel exists and the name has at least 2 characters.
    virtual bool SetNameAndSex(const char* name, bool isBoy) = 0;
    // The log-in's end: type 2 logging in, 4 logged in (record given), others failures
    // (kLogonResultElsewhere: the account service ended it, the account logged in elsewhere;
    // kLogonResultWaiting: given up, the log-in window waits for the player).
    virtual void OnLogonResult(int type, const void* record) = 0;
    virtual void SetSignature(const char* text) = 0;
    // Opens the guest's game record in a web window.
    virtual void ShowGuestRecord() = 0;

protected:
    ~IIndividualInfoCtrl() = default;
};

extern "C"
{
IIndividualInfoCtrl* CreateIndividualInfoCtrl();
// Tool tips are Qt's own: nothing to pre-translate; false.
bool INDIVIDUALDllPreTranslateMessage(void* message);
}

namespace idrevon
{

// What the panel asks of the account service and the log-in window.
class IPanelServices
{
public:
    virtual ~IPanelServices() = default;
    // The current user record's member order is not 0.
    [[nodiscard]] virtual bool IsMember() = 0;
    // Stores the signature (at most 31 bytes, code page 936) at the service.
    virtual void SendSignature(const std::string& text) = 0;
    // Cancels the account service's log-in.
    virtual void CancelLogon() = 0;
    // Shows the log-in window (modal to the application) and returns without waiting for it.
    virtual void OpenLogonWindow() = 0;
};

// The guest-record window's web view: made as a child of `parent`, showing `url`.
using WebViewFactory = std::function<QWidget*(QWidget* parent, const std::string& url)>;

inline constexpr std::size_t kUserRecordSize = 544;
inline constexpr int kPrivateFocusLost = 9394;

class CIndividualInfoView : public IIndividualInfoCtrl
{
public:
    CIndividualInfoView();
    virtual ~CIndividualInfoView();
    CIndividualInfoView(const CIndividualInfoView&) = delete;
    CIndividualInfoView& operator=(const CIndividualInfoView&) = delete;

    void* QueryInterface(const GUID* iid, DWORD version) override;
    QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) override;
    bool SetSink(const tagSinkHost* host) override;
    QWidget* GetHwnd() override;
    void Show(bool show) override;
    void SetState(int state) override;
    void SetUserInfo(const void* record) override;
    bool SetNameAndSex(const char* name, bool isBoy) override;
    void OnLogonResult(int type, const void* record) override;
    void SetSignature(const char* text) override;
    void ShowGuestRecord() override;

    // Seams: the account service and log-in window (the lobby's unless set), the web view.
    void SetServices(IPanelServices* services) { m_services = services ? services : m_hostServices.get(); }
    static void SetWebViewFactory(WebViewFactory factory);

    // Controls by id, for tests; null for an unknown id.
    [[nodiscard]] QWidget* Control(int id) const;
    [[nodiscard]] QLineEdit* Editor() const { return m_editor; }
    [[nodiscard]] QDialog* GuestRecordWindow() const { return m_guestRecord; }
    [[nodiscard]] const QString& Face() const { return m_face; }
    // A button, menu item or editor event as the panel handles it.
    void OnCommand(int id);
    void BeginEdit();
    void EndEdit();

private:
    void MemberLayout();
    void GuestLayout();
    // The log-in window waits for the player (a change of user, "重新登录"): the layout of a log-in
    // under way, but saying that no one is logged in, without the running animation.
    void WaitingForLogon();
    void SetFace(const QString& picture);
    // Shows `text` on the nickname line, ended with an ellipsis where it is wider than the line.
    void ShowName(const QString& text);
    // Sizes the nickname line to the room its place leaves and fits its text to it.
    void FitName();
    // The change of user after its question was answered Yes: the lobby closes the account's
    // rooms and web games first; the change goes on only once they have all gone.
    void LeaveRoomsThenChangeUser();
    void ChangeUser();
    [[nodiscard]] ILobby* Lobby() const;

    IUnknownEx* m_host = nullptr;           // the lobby (borrowed)
    void* m_sink = nullptr;                 // kept, never called
    int m_platId = 0;                       // from the lobby at Create
    std::int32_t m_userId = 0;              // from the last user record
    std::unique_ptr<IPanelServices> m_hostServices; // the lobby's services
    IPanelServices* m_services = nullptr;   // borrowed (or m_hostServices)
    QPointer<QWidget> m_panel;              // the panel window
    QPushButton* m_photo = nullptr;         // 6025
    QPushButton* m_signature = nullptr;     // 6026
    QLineEdit* m_editor = nullptr;          // 3214
    QLabel* m_name = nullptr;               // 4126
    QString m_nameText;                     // the nickname line's whole text
    QPushButton* m_guild = nullptr;         // 6037
    QPushButton* m_items = nullptr;         // 6038
    QPushButton* m_mail = nullptr;          // 6039
    QPushButton* m_mailTip = nullptr;       // 6040
    QPushButton* m_more = nullptr;          // 6036
    QPushButton* m_register = nullptr;      // 6032
    QPushButton* m_enter = nullptr;         // 6033
    QLabel* m_record = nullptr;             // 6034
    QLabel* m_animation = nullptr;          // 3131
    QPushButton* m_relogon = nullptr;       // 6035
    QPointer<QDialog> m_guestRecord;        // the guest-record window
    QString m_face;                         // the photo's face picture
};

} // namespace idrevon
