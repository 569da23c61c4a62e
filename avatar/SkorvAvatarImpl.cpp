// SkorvAvatarImpl: loading pictures and movies, downloads through a mailbox, magic faces.
#include "avatar/SkorvAvatarImpl.h"

#include "avatar/AvatarPaths.h"
#include "avatar/FlashPlayer.h"
#include "avatar/SwfSprite.h"
#include "engine/Skorv.h"
#include "platform/Paths.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace avatar
{

namespace
{

// Keeps one seat's avatar: it shows a user's picture or movie, a default while the real one
// downloads, and magic faces in their place. LoadAvatar, PlayMagicFace and finished downloads meet
// in LoadFile, which turns a path into a texture, the movie avatar or a queued face. Download
// callbacks come in through a relay and only put results into a mailbox under a lock; Update
// empties it, so engine objects are changed on the main thread. Tickets tie a result to the
// request that started it.
bool FileExists(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when a download finished for `job` still matches what the avatar shows now.
bool SameRequest(const AvatarRequest& a, const AvatarRequest& b)
{
    // Position and size are left out, as Draw and LoadFile change them while a download runs.
    return a.id == b.id && a.male == b.male && a.type == b.type && a.picId == b.picId;
}

PictureFormat SniffFile(const char* path)
{
    std::uint8_t head[kSniffBytes] = {};
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return PictureFormat::None;
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return SniffPicture(std::span<const std::uint8_t>(head, got));
}

} // namespace

DownloadOptions AvatarDownloadBounds()
{
    DownloadOptions bounds;
    bounds.connectTimeout = std::chrono::seconds(10);
    bounds.stallTimeout = std::chrono::seconds(20);
    bounds.totalTimeout = std::chrono::seconds(60);
    bounds.maxBodyBytes = 2u << 20;
    return bounds;
}

bool IsPictureAnswer(const DownloadedBody& body)
{
    // The null test has to come before the file is opened. The first bytes count as well as the
    // status, so a text page sent with status 200 is turned down.
    return body.status == 200 && body.tempPath != nullptr && SniffFile(body.tempPath) != PictureFormat::None;
}

// Turns the download task's callbacks into the avatar's: joins folder and file, leaves out the
// user value where the avatar's calls take none, and cancels the jobs that Clear dropped.
class SkorvAvatarImpl::DownloadRelay final : public IDownloadCallback
{
public:
    explicit DownloadRelay(SkorvAvatarImpl& owner) : m_owner(owner) {}

    void OnDownloadError(const char* name, int code, int userValue) override
    {
        m_owner.OnDownloadError(name, code, userValue);
    }
    void OnDownloadComplete(const char* folder, const char* file, int userValue) override
    {
        const std::string path = std::string(folder) + "/" + file;
        m_owner.OnDownloadComplete(path.c_str(), userValue);
    }
    void OnDownloadProgress(int totalBytes, int receivedBytes, int bytesPerSecond, int) override
    {
        m_owner.OnDownloadProgress(totalBytes, receivedBytes, bytesPerSecond);
    }
    bool IsDownloadCancelled(int userValue) override
    {
        // Tickets only grow, so one bound cancels whatever started before the last Clear: with the
        // bound at 4, jobs 1 to 3 stop and job 4 goes on. The second test covers an avatar being
        // released.
        return userValue < m_owner.m_firstLiveTicket.load() || m_owner.IsDownloadCancelled();
    }

private:
    SkorvAvatarImpl& m_owner;
};

const std::string& WorkingFolder()
{
    // Read once, on the first call; a later change of the process's folder does not move the cache
    // or the default pictures unless getcwd failed and "." is used.
    static const std::string folder = []
    {
        char buffer[4096];
        return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
    }();
    return folder;
}

SkorvAvatarImpl::SkorvAvatarImpl(Skorv* engine, DownloadOptions bounds)
    : SkorvSprite(0, 0, 0, 0, 0), m_engineBorrowed(engine), m_relay(std::make_unique<DownloadRelay>(*this))
{
    // An error page or anything else that is no picture never replaces a cache file.
    bounds.acceptBody = IsPictureAnswer;
    m_download =
        std::make_unique<CHttpDownload>(platform::SteadyClock::Instance(), nullptr, std::move(bounds));
}

SkorvAvatarImpl::~SkorvAvatarImpl()
{
    // Downloads end first, so no worker can call into the object while Clear takes it apart.
    StopDownloads();
    Clear();
}

void SkorvAvatarImpl::StopDownloads()
{
    // Set before the reset, so that running jobs see the cancel and do not hold up the join. The
    // lock is taken only afterwards: a worker waiting for it during the join could never finish.
    m_releasing = true;
    m_download.reset(); // joins the workers; a stopping job reports nothing
    std::lock_guard lock(m_mailLock);
    m_mailbox.clear();
}

// ---- Loading ----

bool SkorvAvatarImpl::LoadAvatar(int userId, bool male, int type, int picId)
{
    char ext[] = "png";
    LoadAvatarEx(userId, male, type, picId, ext);
    return true;
}

bool SkorvAvatarImpl::LoadAvatarEx(int userId, bool male, int type, int picId, char* ext)
{
    // Refuses before m_request changes, so what is shown stays as it was.
    if (KindName(type) == nullptr || ext == nullptr || !IsPlainExtension(ext))
    {
        m_engineBorrowed->WriteLog("Avatar of user %d: kind %d or extension refused", userId, type);
        return false;
    }
    const std::string extension = ext;
    // Filled before the loads below, because LoadDefault reads gender and kind from it and
    // CompleteDownload later compares against it. Position and size keep their earlier values.
    m_request.id = userId;
    m_request.male = male;
    m_request.type = type;
    m_request.picId = picId;
    if (picId == 0)
    {
        LoadDefault(extension);
        return true;
    }

    const CacheFiles cache = CachePaths(WorkingFolder(), userId, male, type, picId, extension);
    if (!platform::CreateFolders(cache.folder))
        m_engineBorrowed->WriteLog("Avatar cache folder %s cannot be created", cache.folder.c_str());
    if (FileExists(cache.path))
    {
        LoadFile(cache.path, m_request);
        return true;
    }

    // Returns the extension of the default that could be loaded; only a match flag's address uses
    // it.
    const std::string shownExt = LoadDefault(extension);
    if (!m_download)
        return true;
    const std::optional<std::string> url =
        DownloadUrl(m_baseUrl, userId, male, type, picId,
                    type == static_cast<int>(AvatarKind::MatchFlag) ? shownExt : extension);
    if (!url || url->size() > CHttpDownload::kMaxField)
    {
        m_engineBorrowed->WriteLog(
            "Avatar of user %d: no download address fits (id or base address too long)", userId);
        return true;
    }
    (void)platform::CreateFolders(cache.folder);
    const int ticket = m_nextTicket++;
    // Keeps the request as it was at the start, since m_request may change before the download
    // ends. If picture 7 is asked for and then picture 9, the result for 7 no longer matches and
    // stays only as a cache file. A non-zero answer from AddJob takes the entry out again.
    m_jobRequests[ticket] = m_request;
    if (m_download->AddJob(m_relay.get(), url->c_str(), cache.folder.c_str(), cache.file.c_str(), ticket) !=
        0)
        m_jobRequests.erase(ticket);
    return true;
}

// Falls back to a second format: after "png" it tries "swf", after anything else "png". When
// neither loads, ext comes back unchanged.
std::string SkorvAvatarImpl::LoadDefault(const std::string& ext)
{
    if (LoadFile(DefaultPicturePath(WorkingFolder(), m_request.male, m_request.type, ext), m_request))
        return ext;
    const std::string other = ::strcasecmp(ext.c_str(), "png") == 0 ? "swf" : "png";
    if (LoadFile(DefaultPicturePath(WorkingFolder(), m_request.male, m_request.type, other), m_request))
        return other;
    return ext;
}

// For a movie, m_shown decides: with nothing shown it becomes the avatar itself, otherwise a face
// at the end of the queue. A picture replaces the texture in either case. The request may be
// m_request itself or a copy, but the shown size is always kept in m_request.
bool SkorvAvatarImpl::LoadFile(const std::string& path, const AvatarRequest& request)
{
    if (path.empty())
        return false;
    if (IsMovieName(path))
    {
        if (!FileExists(path))
            return false;
        auto sprite = std::make_unique<SwfSprite>();
        if (m_shown)
        {
            // A movie over a shown avatar runs as a magic face at the avatar's size.
            if (!sprite->Load(path.c_str(), static_cast<int>(m_request.width),
                              static_cast<int>(m_request.height)))
                return false;
            MagicFaceEntry entry;
            entry.sprite = std::move(sprite);
            entry.id = request.id;
            entry.x = request.x;
            entry.y = request.y;
            entry.request = request;
            m_faces.push_back(std::move(entry));
            return true;
        }
        if (!sprite->Load(path.c_str(), static_cast<int>(m_drawWidth), static_cast<int>(m_drawHeight)))
            return false;
        m_swfAvatar = std::move(sprite);
        m_shown = true;
        // Recorded so that a magic face started later gets the avatar's size.
        m_request.width = m_drawWidth;
        m_request.height = m_drawHeight;
        return true;
    }

    const EngineTexture tex = m_engineBorrowed->LoadTexture(path.c_str(), 0, false, 0);
    if (tex == 0)
        return false;
    // The old texture is freed only once the sprite points to the new one; after a failed load
    // above it simply stays in use.
    const EngineTexture old = m_texture;
    m_texture = tex;
    const float w = static_cast<float>(m_engineBorrowed->GetTextureWidth(tex, false));
    const float h = static_cast<float>(m_engineBorrowed->GetTextureHeight(tex, false));
    SkorvSprite::SetTexture(tex);
    // Back to the whole picture, as the rectangle of the former one may not fit. A caller that
    // wants a part has to call SetSourceRect again after a load.
    SkorvSprite::SetSourceRect(0, 0, w, h, true);
    if (old != 0)
        m_engineBorrowed->FreeTexture(old);
    m_request.width = w;
    m_request.height = h;
    m_shown = true;
    return true;
}

// ---- Downloads ----

void SkorvAvatarImpl::OnDownloadError(const char*, int, int userValue)
{
    // The default picture stays and the next load tries again; Update only forgets the job.
    std::lock_guard lock(m_mailLock);
    // The empty path is what marks a failure for CompleteDownload.
    m_mailbox.push_back({std::string(), userValue});
}

void SkorvAvatarImpl::OnDownloadComplete(const char* targetPath, int userValue)
{
    std::lock_guard lock(m_mailLock);
    m_mailbox.push_back({targetPath ? targetPath : "", userValue});
}

void SkorvAvatarImpl::OnDownloadProgress(int, int, int) {}

bool SkorvAvatarImpl::IsDownloadCancelled()
{
    return m_releasing.load();
}

void SkorvAvatarImpl::DrainMailbox()
{
    std::vector<Completion> done;
    {
        std::lock_guard lock(m_mailLock);
        // The swap holds the lock only for a moment, so workers do not wait while pictures load,
        // and it takes each result out exactly once.
        done.swap(m_mailbox);
    }
    for (const Completion& c : done)
        CompleteDownload(c);
}

void SkorvAvatarImpl::CompleteDownload(const Completion& done)
{
    const auto it = m_jobRequests.find(done.ticket);
    if (it == m_jobRequests.end())
        return; // cleared since; the file stays in the cache for the next load
    // Copied, because the erase destroys the entry.
    const AvatarRequest request = it->second;
    m_jobRequests.erase(it);
    if (done.path.empty())
        return; // the download failed
    // The task kept the file only for a 200 answer that starts like a picture.
    if (!SameRequest(request, m_request))
        return; // the seat shows another user or picture by now
    // The deletion matters: a file left in the cache would be found at the next load, and no new
    // download would start.
    if (!LoadFile(done.path, request))
    {
        m_engineBorrowed->WriteLog("Avatar download %s cannot be shown; deleted", done.path.c_str());
        ::unlink(done.path.c_str());
    }
}

void SkorvAvatarImpl::SetDownloadUrl(const char* baseUrl)
{
    if (baseUrl == nullptr)
        return;
    const std::size_t length = std::strlen(baseUrl);
    if (length == 0 || length > kMaxDownloadUrl)
        return;
    if (!IsWebUrl(baseUrl))
    {
        m_engineBorrowed->WriteLog("Avatar download address refused: only http and https are used");
        return;
    }
    // Counts for later loads; jobs already added keep the address they were given.
    m_baseUrl = baseUrl;
}

// ---- Magic faces ----

int SkorvAvatarImpl::PlayMagicFace(int faceId, float x, float y)
{
    // Works on a copy, so that m_request keeps the user's id; otherwise a download still running
    // would no longer match when it ends.
    AvatarRequest copy = m_request;
    copy.id = static_cast<int>(MagicFaceNumber(faceId));
    copy.x = x;
    copy.y = y;
    const std::string path =
        MagicFacePath(platform::FoldersOf(platform::Edition::Corvessa).data, m_request.male, faceId);
    if (!FileExists(path))
        return -1;
    return LoadFile(path, copy) ? 1 : 0;
}

bool SkorvAvatarImpl::IsPlaying()
{
    return !m_faces.empty() && m_faces.front().sprite->IsPlaying();
}

// ---- Frame ----

void SkorvAvatarImpl::Update()
{
    // Comes first, so that a picture that has arrived can show in the next Draw.
    DrainMailbox();
    if (!m_faces.empty())
    {
        // Only the front face advances and the others wait behind it. Once it has ended it is
        // removed, and its successor gets its first Update in the following call.
        MagicFaceEntry& first = m_faces.front();
        if (first.sprite->GetPlayer() != nullptr && first.sprite->IsPlaying())
            first.sprite->Update();
        else
            m_faces.pop_front();
    }
    if (m_swfAvatar && m_swfAvatar->GetPlayer() != nullptr)
        m_swfAvatar->Update();
}

// Without a picture (nothing loaded yet, or a movie avatar) the sprite has no texture and would
// be a 1 x 1 quad of its white tint: a stray dot on the table. Only a picture is drawn.
void SkorvAvatarImpl::Draw(float x, float y)
{
    // The face hides picture and movie avatar alike and ignores x and y; the early return also
    // leaves the position in m_request unchanged.
    if (!m_faces.empty())
    {
        const MagicFaceEntry& first = m_faces.front();
        first.sprite->Draw(first.x, first.y);
        return;
    }
    if (m_texture != 0)
        SkorvSprite::Draw(x, y);
    // Remembered because a movie loaded over a shown avatar takes its place from m_request.
    m_request.x = x;
    m_request.y = y;
    if (m_swfAvatar)
        m_swfAvatar->Draw(x, y);
}

void SkorvAvatarImpl::DrawEx(float x, float y, float rot, float hscale, float vscale)
{
    if (!m_faces.empty())
    {
        const MagicFaceEntry& first = m_faces.front();
        first.sprite->Draw(first.x, first.y);
        return;
    }
    // Rotation and scale reach only the sprite; the movie avatar below is drawn with the position
    // alone.
    if (m_texture != 0)
        SkorvSprite::DrawEx(x, y, rot, hscale, vscale);
    m_request.x = x;
    m_request.y = y;
    if (m_swfAvatar)
        m_swfAvatar->Draw(x, y);
}

// ---- Picture settings ----

void SkorvAvatarImpl::SetTint(DWORD color, int corner)
{
    SkorvSprite::SetTint(color, corner);
}

void SkorvAvatarImpl::SetSourceRect(float x, float y, float w, float h)
{
    SkorvSprite::SetSourceRect(x, y, w, h, true);
}

void SkorvAvatarImpl::SetBlending(int blend)
{
    SkorvSprite::SetBlendMode(blend);
}

void SkorvAvatarImpl::SetAnchor(float x, float y)
{
    SkorvSprite::SetAnchor(x, y);
}

void SkorvAvatarImpl::SetMirror(bool x, bool y, bool anchorToo)
{
    SkorvSprite::SetMirror(x, y, anchorToo);
}

void SkorvAvatarImpl::SetDrawSize(unsigned width, unsigned height)
{
    // Only stored here: the next movie avatar reads it when it loads, and one already loaded is
    // not resized.
    m_drawWidth = static_cast<float>(width);
    m_drawHeight = static_cast<float>(height);
}

// ---- Clearing ----

void SkorvAvatarImpl::Clear()
{
    if (m_texture != 0)
    {
        // The sprite lets go of the texture before the engine frees it.
        SkorvSprite::SetTexture(0);
        m_engineBorrowed->FreeTexture(m_texture);
        m_texture = 0;
    }
    m_faces.clear();
    m_swfAvatar.reset();
    m_shown = false;
    m_firstLiveTicket = m_nextTicket; // the jobs under way end at their next cancel check
    // Results that still arrive find no entry and are dropped. The next ticket equals the new
    // bound, so a load after Clear is not cancelled.
    m_jobRequests.clear();
    std::lock_guard lock(m_mailLock);
    m_mailbox.clear();
}

} // namespace avatar
