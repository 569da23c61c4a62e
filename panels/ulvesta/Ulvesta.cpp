// Ulvesta: the download window.
#include "panels/ulvesta/Ulvesta.h"

#include "lobby/api/ExtractionJob.h"
#include "lobby/api/ILobby.h"
#include "net/sarvik/Sarvik.h"
#include "outside/alertine/Alertine.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Signature.h"
#include "platform/Text.h"
#include "platform/qt/LibraryDispatcher.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"
#include "stores/pranvel/IPranvel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>

namespace ulvesta
{

namespace
{

// Package and signature transfers share one id space. Task 7 asks for its package as request 7 and
// for its signature as 536870919, and HandleDownload tells them apart by comparing with this
// value, so task ids must stay below it.
constexpr int kSignatureRequest = 0x20000000; // request ids of signature files: task id + this
constexpr int kConnectTimeout = 30;
constexpr int kBufferSize = 65536;
// The extraction tool's exit codes for a package: installed, and refused for its signature
// (anything else is a failure).
constexpr int kToolInstalled = 2;
constexpr int kToolRefused = 4;

// This library's dispatcher of download events: made on the GUI thread by the first object, gone
// with the application object (or the library).
struct DispatcherTag;
platform::LibraryDispatcher<DispatcherTag> g_dispatcher;

// The constructor calls this before it creates the HTTP client, so the dispatcher already exists
// when a client thread first posts through it.
platform::IUiDispatcher& Dispatcher()
{
    return g_dispatcher.Get();
}

// Reads a fixed-size char array that may fill its whole length without a terminator: strnlen stops
// at the first NUL or at `size`, whichever comes first.
std::string Field(const char* text, std::size_t size) { return std::string(text, ::strnlen(text, size)); }

bool IsHttpUrl(const std::string& url)
{
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// Accepts an absolute file path whose folder already exists. "/dl/a.pkg" passes if /dl is a
// folder; "/dl/" has no file name and "/dl/../a.pkg" has a parent step, so both are refused.
bool IsUsablePath(const std::string& path)
{
    if (path.empty() || path.front() != '/' || path.find('?') != std::string::npos)
        return false;
    const std::filesystem::path p(path);
    // Compares whole path components, so a name such as "a..b" is still allowed.
    for (const auto& part : p)
        if (part == "..")
            return false;
    struct stat info{};
    return p.has_filename() && ::stat(p.parent_path().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The error_code overload keeps a failed removal from throwing. A file that is already gone is no
// error, so callers need not check first.
void RemoveFile(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// The list window: its close box asks the object first.
class CDownloadDlg final : public QDialog
{
public:
    CDownloadDlg(QWidget* parent, CUlvestaObj& object) : QDialog(parent), m_object(object) {}

protected:
    // OnClose decides whether the dialog may close. When it returns false the event is ignored,
    // either because rows are left or because OnClose has already hidden a modal window itself.
    void closeEvent(QCloseEvent* event) override
    {
        if (m_object.OnClose())
            QDialog::closeEvent(event);
        else
            event->ignore();
    }
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        auto* list = m_object.List();
        // The hide waits for the next turn of the event loop, so the show event is finished first.
        // For a modal window it also ends exec(), which lets Create return. Using the window as
        // context drops the call if the window is destroyed before then.
        if (list && list->rowCount() == 0)
            QTimer::singleShot(0, this, [this] { hide(); }); // an empty list is not shown
    }

private:
    CUlvestaObj& m_object; // owns this window
};

} // namespace

// The HTTP client's sink: copies each event and posts it to the UI thread.
class CUlvestaObj::DownloadSink final : public SarvikCallback
{
public:
    DownloadSink(CUlvestaObj& owner, std::shared_ptr<Token> token) : m_owner(owner), m_token(std::move(token)) {}
    void OnResponse(int, int, const char*, int) override {}
    // Packs each event into three numbers, so the posted call doesn't depend on `data` after this
    // returns. Header gives the total in a; Receiving gives speed, total and received in a, b and
    // c; Finished gives the total; Failed gives the result code. Other statuses are dropped.
    void OnDownload(int requestId, int status, const void* data, int size) override
    {
        long long a = 0, b = 0, c = 0;
        switch (static_cast<SarvikDownloadStatus>(status))
        {
        case SarvikDownloadStatus::Header:
            // A header or progress event with missing or short data can be dropped, since it
            // merely updates the row. Finished and Failed below are passed on even without data,
            // because the task's next step hangs on them.
            if (!data || size < static_cast<int>(sizeof(SarvikDownloadHead)))
                return;
            a = static_cast<const SarvikDownloadHead*>(data)->total;
            break;
        case SarvikDownloadStatus::Receiving: {
            if (!data || size < static_cast<int>(sizeof(SarvikDownloadProgress)))
                return;
            const auto* p = static_cast<const SarvikDownloadProgress*>(data);
            a = p->bytesPerSecond;
            b = p->total;
            c = p->received;
            break;
        }
        case SarvikDownloadStatus::Finished:
            if (data && size >= static_cast<int>(sizeof(SarvikDownloadDone)))
                a = static_cast<const SarvikDownloadDone*>(data)->total;
            break;
        case SarvikDownloadStatus::Failed:
            // Without a usable failure record the event is reported as a receive timeout, so the
            // row still shows a code.
            a = data && size >= static_cast<int>(sizeof(SarvikDownloadFailure))
                    ? static_cast<const SarvikDownloadFailure*>(data)->result
                    : static_cast<int>(SarvikResult::ReceiveTimeout);
            break;
        default:
            return;
        }
        // The posted call holds its own share of the token, so it can test `alive` even after the
        // sink and its owner are destroyed.
        std::shared_ptr<Token> token = m_token;
        CUlvestaObj* owner = &m_owner;
        // Counted before posting, since the posted call may run and subtract before Post returns.
        // If Post refuses, the call won't run and the count is taken back here.
        token->pending.fetch_add(1);
        if (!Dispatcher().Post([owner, token, requestId, status, a, b, c] {
                // The destructor clears `alive`, so an event still queued at that point does not
                // touch the deleted owner.
                if (token->alive)
                    owner->HandleDownload(requestId, status, a, b, c);
                token->pending.fetch_sub(1);
            }))
            token->pending.fetch_sub(1);
    }

private:
    CUlvestaObj& m_owner;           // outlives the client
    std::shared_ptr<Token> m_token; // shared with posted events
};

// Answers IWebDownloadSink; it has nothing to report.
class CUlvestaObj::WebDownloadPart final : public IUnknownEx
{
public:
    explicit WebDownloadPart(CUlvestaObj& owner) : m_owner(owner) {}
    // The part has no count of its own. A reference to it is a reference to the whole object, so a
    // caller holding just this interface keeps the owner alive.
    LONG AddRef() override { return m_owner.AddRef(); }
    LONG Release() override { return m_owner.Release(); }
    void* QueryInterface(const GUID* iid, DWORD version) override { return m_owner.QueryInterface(iid, version); }
    virtual void OnWebDownloadEvent(int, int, void*) {}

private:
    CUlvestaObj& m_owner; // owns this part
};

CUlvestaObj::CUlvestaObj()
{
    // After m_token, which is declared last.
    m_downloadSink = std::make_unique<DownloadSink>(*this, m_token);
    m_webPart = std::make_unique<WebDownloadPart>(*this);
    (void)Dispatcher();
    m_toolPath = platform::JoinPath(platform::ProgramFolder(), "Dorvallo");
    // The lobby program of the installation, which the tool starts again after an upgrade.
    m_lobbyProgram = platform::JoinPath(platform::ProgramFolder(), "Orvantis");
    // With the error_code overload an unreadable current folder leaves the path empty instead of
    // throwing out of the constructor.
    std::error_code ec;
    m_downloadDir = std::filesystem::current_path(ec).string();
    // Comes last because the client is given the sink, which needs the token and the dispatcher.
    // The methods that use m_sarvik test it for null first.
    m_sarvik = CreateSarvik(m_downloadSink.get(), kBufferSize);
}

// The order matters. Destroy stops the client and still notifies the sinks about removed tasks, so
// they are released after it. Clearing `alive` then turns events that are still queued into
// no-ops.
CUlvestaObj::~CUlvestaObj()
{
    Destroy();
    m_token->alive = false;
    for (auto& [cookie, sink] : m_sinks)
        sink->Release();
    if (m_trellan)
        m_trellan->Release();
    if (m_ticoran)
        m_ticoran->Release();
    delete m_window.data();
}

// Returns pointers without adding a reference; a caller that keeps one adds its own, as AddSink
// does. The cast to IUlvestaObj comes before the conversion to void*, because the receiver casts
// the raw address back to an interface type.
void* CUlvestaObj::QueryInterface(const GUID* iid, DWORD version)
{
    if (IsInterfaceMatch(iid, version, IID_IUlvestaObj, VER_IUlvestaObj) ||
        IsInterfaceMatch(iid, version, IID_IAsyncDataContainer, VER_IUlvestaObj) ||
        IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
        return static_cast<IUlvestaObj*>(this);
    if (IsInterfaceMatch(iid, version, IID_IWebDownloadSink, VER_IUlvestaObj))
        return m_webPart.get();
    return nullptr;
}

// Both paths are read when a tool is started, so a change counts for the next package and leaves
// running tools alone.
void CUlvestaObj::SetToolPath(std::string tool, std::string lobbyProgram)
{
    m_toolPath = std::move(tool);
    m_lobbyProgram = std::move(lobbyProgram);
}

// ---- sinks and helpers

DWORD CUlvestaObj::AddSink(IUnknownEx* sink)
{
    // Keeps the pointer that QueryInterface returns rather than the one passed in. A null object
    // or one without the sink interface gets 0, the value for "not added".
    auto* s = sink ? static_cast<IUlvestaSink*>(sink->QueryInterface(&IID_IUlvestaSink, VER_IUlvestaSink)) : nullptr;
    if (!s)
        return 0;
    s->AddRef();
    // A sink added twice gets two cookies and hears each status twice until both are removed.
    m_sinks[++m_lastCookie] = s;
    return m_lastCookie;
}

bool CUlvestaObj::RemoveSink(DWORD cookie)
{
    const auto it = m_sinks.find(cookie);
    if (it == m_sinks.end())
        return false;
    IUlvestaSink* sink = it->second;
    // Erased before the release, because Release may destroy the sink, and the map must not hold a
    // dead pointer while that runs.
    m_sinks.erase(it);
    sink->Release();
    return true;
}

void CUlvestaObj::Notify(int taskId, UlvestaStatus status)
{
    // A sink may remove itself (or others) while it hears the status.
    std::vector<IUlvestaSink*> sinks;
    // The loop works on a copy with one extra reference per sink. A sink removed during the round
    // stays alive and still hears this status; one added during it hears the next.
    for (auto& [cookie, sink] : m_sinks)
    {
        sink->AddRef();
        sinks.push_back(sink);
    }
    for (IUlvestaSink* sink : sinks)
    {
        sink->OnTaskStatus(taskId, static_cast<int>(status), nullptr);
        sink->Release();
    }
}

static bool KeepHelper(IUnknownEx*& slot, IUnknownEx* object, const GUID& iid)
{
    if (!object || !object->QueryInterface(&iid, VER_UlvestaHelpers))
        return false;
    // The new reference is taken before the old one is dropped, so setting the same object again
    // cannot destroy it in between. A refused object leaves the slot as it was.
    object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
    return true;
}

// StartDownload refuses to work until both this helper and the Ticoran one are set.
bool CUlvestaObj::SetTrellanObj(IUnknownEx* object) { return KeepHelper(m_trellan, object, IID_TrellanObj); }
bool CUlvestaObj::SetTicoranObj(IUnknownEx* object) { return KeepHelper(m_ticoran, object, IID_TicoranObj); }

void CUlvestaObj::SetDownloadDir(const char* dir)
{
    std::error_code ec;
    m_downloadDir = dir ? std::string(dir) : std::filesystem::current_path(ec).string();
}

// No reference is added and the destructor releases none, so the lobby has to outlive its use here
// or be reset with null.
void CUlvestaObj::SetOwner(ILobby* lobby) { m_lobby = lobby; }

// A value of the client configuration `cfg`: the user's settings first, the program folder's
// second.
static std::string ClientSetting(const char* section, const char* key)
{
    // The first non-empty value wins: a key that is present but empty in the user's file still
    // falls through to the program folder's file. With no value in either, the result is empty.
    for (const std::string& folder :
         {platform::FoldersOf(platform::Edition::Corvessa).config, platform::ProgramFolder()})
    {
        std::string value = platform::ProfileGetString(platform::JoinPath(folder, "cfg"), section, key, "");
        if (!value.empty())
            return value;
    }
    return {};
}

// A key set on the object takes precedence over the configuration, even if it is empty. The
// configured key is read at each call, so a change applies to the next package checked.
std::string CUlvestaObj::PublicKey() const
{
    return m_keySet ? m_publicKey : ClientSetting("upgrade", "publicKey");
}

// ---- the window

bool CUlvestaObj::Create(const tagWindowRect* place, QWidget* parent, bool modal, bool show)
{
    // One window at a time, and none after Destroy.
    if (m_window || m_destroyed)
        return false;
    m_modal = modal;
    auto* window = new CDownloadDlg(parent, *this);
    m_window = window;
    window->setWindowTitle(QStringLiteral("游戏下载"));
    window->resize(480, 260);
    auto& kit = platform::SkinKit::Instance();
    kit.SkinWindow(window, platform::SkinKind::DialogBackground, QStringLiteral("dialog_ext"));
    m_list = new QTableWidget(0, 4, window);
    m_list->setObjectName(QStringLiteral("list9000"));
    m_list->setHorizontalHeaderLabels({QStringLiteral("任务名"), QStringLiteral("大小"), QStringLiteral("进度"),
                                       QStringLiteral("速度")});
    const int widths[4] = {105, 70, 230, 60};
    for (int c = 0; c < 4; ++c)
        m_list->setColumnWidth(c, widths[c]);
    m_list->verticalHeader()->hide();
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    kit.SkinWindow(m_list, platform::SkinKind::List, QString());
    auto* cancel = new QPushButton(QStringLiteral("取消下载"), window);
    auto* cancelAll = new QPushButton(QStringLiteral("取消全部"), window);
    kit.SkinWindow(cancel, platform::SkinKind::Button, QStringLiteral("Alertine_button"));
    kit.SkinWindow(cancelAll, platform::SkinKind::Button, QStringLiteral("Alertine_button_cancel"));
    // The window is the context of this connection, as it is for the other button and the timer,
    // so none of them can call back once the window is deleted.
    QObject::connect(cancel, &QPushButton::clicked, window, [this] { OnCancelSelected(); });
    QObject::connect(cancelAll, &QPushButton::clicked, window, [this] { OnCancelAll(); });
    const QRect client = platform::SkinKit::ClientRect(window);
    // Leaves a strip of 34 pixels below the list for the buttons. With a client area 480 wide from
    // 0 and buttons 80 wide, right() is 479, so "cancel all" starts at 391 and "cancel" at 303,
    // with 8 pixels between them.
    m_list->setGeometry(client.left(), client.top(), client.width(), std::max(0, client.height() - 34));
    cancel->move(client.right() - 2 * (cancel->width() + 8), client.bottom() - cancel->height() - 2);
    cancelAll->move(client.right() - cancelAll->width() - 8, client.bottom() - cancelAll->height() - 2);
    m_timer = new QTimer(window);
    QObject::connect(m_timer, &QTimer::timeout, window, [this] { PollTools(); });
    // Looks for ended tools ten times a second. The timer is a child of the window, so this
    // polling ends with it.
    m_timer->start(100);
    if (modal)
    {
        // Tasks added before the window start now, in id order; the first refusal stops the rest.
        for (auto& [id, task] : m_tasks)
        {
            if (!StartDownload(id))
                break;
            if (!task.record.silent)
                AddRow(id, task.record);
        }
        // Blocks in a nested event loop until the window is hidden or done. Destroy may run inside
        // that loop, so no member is touched afterwards. `place` and `show` play no part in the
        // modal case.
        window->exec();
        return true;
    }
    // Centres over the parent: for a parent of 1000 x 700 at the origin, (499, 349) minus (239,
    // 129) puts the 480 x 260 window at (260, 220). If `place` is given and the window is shown,
    // it replaces this position.
    if (parent)
        window->move(parent->geometry().center() - window->rect().center());
    if (show)
    {
        if (place)
            window->setGeometry(place->left, place->top, place->right - place->left, place->bottom - place->top);
        window->show();
    }
    return true;
}

// Also runs from the destructor, after a possible earlier call; by then the client, tasks, tools
// and window are gone and it finds nothing left to do.
void CUlvestaObj::Destroy()
{
    if (m_sarvik)
    {
        ReleaseSarvik(m_sarvik); // waits for its threads: no event comes after this
        m_sarvik = nullptr;
    }
    // Set before the tasks go, because sinks are notified during their removal; from here on
    // AddTask and Create refuse.
    m_destroyed = true;
    std::vector<int> ids;
    // The ids are copied because RemoveTask erases from m_tasks, which would break a loop over the
    // map.
    for (const auto& [id, task] : m_tasks)
        ids.push_back(id);
    for (int id : ids)
        RemoveTask(id);
    for (Tool& tool : m_tools)
        (void)tool.process->Wait(std::chrono::milliseconds(0)); // reaps ended tools; running ones go on
    m_tools.clear();
    if (m_window)
    {
        // Ends the exec() in which Create is waiting.
        if (m_modal)
            m_window->done(1);
        // Deferred, since Destroy may be reached from one of the window's own handlers, for
        // example by a sink hearing of a cancelled task. Clearing both pointers at once makes
        // RowOf answer -1 meanwhile, and the row functions then do nothing.
        m_window->deleteLater();
        m_window = nullptr;
        m_list = nullptr;
    }
    m_modal = false;
}

bool CUlvestaObj::Show(bool show)
{
    if (!m_window)
        return false;
    // A modal window is hidden through done(), which ends its exec(); in the other cases plain
    // visibility is enough.
    if (!m_modal || show)
        m_window->setVisible(show);
    else
        m_window->done(1);
    return true;
}

// The task id is stored with the item in column 0, because row numbers shift when a row is
// removed. Silent tasks have no row, so -1 is a normal answer that callers must handle.
int CUlvestaObj::RowOf(int taskId) const
{
    if (!m_list)
        return -1;
    for (int r = 0; r < m_list->rowCount(); ++r)
        if (m_list->item(r, 0) && m_list->item(r, 0)->data(Qt::UserRole).toInt() == taskId)
            return r;
    return -1;
}

void CUlvestaObj::AddRow(int taskId, const tagDownloadTask& task)
{
    if (!m_list || RowOf(taskId) >= 0)
        return;
    const int row = m_list->rowCount();
    m_list->insertRow(row);
    // Names arrive in GBK and are converted for Qt. This function fills columns 0, 1 and 3 with
    // items and column 2 with a bar; the functions that update or read a row rely on that and use
    // them without a null check.
    auto* name = new QTableWidgetItem(platform::QStringFromGbk(Field(task.name, sizeof task.name)));
    name->setData(Qt::UserRole, taskId);
    m_list->setItem(row, 0, name);
    m_list->setItem(row, 1, new QTableWidgetItem(QString()));
    m_list->setItem(row, 3, new QTableWidgetItem(QString()));
    auto* bar = new QProgressBar(m_list);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setFormat(QString());
    bar->setObjectName(QStringLiteral("coloumn_progress"));
    m_list->setCellWidget(row, 2, bar);
}

void CUlvestaObj::RemoveRow(int taskId)
{
    const int row = RowOf(taskId);
    if (row >= 0)
        m_list->removeRow(row);
}

// The status text is the format of the progress bar, so Qt would replace %p, %v or %m inside it. A
// negative progress changes the text and leaves the bar where it is.
void CUlvestaObj::SetRowStatus(int taskId, const QString& text, int progress)
{
    const int row = RowOf(taskId);
    if (row < 0)
        return;
    auto* bar = static_cast<QProgressBar*>(m_list->cellWidget(row, 2));
    if (progress >= 0)
        bar->setValue(progress);
    bar->setFormat(text);
}

void CUlvestaObj::UpdateRow(int taskId, RowKind kind, long long a, long long b, long long c)
{
    const int row = RowOf(taskId);
    if (row < 0)
        return;
    switch (kind)
    {
    case RowKind::Header:
        SetRowStatus(taskId, QStringLiteral("准备下载"), -1);
        // 5242880 bytes show as "5.00 MB"; a total of 0 or less shows as unknown.
        m_list->item(row, 1)->setText(a > 0 ? QString::asprintf("%.2f MB ", static_cast<double>(a) / 1048576.0)
                                            : QStringLiteral("未知"));
        break;
    case RowKind::Progress: {
        // a: speed in bytes per second, b: total bytes, c: received bytes
        const double percent = b > 0 ? static_cast<double>(c) * 100.0 / static_cast<double>(b) : 0.0;
        // With 3145728 of 12582912 bytes received, text and bar both show 25. The text rounds
        // while the bar truncates, so 66.7 gives "67%" over a bar at 66. An unknown total stays at
        // 0 percent, which avoids dividing by zero.
        SetRowStatus(taskId, QString::asprintf("%.0f%%正在下载", percent), static_cast<int>(percent));
        m_list->item(row, 1)->setText(QString::asprintf("%.2f MB ", static_cast<double>(b / 1024) / 1024.0));
        m_list->item(row, 3)->setText(QString::asprintf("%lld KB/S", a / 1024));
        break;
    }
    case RowKind::Finished:
        SetRowStatus(taskId, QStringLiteral("正在安装"), 100);
        break;
    case RowKind::Failed:
        SetRowStatus(taskId, QString::asprintf("下载失败(%lld)", a), 0);
        m_list->item(row, 3)->setText(QStringLiteral("0 KB/S"));
        break;
    }
}

// Gives the texts in column order: name, size, status, speed. The result is empty when the task
// has no row.
std::vector<QString> CUlvestaObj::RowTexts(int taskId) const
{
    const int row = RowOf(taskId);
    if (row < 0)
        return {};
    const auto* bar = static_cast<const QProgressBar*>(m_list->cellWidget(row, 2));
    return {m_list->item(row, 0)->text(), m_list->item(row, 1)->text(), bar->format(), m_list->item(row, 3)->text()};
}

int CUlvestaObj::ProgressOf(int taskId) const
{
    const int row = RowOf(taskId);
    return row < 0 ? -1 : static_cast<const QProgressBar*>(m_list->cellWidget(row, 2))->value();
}

// ---- tasks

bool CUlvestaObj::StartDownload(int taskId)
{
    // Needs a known task, both helpers and a live client; otherwise nothing is sent. The record
    // must already be in m_tasks, which is why AddTask stores it first.
    const auto it = m_tasks.find(taskId);
    if (it == m_tasks.end() || !m_trellan || !m_ticoran || !m_sarvik)
        return false;
    // The proxy is read again at each start, so a changed setting counts from the next download.
    // Without a lobby, or with a mode other than 2, the client keeps the proxy settings it has.
    if (m_lobby)
        if (auto* store = static_cast<IPranvel*>(m_lobby->QueryInterface(&IID_IPranvel, VER_IPranvel)))
        {
            tagProxyRecord proxy{};
            if (store->GetProxy(&proxy) && proxy.mode == 2)
            {
                // Forces terminators, since the three arrays are handed on as C strings.
                proxy.host[sizeof proxy.host - 1] = 0;
                proxy.user[sizeof proxy.user - 1] = 0;
                proxy.password[sizeof proxy.password - 1] = 0;
                m_sarvik->SetProxy(proxy.type, proxy.port, proxy.host, proxy.user, proxy.password, nullptr);
            }
        }
    // https servers: the CAs, or the platform's own key pin.
    m_sarvik->SetKeyPin(ClientSetting("account", "pinSha256").c_str());
    const tagDownloadTask& task = it->second.record;
    // The task id doubles as the request id, by which HandleDownload finds the task again. The
    // temporary strings live until the call returns.
    const int result = m_sarvik->Download(Field(task.url, sizeof task.url).c_str(),
                                          Field(task.path, sizeof task.path).c_str(), taskId, true, kConnectTimeout, 0);
    if (result != 0)
        LAND_LOG(platform::LogLevel::Warning, "ulvesta", "download %d not started (%d)", taskId, result);
    return result == 0;
}

// Returns the new id, or 0 when no task was added: null input, a destroyed object, a path or
// address already in use, an unusable one, or a download that would not start.
int CUlvestaObj::AddTask(const tagDownloadTask* task)
{
    if (!task || m_destroyed)
        return 0;
    const std::string path = Field(task->path, sizeof task->path);
    const std::string url = Field(task->url, sizeof task->url);
    for (auto& [id, existing] : m_tasks)
    {
        if (::strcasecmp(Field(existing.record.path, sizeof existing.record.path).c_str(), path.c_str()) != 0)
            continue;
        // Asking again for a file that is already loading silently brings it into view: the task
        // takes over the caller's silent flag and gets a row if that is off. The answer is still
        // 0, as no new task is made.
        if (m_window && existing.record.silent)
        {
            existing.record.silent = task->silent;
            if (!task->silent)
                AddRow(id, existing.record);
        }
        return 0;
    }
    // The same address is refused even for a different target path.
    if (FindTaskByUrl(url.c_str(), 0))
        return 0;
    if (!IsHttpUrl(url) || !IsUsablePath(path))
    {
        LAND_LOG(platform::LogLevel::Warning, "ulvesta", "task refused: address or path not usable");
        return 0;
    }
    const int id = ++m_lastTask;
    Task entry;
    entry.record = *task;
    entry.record.name[sizeof entry.record.name - 1] = 0;
    entry.record.url[sizeof entry.record.url - 1] = 0;
    entry.record.path[sizeof entry.record.path - 1] = 0;
    // Stored before the start because StartDownload looks the record up by id. Without a window
    // the task just waits here, and a modal Create starts it later.
    m_tasks[id] = entry;
    if (m_window)
    {
        if (!StartDownload(id))
        {
            // The refused task is dropped again, but its number is not reused.
            m_tasks.erase(id);
            return 0;
        }
        if (!entry.record.silent)
            AddRow(id, entry.record);
    }
    return id;
}

bool CUlvestaObj::HasVisibleTask() const
{
    return std::any_of(m_tasks.begin(), m_tasks.end(), [](const auto& t) { return !t.second.record.silent; });
}

// Drops the row and the record but does not stop a transfer; CancelTask does that. Later events of
// a transfer still running are ignored by HandleDownload.
bool CUlvestaObj::RemoveTask(int taskId)
{
    const auto it = m_tasks.find(taskId);
    if (it == m_tasks.end())
    {
        if (m_tasks.empty())
            Notify(0, UlvestaStatus::NoneVisible);
        return false;
    }
    RemoveRow(taskId);
    // Sent while the record still exists, so a sink can read the task with GetTask.
    Notify(taskId, UlvestaStatus::Removed);
    // Erased by id and not through `it`, because a sink that has just been notified may have
    // changed the map.
    m_tasks.erase(taskId);
    if (!HasVisibleTask())
        Notify(0, UlvestaStatus::NoneVisible);
    return true;
}

// Stops both possible transfers, as either the package or its signature may be under way. The
// record stays until RemoveTask, and a tool that is already running goes on.
bool CUlvestaObj::CancelTask(int taskId)
{
    RemoveRow(taskId);
    if (m_sarvik)
    {
        m_sarvik->Cancel(taskId);
        m_sarvik->Cancel(taskId + kSignatureRequest);
    }
    return true;
}

bool CUlvestaObj::FindTaskByPath(const char* path, int)
{
    return path && std::any_of(m_tasks.begin(), m_tasks.end(), [&](const auto& t) {
               return ::strcasecmp(Field(t.second.record.path, sizeof t.second.record.path).c_str(), path) == 0;
           });
}

bool CUlvestaObj::FindTaskByUrl(const char* url, int)
{
    return url && std::any_of(m_tasks.begin(), m_tasks.end(), [&](const auto& t) {
               return ::strcasecmp(Field(t.second.record.url, sizeof t.second.record.url).c_str(), url) == 0;
           });
}

// Copies the record out; `out` is left unchanged when the task is unknown.
bool CUlvestaObj::GetTask(int taskId, tagDownloadTask* out)
{
    const auto it = m_tasks.find(taskId);
    if (it == m_tasks.end() || !out)
        return false;
    *out = it->second.record;
    return true;
}

// ---- download events (UI thread)

void CUlvestaObj::HandleDownload(int requestId, int status, long long a, long long b, long long c)
{
    // Request 536870919 is the signature of task 7; request 7 is its package.
    const bool signature = requestId >= kSignatureRequest;
    const int taskId = signature ? requestId - kSignatureRequest : requestId;
    if (!m_tasks.count(taskId))
        return; // removed while its transfer ran
    switch (static_cast<SarvikDownloadStatus>(status))
    {
    case SarvikDownloadStatus::Header:
        if (!signature)
            UpdateRow(taskId, RowKind::Header, a, 0, 0);
        return;
    case SarvikDownloadStatus::Receiving:
        // Progress of a signature is not shown, so the row keeps its "verifying" text.
        if (!signature)
            UpdateRow(taskId, RowKind::Progress, a, b, c);
        return;
    case SarvikDownloadStatus::Finished:
        if (signature)
            OnSignature(taskId, true);
        else
        {
            // A quick transfer may end before its header or progress were reported.
            if (const int row = RowOf(taskId); row >= 0 && a > 0)
                m_list->item(row, 1)->setText(QString::asprintf("%.2f MB ", static_cast<double>(a) / 1048576.0));
            OnDownloaded(taskId);
        }
        return;
    case SarvikDownloadStatus::Failed:
        if (signature)
        {
            LAND_LOG(platform::LogLevel::Warning, "ulvesta", "signature of task %d not fetched (%lld)", taskId, a);
            // A signature that could not be fetched counts as a failed check, so the package is
            // deleted and not installed.
            OnSignature(taskId, false);
        }
        else
        {
            // The task and its row stay after a failure, so the code remains visible until someone
            // removes it.
            UpdateRow(taskId, RowKind::Failed, a, 0, 0);
            Notify(taskId, UlvestaStatus::Failed);
        }
        return;
    default:
        return;
    }
}

void CUlvestaObj::OnDownloaded(int taskId)
{
    Task& task = m_tasks.at(taskId);
    UpdateRow(taskId, RowKind::Finished, 0, 0, 0);
    // Nothing to unpack: the task is done. It is removed on the next turn of the event loop, after
    // the current event has been handled, and the token guards against the object being gone by
    // then.
    if (task.record.extract != 1)
    {
        const int id = taskId;
        QTimer::singleShot(0, m_window ? static_cast<QObject*>(m_window.data()) : QCoreApplication::instance(),
                           [this, id, token = m_token] {
                               if (token->alive)
                                   RemoveTask(id);
                           });
        return;
    }
    // The package is checked before the tool sees it: fetch "<url>.sig" into "<path>.sig".
    SetRowStatus(taskId, QStringLiteral("正在校验"), 100);
    task.verifying = true;
    // The signature's address is the package's with ".sig" behind it (as the servers answer it).
    const std::string url = Field(task.record.url, sizeof task.record.url) + ".sig";
    const std::string path = Field(task.record.path, sizeof task.record.path) + ".sig";
    // A signature left over from an earlier attempt must not be taken for the new one.
    RemoveFile(path);
    // The `>=` tests leave room for the terminator within the client's limits. A missing client,
    // an overlong address or path and a refused request all end as "signature not fetched".
    if (!m_sarvik || url.size() >= kSarvikPathSize * 2 || path.size() >= kSarvikPathSize ||
        m_sarvik->Download(url.c_str(), path.c_str(), taskId + kSignatureRequest, true, kConnectTimeout, 0) != 0)
        OnSignature(taskId, false);
}

// The files go before the sinks hear Failed, so a sink reacting to it finds no rejected package on
// disk. The task itself stays, and nothing here touches it after the notification, since a sink
// may remove it.
void CUlvestaObj::Fail(int taskId, const QString& text, bool deleteFiles)
{
    const auto it = m_tasks.find(taskId);
    if (it == m_tasks.end())
        return;
    it->second.verifying = false;
    if (deleteFiles)
    {
        const std::string path = Field(it->second.record.path, sizeof it->second.record.path);
        RemoveFile(path);
        RemoveFile(path + ".sig");
    }
    SetRowStatus(taskId, text, 0);
    Notify(taskId, UlvestaStatus::Failed);
}

void CUlvestaObj::OnSignature(int taskId, bool fetched)
{
    const auto it = m_tasks.find(taskId);
    if (it == m_tasks.end())
        return;
    it->second.verifying = false;
    const std::string path = Field(it->second.record.path, sizeof it->second.record.path);
    const std::string key = PublicKey();
    // All three must hold before the tool is started: the signature was fetched, a key is known,
    // and the package matches. A missing key therefore refuses the package instead of skipping the
    // check.
    if (!fetched || key.empty() || !platform::VerifyFileSignature(path, key))
    {
        LAND_LOG(platform::LogLevel::Warning, "ulvesta", "package of task %d failed its signature check (%s)", taskId,
                 !fetched ? "no signature" : key.empty() ? "no key" : "mismatch");
        Fail(taskId, QStringLiteral("校验失败"), true);
        return;
    }
    SetRowStatus(taskId, QStringLiteral("正在安装"), 100);
    StartTool(taskId);
}

void CUlvestaObj::StartTool(int taskId)
{
    const auto it = m_tasks.find(taskId);
    if (it == m_tasks.end())
        return;
    const std::string path = Field(it->second.record.path, sizeof it->second.record.path);
    const std::string job = lobbyapi::ExtractionJob(path, m_lobbyProgram);
    std::unique_ptr<platform::Process> process;
    std::string error;
    // An empty job leaves `process` null and so ends in the same failure as a tool that could not
    // be started.
    if (!job.empty())
    {
        // The tool works on its current folder: the installation it lives in.
        platform::SpawnOptions options;
        options.program = m_toolPath;
        options.argv0 = std::filesystem::path(m_toolPath).filename().string();
        options.args = {job};
        options.workingFolder = std::filesystem::path(m_toolPath).parent_path().string();
        process = platform::Process::Start(options, &error);
    }
    if (!process)
    {
        LAND_LOG(platform::LogLevel::Warning, "ulvesta", "extraction tool not started: %s", error.c_str());
        Fail(taskId, QStringLiteral("安装失败"), true);
        return;
    }
    // The entry keeps the task id and not a pointer, because the task may be removed while the
    // tool runs. Tools of silent tasks are marked as not watched.
    m_tools.push_back(Tool{taskId, std::move(process), !it->second.record.silent});
}

void CUlvestaObj::PollTools()
{
    for (std::size_t i = 0; i < m_tools.size();)
    {
        // A wait of zero returns at once, and an empty result means the tool is still running.
        const auto status = m_tools[i].process->Wait(std::chrono::milliseconds(0));
        if (!status)
        {
            ++i;
            continue;
        }
        // Taken out of the list before anyone is notified, since a sink may change m_tools. The
        // index is not advanced: with two tools, ending the first moves the second to index 0,
        // which is looked at next.
        const Tool tool = [&] {
            Tool t{m_tools[i].taskId, std::move(m_tools[i].process), m_tools[i].watched};
            m_tools.erase(m_tools.begin() + static_cast<long>(i));
            return t;
        }();
        if (!tool.watched)
            continue; // a silent task's tool: nothing follows
        const auto it = m_tasks.find(tool.taskId);
        if (it == m_tasks.end())
            continue;
        if (!status->exited || status->code != kToolInstalled)
        {
            // The row keeps saying why until the user removes it.
            LAND_LOG(platform::LogLevel::Warning, "ulvesta", "extraction tool for task %d ended with %d", tool.taskId,
                     status->exited ? status->code : -status->signal);
            Fail(tool.taskId,
                 status->exited && status->code == kToolRefused ? QStringLiteral("校验失败") : QStringLiteral("安装失败"),
                 true);
            continue;
        }
        // Installed: the package and its signature are no longer needed. Sinks hear Installed
        // while the task still exists, then Removed from RemoveTask.
        const std::string path = Field(it->second.record.path, sizeof it->second.record.path);
        RemoveFile(path);
        RemoveFile(path + ".sig");
        Notify(tool.taskId, UlvestaStatus::Installed);
        RemoveTask(tool.taskId);
    }
}

// ---- buttons and the close box

void CUlvestaObj::OnCancelSelected()
{
    if (!m_list)
        return;
    // Ids are collected instead of rows, because rows shift while tasks are removed and may change
    // while the question is open.
    std::vector<int> ids;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        if (auto* item = m_list->item(index.row(), 0))
            ids.push_back(item->data(Qt::UserRole).toInt());
    // The message functions are given GBK text; if the conversion fails, the text is empty.
    const std::string caption = platform::Utf8ToGbk("信息提示").value_or(std::string());
    if (ids.empty())
    {
        const std::string text = platform::Utf8ToGbk("请先选择您要取消的下载任务！").value_or(std::string());
        ShowMessage(caption.c_str(), text.c_str(), nullptr, nullptr, 0, 0);
        return;
    }
    const std::string question = platform::Utf8ToGbk("是否要取消下载任务?").value_or(std::string());
    if (Alertine(caption.c_str(), question.c_str(), nullptr, nullptr, 1, 0, 0, m_window, nullptr) ==
        alertine::kResultNo)
        return;
    for (int id : ids)
    {
        // The transfers are stopped first, then the record is dropped and the sinks are notified.
        CancelTask(id);
        RemoveTask(id);
    }
}

// With no rows there is no question and no AllCancelled status. Silent tasks have no row and keep
// running.
void CUlvestaObj::OnCancelAll()
{
    if (!m_list || m_list->rowCount() == 0)
        return;
    const std::string caption = platform::Utf8ToGbk("信息提示").value_or(std::string());
    const std::string question = platform::Utf8ToGbk("是否要取消下载任务?").value_or(std::string());
    if (Alertine(caption.c_str(), question.c_str(), nullptr, nullptr, 1, 0, 0, m_window, nullptr) ==
        alertine::kResultNo)
        return;
    // Read after the answer, because tasks may have finished or been added while the question was
    // open.
    std::vector<int> ids;
    for (int r = 0; r < m_list->rowCount(); ++r)
        ids.push_back(m_list->item(r, 0)->data(Qt::UserRole).toInt());
    for (int id : ids)
    {
        CancelTask(id);
        RemoveTask(id);
    }
    Notify(0, UlvestaStatus::AllCancelled);
}

// Rows that remain after OnCancelAll mean the user said no, so the window stays open. A modal
// window is hidden here, which ends exec(), and false keeps the dialog's own close handling from
// running as well.
bool CUlvestaObj::OnClose()
{
    OnCancelAll();
    if (m_list && m_list->rowCount() > 0)
        return false;
    if (m_modal && m_window)
    {
        m_window->hide();
        return false;
    }
    return true;
}

} // namespace ulvesta

// The reference added here belongs to the caller, who gives it back with Release.
extern "C" __attribute__((visibility("default"))) IUlvestaObj* CreateUlvestaObj()
{
    auto* object = new CRefImpl<ulvesta::CUlvestaObj>();
    object->AddRef();
    return object;
}
