// The lobby's upgrade check without windows: the signed version answer, its kinds, the upgrade
// decision and the pending installer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvantis
{

// Upgrade kinds of a version answer.
enum UpgradeKind : int
{
    kUpgradeForce = 0,
    kUpgradeOptional = 1,
    kUpgradeUnder = 2, // download in the background, log in now
    kUpgradeNone = 3,
};

// "force", "optional", "under" (any case) and anything else.
[[nodiscard]] UpgradeKind UpgradeKindOf(std::string_view result);

// The answer's last line "<!-- ed25519:BASE64 -->" signs every byte before it. The signed part
// when the signature verifies under `publicKey` (platform::VerifyEd25519's key forms); nothing
// for an answer without that line, a signature that is not 64 bytes of base64 or a mismatch.
[[nodiscard]] std::optional<std::string_view> VerifySignedAnswer(std::string_view answer, std::string_view publicKey);

// What a version answer says.
struct VersionAnswer
{
    UpgradeKind kind = kUpgradeNone;
    std::string version;     // ver
    std::string description; // desc, code page 936
    std::string serverList;  // the <server> element as a document of its own; empty: none
};

// Parses the signed part of a version answer: the root's `versionresult` elements (the last one
// counts) and its `server` element. `utf8`: the texts are UTF-8 (desc is converted to code page
// 936). Nothing for an HTML page or a text that is not an XML document.
[[nodiscard]] std::optional<VersionAnswer> ParseVersionAnswer(std::string_view text, bool utf8);

// Base64 of raw bytes, and back (nothing for text that is not base64).
[[nodiscard]] std::string Base64Encode(std::string_view bytes);
[[nodiscard]] std::optional<std::string> Base64Decode(std::string_view text);

// Results of the check's start.
inline constexpr int kUpgradeNotConfigured = -8;
inline constexpr int kUpgradeToolMissing = -9;
inline constexpr int kUpgradeInstallerRunning = -10;

// The name of the pending lobby installer in the download folder for a platform id.
[[nodiscard]] std::string PendingInstallerName(int platId);

// What the upgrade check needs around it. Calls come on the UI thread unless told otherwise.
class IUpgradeEnv
{
public:
    virtual ~IUpgradeEnv() = default;
    // True when a process of the current user runs this program file name.
    [[nodiscard]] virtual bool IsProgramRunning(const std::string& fileName) = 0;
    // Starts the extraction tool with one job text; true when it started. False with
    // `toolMissing` when the tool is not there.
    virtual bool StartTool(const std::string& job, bool& toolMissing) = 0;
    // The repair box when the tool is missing; `answered` takes its result (6 or 7 end the
    // lobby), at once or later from the event loop, or never when the lobby has gone by then.
    virtual void ToolMissingBox(std::function<void(int result)> answered) = 0;
    // Ends the lobby process at once (the tool takes over).
    virtual void EndProcess() = 0;
    // A question box (caption, text) that does not wait: `answered` takes its result (6 is yes)
    // later from the event loop, never inside this call, and not at all when the lobby has gone
    // or is ending by then.
    virtual void Ask(const std::string& caption, const std::string& text, std::function<void(int result)> answered) = 0;
    // A named lock of the user: false when someone holds it already. Held until ReleaseLock.
    virtual bool TakeLock(const std::string& name) = 0;
    virtual void ReleaseLock(const std::string& name) = 0;
    // Downloads `url` (and its signature) into `target` in the background; kept only when the
    // signature verifies.
    virtual void BackgroundDownload(const std::string& url, const std::string& target) = 0;
    // Queues the download in the download window and shows it; false without a download window.
    virtual bool QueueDownload(const std::string& url, const std::string& target) = 0;
    // The force upgrade was declined: the next start step ends the lobby.
    virtual void SetExitFlag() = 0;
};

// The check's settings (cfg [init] and [upgrade], the lobby's folders and version).
struct UpgradeSettings
{
    std::string startName;     // cfg [init] startname: the program name in the installer's name
    std::string className;     // cfg [init] ClassName: the caption of the upgrade boxes
    std::string publicKey;     // cfg [upgrade] publicKey: checks answers and packages
    std::string commonFolder;  // the lobby's common data folder
    std::string programPath;   // the lobby program's full path
    int platId = 3;
};

// The parts of the version check that decide; the request itself is the caller's.
class CUpgradeCheck
{
public:
    CUpgradeCheck(IUpgradeEnv& env, UpgradeSettings settings) : m_env(env), m_settings(std::move(settings)) {}

    // The start: -8 without startname or ClassName; then a pending installer: verified again
    // and handed to the tool (the lobby ends), -10 while it runs, -9 when the tool is missing
    // (the repair box is shown; its answer may end the lobby later); 0 otherwise.
    int Start();

    // What a decided answer tells: true when the log-in may go on (no upgrade is pending).
    using Decided = std::function<void(bool logOnMayGoOn)>;

    // An answer of the version request: `status` the HTTP status (0 none), `body` the text,
    // `utf8` its character set. Verifies the signature before anything is read; the first
    // answer that verifies and parses is taken (Accepted) and its server list kept
    // (ServerListText). True when this answer was taken; later ones give false and change
    // nothing. Decide follows.
    bool TakeAnswer(long status, std::string_view body, bool utf8);
    // Decides the taken answer once (later calls do nothing). `decided` runs once: inside this
    // call when no question is needed, else from the question's answer; never when the question
    // goes unanswered (the lobby ended before). The lock that keeps a second lobby's question
    // away is held while the question is open.
    void Decide(const std::string& downloadUrl, Decided decided);
    // TakeAnswer, then Decide when the answer was taken. False (and `decided` never runs) when
    // it was not.
    bool OnAnswer(long status, std::string_view body, bool utf8, const std::string& downloadUrl, Decided decided);

    [[nodiscard]] bool Accepted() const { return m_accepted; }
    // What the decision told (the log-in may go on), once it has been told; nothing before (no
    // answer taken yet, or its question still open).
    [[nodiscard]] std::optional<bool> Decision() const { return m_decision; }
    [[nodiscard]] const VersionAnswer& Answer() const { return m_answer; }
    // The server list of the accepted answer (empty: none came).
    [[nodiscard]] const std::string& ServerListText() const { return m_serverList; }
    // Where the installer is downloaded (in the background or by the download window) and
    // where the next start looks for it.
    [[nodiscard]] std::string InstallerPath() const;
    // The download window's upgrade task has ended (installed, failed or removed): the lock
    // that keeps a second upgrade question away is given back.
    void UpgradeDownloadEnded();

private:
    // The answer of the upgrade question for the answer's kind.
    void OnQuestionAnswered(int result, const std::string& lock, const std::string& downloadUrl,
                            const Decided& decided);

    IUpgradeEnv& m_env;
    UpgradeSettings m_settings;
    bool m_accepted = false;   // an answer was taken
    bool m_decided = false;    // Decide ran for it
    std::optional<bool> m_decision; // what it told
    VersionAnswer m_answer;    // the accepted answer
    std::string m_serverList;  // its server list
    std::string m_forceLock;   // held while the download window fetches the upgrade
};

} // namespace orvantis
