// The lobby's downloads: the download window's creation and wiring, game downloads with their
// version checks, the download window's statuses, and the lobby's own upgrade through it.
#include "lobby/app/LobbyDlg.h"

#include "lobby/app/DialogSink.h"
#include "lobby/app/Startup.h"
#include "lobby/core/LobbyText.h"
#include "lobby/views/PageDialogs.h"
#include "outside/alertine/Alertine.h"
#include "panels/ulvesta/Ulvesta.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/ProgramVersion.h"

#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include <strings.h>

namespace orvantis
{

// The download window's sink: statuses come on the UI thread.
class CLobbyDlg::CUlvestaSink final : public CDialogSink<CLobbyDlg, IUlvestaSink, &IID_IUlvestaSink, VER_IUlvestaSink>
{
public:
    using CDialogSink::CDialogSink;
    // Only statuses 2 to 6 pass, the ones OnDownloadStatus has cases for; a 1 or a 7 ends here.
    // The owner is tested because the sink can still be held by the download window after the
    // lobby has let go of it.
    void OnTaskStatus(int taskId, int status, void*) override
    {
        if (m_owner && status >= 2 && status <= 6)
            m_owner->OnDownloadStatus(taskId, status);
    }
};

namespace
{

// Reads a fixed-size record field that may be filled to its last byte without a terminator:
// strnlen stops at the size, so 32 used bytes in a 32-byte field give a string of 32.
std::string Field(const char* text, std::size_t size)
{
    return std::string(text, ::strnlen(text, size));
}

// The game's folder: its program name in lower case without ".exe".
std::string GameFolderOf(const std::string& program)
{
    std::string name = program;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed. Lowering first also lets the suffix test
    // below match "Chess.EXE", which becomes "chess".
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A name that is nothing but ".exe" keeps its four characters, so stripping never leaves an
    // empty folder name.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
        name.resize(name.size() - 4);
    return name;
}

} // namespace

void CLobbyDlg::CreateDownloadWindow()
{
    // Without the library or its factory function the pointer is left alone, and the methods that
    // use the window test it for null first.
    if (auto create = m_libraries.Factory<IUlvestaObj* (*)()>("Ulvesta", "CreateUlvestaObj"))
        m_downloads = create();
}

void CLobbyDlg::WireDownloadWindow()
{
    if (!m_downloads)
        return;
    m_downloadSink = new CUlvestaSink(this);
    // This reference is the lobby's own, given back in ReleaseDownloadSink; the window is handed
    // the same object below.
    m_downloadSink->AddRef();
    (void)m_downloads->AddSink(m_downloadSink);
    if (!m_options.timerEngine || !m_downloads->SetTicoranObj(m_options.timerEngine))
        LAND_LOG(platform::LogLevel::Warning, "lobby", "no timer engine: the download window starts no download");
    if (!m_options.windowEvents || !m_downloads->SetTrellanObj(m_options.windowEvents))
        LAND_LOG(platform::LogLevel::Warning, "lobby", "no window-event object: the download window starts no download");
    m_downloads->SetOwner(static_cast<ILobby*>(this));
    (void)m_downloads->Create(nullptr, this, false, false);
}

void CLobbyDlg::ReleaseDownloadSink()
{
    if (m_downloadSink)
    {
        // Detaching comes before the release because the download window may still hold the sink,
        // so the release alone need not end it.
        m_downloadSink->Detach();
        m_downloadSink->Release();
        m_downloadSink = nullptr;
        ReleaseLog().push_back("download sink");
    }
}

void CLobbyDlg::ReleaseDownloadWindow()
{
    auto& log = ReleaseLog();
    if (m_downloads)
    {
        // The window is destroyed while the lobby's reference still keeps the object alive.
        // Clearing the pointer afterwards makes a second call do nothing and later calls see that
        // there is no window.
        m_downloads->Destroy();
        m_downloads->Release();
        m_downloads = nullptr;
        log.push_back("Ulvesta");
    }
}

// Returns the task's number, or 0 when nothing was queued. A nonzero result also leaves a pending
// entry, from which OnDownloadStatus later finds the room to open.
int CLobbyDlg::DownloadGame(int gameId, const char* title, const char* exeName, int nodeId, int enterFlag,
                            bool silent)
{
    const std::string program = exeName ? exeName : "";
    const std::string folder = GameFolderOf(program);
    // Both names become parts of paths below, so each must be a plain file name; a null program
    // name has become an empty string by now.
    if (!m_downloads || !m_options.urlTable || !platform::IsPlainFileName(program) || !platform::IsPlainFileName(folder))
        return 0;
    // What is installed: the package's version in its config file and the program's own.
    const std::string gameFolder = platform::JoinPath(m_options.programFolder, folder);
    // A missing file or key gives an empty version, and a longer one is cut to 64 characters
    // before it goes into the address.
    const std::string packVersion =
        platform::ProfileGetString(platform::JoinPath(gameFolder, "config"), "system", "version", "").substr(0, 64);
    const std::string exeVersion = lobby::VersionTextOf(platform::JoinPath(gameFolder, program));
    const std::string url = lobby::CWebAddress(*m_options.urlTable).GameDownload(gameId, packVersion, exeVersion);
    // The package goes to the roaming folder's "Download", named like the program with the
    // ".exe" the extraction tool reads a package by.
    const std::string downloads = platform::JoinPath(m_options.folders.roaming, "Download");
    if (url.empty() || !platform::CreateFolders(downloads, 0700))
        return 0;
    // For "Chess.exe" the package is "chess.exe" in the download folder, while the installed
    // program is looked up as "chess/Chess.exe" under the program folder.
    const std::string target = platform::JoinPath(downloads, folder + ".exe");
    tagDownloadTask task;
    std::snprintf(task.name, sizeof task.name, "%s", title ? title : "");
    std::snprintf(task.url, sizeof task.url, "%s", url.c_str());
    std::snprintf(task.path, sizeof task.path, "%s", target.c_str());
    task.reserved = 0;
    task.extract = 1;
    DropFailedTask(target);
    const int taskId = m_downloads->AddTask(&task);
    if (!silent)
        (void)m_downloads->Show(true);
    if (taskId != 0)
    {
        // A game has one pending entry at most: the newest task replaces an older one, whose later
        // status then finds no entry and opens nothing. If the task was refused, the older entry
        // stays.
        std::erase_if(m_pendingDownloads, [gameId](const auto& p) { return p.second.gameId == gameId; });
        m_pendingDownloads[taskId] = PendingDownload{nodeId, gameId, enterFlag};
    }
    return taskId;
}

void CLobbyDlg::DropFailedTask(const std::string& target)
{
    // A failed task stays in the download window (its row says why) under its target path,
    // where it would refuse a new task for the same file: a new download replaces it.
    std::vector<int> drop;
    // Numbers are collected first and removed afterwards, since erasing from the set while walking
    // it would invalidate the loop's iterator. Paths are compared without regard to case.
    for (const int taskId : m_failedDownloads)
    {
        tagDownloadTask task;
        if (m_downloads && m_downloads->GetTask(taskId, &task) &&
            ::strcasecmp(Field(task.path, sizeof task.path).c_str(), target.c_str()) == 0)
            drop.push_back(taskId);
    }
    for (const int taskId : drop)
    {
        // Forgotten before the window is told, so a status 6 arriving for this task during the
        // removal finds nothing left to erase, which is harmless.
        m_failedDownloads.erase(taskId);
        (void)m_downloads->RemoveTask(taskId);
    }
}

bool CLobbyDlg::HasPendingDownload(int gameId) const
{
    return std::any_of(m_pendingDownloads.begin(), m_pendingDownloads.end(),
                       [gameId](const auto& p) { return p.second.gameId == gameId; });
}

void CLobbyDlg::OnDownloadStatus(int taskId, int status)
{
    if (taskId != 0 && taskId == m_upgradeTask && (status == 2 || status == 3 || status == 6))
    {
        // Cleared before the call, so that the end is reported once and a new upgrade task started
        // from within it is not overwritten.
        m_upgradeTask = 0;
        m_upgrade->UpgradeDownloadEnded();
    }
    if (status == 2)
        m_failedDownloads.insert(taskId);
    else if (status == 3 || status == 6)
        m_failedDownloads.erase(taskId);
    const auto it = m_pendingDownloads.find(taskId);
    switch (status)
    {
    case 2: // failed
    case 3: // installed
    {
        // No entry means the task is the lobby's own upgrade or was replaced by a newer download
        // of the same game: no notice, no room.
        if (it == m_pendingDownloads.end())
            return;
        // Copied because the erase destroys the entry, and the delayed call below needs its values
        // too.
        const PendingDownload pending = it->second;
        m_pendingDownloads.erase(it);
        if (status == 3 && m_tree)
            (void)m_tree->ShowGame(static_cast<WORD>(pending.gameId));
        tagTreeNodeInfo info;
        if (!m_tree || !m_tree->GetNodeInfo(pending.nodeId, &info) || !info.node || info.node->NodeType != 102)
            return;
        const std::string game = info.configuration ? Field(info.configuration->GameName, 32) : std::string();
        char text[256];
        if (status == 2)
        {
            std::snprintf(text, sizeof text, Gbk("【%s】游戏安装不成功，检查你是否有足够的权限！").c_str(), game.c_str());
            NoticeInFront(Gbk("游戏大厅"), text, 2);
            return;
        }
        // With a room already open the new one is not entered; the user is told to start the game
        // from the list.
        if (m_host.RoomCount() > 0)
        {
            std::snprintf(text, sizeof text, Gbk("【%s】游戏下载安装成功，请从大厅左边列表启动游戏！").c_str(),
                          game.c_str());
            NoticeInFront(Gbk("游戏大厅"), text, 0);
            return;
        }
        // After the download window's call has returned: opening may ask questions of its own.
        QTimer::singleShot(0, this, [this, pending] {
            // The node is looked up afresh because the tree may have changed or the lobby begun to
            // end since the timer was set.
            tagTreeNodeInfo node;
            if (m_ending || !m_tree || !m_tree->GetNodeInfo(pending.nodeId, &node) || !node.node || !node.configuration)
                return;
            tagTreeEvent event;
            event.type = static_cast<std::int32_t>(TreeEventType::Enter);
            event.node = node.node;
            event.configuration = node.configuration;
            // Marked as installed so that CheckGameVersion, given this event, goes on to compare
            // versions instead of offering the download again.
            event.installed = 1;
            event.quick = static_cast<std::uint8_t>(pending.enterFlag);
            m_openGuard = COpenGuard(); // the user asked for this room already
            (void)OnTreeEvent(&event);
        });
        return;
    }
    case 4: // no visible task left
    case 5: // all cancelled
        m_pendingDownloads.clear();
        if (m_downloads)
            (void)m_downloads->Show(false);
        return;
    case 6: // removed
        if (it != m_pendingDownloads.end())
            m_pendingDownloads.erase(it);
        return;
    default:
        return;
    }
}

// True lets the caller go on at once. False means a question was put, and its answer arrives later
// through the callbacks. The event must carry a configuration, which is read without a test.
bool CLobbyDlg::CheckGameVersion(const tagTreeEvent& event, std::function<void()> declined)
{
    const tagGameConfig& config = *event.configuration;
    const int gameId = static_cast<int>(config.GameID);
    const std::string title = Field(config.GameName, sizeof config.GameName);
    const std::string program = Field(config.ProcessName, sizeof config.ProcessName);
    const int nodeId = event.node ? static_cast<int>(event.node->NodeID) : -1;
    const int quick = event.quick;
    // The download names the node, so that the room opens once the game is in place. The
    // questions are answered later, when the event's records may be gone: only copies are kept.
    const auto download = [this, gameId, title, program, nodeId, quick] {
        (void)DownloadGame(gameId, title.c_str(), program.c_str(), nodeId, quick, true);
    };
    const auto downloadOnYes = [download](int answer) {
        // 6 is the Yes answer, as IDYES in Win32.
        if (answer == 6)
            download();
    };
    if (!event.installed)
    {
        char text[256];
        std::snprintf(text, sizeof text, Gbk("【%s】还没有安装，现在是否下载？").c_str(), title.c_str());
        Ask(Gbk("下载提示"), text, downloadOnYes);
        return false;
    }
    const std::string folder = GameFolderOf(program);
    if (!platform::IsPlainFileName(program) || !platform::IsPlainFileName(folder) || config.dwMaxVersion == 0)
        return true; // no version to compare with
    const std::uint32_t have = platform::ReadProgramVersion(
        platform::JoinPath(platform::JoinPath(m_options.programFolder, folder), program));
    const std::string caption = Gbk("升级提示");
    switch (CompareGameVersion(have, config.dwMaxVersion))
    {
    case GameVersionCheck::MustUpdate:
        Ask(caption, Gbk("您当前游戏版本太旧，不能再继续游戏，现在是否马上下载新版本？"), downloadOnYes);
        return false;
    case GameVersionCheck::MayUpdate:
        // Only this optional update calls the caller's callback on a refusal; a missing or too old
        // game simply stays closed.
        Ask(caption, Gbk("游戏版本已经升级，现在是否下载？"), [download, declined = std::move(declined)](int answer) {
            if (answer == 6)
                download();
            else if (declined)
                declined();
        });
        return false;
    case GameVersionCheck::Current:
        return true;
    }
    return true;
}

bool CLobbyDlg::QueueDownload(const std::string& url, const std::string& target)
{
    if (!m_downloads)
        return false;
    m_downloads->SetDownloadDir(m_options.programFolder.c_str());
    tagDownloadTask task;
    std::snprintf(task.name, sizeof task.name, "Lobby");
    std::snprintf(task.url, sizeof task.url, "%s", url.c_str());
    std::snprintf(task.path, sizeof task.path, "%s", target.c_str());
    task.reserved = 0;
    task.extract = 1;
    // Everything before the last slash: "a/b/lobby.exe" gives "a/b".
    const std::string folder = target.substr(0, target.rfind('/'));
    if (!platform::CreateFolders(folder, 0700))
        return false;
    DropFailedTask(target);
    // The number is kept apart from the pending games, so OnDownloadStatus reports the upgrade's
    // end without looking for a room. A refused task leaves 0, which stands for no upgrade
    // running.
    m_upgradeTask = m_downloads->AddTask(&task);
    (void)m_downloads->Show(true);
    return m_upgradeTask != 0;
}

} // namespace orvantis
