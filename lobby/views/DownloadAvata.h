// CDownloadAvata: keeps the players' magic-face files up to date. After the first log-in the
// lobby has it fetch the list "propconfig.xml" (URL id 45) into the data folder; every file the
// list names that is missing there, or whose MD5 differs, is downloaded again into the folder
// the avatar show plays from (<data folder>/Avata/magicface/<gender folder>/).
#pragma once

#include "common/HttpDownload.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace lobbyviews
{

// What the checker has done so far (any thread; for the log and the tests).
struct MagicFaceCounts
{
    int listChecks = 0; // list checks that went through the whole list
    int kept = 0;       // files found present and right
    int queued = 0;     // downloads queued
    int skipped = 0;    // entries passed over (bad ID, gender, name or address)
    int completed = 0;  // downloads that put their file in place
    int failed = 0;     // downloads that failed
};

class CDownloadAvata final : public IDownloadCallback
{
public:
    // The user value of the list's download.
    static constexpr int kListJob = 100;
    // Largest file whose digest is taken; a larger one counts as different.
    static constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

    // `dataFolder`: the edition's data folder (the list and Avata/magicface/ live there).
    // `pinSha256`: the platform's https key pin ([account] pinSha256), "" for the CAs only.
    CDownloadAvata(std::string dataFolder, std::string pinSha256);
    // Stops the downloads and joins their threads (no callback afterwards).
    ~CDownloadAvata();
    CDownloadAvata(const CDownloadAvata&) = delete;
    CDownloadAvata& operator=(const CDownloadAvata&) = delete;

    // Any thread. Queues the list's download from `listUrl` (http or https) once per object;
    // the list is checked on the download's thread when it has arrived. False when it was
    // queued before or the address is refused.
    bool Start(const std::string& listUrl);
    // Any thread. Reads the list in the data folder and queues a download for each file that is
    // missing or differs. False when the list cannot be read or is not XML with a root.
    bool CheckList();

    [[nodiscard]] MagicFaceCounts Counts() const;
    [[nodiscard]] std::string ListPath() const { return m_dataFolder + "/propconfig.xml"; }
    // <data folder>/Avata/magicface
    [[nodiscard]] std::string FaceRoot() const;

    // IDownloadCallback, on the download threads.
    void OnDownloadError(const char* name, int code, int userValue) override;
    void OnDownloadComplete(const char* folder, const char* file, int userValue) override;
    void OnDownloadProgress(int, int, int, int) override {}
    bool IsDownloadCancelled(int) override { return false; }

private:
    // One "file" entry; folders made is a per-check memo of the gender folders created.
    void CheckFile(const char* name, int gender, const char* md5, const char* url, std::array<bool, 3>& made,
                   std::string& buffer);

    const std::string m_dataFolder;
    std::atomic<bool> m_started{false};
    std::atomic<int> m_listChecks{0}, m_kept{0}, m_queued{0}, m_skipped{0}, m_completed{0}, m_failed{0};
    // The list's task, then one per gender folder: the task refuses a second job for a file
    // name that is queued, and the same names stand in several gender folders. Last members:
    // destroyed (and joined) first.
    std::unique_ptr<CHttpDownload> m_listTask;
    std::array<std::unique_ptr<CHttpDownload>, 3> m_faceTasks;
};

// One "file" entry of the magic-face list; an attribute it lacks is null. The pointers live as
// long as the call that hands the entry over.
struct MagicFaceFile
{
    const char* name = nullptr; // "filename"
    int gender = -1;            // "gender"; -1 when it is not a number
    const char* md5 = nullptr;  // "MD5"
    const char* url = nullptr;  // "url"
};

// Reads the magic-face list's text through the nesting-bounded XML reader and hands every "file"
// of each "magicface" with an ID of 1 or more to `onFile`; `badFaces` grows by the faces passed
// over for their ID. False with the reason in `error` when the text is refused or has no root.
bool ReadMagicFaceList(const std::string& text, const std::function<void(const MagicFaceFile&)>& onFile,
                       int& badFaces, std::string& error);

// True when `digest` (32 hexadecimal characters) is the MD5 text `expected`, either case.
[[nodiscard]] bool SameDigestText(std::string_view digest, std::string_view expected);

} // namespace lobbyviews
