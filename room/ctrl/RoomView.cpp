#include "room/ctrl/RoomView.h"

#include "room/window/HttpCall.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QWidget>

#include <dlfcn.h>

#include <ctime>
#include <filesystem>
#include <random>

namespace room
{

namespace
{

constexpr const char* kLog = "room-view";

// The room dialog's window: it tells the view its new size.
class RoomDialogWidget final : public QWidget
{
public:
    RoomDialogWidget(CRoomView& view, QWidget* parent) : QWidget(parent), m_view(view) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_view.LayoutWindows(event->size().width(), event->size().height());
    }

private:
    CRoomView& m_view; // owns the room; outlives this window or deletes it first
};

// The dispatcher of rooms made by the exported factory: one for the process, on the GUI thread.
platform::IUiDispatcher& LibraryDispatcher()
{
    static platform::QtDispatcher dispatcher;
    return dispatcher;
}

QLabel* MakeLoading(QWidget* parent, const char* skin)
{
    auto* label = new QLabel(QString::fromUtf8("载入中"), parent);
    label->move(300, 350);
    platform::SkinKit::Instance().SkinWindow(label, platform::SkinKind::Static, QString::fromLatin1(skin));
    label->show();
    return label;
}

} // namespace

std::string RoomLibraryFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&RoomLibraryFolder), &info) && info.dli_fname)
    {
        std::error_code ec;
        const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
        if (!ec)
            return file.parent_path().string();
    }
    return platform::ProgramFolder();
}

CRoomView::CRoomView(RoomViewEnv env) : m_env(std::move(env))
{
    if (!m_env.ui)
        m_env.ui = &LibraryDispatcher();
    if (!m_env.clock)
        m_env.clock = &platform::SteadyClock::Instance();
    if (m_env.libraryFolder.empty())
        m_env.libraryFolder = RoomLibraryFolder();
}

CRoomView::~CRoomView()
{
    m_commands.reset();
    if (m_core)
        m_core->SetGameChannel(nullptr);
    m_channel.reset(); // ends a running game
    m_core.reset();
    m_http.reset();
    for (auto& helper : m_helpers)
        (void)helper->IsRunning();
    delete m_dialog.data();
}

void* CRoomView::QueryInterface(const GUID* iid, DWORD version)
{
    if (IsInterfaceMatch(iid, version, IID_IGameRoomCtrl, VER_IGameRoomCtrl))
        return static_cast<IGameRoomCtrl*>(this);
    if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
        return static_cast<IUnknownEx*>(static_cast<IGameRoomCtrl*>(this));
    return nullptr;
}

QWidget* CRoomView::Create(DWORD, int x, int y, int cx, int cy, UINT, QWidget* parent)
{
    if (m_dialog)
        return nullptr;
    auto* dialog = new RoomDialogWidget(*this, parent);
    m_dialog = dialog;
    platform::SkinKit::Instance().SkinWindow(dialog, platform::SkinKind::Dialog, QStringLiteral("Room_dialog"));
    m_loadingBig = MakeLoading(dialog, "Loading_ani_big");
    m_loadingSmall = MakeLoading(dialog, "Loading_ani");
    dialog->setGeometry(x, y, cx, cy);

    RoomSettings settings = LoadRoomSettings(platform::JoinPath(m_env.libraryFolder, "cfg"));
    settings.libraryFolder = m_env.libraryFolder;
    if (!m_env.traceFolder.empty())
        settings.traceFolder = m_env.traceFolder;
    if (!m_env.localDataFolder.empty())
        settings.localDataFolder = m_env.localDataFolder;
    m_core = std::make_unique<CRoomCore>(*m_env.ui, *m_env.clock, static_cast<IRoomHost&>(*this), settings);
    if (m_env.socketFactory)
        m_core->SetSocketFactory(m_env.socketFactory);

    GameChannelOptions options;
    options.libraryFolder = m_env.libraryFolder;
    options.extraEnv = m_env.gameEnv;
    m_channel = std::make_unique<CIPCChannel>(*m_core, std::move(options));
    m_core->SetGameChannel(m_channel.get());
    m_commands = std::make_unique<CRoomCommands>(*m_core, static_cast<IRoomCommandUi&>(*this), *m_env.clock);
    m_http = std::make_unique<CHttpCall>(m_env.libraryFolder);
    return dialog;
}

bool CRoomView::InitRoom(tagRoomStartInfo* info)
{
    if (!info || !m_core)
        return false;
    info->roomView = this;
    if (!m_core->InitRoom(*info))
        return false;
    // A room whose channel cannot be made still works; it only starts no game.
    std::random_device random;
    (void)m_channel->InitChannel(static_cast<std::uint64_t>(std::time(nullptr)), random() % 100);
    m_http->LoadConfig("httpcall.ini");
    return true;
}

bool CRoomView::EnterRoom(BYTE flag)
{
    if (!m_core)
        return true;
    m_commands->MarkOpen();
    if (m_core->StartInfo().isMatchRoom)
    {
        // Match rooms are entered by their sign-up link, which this room does not have yet.
        LAND_LOG(platform::LogLevel::Warning, kLog, "room %u: a match room waits for its sign-up link",
                 m_core->StartInfo().roomId);
        return true;
    }
    (void)m_core->EnterRoom(flag);
    return true;
}

bool CRoomView::CloseRoom(bool silent)
{
    if (!m_commands)
        return false;
    // The lobby may release the room from inside a box the close opens.
    HoldRoom();
    const bool closed = m_commands->CloseRoom(silent);
    ReleaseRoom();
    return closed;
}

void CRoomView::ShowChatMessage(DWORD fromUserId, const char* text, DWORD colour, DWORD toUserId)
{
    if (!text || !*text || !m_core)
        return;
    m_core->ShowChatMessage(fromUserId, text, colour, toUserId);
}

void CRoomView::LayoutWindows(int cx, int cy)
{
    if (cx == 0 || cy == 0)
        return;
    if (m_loadingBig && m_loadingSmall)
    {
        m_loadingBig->move(cx / 2 - 112, cy / 2 + 40);
        m_loadingSmall->move(cx / 2 - 75, cy / 2 - 125);
    }
    // The table tab window, user list, chat bar and advertisement view are placed here once
    // the room has them.
}

void CRoomView::HideLoading()
{
    if (m_dialog)
    {
        platform::SkinKit::Instance().SetDrawItemVisible(m_dialog, 100, false);
        platform::SkinKit::Instance().SetDrawItemVisible(m_dialog, 111, true);
    }
    delete m_loadingBig.data();
    delete m_loadingSmall.data();
}

void CRoomView::OnTableEvent(DWORD kind, WORD table, WORD chair)
{
    if (m_commands)
        m_commands->OnTableEvent(kind, table, chair);
}

void CRoomView::OnUserListEvent(DWORD kind, DWORD userId, DWORD selectedCount, bool selected)
{
    if (m_commands)
        m_commands->OnUserListEvent(kind, userId, selectedCount, selected);
}

// ---- IRoomHost --------------------------------------------------------------------------------

int CRoomView::ShowNotice(const std::string& title, const std::string& text, bool modal, DWORD a, DWORD b, DWORD c,
                          DWORD d, int e)
{
    return m_boxes.ShowNotice(title.c_str(), text.c_str(), modal, a, b, c, d, e);
}

void CRoomView::ShowMessage(const std::string& title, const std::string& text, const std::string& text2,
                            const std::string& text3, DWORD value1, DWORD value2)
{
    m_boxes.ShowSystemMessage(title.c_str(), text.c_str(), text2.c_str(), text3.c_str(), static_cast<int>(value1),
                              static_cast<int>(value2));
}

bool CRoomView::AskTablePassword(std::string& password)
{
    HoldRoom();
    bool ok = false;
    const QString text = QInputDialog::getText(m_dialog, QString::fromUtf8("信息提示"), QString::fromUtf8("请输入桌子密码："),
                                               QLineEdit::Password, QString(), &ok);
    ReleaseRoom();
    if (ok)
        password = platform::QStringToGbk(text);
    return ok;
}

void CRoomView::ShowRoomWindows()
{
    m_entered = true;
    if (m_dialog)
        LayoutWindows(m_dialog->width(), m_dialog->height());
}

void CRoomView::RefreshSeat(WORD, WORD)
{
    // Chairs are drawn by the table area; before its first full redraw nothing is drawn.
}

void CRoomView::OnTablesChanged(int kind, WORD)
{
    if (kind == 2)
        m_tablesReady = true;
}

void CRoomView::OnUserListUpdate(int kind, DWORD)
{
    if (kind == 0 && !m_childWindowsMade)
    {
        m_childWindowsMade = true;
        if (m_dialog)
            LayoutWindows(m_dialog->width(), m_dialog->height());
    }
}

void CRoomView::AddChatLine(const tagChatLine& line)
{
    if (m_commands)
        m_commands->AddChatLine(line);
}

void CRoomView::OnPrivateChat(const tagPrivateChat& chat)
{
    LAND_LOG(platform::LogLevel::Info, kLog, "private message from user %u: no chat window yet", chat.senderUserId);
}

void CRoomView::OpenPropPage(DWORD, DWORD prop)
{
    LAND_LOG(platform::LogLevel::Info, kLog, "props page of prop %u: no props view yet", prop);
}

int CRoomView::RunMessageDialog(const std::vector<std::uint8_t>& record)
{
    LAND_LOG(platform::LogLevel::Info, kLog, "message dialog of %zu bytes: no dialog yet", record.size());
    return 0;
}

void CRoomView::ShowLinkMessage(int kind, const std::vector<std::uint8_t>&)
{
    LAND_LOG(platform::LogLevel::Info, kLog, "link message of kind %d: no dialog yet", kind);
}

void CRoomView::LaunchProgram(const std::string& path, const std::vector<std::string>& args)
{
    std::erase_if(m_helpers, [](const std::unique_ptr<platform::Process>& p) { return !p->IsRunning(); });
    platform::SpawnOptions o;
    o.program = path;
    o.args = args;
    o.workingFolder = m_env.libraryFolder;
    std::string error;
    if (auto process = platform::Process::Start(o, &error))
        m_helpers.push_back(std::move(process));
    else
        LAND_LOG(platform::LogLevel::Warning, kLog, "%s could not start: %s", path.c_str(), error.c_str());
}

void CRoomView::ReportHttp(int kind, const std::string& query)
{
    if (m_http)
        m_http->AddCall(kind, query);
}

// ---- IMessageBoxOwner -------------------------------------------------------------------------

void CRoomView::HoldRoom()
{
    AddRef();
}

void CRoomView::ReleaseRoom()
{
    // The last reference may go here while the room's own code is still on the stack: the
    // release runs once that code has returned.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { Release(); }, Qt::QueuedConnection);
}

// ---- IRoomCommandUi ---------------------------------------------------------------------------

int CRoomView::Ask(const std::string& title, const std::string& text)
{
    return m_boxes.Ask(title.c_str(), text.c_str());
}

void CRoomView::Tell(const std::string& title, const std::string& text)
{
    (void)m_boxes.Notify(title.c_str(), text.c_str());
}

void CRoomView::Note(const std::string& title, const std::string& text)
{
    (void)m_boxes.ShowNotice(title.c_str(), text.c_str(), false, 0, 0, 0, 0, 0);
}

UINT CRoomView::ShowMenu(const Menu& items, MenuPlace place)
{
    if (!m_dialog || items.empty())
        return 0;
    QMenu menu(m_dialog);
    QMenu* gm = nullptr;
    for (const MenuItem& item : items)
    {
        QMenu* into = &menu;
        if (item.gm)
        {
            if (!gm)
                gm = menu.addMenu(QString::fromUtf8("GM功能"));
            into = gm;
        }
        QAction* action = into->addAction(platform::QStringFromGbk(item.text));
        action->setData(item.id);
        action->setEnabled(item.enabled);
    }
    QPoint at = QCursor::pos();
    if (place == MenuPlace::BelowButton)
        if (QWidget* under = QApplication::widgetAt(at))
            at = under->mapToGlobal(QPoint(0, under->height()));
    HoldRoom();
    QAction* chosen = platform::SkinKit::Instance().TrackPopupMenu(menu, QStringLiteral("More_Menu"), at);
    const UINT command = chosen ? chosen->data().toUInt() : 0;
    ReleaseRoom();
    return command;
}

void CRoomView::AddChatBoxLine(int kind, const std::string&, const std::string&, const std::string&, DWORD)
{
    LAND_LOG(platform::LogLevel::Trace, kLog, "chat line of kind %d: no chat box yet", kind);
}

bool CRoomView::CopyText(const std::string& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(platform::QStringFromGbk(text));
    return true;
}

bool CRoomView::ChooseColour(DWORD& colour)
{
    HoldRoom();
    const QColor chosen = QColorDialog::getColor(Qt::black, m_dialog);
    ReleaseRoom();
    if (!chosen.isValid())
        return false;
    colour = static_cast<DWORD>(chosen.red()) | static_cast<DWORD>(chosen.green()) << 8 |
             static_cast<DWORD>(chosen.blue()) << 16;
    return true;
}

void CRoomView::EndModalDialog()
{
    // The boxes of the room end with their own event loops; the room's own modal dialogs come
    // with the room's dialog windows.
}

} // namespace room
