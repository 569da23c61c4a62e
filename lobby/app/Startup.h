// The lobby's start-up before any window: the running-tool test, the repair of a writable
// program folder, the installation record, and the one-instance rule.
#pragma once

#include "lobby/core/AppData.h"

#include <functional>
#include <memory>
#include <string>

namespace orvantis
{

// The file names the start-up works with, in the program folder (no ".exe" on Linux).
inline constexpr const char* kToolName = "Dorvallo";
inline constexpr const char* kProgramName = "Orvantis";
inline constexpr const char* kCheckerName = "Vettrin";
// The installation's file list (sha256sum form: "<64 hex>  <name>" per line), made at build time.
inline constexpr const char* kFileListName = "Orvantis.files";

// What the start-up needs around it.
class IStartupEnv
{
public:
    virtual ~IStartupEnv() = default;
    // True when a process of this user runs the extraction tool.
    [[nodiscard]] virtual bool IsToolRunning() = 0;
    // The repair box with `text` (code page 936); 6 or 7 end the lobby.
    virtual int RepairBox(const std::string& text) = 0;
    // Starts the tool of the program folder with one job text; true when it started, false
    // with `missing` when it is not there.
    virtual bool StartTool(const std::string& job, bool& missing) = 0;
    // Starts the integrity checker (not waited for).
    virtual void StartChecker(const std::string& path) = 0;
    // Whether the user may write the program folder (repair runs only then).
    [[nodiscard]] virtual bool IsFolderWritable(const std::string& folder);
};

// The start-up's surroundings on this system: /proc for the tool, posix_spawn with argv
// {tool, job} for the tool of `folder`, the checker likewise; boxes through `box`.
class CProcessStartupEnv : public IStartupEnv
{
public:
    CProcessStartupEnv(std::string folder, std::function<int(const std::string&)> box)
        : m_folder(std::move(folder)), m_box(std::move(box))
    {
    }
    bool IsToolRunning() override;
    int RepairBox(const std::string& text) override { return m_box ? m_box(text) : 1; }
    bool StartTool(const std::string& job, bool& missing) override;
    void StartChecker(const std::string& path) override;

private:
    std::string m_folder;                          // the program folder
    std::function<int(const std::string&)> m_box;  // the repair box
};

enum class StartupVerdict
{
    Run,
    End, // end the process now (silently, or after a box)
};

struct StartupResult
{
    StartupVerdict verdict = StartupVerdict::Run;
    lobby::AppData appData;  // the installation record (defaults unless valid)
    bool repaired = false;   // the folder was writable and the repair steps ran
};

// Runs the start-up steps on the program folder `folder` (the lobby program is
// folder + "/Orvantis"). Repair steps run only when the folder may be written.
[[nodiscard]] StartupResult RunStartup(IStartupEnv& env, const std::string& folder);

// True when the file list in `folder` names `name`.
[[nodiscard]] bool FileListNames(const std::string& folder, const std::string& name);

// True when a process of the current user (by /proc) runs a program of this file name.
[[nodiscard]] bool IsProgramRunningForUser(const std::string& fileName);

// One lobby per user: a lock file and a local socket in the user's runtime folder. The first
// holds the lock and listens; a later start tells it (CVGameToStart) and ends.
class CSingleInstance
{
public:
    // `folder`: the runtime folder; `name`: the file names' stem.
    CSingleInstance(std::string folder, std::string name);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    enum class Role
    {
        First,  // this process holds the lock and listens
        Second, // another lobby runs: it has been told (or could not be reached)
        Failed, // neither (the folder is not usable)
    };
    // Takes the lock or tells the holder; a second start waits at most `waitMs` for its answer.
    // A holder that is ending (it has stopped listening: nothing to tell, or the link closed
    // unanswered) is waited for at most `endingWaitMs` more, and the lock taken when it goes.
    Role Claim(int waitMs = 4000, int endingWaitMs = 0);
    // The lobby ends: later starts find nobody to tell and wait for the lock (Claim's
    // `endingWaitMs`) instead of handing over to a lobby that is going. The lock stays held.
    void StopListening();
    // The listening socket (First only), for the program's event loop; -1 otherwise.
    [[nodiscard]] int ListenFd() const { return m_listen; }
    // Takes one waiting message from the socket: true when a second start (of the same user)
    // sent "CVGameToStart". Never blocks.
    bool AcceptMessage();
    // Whether the second start reached the first.
    [[nodiscard]] bool Told() const { return m_told; }

private:
    std::string m_lockPath;   // the lock file
    std::string m_socketPath; // the socket
    int m_lockFd = -1;        // held lock
    int m_listen = -1;        // listening socket
    bool m_told = false;      // a second start reached the first
};

} // namespace orvantis
