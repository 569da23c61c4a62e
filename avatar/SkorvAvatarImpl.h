// SkorvAvatarImpl: the avatar object behind SkorvAvatar, a sprite and a download callback.
#pragma once

#include "avatar/SkorvAvatar.h"
#include "common/HttpDownload.h"
#include "gui/SkorvSprite.h"

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace avatar
{

class SwfSprite;

// The request block of an avatar; each magic face and each download gets a copy.
struct AvatarRequest
{
    int id = 0;        // the user id (for a magic face: the face number)
    bool male = false; // gender of the user
    int type = 2;      // avatar kind (AvatarKind)
    int picId = 0;     // the user's picture number; 0: no picture of their own
    float x = 0;       // where the avatar was last drawn (magic face: where it was started)
    float y = 0;
    float width = 0; // size of the avatar now shown
    float height = 0;
};

// The avatar's side of its downloads. Every call comes on a download worker thread, several at
// a time when several jobs run; once the download task is destroyed no call comes any more.
class IAvatarDownloadCallback
{
public:
    // The job failed with `code` (DownloadCode 1 to 6); `name` is the target path, or the bare
    // file name for codes 4 and 5.
    virtual void OnDownloadError(const char* name, int code, int userValue) = 0;
    // The picture is in place at `targetPath` (folder + "/" + file).
    virtual void OnDownloadComplete(const char* targetPath, int userValue) = 0;
    // After each block written, only when the server sent a length.
    virtual void OnDownloadProgress(int totalBytes, int receivedBytes, int bytesPerSecond) = 0;
    // Asked before each block and about once a second while waiting; true ends the job (code 6).
    virtual bool IsDownloadCancelled() = 0;

protected:
    ~IAvatarDownloadCallback() = default;
};

// The bounds of every avatar download: 10 s to connect, 20 s without a byte, 60 s in all, and
// pictures of at most 2 MiB.
[[nodiscard]] DownloadOptions AvatarDownloadBounds();

// True for a finished download that may go into the cache: an HTTP 200 answer whose body starts
// like a PNG, JPEG or GIF picture. Any thread.
[[nodiscard]] bool IsPictureAnswer(const DownloadedBody& body);

// One running magic face.
struct MagicFaceEntry
{
    std::unique_ptr<SwfSprite> sprite; // the face's movie
    int id = 0;                        // the face number
    float x = 0;                       // drawing position (the movie is centred on it)
    float y = 0;
    AvatarRequest request; // the request copy of this play, dropped with the entry
};

// Main (engine) thread unless a function says otherwise.
class SkorvAvatarImpl final : public SkorvAvatar, public IAvatarDownloadCallback, public SkorvSprite
{
public:
    // `bounds` limit each download; whatever they say, only pictures are kept (IsPictureAnswer).
    explicit SkorvAvatarImpl(Skorv* engine, DownloadOptions bounds = AvatarDownloadBounds());
    // Clears the avatar and ends its downloads (no callback afterwards).
    ~SkorvAvatarImpl();
    SkorvAvatarImpl(const SkorvAvatarImpl&) = delete;
    SkorvAvatarImpl& operator=(const SkorvAvatarImpl&) = delete;

    // ---- SkorvAvatar ----
    bool LoadAvatar(int userId, bool male, int type, int picId) override;
    void Draw(float x, float y) override;
    void Update() override;
    int PlayMagicFace(int faceId, float x, float y) override;
    void DrawEx(float x, float y, float rot, float hscale, float vscale) override;
    void SetTint(DWORD color, int corner) override;
    void SetSourceRect(float x, float y, float w, float h) override;
    void SetBlending(int blend) override;
    void SetAnchor(float x, float y) override;
    void SetMirror(bool x, bool y, bool anchorToo) override;
    void SetDrawSize(unsigned width, unsigned height) override;
    void SetDownloadUrl(const char* baseUrl) override;
    [[nodiscard]] bool IsPlaying() override;

    // LoadAvatar with the extension of the picture files (default pictures, cache files,
    // match-flag addresses). False for a type outside 0 to 3 or an extension that is not 1 to 8
    // letters or digits; otherwise true.
    virtual bool LoadAvatarEx(int userId, bool male, int type, int picId, char* ext);
    // Frees the picture, every magic face and the movie avatar, and cancels the downloads
    // under way (their results are no longer shown).
    virtual void Clear();

    // ---- IAvatarDownloadCallback: worker threads ----
    // The download task calls these through a relay. Both post the job's end to the mailbox
    // that Update empties.
    void OnDownloadError(const char* name, int code, int userValue) override;
    void OnDownloadComplete(const char* targetPath, int userValue) override;
    void OnDownloadProgress(int totalBytes, int receivedBytes, int bytesPerSecond) override;
    // True once the avatar is being released.
    bool IsDownloadCancelled() override;

    // Ends the downloads and makes sure no callback comes any more (ReleaseAvata).
    void StopDownloads();

    // ---- State, for the frame and for tests ----
    [[nodiscard]] const AvatarRequest& GetRequest() const { return m_request; }
    [[nodiscard]] bool IsShown() const { return m_shown; }
    [[nodiscard]] EngineTexture GetPictureTexture() const { return m_texture; }
    [[nodiscard]] SwfSprite* GetSwfAvatar() const { return m_swfAvatar.get(); }
    [[nodiscard]] const std::list<MagicFaceEntry>& GetMagicFaces() const { return m_faces; }
    [[nodiscard]] const std::string& GetDownloadUrl() const { return m_baseUrl; }
    // The download task; null once StopDownloads ran.
    [[nodiscard]] CHttpDownload* GetDownloadTask() const { return m_download.get(); }
    // Downloads queued and not yet shown or dropped.
    [[nodiscard]] std::size_t GetPendingDownloadCount() const { return m_jobRequests.size(); }

    // The root address used until SetDownloadUrl replaces it.
    static constexpr char kDefaultDownloadUrl[] = "http://avatar.corvessa.com/";
    static constexpr std::size_t kMaxDownloadUrl = 1023;

private:
    class DownloadRelay;

    struct Completion
    {
        std::string path; // the downloaded file; empty when the download failed
        int ticket = 0;   // the job's key in m_jobRequests
    };

    // Loads a picture or movie for `request` (see the .cpp); false leaves the state as it was.
    bool LoadFile(const std::string& path, const AvatarRequest& request);
    // Loads the default picture with `ext`, else with the other of png and swf; returns the
    // extension that worked (or `ext` when neither did).
    std::string LoadDefault(const std::string& ext);
    // Shows a finished download if it still belongs to the request; deletes it when it is not a
    // picture that loads.
    void CompleteDownload(const Completion& done);
    void DrainMailbox();

    Skorv* m_engineBorrowed; // the engine given to CreateAvata
    float m_drawWidth = 0;   // size of a movie avatar
    float m_drawHeight = 0;
    EngineTexture m_texture = 0;                 // the shown picture, 0 = none
    std::list<MagicFaceEntry> m_faces;           // running magic faces, in start order
    AvatarRequest m_request;                     // the request block
    bool m_shown = false;                        // a picture or movie has been loaded
    std::unique_ptr<SwfSprite> m_swfAvatar;      // the movie avatar, if one is shown
    std::string m_baseUrl = kDefaultDownloadUrl; // root of download addresses

    std::map<int, AvatarRequest> m_jobRequests; // request copies of the downloads under way
    int m_nextTicket = 1;                       // key of the next download
    std::mutex m_mailLock;                      // guards m_mailbox
    std::vector<Completion> m_mailbox;          // downloads finished on worker threads
    std::atomic<bool> m_releasing{false};       // IsDownloadCancelled's answer
    std::atomic<int> m_firstLiveTicket{1};      // jobs of older tickets were cleared: they are cancelled
    std::unique_ptr<DownloadRelay> m_relay;     // the task's callback, forwarding to this object
    std::unique_ptr<CHttpDownload> m_download;  // declared last: its threads use the members above
};

// The working folder of the program, read once ("." when it cannot be read).
[[nodiscard]] const std::string& WorkingFolder();

} // namespace avatar
