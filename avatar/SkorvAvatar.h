// The avatar show's interface: one object per seated user, made by CreateAvata.
#pragma once

#include "platform/WinTypes.h"

class Skorv;

// One user's avatar at a seat: the user's picture (or a default one while it downloads) and
// the magic faces played over it. Every operation runs on the engine's (main) thread.
// Slot order is fixed.
class SkorvAvatar
{
public:
    // Shows the picture of user `userId`: picId 0 shows the default picture of the gender and
    // kind; otherwise the cached picture, or the default one while the picture downloads (it
    // replaces the default at an Update after the download). type: 0 head, 1 body, 2 full,
    // 3 match flag. Always true.
    virtual bool LoadAvatar(int userId, bool male, int type, int picId) = 0;
    // Draws the picture with its anchor at (x, y) and any movie avatar centred there; while a
    // magic face runs, only the face is drawn, centred where it was started.
    virtual void Draw(float x, float y) = 0;
    // Once per frame: shows finished downloads, advances the movies, ends finished magic faces.
    virtual void Update() = 0;
    // Plays magic face |faceId| (the start movie for a positive id, the end movie otherwise)
    // centred on (x, y). -1: no such magic-face file; 1: started; 0: it could not be started.
    virtual int PlayMagicFace(int faceId, float x, float y) = 0;
    // Draw with rotation (radians) and scale for the picture; movies ignore both.
    virtual void DrawEx(float x, float y, float rot, float hscale, float vscale) = 0;

    // Picture settings (movies are not affected). Corner -1 tints all four corners.
    virtual void SetTint(DWORD color, int corner) = 0;
    virtual void SetSourceRect(float x, float y, float w, float h) = 0;
    virtual void SetBlending(int blend) = 0;
    virtual void SetAnchor(float x, float y) = 0;
    virtual void SetMirror(bool x, bool y, bool anchorToo) = 0;

    // The size at which a movie avatar is shown.
    virtual void SetDrawSize(unsigned width, unsigned height) = 0;
    // The root address of picture downloads: an http or https address of 1 to 1,023 characters
    // replaces it; anything else is ignored.
    virtual void SetDownloadUrl(const char* baseUrl) = 0;
    // True while the first running magic face plays.
    [[nodiscard]] virtual bool IsPlaying() = 0;

protected:
    // Freed only by ReleaseAvata.
    ~SkorvAvatar() = default;
};

extern "C"
{
    // A new avatar object on `engine` (borrowed; it must outlive every avatar); null when
    // engine is null or reserved is not 0. Main thread.
    __attribute__((visibility("default"))) SkorvAvatar* CreateAvata(Skorv* engine, int reserved);
    // Clears and frees an avatar made by CreateAvata; running downloads end first and report
    // nothing afterwards. Null is ignored. Main thread.
    __attribute__((visibility("default"))) void ReleaseAvata(SkorvAvatar* avatar);
}
