/*
 * Handles a lobby upgrade from a signed version answer to the installer's start. Start() deals
 * with an installer already lying in the download folder: it verifies it and hands it to the
 * extraction tool. An answer from the server goes through TakeAnswer(), which checks and stores
 * it, and then Decide(), which downloads, asks the user or lets the lobby go on; OnAnswer() does
 * both in one call. The first good answer is the only one taken, and it is decided once. The lock
 * of an accepted upgrade is kept until UpgradeDownloadEnded().
 */
#include "lobby/app/UpgradeCheck.h"

#include "lobby/api/ExtractionJob.h"

#include "lobby/core/LobbyText.h"
#include "lobby/core/XmlRead.h"
#include "platform/Log.h"
#include "platform/Signature.h"

#include <tinyxml.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace orvantis
{
namespace
{

// A signed answer ends in an XML comment made of these two marks with the base64 signature between
// them, so the whole text can still be read as XML.
constexpr std::string_view kTrailerStart = "<!-- ed25519:";
constexpr std::string_view kTrailerEnd = "-->";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: tolower is undefined for negative values, which bytes from 0x80 up would
    // be where char is signed.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool ContainsNoCase(std::string_view text, std::string_view what)
{
    if (what.size() > text.size())
        return false;
    // Adding on the left instead of subtracting on the right keeps the unsigned bound from
    // wrapping.
    for (std::size_t i = 0; i + what.size() <= text.size(); ++i)
        if (EqualsNoCase(text.substr(i, what.size()), what))
            return true;
    return false;
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

UpgradeKind UpgradeKindOf(std::string_view result)
{
    if (EqualsNoCase(result, "force"))
        return kUpgradeForce;
    if (EqualsNoCase(result, "optional"))
        return kUpgradeOptional;
    if (EqualsNoCase(result, "under"))
        return kUpgradeUnder;
    // An unknown or empty result counts as no upgrade, so the lobby goes on.
    return kUpgradeNone;
}

// Each three bytes become four characters of six bits, and a short last group is filled up with
// '='. For "Ma", v is 0x4D6100, which gives the indexes 19, 22 and 4 and then one '=': "TWE=".
std::string Base64Encode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3)
    {
        const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0)
    {
        std::uint32_t v = std::uint8_t(bytes[i]) << 16;
        if (rest == 2)
            v |= std::uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Strict decoding: the length must be a multiple of four, blanks and line breaks are refused, and
// '=' may stand only in the last two places of the last group. "TWE=" gives v = 0x4D6100 with pad
// 1, so two bytes come out: "Ma". Empty text decodes to an empty string, not to a failure.
std::optional<std::string> Base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4)
    {
        std::uint32_t v = 0;
        int pad = 0;
        for (std::size_t k = 0; k < 4; ++k)
        {
            // A zero byte must not reach strchr, which would find the alphabet's terminator and
            // yield the index 64.
            const char c = text[i + k];
            std::uint32_t d = 0;
            if (c == '=' && i + 4 == text.size() && k >= 2)
            {
                // Once a '=' has been seen, any other character in the group fails, so "TW=E" is
                // refused.
                ++pad;
                d = 0;
            }
            else if (pad > 0)
                return std::nullopt;
            else if (const char* p = c ? std::strchr(kAlphabet, c) : nullptr)
                d = static_cast<std::uint32_t>(p - kAlphabet);
            else
                return std::nullopt;
            v = (v << 6) | d;
        }
        // Four digits of six bits make 24 bits, so the top byte needs no mask. Each '=' drops one
        // of the two lower bytes.
        out += static_cast<char>(v >> 16);
        if (pad < 2)
            out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(v & 0xFF);
    }
    return out;
}

// Returns the part of `answer` before the trailer when its signature holds. The result is a view
// into `answer`, so the caller's buffer must outlive it.
std::optional<std::string_view> VerifySignedAnswer(std::string_view answer, std::string_view publicKey)
{
    const std::string_view trimmed = TrimRight(answer);
    // The last mark counts: the same text earlier in the answer belongs to the signed part.
    // Trimming cut only the end, so `start` is valid in `answer` too.
    const std::size_t start = trimmed.rfind(kTrailerStart);
    if (start == std::string_view::npos || !trimmed.ends_with(kTrailerEnd))
        return std::nullopt;
    std::string_view encoded = trimmed.substr(start + kTrailerStart.size());
    // The start mark ends in ':' and holds no '>', so the two marks cannot overlap and there is
    // always an end mark to remove.
    encoded.remove_suffix(kTrailerEnd.size());
    while (!encoded.empty() && encoded.back() == ' ')
        encoded.remove_suffix(1);
    const std::optional<std::string> signature = Base64Decode(encoded);
    // The span below takes 64 bytes unconditionally, so the size must be settled first. 88 base64
    // characters with two '=' give 88 / 4 * 3 - 2 = 64.
    if (!signature || signature->size() != 64)
        return std::nullopt;
    // Every byte before the trailer is signed, including a line break just ahead of it.
    const std::string_view signedPart = answer.substr(0, start);
    const auto* message = reinterpret_cast<const std::uint8_t*>(signedPart.data());
    const auto* sig = reinterpret_cast<const std::uint8_t*>(signature->data());
    if (!platform::VerifyEd25519(std::span(message, signedPart.size()), std::span(sig, 64), publicKey))
        return std::nullopt;
    return signedPart;
}

std::optional<VersionAnswer> ParseVersionAnswer(std::string_view text, bool utf8)
{
    // An HTML page sent in place of the answer is refused, even one that would parse as XML.
    if (ContainsNoCase(text, "</html>"))
        return std::nullopt;
    VersionAnswer answer;
    // The server list, kept as a document of its own.
    const std::size_t open = text.find("<server");
    const std::size_t close = text.find("</server>");
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
    {
        // 9 is the length of "</server>". The search for "<server" also hits longer element names,
        // so the root's name is compared before the text is kept. A bad list is left out without
        // failing the answer.
        const std::string_view element = text.substr(open, close + 9 - open);
        TiXmlDocument check;
        if (lobby::ParseXml(element, check, "version answer's server list") && check.RootElement() &&
            std::strcmp(check.RootElement()->Value(), "server") == 0)
            answer.serverList = std::string(element);
    }
    TiXmlDocument doc;
    if (!lobby::ParseXml(text, doc, "version answer") || !doc.RootElement())
        return std::nullopt;
    // Every `versionresult` overwrites the one before, so the last one wins. A missing attribute
    // counts as empty.
    for (const TiXmlElement* r = doc.RootElement()->FirstChildElement("versionresult"); r;
         r = r->NextSiblingElement("versionresult"))
    {
        const char* ver = r->Attribute("ver");
        const char* result = r->Attribute("result");
        const char* desc = r->Attribute("desc");
        answer.version = ver ? ver : "";
        answer.kind = UpgradeKindOf(result ? result : "");
        // The description is held in GBK; it is converted only when the answer came as UTF-8.
        answer.description = desc ? (utf8 ? lobby::Utf8ToGbk(desc) : std::string(desc)) : std::string();
    }
    return answer;
}

std::string PendingInstallerName(int platId)
{
    return platId == 3 ? "UpgradeCorvessaGame" : "UpgradePelmoraGame";
}

std::string CUpgradeCheck::InstallerPath() const
{
    return m_settings.commonFolder + "/Download/" + PendingInstallerName(m_settings.platId) + ".exe";
}

// Looks for an installer waiting in the download folder and tries to start it. 0 stands for
// several outcomes: no installer, one deleted or left alone, a tool that failed to start, and a
// tool that did start, where EndProcess() has been called before the return.
int CUpgradeCheck::Start()
{
    if (m_settings.startName.empty() || m_settings.className.empty())
        return kUpgradeNotConfigured;
    const std::string installer = InstallerPath();
    struct stat st{};
    if (::stat(installer.c_str(), &st) != 0)
        return 0;
    // Tested before the signature, so the file of a running installer is never deleted below.
    if (m_env.IsProgramRunning(PendingInstallerName(m_settings.platId) + ".exe"))
        return kUpgradeInstallerRunning;
    // A package is handed to the tool only when it is still the one the server signed.
    if (!platform::VerifyFileSignature(installer, m_settings.publicKey))
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "pending installer %s is not signed: deleted", installer.c_str());
        ::unlink(installer.c_str());
        ::unlink((installer + ".sig").c_str());
        return 0;
    }
    // The file stays on disk here, unlike after a failed signature, so the next start finds it
    // again.
    if (installer.find('?') != std::string::npos || m_settings.programPath.find('?') != std::string::npos)
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "a path holds '?': the installer is not started");
        return 0;
    }
    const std::string job = lobbyapi::ExtractionJob(installer, m_settings.programPath);
    bool toolMissing = false;
    if (m_env.StartTool(job, toolMissing))
    {
        m_env.EndProcess();
        return 0;
    }
    if (toolMissing)
    {
        // The environment outlives the box's answer (it drops answers once it has gone).
        IUpgradeEnv& env = m_env;
        // The callback captures the environment and not this object, so it stays usable if the
        // check is destroyed before the user answers.
        env.ToolMissingBox([&env](int answer) {
            if (answer == 6 || answer == 7)
                env.EndProcess();
        });
        return kUpgradeToolMissing;
    }
    return 0;
}

// Gives back the lock that an accepted upgrade kept. With no lock kept it does nothing, so a
// repeated call is harmless.
void CUpgradeCheck::UpgradeDownloadEnded()
{
    if (!m_forceLock.empty())
        m_env.ReleaseLock(m_forceLock);
    m_forceLock.clear();
}

// Checks and stores an answer without acting on it. Each refusal comes before any member is
// changed, so after a bad status, signature or text another answer can still be taken.
bool CUpgradeCheck::TakeAnswer(long status, std::string_view body, bool utf8)
{
    if (m_accepted)
        return false;
    if (status != 200)
        return false;
    const std::optional<std::string_view> signedPart = VerifySignedAnswer(body, m_settings.publicKey);
    if (!signedPart)
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "version answer without a good signature: ignored");
        return false;
    }
    // Only the signed part is parsed, never the whole body.
    std::optional<VersionAnswer> answer = ParseVersionAnswer(*signedPart, utf8);
    if (!answer)
        return false;
    m_answer = std::move(*answer);
    // An answer without a list leaves the earlier server list in place.
    if (!m_answer.serverList.empty())
        m_serverList = m_answer.serverList;
    // Taken whatever the decision: a question answered (a declined force upgrade above all) is
    // not asked again when the same answer comes a second way.
    m_accepted = true;
    return true;
}

// The return value says whether the answer was taken, not whether the lobby may go on; that comes
// through `decided`, possibly later, after the user's answer. When the answer is refused,
// `decided` is not called.
bool CUpgradeCheck::OnAnswer(long status, std::string_view body, bool utf8, const std::string& downloadUrl,
                             Decided decided)
{
    if (!TakeAnswer(status, body, utf8))
        return false;
    Decide(downloadUrl, std::move(decided));
    return true;
}

void CUpgradeCheck::Decide(const std::string& downloadUrl, Decided decided)
{
    // Without an accepted answer, or on a second call, nothing happens and `decided` is not
    // called.
    if (!m_accepted || m_decided)
        return;
    m_decided = true;
    // One name on both sides: the installer the next start looks for, which the tool knows.
    const std::string target = InstallerPath();
    switch (m_answer.kind)
    {
    case kUpgradeNone:
        break;
    case kUpgradeUnder: {
        const std::string lock = "upgrade-under-" + m_settings.startName;
        // When the lock is taken elsewhere the download is skipped. Either way the lobby goes on,
        // since this kind asks nothing.
        if (m_env.TakeLock(lock))
        {
            m_env.BackgroundDownload(downloadUrl, target);
            m_env.ReleaseLock(lock);
        }
        break;
    }
    case kUpgradeForce:
    case kUpgradeOptional: {
        // Forced and optional upgrades share this lock name, so one start name has at most one
        // such question or download at a time.
        const std::string lock = "upgrade-force-" + m_settings.startName;
        if (!m_env.TakeLock(lock))
        {
            // The lock is held elsewhere, so no second question is shown and this lobby may not go
            // on.
            m_decision = false;
            if (decided)
                decided(false);
            return;
        }
        // The check lives as long as the environment that drops the answer once it has gone.
        m_env.Ask(m_settings.className, m_answer.description,
                  [this, lock, downloadUrl, decided = std::move(decided)](int result) {
                      OnQuestionAnswered(result, lock, downloadUrl, decided);
                  });
        return;
    }
    }
    // Reached only without an upgrade or with a background one; the asking kinds have returned
    // above.
    m_decision = true;
    if (decided)
        decided(true);
}

// Ends the question that Decide() asked, with its lock still held. Answer 6 accepts and any other
// declines. Accepting gives false for both kinds. Declining gives true for an optional upgrade;
// for a forced one it sets the exit flag and gives false.
void CUpgradeCheck::OnQuestionAnswered(int result, const std::string& lock, const std::string& downloadUrl,
                                       const Decided& decided)
{
    bool mayGoOn = false;
    if (result == 6)
    {
        // The lock stays held while the download window works (UpgradeDownloadEnded).
        if (m_env.QueueDownload(downloadUrl, InstallerPath()))
            m_forceLock = lock;
        else
            m_env.ReleaseLock(lock);
    }
    else
    {
        m_env.ReleaseLock(lock);
        if (m_answer.kind == kUpgradeOptional)
            mayGoOn = true;
        else
            m_env.SetExitFlag();
    }
    // Stored before the callback runs, so the callback already sees the final decision.
    m_decision = mayGoOn;
    if (decided)
        decided(mayGoOn);
}

} // namespace orvantis
