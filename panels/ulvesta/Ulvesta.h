// Ulvesta: the download window. It downloads game packages and upgrades into a progress list,
// checks each package's Ed25519 signature and hands verified ones to the extraction tool,
// following the tool by its process and exit code; the lobby hears how each task ends.
#pragma once

#include "common/UnknownEx.h"
#include "lobby/api/DownloadTask.h"
#include "outside/ledgra/ILedgra.h"
#include "platform/WinTypes.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ILobby;
class ISarvik;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;
namespace platform
{
class Process;
}

// A window rectangle in the parent's coordinates.
struct tagWindowRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// {57F367A5-A8D0-4128-9C4C-75B92B9E245C}
inline constexpr GUID IID_IUlvestaSink = {0x57F367A5, 0xA8D0, 0x4128, {0x9C, 0x4C, 0x75, 0xB9, 0x2B, 0x9E, 0x24, 0x5C}};
inline constexpr DWORD VER_IUlvestaSink = 0x01010000;

// The task statuses of IUlvestaSink::OnTaskStatus.
enum class UlvestaStatus : int
{
    Failed = 2,       // the download, its signature or the extraction tool failed (task id)
    Installed = 3,    // the extraction tool ended with 2 (installed); the package was deleted (task id)
    NoneVisible = 4,  // a removal left no visible task (0)
    AllCancelled = 5, // the user cancelled every task (0)
    Removed = 6,      // the task was removed (task id)
};

// What the lobby implements to hear the tasks end. UI thread.
class IUlvestaSink : public IUnknownEx
{
public:
    virtual void OnTaskStatus(int taskId, int status, void* reserved) = 0;

protected:
    ~IUlvestaSink() = default;
};

// {9A5EF7B8-F3F5-4629-837C-C10D5FD90E3B}
inline constexpr GUID IID_IUlvestaObj = {0x9A5EF7B8, 0xF3F5, 0x4629, {0x83, 0x7C, 0xC1, 0x0D, 0x5F, 0xD9, 0x0E, 0x3B}};
// {2A7FDE79-2483-496E-AE6D-8E08129F0AB2}
inline constexpr GUID IID_IWebDownloadSink = {
    0x2A7FDE79, 0x2483, 0x496E, {0xAE, 0x6D, 0x8E, 0x08, 0x12, 0x9F, 0x0A, 0xB2}};
// {006DB427-C245-4811-824A-EF0F7FD3B658}: the window-event object.
inline constexpr GUID IID_TrellanObj = {0x006DB427, 0xC245, 0x4811, {0x82, 0x4A, 0xEF, 0x0F, 0x7F, 0xD3, 0xB6, 0x58}};
// {8E5579D1-AC61-4721-963E-43D1119B440A}: the timer-engine object.
inline constexpr GUID IID_TicoranObj = {0x8E5579D1, 0xAC61, 0x4721, {0x96, 0x3E, 0x43, 0xD1, 0x11, 0x9B, 0x44, 0x0A}};
// Versions of the object's interfaces (two top bytes 1, third byte 0) and of the objects asked for.
inline constexpr DWORD VER_IUlvestaObj = 0x01010000;
inline constexpr DWORD VER_UlvestaHelpers = 0x01010000;

// The download window. Slots in this order after IAsyncDataContainer's (whose AddSink keeps the
// sink's IUlvestaSink, one reference, and returns its cookie, 0 when it has none); UI thread.
class IUlvestaObj : public IAsyncDataContainer
{
public:
    // Makes the window; modal runs it until it closes. False when it exists or cannot be made.
    virtual bool Create(const tagWindowRect* place, QWidget* parent, bool modal, bool show) = 0;
    // Ends every task and the window; no download starts afterwards.
    virtual void Destroy() = 0;
    virtual bool Show(bool show) = 0;
    virtual bool SetTrellanObj(IUnknownEx* object) = 0;
    virtual bool SetTicoranObj(IUnknownEx* object) = 0;
    // Removes the task's row and cancels its transfer; the task stays. True.
    virtual bool CancelTask(int taskId) = 0;
    // A new task's id, or 0 (same path or address as a task, or refused).
    virtual int AddTask(const tagDownloadTask* task) = 0;
    virtual bool RemoveTask(int taskId) = 0;
    virtual bool FindTaskByPath(const char* path, int unused) = 0;
    virtual bool FindTaskByUrl(const char* url, int unused) = 0;
    virtual bool GetTask(int taskId, tagDownloadTask* out) = 0;
    virtual void SetDownloadDir(const char* dir) = 0;
    virtual void SetOwner(ILobby* lobby) = 0;

protected:
    ~IUlvestaObj() = default;
};

extern "C" IUlvestaObj* CreateUlvestaObj();

namespace ulvesta
{

// The row kinds of an update.
enum class RowKind
{
    Header = 0,
    Progress = 1,
    Finished = 2,
    Failed = 3,
};

class CUlvestaObj : public IUlvestaObj
{
public:
    CUlvestaObj();
    virtual ~CUlvestaObj();
    CUlvestaObj(const CUlvestaObj&) = delete;
    CUlvestaObj& operator=(const CUlvestaObj&) = delete;

    void* QueryInterface(const GUID* iid, DWORD version) override;
    DWORD AddSink(IUnknownEx* sink) override;
    bool RemoveSink(DWORD cookie) override;
    bool Create(const tagWindowRect* place, QWidget* parent, bool modal, bool show) override;
    void Destroy() override;
    bool Show(bool show) override;
    bool SetTrellanObj(IUnknownEx* object) override;
    bool SetTicoranObj(IUnknownEx* object) override;
    bool CancelTask(int taskId) override;
    int AddTask(const tagDownloadTask* task) override;
    bool RemoveTask(int taskId) override;
    bool FindTaskByPath(const char* path, int) override;
    bool FindTaskByUrl(const char* url, int) override;
    bool GetTask(int taskId, tagDownloadTask* out) override;
    void SetDownloadDir(const char* dir) override;
    void SetOwner(ILobby* lobby) override;

    // ---- seams for the lobby's tests
    // The extraction tool (the program folder's "Dorvallo" unless set) and the lobby program
    // named in its job (the program folder's "Orvantis" unless set).
    void SetToolPath(std::string tool, std::string lobbyProgram);
    // The upgrade signing key (cfg [upgrade] publicKey unless set).
    void SetPublicKey(std::string key) { m_publicKey = std::move(key); m_keySet = true; }
    [[nodiscard]] int PendingEvents() const { return m_token->pending.load(); }
    [[nodiscard]] QDialog* Window() const { return m_window; }
    [[nodiscard]] QTableWidget* List() const { return m_list; }
    // Row texts: name, size, progress text, speed; empty when the task has no row.
    [[nodiscard]] std::vector<QString> RowTexts(int taskId) const;
    [[nodiscard]] int ProgressOf(int taskId) const;
    // Runs one poll of the extraction tools (the window's 100 ms timer does it).
    void PollTools();
    void OnCancelSelected();
    void OnCancelAll();
    // The window's close box: true when it may close.
    bool OnClose();

private:
    struct Task
    {
        tagDownloadTask record;
        bool verifying = false; // its signature is being fetched
    };
    struct Tool
    {
        int taskId = 0;
        std::unique_ptr<platform::Process> process;
        bool watched = true; // false for a silent task: no status follows
    };
    struct Token
    {
        std::atomic<int> pending{0};
        bool alive = true; // UI thread
    };
    class DownloadSink;
    class WebDownloadPart;

    bool StartDownload(int taskId);
    void AddRow(int taskId, const tagDownloadTask& task);
    void RemoveRow(int taskId);
    [[nodiscard]] int RowOf(int taskId) const;
    void UpdateRow(int taskId, RowKind kind, long long a, long long b, long long c);
    void SetRowStatus(int taskId, const QString& text, int progress);
    void Notify(int taskId, UlvestaStatus status);
    void HandleDownload(int requestId, int status, long long a, long long b, long long c);
    void OnDownloaded(int taskId);
    void OnSignature(int taskId, bool fetched);
    void Fail(int taskId, const QString& text, bool deleteFiles);
    void StartTool(int taskId);
    [[nodiscard]] std::string PublicKey() const;
    [[nodiscard]] bool HasVisibleTask() const;

    std::map<int, Task> m_tasks;                      // by task id
    int m_lastTask = 0;                               // ids given so far
    std::map<DWORD, IUlvestaSink*> m_sinks;           // one reference each, by cookie
    DWORD m_lastCookie = 0;
    IUnknownEx* m_trellan = nullptr;                  // one reference
    IUnknownEx* m_ticoran = nullptr;                  // one reference
    ILobby* m_lobby = nullptr;                        // borrowed
    std::string m_downloadDir;                        // kept, not read
    std::unique_ptr<DownloadSink> m_downloadSink;     // the HTTP client's sink
    std::unique_ptr<WebDownloadPart> m_webPart;       // answers IWebDownloadSink
    ISarvik* m_sarvik = nullptr;                      // the HTTP client; null after Destroy
    bool m_destroyed = false;
    QPointer<QDialog> m_window;                       // the list window
    QTableWidget* m_list = nullptr;                   // child of m_window
    QTimer* m_timer = nullptr;                        // polls the tools, child of m_window
    bool m_modal = false;
    std::vector<Tool> m_tools;                        // extraction tools started, in order
    std::string m_toolPath;                           // the extraction tool
    std::string m_lobbyProgram;                       // the hosting program named in the job
    std::string m_publicKey;                          // set by a test
    bool m_keySet = false;
    std::shared_ptr<Token> m_token = std::make_shared<Token>();
};

} // namespace ulvesta
