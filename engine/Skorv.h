// The 2D engine's public interface: the Skorv object, its state keys, drawing and input records.
#pragma once

#include "engine/MessageFilter.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The engine window as the rest of the system names it. Opaque: compare, store, hand to
// SkorvPostMessage; never dereference. Declared the way the Win32 headers declare it, so a
// second identical declaration elsewhere is harmless.
struct HWND__;
using HWND = HWND__*;

// The interface version that SkorvCreate accepts.
inline constexpr int ENGINE_VERSION = 0x230;

// ---- Handles: 32-bit values, 0 for none. Stale handles are refused, never dereferenced. ----
using EngineTexture = DWORD;
using EngineTarget = DWORD; // 0 = the screen
using EngineEffect = DWORD;
using EngineMusic = DWORD;
using EngineStream = DWORD;
using EngineChannel = DWORD;

// ---- State keys (fixed numbers; callers pass them as plain integers) ----
enum EngineState : int
{
    ES_WINDOW_MODE = 1,
    ES_DEPTH_BUFFER = 2,
    ES_SMOOTH_FILTER = 3,
    ES_SOUND_ON = 4,
    ES_RUN_INACTIVE = 5,
    ES_HIDE_CURSOR = 6,
    ES_SPLASH_LOGO = 7,
    ES_FRAME_CALLBACK = 8,
    ES_RENDER_CALLBACK = 9,
    ES_FOCUS_LOST_CALLBACK = 10,
    ES_FOCUS_GAINED_CALLBACK = 11,
    ES_DEVICE_RESTORED_CALLBACK = 12,
    ES_CLOSE_CALLBACK = 13,
    ES_WINDOW_HANDLE = 15,
    ES_PARENT_WINDOW = 16,
    ES_VIEW_WIDTH = 17,
    ES_VIEW_HEIGHT = 18,
    ES_COLOR_DEPTH = 19,
    ES_SAMPLE_RATE = 20,
    ES_EFFECT_VOLUME = 21,
    ES_MUSIC_VOLUME = 22,
    ES_STREAM_VOLUME = 23,
    ES_FRAME_RATE = 24,
    ES_POWER_LEVEL = 25,
    ES_ICON_NAME = 26,
    ES_WINDOW_TITLE = 27,
    ES_SETTINGS_FILE = 28,
    ES_LOG_FILE = 29,
    ES_CURSOR_FILE = 32,
    ES_TIMER_CALLBACK = 70,
    ES_MESSAGE_FILTER = 90,
    ES_CAPTION_HEIGHT = 91,
    ES_FRAMED_WINDOW = 93,
};

// Frame, render, focus-lost, focus-gained, device-restored and close callbacks. Called on the
// window thread.
using EngineCallback = bool (*)();
// Receiver of the engine timers; called on the window thread.
using EngineTimerCallback = void (*)(int id, int remainingMs, bool countdown);

// ---- Drawing records ----

// One vertex: screen position in pixels (y grows downwards), depth, 0xAARRGGBB colour and one
// texture coordinate pair.
struct EngineVertex
{
    float x, y;   // screen position in pixels
    float z;      // depth 0.0 to 1.0 (0.5 is usual)
    DWORD color;  // 0xAARRGGBB
    float tx, ty; // texture coordinates 0.0 to 1.0
};
static_assert(sizeof(EngineVertex) == 24);
static_assert(offsetof(EngineVertex, x) == 0 && offsetof(EngineVertex, y) == 4);
static_assert(offsetof(EngineVertex, z) == 8 && offsetof(EngineVertex, color) == 12);
static_assert(offsetof(EngineVertex, tx) == 16 && offsetof(EngineVertex, ty) == 20);

struct EngineTriangle
{
    EngineVertex v[3];
    EngineTexture tex; // 0 = untextured
    int blend;         // EngineBlend bits
};
static_assert(sizeof(EngineTriangle) == 80 && offsetof(EngineTriangle, tex) == 72);

// Four vertices clockwise from the top-left corner.
struct EngineQuad
{
    EngineVertex v[4];
    EngineTexture tex; // 0 = untextured
    int blend;         // EngineBlend bits
};
static_assert(sizeof(EngineQuad) == 104 && offsetof(EngineQuad, tex) == 96);

// Blend bits; EB_ALPHA_BLEND alone is the usual value and the batch's start state.
enum EngineBlend : int
{
    EB_COLOR_ADD = 1,   // set: vertex colour added to the texel colour; clear: multiplied
    EB_ALPHA_BLEND = 2, // set: destination x (1 - source alpha); clear: destination x 1 (additive)
    EB_DEPTH_WRITE = 4, // depth buffer written (depth is not used by this engine)
};

// Primitive kinds of the batch; the number is also the count of vertices per primitive.
enum EnginePrimitive : int
{
    EPRIM_LINES = 2,
    EPRIM_TRIPLES = 3,
    EPRIM_QUADS = 4,
};

// ---- Input ----

enum EngineInputType : int
{
    EIE_KEY_DOWN = 1,
    EIE_KEY_UP = 2,
    EIE_BUTTON_DOWN = 3,
    EIE_BUTTON_UP = 4,
    EIE_MOUSE_MOVE = 5,
    EIE_WHEEL = 6,
};

enum EngineInputFlag : int
{
    EIF_SHIFT = 1,
    EIF_CTRL = 2,
    EIF_ALT = 4,
    EIF_CAPSLOCK = 8,
    EIF_SCROLLLOCK = 16,
    EIF_NUMLOCK = 32,
    EIF_REPEAT = 64, // auto-repeated key press; on button events a double click
};

// One queued input event of the current frame.
struct EngineInputEvent
{
    int type;  // EngineInputType
    int key;   // virtual key code; mouse button 1 left, 2 right, 4 middle; 0 for the wheel
    int flags; // EngineInputFlag bits
    int chr;   // character(s) the key produces (up to two bytes), 0 when none
    int wheel; // notches turned (positive away from the user), else 0
    float x;   // client pixels, clamped to the view
    float y;
};
static_assert(sizeof(EngineInputEvent) == 28 && offsetof(EngineInputEvent, x) == 20);

// Image file formats of Skorv::SaveTexture.
enum EngineImageFormat : int
{
    EIMG_BMP = 0,
    EIMG_JPG = 1,
    EIMG_TGA = 2,
    EIMG_PNG = 3,
    EIMG_DDS = 4,
    EIMG_PPM = 5,
    EIMG_DIB = 6,
};

// The engine interface. One reference-counted object per process, obtained from SkorvCreate
// and given back with Release. Unless a function says otherwise it must be called on the window
// thread (the thread that calls Initiate and Start). The slot order is fixed.
class Skorv
{
public:
    // ---- Life cycle, log, shell (slots 0-8) ----
    virtual void Release() = 0;
    [[nodiscard]] virtual bool Initiate() = 0;
    virtual void Shutdown() = 0;
    virtual bool Start() = 0;
    // The last error message; empty before any. Valid until the next failure.
    [[nodiscard]] virtual const char* GetErrorText() = 0;
    // Appends one formatted line to the log file (nothing when no log file is set). Any thread.
    virtual void WriteLog(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    // Opens an http or https link in the desktop's browser; other links are refused.
    virtual bool OpenUrl(const char* url) = 0;
    // Saves the screen as BMP; null picks the next free "shotNNN.bmp" beside the program.
    virtual void SaveScreenshot(const char* file) = 0;
    virtual void SaveTexture(EngineTexture tex, const char* file, int imageFormat) = 0;

    // ---- States (slots 9-20) ----
    virtual void SetBoolState(EngineState key, bool value) = 0;
    virtual void SetCallbackState(EngineState key, EngineCallback fn) = 0;
    virtual void SetTimerCallbackState(EngineState key, EngineTimerCallback fn) = 0;
    virtual void SetWindowState(EngineState key, HWND value) = 0;
    virtual void SetIntState(EngineState key, int value) = 0;
    // ES_ICON_NAME keeps a copy of the text; ES_WINDOW_TITLE is cut at 255 bytes.
    virtual void SetStringState(EngineState key, const char* value) = 0;
    [[nodiscard]] virtual bool GetBoolState(EngineState key) = 0;
    [[nodiscard]] virtual EngineCallback GetCallbackState(EngineState key) = 0;
    [[nodiscard]] virtual HWND GetWindowState(EngineState key) = 0;
    [[nodiscard]] virtual int GetIntState(EngineState key) = 0;
    [[nodiscard]] virtual const char* GetStringState(EngineState key) = 0;
    // The filter is borrowed: its owner clears it (null) before destroying it.
    virtual void SetMessageFilterState(EngineState key, IMessageFilter* filter) = 0;
    // The same for an object handed around as another interface whose implementation is also a
    // filter (the GUI manager): its filter side is found at run time; an object that is not a
    // filter clears the slot.
    template <typename Owner>
        requires(std::is_polymorphic_v<Owner> && !std::is_base_of_v<IMessageFilter, Owner>)
    void SetMessageFilterState(EngineState key, Owner* owner)
    {
        SetMessageFilterState(key, dynamic_cast<IMessageFilter*>(owner));
    }

    // ---- Resources, packs, settings, random numbers (slots 21-37) ----
    // A new block owned by the caller, freed with FreeResourceBuffer; null on failure.
    [[nodiscard]] virtual void* ReadResource(const char* name, DWORD* size) = 0;
    virtual void FreeResourceBuffer(void* data) = 0;
    virtual bool MountPack(const char* file, const char* password) = 0;
    virtual void UnmountPack(const char* file) = 0;
    virtual void UnmountAllPacks() = 0;
    // The result lives in an engine buffer until the next call.
    [[nodiscard]] virtual char* ResolvePath(const char* name) = 0;
    [[nodiscard]] virtual const char* FindFile(const char* wildcard) = 0;
    [[nodiscard]] virtual const char* FindFolder(const char* wildcard) = 0;
    virtual void WriteIniInt(const char* section, const char* key, int value) = 0;
    [[nodiscard]] virtual int ReadIniInt(const char* section, const char* key, int def) = 0;
    virtual void WriteIniFloat(const char* section, const char* key, float value) = 0;
    [[nodiscard]] virtual float ReadIniFloat(const char* section, const char* key, float def) = 0;
    virtual void WriteIniString(const char* section, const char* key, const char* value) = 0;
    // The result lives in an engine buffer until the next call.
    [[nodiscard]] virtual const char* ReadIniString(const char* section, const char* key,
                                                    const char* def) = 0;
    virtual void SeedRandom(unsigned seed) = 0;
    [[nodiscard]] virtual int RandomInt(int min, int max) = 0;
    [[nodiscard]] virtual float RandomFloat(float min, float max) = 0;

    // ---- Timing (slots 38-40) ----
    // Seconds of frame time since start-up.
    [[nodiscard]] virtual float GetElapsedTime() = 0;
    // Seconds of the current frame.
    [[nodiscard]] virtual float GetFrameDelta() = 0;
    // Frames counted in the last completed second.
    [[nodiscard]] virtual int GetFrameRate() = 0;

    // ---- Sound (slots 41-74) ----
    [[nodiscard]] virtual EngineEffect LoadSoundEffect(const char* name, DWORD size) = 0;
    virtual void FreeSoundEffect(EngineEffect effect) = 0;
    virtual EngineChannel PlaySoundEffect(EngineEffect effect) = 0;
    virtual EngineChannel PlaySoundEffectEx(EngineEffect effect, int volume, int pan, float pitch,
                                            bool loop) = 0;
    [[nodiscard]] virtual EngineMusic LoadMusic(const char* name, DWORD size) = 0;
    virtual void FreeMusic(EngineMusic music) = 0;
    virtual EngineChannel PlayMusic(EngineMusic music, bool loop, int volume, int order, int row) = 0;
    virtual void SetMusicAmplify(EngineMusic music, int amplify) = 0;
    [[nodiscard]] virtual int GetMusicAmplify(EngineMusic music) = 0;
    [[nodiscard]] virtual int GetMusicLength(EngineMusic music) = 0;
    virtual void SetMusicPosition(EngineMusic music, int order, int row) = 0;
    virtual bool GetMusicPosition(EngineMusic music, int* order, int* row) = 0;
    virtual void SetInstrumentVolume(EngineMusic music, int instrument, int volume) = 0;
    [[nodiscard]] virtual int GetInstrumentVolume(EngineMusic music, int instrument) = 0;
    virtual void SetMusicChannelVolume(EngineMusic music, int channel, int volume) = 0;
    [[nodiscard]] virtual int GetMusicChannelVolume(EngineMusic music, int channel) = 0;
    [[nodiscard]] virtual EngineStream LoadStream(const char* name, DWORD size) = 0;
    virtual void FreeStream(EngineStream stream) = 0;
    // The stream handle itself also serves as the stream's channel.
    virtual EngineChannel PlayStream(EngineStream stream, bool loop, int volume) = 0;
    virtual void SetChannelPan(EngineChannel channel, int pan) = 0;
    virtual void SetChannelVolume(EngineChannel channel, int volume) = 0;
    virtual void SetChannelPitch(EngineChannel channel, float pitch) = 0;
    virtual void PauseChannel(EngineChannel channel) = 0;
    virtual void ResumeChannel(EngineChannel channel) = 0;
    virtual void StopChannel(EngineChannel channel) = 0;
    virtual void PauseAllChannels() = 0;
    virtual void ResumeAllChannels() = 0;
    virtual void StopAllChannels() = 0;
    [[nodiscard]] virtual bool IsChannelPlaying(EngineChannel channel) = 0;
    [[nodiscard]] virtual float GetChannelLength(EngineChannel channel) = 0;
    [[nodiscard]] virtual float GetChannelPosition(EngineChannel channel) = 0;
    virtual void SetChannelPosition(EngineChannel channel, float seconds) = 0;
    virtual void SlideChannel(EngineChannel channel, float time, int volume, int pan, float pitch) = 0;
    [[nodiscard]] virtual bool IsChannelSliding(EngineChannel channel) = 0;

    // ---- Input (slots 75-87) ----
    // The last mouse position in client pixels, the caption height taken off y.
    virtual void GetMousePosition(float* x, float* y) = 0;
    virtual void SetMousePosition(float x, float y) = 0;
    [[nodiscard]] virtual int GetWheelDelta() = 0;
    [[nodiscard]] virtual bool IsMouseInWindow() = 0;
    [[nodiscard]] virtual bool WasKeyPressed(int key) = 0;
    [[nodiscard]] virtual bool WasKeyReleased(int key) = 0;
    [[nodiscard]] virtual bool IsKeyDown(int key) = 0;
    [[nodiscard]] virtual const char* GetKeyLabel(int key) = 0;
    [[nodiscard]] virtual int GetLastKey() = 0;
    [[nodiscard]] virtual int GetLastChar() = 0;
    virtual bool PopInputEvent(EngineInputEvent* out) = 0;
    [[nodiscard]] virtual bool IsMouseMovePending() = 0;
    // Translates a key with the scan code in bits 16-23 of keyData into at most two characters.
    virtual int KeyToChars(int vkey, LPARAM keyData, WORD* out) = 0;

    // ---- Graphics (slots 88-108) ----
    // False also, without an error, for the screen (target 0) while the window is minimised or
    // hidden: the frames go on, the render callback is not called, and the window is drawn again
    // as soon as it is restored.
    [[nodiscard]] virtual bool BeginScene(EngineTarget target = 0) = 0;
    virtual void PresentScene() = 0;
    virtual void ClearScene(DWORD color) = 0;
    virtual void DrawLine(float x1, float y1, float x2, float y2, DWORD color = 0xFFFFFFFF,
                          float z = 0.5f) = 0;
    virtual void DrawTriangle(const EngineTriangle* triangle) = 0;
    virtual void DrawRectOutline(float x1, float y1, float x2, float y2, DWORD color = 0xFFFFFFFF,
                                 float z = 0.5f) = 0;
    virtual void DrawQuad(const EngineQuad* quad) = 0;
    // The batch's vertex array for the caller to fill; null outside a scene. Vertices written
    // here get no caption offset.
    [[nodiscard]] virtual EngineVertex* LockBatch(int primType, EngineTexture tex, int blend,
                                                  int* maxPrims) = 0;
    virtual void UnlockBatch(int primCount) = 0;
    // w = 0 resets the clip to the whole target.
    virtual void SetClipRect(int x, int y, int w, int h) = 0;
    // vscale = 0 resets the view to identity.
    virtual void SetViewTransform(float x = 0, float y = 0, float dx = 0, float dy = 0, float rot = 0,
                                  float hscale = 0, float vscale = 0) = 0;
    [[nodiscard]] virtual EngineTarget CreateRenderTarget(int w, int h, bool depthBuffer) = 0;
    virtual void FreeRenderTarget(EngineTarget target) = 0;
    [[nodiscard]] virtual EngineTexture GetTargetTexture(EngineTarget target) = 0;
    // An empty 32-bit ARGB texture of exactly w x h texels.
    [[nodiscard]] virtual EngineTexture CreateTexture(int w, int h) = 0;
    // size 0: name is a resource name; otherwise name points to size bytes of image data.
    [[nodiscard]] virtual EngineTexture LoadTexture(const char* name, DWORD size = 0, bool mipmap = false,
                                                    DWORD colorKey = 0) = 0;
    virtual void FreeTexture(EngineTexture tex) = 0;
    [[nodiscard]] virtual int GetTextureWidth(EngineTexture tex, bool loadedSize = true) = 0;
    [[nodiscard]] virtual int GetTextureHeight(EngineTexture tex, bool loadedSize = true) = 0;
    // ARGB texels row by row; the row pitch is the texture's width in texels. With w and h both
    // non-zero the pointer addresses texel (x, y). Valid until UnlockTexture.
    [[nodiscard]] virtual DWORD* LockTexture(EngineTexture tex, bool readOnly = false, int x = 0, int y = 0,
                                             int w = 0, int h = 0) = 0;
    virtual void UnlockTexture(EngineTexture tex) = 0;

    // ---- Engine timers and view (slots 109-111) ----
    // Any thread: both only post to the engine window. False without ES_TIMER_CALLBACK.
    virtual bool StartTimer(int id, int intervalMs, bool countdown) = 0;
    virtual bool StopTimer(int id) = 0;
    virtual void ResizeView(int width, int height) = 0;

protected:
    // Deleted only by its own Release.
    ~Skorv() = default;
};

extern "C"
{
    // The engine object for ENGINE_VERSION (0x230), else null. Every successful call adds one
    // reference. Any thread, but the engine itself lives on one window thread.
    Skorv* SkorvCreate(int version);

    // Posts a window message to the engine window (the value of ES_WINDOW_HANDLE). Any thread.
    // False for a window that is not the live engine window. The message reaches the message
    // filter and the window procedure on the window thread, in posting order.
    bool SkorvPostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

    // Shows, hides or minimises the engine window (SW_SHOW, SW_HIDE, SW_SHOWMINIMIZED, ...);
    // showing also raises it. Window thread. False for a window that is not the engine window.
    bool SkorvShowWindow(HWND window, int showCommand);

    // True while the engine window has the keyboard focus (it became the active window and has
    // not lost that since). Window thread.
    bool SkorvIsWindowActive(HWND window);

    // Asks the desktop for the user's attention to the engine window until it is activated.
    // Window thread. False for a window that is not the engine window.
    bool SkorvFlashWindow(HWND window);

    // Sets the cursor over the engine window: IDC_HAND shows the system's hand, IDC_ARROW (or any
    // other value) gives back the engine's own cursor (the arrow, the cursor file, or none when
    // ES_HIDE_CURSOR hides it). The engine's own cursor returns with the next focus change.
    // Window thread. False for a window that is not the engine window.
    bool SkorvSetCursor(HWND window, int cursor);
}
