// The magic-face list and its files.
#include "lobby/views/DownloadAvata.h"

#include "avatar/MagicFaceFolders.h"
#include "outside/sealvorn/Sealvorn.h"
#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/XmlRead.h"

#include <tinyxml.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace lobbyviews
{

namespace
{

// http or https, with something after the scheme.
bool IsWebAddress(std::string_view url)
{
    return (url.size() > 7 && platform::StartsWithNoCase(url, "http://")) ||
           (url.size() > 8 && platform::StartsWithNoCase(url, "https://"));
}

// A decimal attribute: digits only (a sign allowed); nullopt-like false otherwise.
bool ReadNumber(const char* text, int& out)
{
    // The whole text must be consumed: "12" passes, while "12x", " 12", "+12" and a number too
    // large for int fail. On "12x" the value 12 has already been written to out, so callers must
    // not use out after false.
    if (!text || !*text)
        return false;
    const char* end = text + std::strlen(text);
    const auto [at, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && at == end;
}

DownloadOptions FaceDownloadOptions(const std::string& pin)
{
    DownloadOptions options;
    options.pinSha256 = pin;
    options.connectTimeout = std::chrono::seconds(10);
    options.stallTimeout = std::chrono::seconds(20);
    // The same bound applies when files are read back, so a download that was accepted is not
    // later found too large to check.
    options.maxBodyBytes = CDownloadAvata::kMaxFileBytes;
    return options;
}

} // namespace

bool SameDigestText(std::string_view digest, std::string_view expected)
{
    if (digest.size() != expected.size())
        return false;
    // tolower is undefined for negative values other than EOF, hence the casts. Two empty texts
    // count as equal; CheckFile deals with an empty MD5 before it gets here.
    for (std::size_t i = 0; i < digest.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(digest[i])) != std::tolower(static_cast<unsigned char>(expected[i])))
            return false;
    return true;
}

CDownloadAvata::CDownloadAvata(std::string dataFolder, std::string pinSha256)
    : m_dataFolder(std::move(dataFolder))
{
    m_listTask = std::make_unique<CHttpDownload>(platform::SteadyClock::Instance(), nullptr,
                                                 FaceDownloadOptions(pinSha256));
    for (auto& task : m_faceTasks)
        task = std::make_unique<CHttpDownload>(platform::SteadyClock::Instance(), nullptr,
                                               FaceDownloadOptions(pinSha256));
}

CDownloadAvata::~CDownloadAvata()
{
    // The list's worker may be queueing files: it stops first, then the files' tasks.
    m_listTask.reset();
    for (auto& task : m_faceTasks)
        task.reset();
}

std::string CDownloadAvata::FaceRoot() const
{
    return m_dataFolder + "/" + avatar::kMagicFaceRoot;
}

MagicFaceCounts CDownloadAvata::Counts() const
{
    // The order must match the members of MagicFaceCounts. Each counter is loaded separately, so
    // during a check the six values need not belong to the same moment.
    return {m_listChecks.load(), m_kept.load(), m_queued.load(), m_skipped.load(), m_completed.load(),
            m_failed.load()};
}

bool CDownloadAvata::Start(const std::string& listUrl)
{
    // The exchange stands last so that a refused address does not use up the single start; of
    // several simultaneous callers just one sees false and goes on.
    if (m_dataFolder.empty() || !IsWebAddress(listUrl) || m_started.exchange(true))
        return false;
    const int result = m_listTask->AddJob(this, listUrl.c_str(), m_dataFolder.c_str(), "propconfig.xml", kListJob);
    if (result != 0)
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "the magic-face list was not queued (%s)",
                 DownloadCodeName(result));
        // Lets a later Start try again when queueing failed. A download that fails after being
        // queued does not clear the mark.
        m_started = false;
        return false;
    }
    return true;
}

bool ReadMagicFaceList(const std::string& text, const std::function<void(const MagicFaceFile&)>& onFile,
                       int& badFaces, std::string& error)
{
    TiXmlDocument document;
    if (!platform::ParseXmlText(document, text.c_str(), TIXML_DEFAULT_ENCODING, error))
        return false;
    const TiXmlElement* root = document.RootElement();
    if (!root)
    {
        error = "no root element";
        return false;
    }
    for (const TiXmlElement* face = root->FirstChildElement("magicface"); face;
         face = face->NextSiblingElement("magicface"))
    {
        int id = 0;
        // A bad ID drops the whole face: with ID="0" none of its files reaches onFile, and
        // badFaces grows by one however many files it has.
        if (!ReadNumber(face->Attribute("ID"), id) || id < 1)
        {
            ++badFaces;
            continue;
        }
        for (const TiXmlElement* file = face->FirstChildElement("file"); file; file = file->NextSiblingElement("file"))
        {
            MagicFaceFile entry;
            // Reset explicitly because ReadNumber may leave a partial value: "1x" writes 1 and
            // returns false.
            if (!ReadNumber(file->Attribute("gender"), entry.gender))
                entry.gender = -1;
            // These pointers lead into document, which dies when this function returns, so onFile
            // must copy whatever it wants to keep.
            entry.name = file->Attribute("filename");
            entry.md5 = file->Attribute("MD5");
            entry.url = file->Attribute("url");
            onFile(entry);
        }
    }
    return true;
}

bool CDownloadAvata::CheckList()
{
    std::string text;
    if (!platform::ReadFileCapped(ListPath(), text, kMaxFileBytes))
        return false;
    // Both are shared by all files of this check: made spares repeated folder creation, buffer is
    // reused for each file's contents.
    std::array<bool, 3> made{};
    std::string buffer;
    int badFaces = 0;
    std::string error;
    const bool read = ReadMagicFaceList(
        text, [&](const MagicFaceFile& file) { CheckFile(file.name, file.gender, file.md5, file.url, made, buffer); },
        badFaces, error);
    // One per face here, whereas CheckFile adds one per file, so the total mixes both.
    m_skipped += badFaces;
    if (!read)
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "the magic-face list is refused: %s", error.c_str());
        return false;
    }
    ++m_listChecks; // counted when every file of the list has been looked at
    return true;
}

void CDownloadAvata::CheckFile(const char* name, int gender, const char* md5, const char* url,
                               std::array<bool, 3>& made, std::string& buffer)
{
    // Must give null for anything outside 0..2, as gender indexes made and m_faceTasks further
    // down.
    const char* genderFolder = avatar::MagicFaceGenderFolder(gender);
    if (!genderFolder)
    {
        ++m_skipped;
        return;
    }
    // Names are plain file names and addresses web addresses, whatever the list says.
    if (!name || !platform::IsPlainFileName(name) || !url || !IsWebAddress(url))
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "magic face \"%s\" from \"%s\" refused", name ? name : "",
                 url ? url : "");
        ++m_skipped;
        return;
    }
    const std::string folder = FaceRoot() + "/" + genderFolder;
    if (!made[static_cast<std::size_t>(gender)])
    {
        // On failure the memo stays false, so the next file of this gender tries to create the
        // folder again.
        if (!platform::CreateFolders(folder, 0700))
        {
            LAND_LOG(platform::LogLevel::Error, "lobby", "cannot create %s: %s", folder.c_str(), std::strerror(errno));
            ++m_skipped;
            return;
        }
        made[static_cast<std::size_t>(gender)] = true;
    }
    const std::string path = folder + "/" + name;
    struct stat st{};
    // When stat fails the file is taken as missing and goes straight to the queue.
    if (::stat(path.c_str(), &st) == 0)
    {
        // With no MD5 in the list there is nothing to compare, so being present is enough.
        if (!md5 || !*md5)
        {
            ++m_kept;
            return;
        }
        // The digest covers every byte of the file (pictures hold zero bytes).
        if (platform::ReadFileCapped(path, buffer, kMaxFileBytes))
        {
            // Two cases fall through to the unlink and a new download: a digest that differs, and
            // a file over the cap, reported as EFBIG. errno is tested right after the read, before
            // another call can change it.
            if (SameDigestText(sealvorn::Digest(buffer), md5))
            {
                ++m_kept;
                return;
            }
        }
        else if (errno != EFBIG)
        {
            // Cannot be opened: left as it is, not fetched.
            ++m_kept;
            return;
        }
        (void)::unlink(path.c_str());
    }
    // The user value 0 differs from kListJob, which is how OnDownloadComplete tells a face file
    // from the list. A job that is refused raises none of the counters.
    const int result = m_faceTasks[static_cast<std::size_t>(gender)]->AddJob(this, url, folder.c_str(), name, 0);
    if (result == 0)
        ++m_queued;
    else
        LAND_LOG(platform::LogLevel::Info, "lobby", "magic face %s/%s not queued (%s)", genderFolder, name,
                 DownloadCodeName(result));
}

void CDownloadAvata::OnDownloadError(const char* name, int code, int userValue)
{
    // Counts the list's own failure as well as those of face files. The slash test below keeps a
    // bare name from being unlinked relative to the working directory.
    ++m_failed;
    LAND_LOG(platform::LogLevel::Warning, "lobby", "magic-face download %s failed (%s)", name ? name : "",
             DownloadCodeName(code));
    // The stale file goes, so the next check fetches it again. Codes 4 and 5 name no path.
    if (name && std::strchr(name, '/') && code != static_cast<int>(DownloadCode::NoFolder) &&
        code != static_cast<int>(DownloadCode::Offline))
        (void)::unlink(name);
    (void)userValue;
}

void CDownloadAvata::OnDownloadComplete(const char*, const char*, int userValue)
{
    // A face file is only counted. The list's arrival leaves m_completed alone and shows up in
    // m_listChecks once its check has gone through.
    if (userValue != kListJob)
    {
        ++m_completed;
        return;
    }
    // Runs on the list task's thread and queues onto the face tasks, so face downloads can begin
    // while the rest of the list is still being checked.
    if (!CheckList())
        LAND_LOG(platform::LogLevel::Warning, "lobby", "the magic-face list %s cannot be read", ListPath().c_str());
}

} // namespace lobbyviews
