// CTessalyObj: the log-in window (Qt widgets) behind ITessalyCtrl, with its proxy panel, advert
// strip and account pages.
#pragma once

#include "net/sarvik/Sarvik.h"
#include "outside/vistrel/WebContainer.h"
#include "panels/tessaly/ITessaly.h"
#include "panels/tessaly/TessalyRules.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <map>
#include <mutex>
#include <string>

class QCheckBox;
class QComboBox;
class QMovie;
class QPushButton;
class QRadioButton;
class QTimer;
class ILedgraObj;

namespace tessaly
{

class CTessalyObj;

// The password box: no context menu, no copy or paste.
class CPwdEidt final : public QLineEdit
{
public:
    explicit CPwdEidt(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// A link label: a static text that reports clicks.
class CLinkStatic final : public QLabel
{
public:
    CLinkStatic(const QString& text, QWidget* parent, std::function<void()> onClick);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onClick;
};

// The advert strip: the shown GIF played by Qt's GIF player.
class CADWebWnd final : public QWidget
{
public:
    explicit CADWebWnd(QWidget* parent);
    // Shows the picture at `path` (a GIF); false when it does not read.
    bool Navigate(const QString& path);

private:
    QLabel* m_label;
    QMovie* m_movie = nullptr;
};

// The large registration form's web view: turns the page's "webgame" report into an account.
class CRegistWeb final : public CWebContainer
{
public:
    explicit CRegistWeb(QWidget* parent) : CWebContainer(parent) {}
    // Called with the account name (code page 936) of a report.
    std::function<void(const std::string&)> onAccount;

protected:
    void OnBeforeNavigate2(const char* url, DWORD flags, const char* targetFrame, const void* postData,
                           const char* headers, int* cancel) override;
    void OnNavigateComplete2(const char* url) override;

private:
    QString m_origin; // https origin of the first page the form showed: the only one that may report
};

// A page of the window (account panel, recovery page): a child covering the window.
class CLoginPage final : public QWidget
{
public:
    CLoginPage(QWidget* parent, const QString& caption);
    CADWebWnd* strip = nullptr;
};

class CTessalyObj : public QDialog, public ITessalyCtrl, public SarvikCallback
{
public:
    CTessalyObj();
    ~CTessalyObj() override;

    void* QueryInterface(const GUID* iid, DWORD version) override;
    int DoModal(bool place) override;
    QWidget* Create(DWORD style, int x, int y, int cx, int cy, int id, QWidget* parent) override;
    bool Init(const tagTessalyInit* init) override;
    void Close(bool succeeded) override;
    QWidget* GetHwnd() override;
    bool IsRememberPassword() override;
    bool IsAutoLogon() override;
    bool GetProxy(tagProxyRecord* out) override;
    int Reserved11() override { return 0; }
    bool Reserved12() override { return true; }
    bool TestProxy() override;
    void SetState(int state, int deferValue) override;
    void AddAccount(const char* account, int, int) override;
    void Open(bool place) override;

    void OnResponse(int requestId, int result, const char* data, int length) override;
    void OnDownload(int requestId, int status, const void* data, int size) override;

    // For tests: a control by its number, the pages and forms.
    [[nodiscard]] QWidget* Control(int id) const;
    [[nodiscard]] QWidget* AccountPanel() const { return m_accountPanel; }
    [[nodiscard]] QWidget* RecoveryPage() const { return m_recoveryPage; }
    [[nodiscard]] QWidget* RegistrationForm() const { return m_largeForm; }
    [[nodiscard]] QWidget* ReasonsPage() const { return m_reasonsPage; }
    [[nodiscard]] CADWebWnd* Strip() const { return m_strip; }
    [[nodiscard]] bool IsExpanded() const { return m_expanded; }
    [[nodiscard]] int ScannerPosition() const { return m_scanner; }
    [[nodiscard]] bool IsScanning() const;
    // The log-in click (Enter: the dialog's default action).
    void ClickLogon(bool fromEnter);
    // The browser proxy query for "HTTP": 1 direct, 3 found, -1 none.
    int QueryBrowserProxy(std::string& host, int& port);

    // The close box and Escape.
    void reject() override;
    // Every show: a window closed before is made afresh (see the definition).
    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build();
    void Initialise();
    ILobby* Lobby() const;
    IPranvel* Store() const;
    ILedgraObj* Account() const;
    void Box(const char* caption, const char* text);
    void SetFolded(bool folded);
    void ShowProxy();
    void OnUseProxy(bool byUser);
    // (accepted, changed)
    std::pair<bool, bool> ApplyProxy();
    bool TryBrowserProxy();
    void SaveStore();
    void OnAccountSelected(int index);
    void OnAccountEdited();
    void OnClearAccount();
    void OnGuest();
    void LockInputs(bool locked);
    void FocusInput();
    void StartDownload();
    void ShowPicture();
    // Shows the account panel or the recovery page (`page`) in place of the other one.
    void ShowPage(CLoginPage* page, CLoginPage* other);
    void EnsureForms();
    void OpenInForm(int urlId);
    void CentreOnLobby(QWidget* window, int width, int height);
    [[nodiscard]] QString LogoPath(bool shown) const;

    std::map<int, QWidget*> m_controls; // by control number
    QComboBox* m_account = nullptr;
    CPwdEidt* m_password = nullptr;
    QCheckBox *m_remember = nullptr, *m_auto = nullptr, *m_agree = nullptr, *m_useProxy = nullptr;
    QRadioButton *m_socks = nullptr, *m_http = nullptr;
    QLineEdit *m_proxyHost = nullptr, *m_proxyUser = nullptr, *m_proxyPort = nullptr, *m_proxyPassword = nullptr;
    QPushButton *m_logon = nullptr, *m_fold = nullptr, *m_clear = nullptr, *m_guest = nullptr;
    QLabel *m_status = nullptr, *m_scannerBar = nullptr, *m_animation = nullptr;
    CADWebWnd* m_strip = nullptr;
    CLoginPage *m_accountPanel = nullptr, *m_recoveryPage = nullptr;
    QPointer<QDialog> m_largeForm, m_reasonsPage;
    CRegistWeb* m_registWeb = nullptr;
    CWebContainer* m_reasonsWeb = nullptr;
    QTimer *m_downloadTimer = nullptr, *m_scannerTimer = nullptr;

    tagProxyRecord m_proxy{};
    tagProxyRecord m_backupProxy{};
    ILobby* m_host = nullptr;
    QPointer<QWidget> m_lobbyWindow;
    ITessalySink* m_sink = nullptr;
    bool m_initialised = false;
    std::string m_storedPassword; // code page 936
    int m_historyId = -1;
    bool m_place = false;
    bool m_expanded = false;
    bool m_rememberPassword = false;
    bool m_autoLogon = false;
    int m_defer = 1;
    int m_state = 0;
    int m_nextRequest = 8025;
    ISarvik* m_sarvik = nullptr;
    int m_scanner = 0;
    std::mutex m_logoLock;          // the paths below, read on the HTTP client's thread
    QString m_logoTarget, m_logoShown; // the download's file and the shown picture
    bool m_filling = false; // the combo's text is being set by the window itself
};

} // namespace tessaly
