// Test helpers of the avatar show: small PNG and GIF writers and the engine on recording backends.
#pragma once

#include "engine/Skorv.h"
#include "engine/testing/RecordingBackends.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace avatar::testing
{

// Writes a w x h PNG of ARGB texels (rows top-down); true on success.
inline bool WritePng(const std::string& path, int w, int h, const std::vector<DWORD>& argb)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<png_byte> bytes(argb.size() * 4);
    for (std::size_t i = 0; i < argb.size(); ++i)
    {
        bytes[i * 4 + 0] = static_cast<png_byte>(argb[i] >> 16);
        bytes[i * 4 + 1] = static_cast<png_byte>(argb[i] >> 8);
        bytes[i * 4 + 2] = static_cast<png_byte>(argb[i]);
        bytes[i * 4 + 3] = static_cast<png_byte>(argb[i] >> 24);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

// A PNG of one colour.
inline bool WriteSolidPng(const std::string& path, int w, int h, DWORD argb = 0xFF102030)
{
    return WritePng(path, w, h, std::vector<DWORD>(static_cast<std::size_t>(w) * h, argb));
}

// The bytes of a PNG of one colour.
inline std::string SolidPngBytes(int w, int h, DWORD argb = 0xFF102030)
{
    const std::string path =
        std::filesystem::temp_directory_path() / ("avatar-png-" + std::to_string(::getpid()));
    if (!WriteSolidPng(path, w, h, argb))
        return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

// One GIF frame: palette indexes of its rectangle and its control block.
struct GifFrame
{
    int left = 0, top = 0, width = 0, height = 0; // rectangle on the canvas
    std::vector<GifByteType> indexes;             // width x height palette indexes
    int delayCs = 10;                             // delay in centiseconds
    int disposal = DISPOSAL_UNSPECIFIED;          // DISPOSE_BACKGROUND, DISPOSE_PREVIOUS, ...
    int transparent = NO_TRANSPARENT_COLOR;       // transparent index, or none
};

// A whole-canvas frame of one palette index.
inline GifFrame SolidFrame(int w, int h, GifByteType index, int delayCs = 10)
{
    GifFrame f;
    f.width = w;
    f.height = h;
    f.indexes.assign(static_cast<std::size_t>(w) * h, index);
    f.delayCs = delayCs;
    return f;
}

// The palette used by WriteGif: 0 black, 1 red, 2 green, 3 blue.
inline DWORD PaletteColor(int index)
{
    static constexpr DWORD kColors[] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    return kColors[index & 3];
}

// Writes a GIF; loops < 0 writes no loop extension. True on success.
inline bool WriteGif(const std::string& path, int w, int h, const std::vector<GifFrame>& frames,
                     int loops = -1)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr)
        return false;
    EGifSetGifVersion(gif, true);
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    bool ok = EGifPutScreenDesc(gif, w, h, 2, 0, map) == GIF_OK;
    if (ok && loops >= 0)
    {
        GifByteType data[3] = {1, static_cast<GifByteType>(loops & 0xFF),
                               static_cast<GifByteType>(loops >> 8)};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
             EGifPutExtensionBlock(gif, 3, data) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (const GifFrame& f : frames)
    {
        if (!ok)
            break;
        GraphicsControlBlock gcb{f.disposal, false, f.delayCs, f.transparent};
        GifByteType ext[4];
        const std::size_t n = EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK &&
             EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < f.height; ++y)
            ok = EGifPutLine(gif,
                             const_cast<GifByteType*>(f.indexes.data()) +
                                 static_cast<std::ptrdiff_t>(y) * f.width,
                             f.width) == GIF_OK;
    }
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    return ok;
}

inline bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first bytes of an SWF movie: never run, only recognised as not a picture.
inline const std::string kSwfBytes = std::string("FWS\x09\x20\x00\x00\x00", 8) + "movie body";

// The real engine core on recording backends, initiated with a fixed 50 frames per second so
// that each frame moves the elapsed time by 0.02 s.
class TestEngine
{
public:
    TestEngine()
    {
        engine::testing::InstallRecordingBackends();
        m_engine = SkorvCreate(ENGINE_VERSION);
        m_engine->SetBoolState(ES_SPLASH_LOGO, false);
        m_engine->SetBoolState(ES_SOUND_ON, false);
        m_engine->SetBoolState(ES_WINDOW_MODE, true);
        m_engine->SetIntState(ES_FRAME_RATE, 50);
        m_initiated = m_engine->Initiate();
    }
    ~TestEngine()
    {
        s_frame = nullptr;
        m_engine->Release();
    }
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    Skorv* operator->() const { return m_engine; }
    [[nodiscard]] Skorv* Get() const { return m_engine; }
    [[nodiscard]] bool Initiated() const { return m_initiated; }

    // Runs the engine's frame loop until `frame` returns true (at most `limit` frames).
    void Run(std::function<bool()> frame, int limit = 1000)
    {
        int count = 0;
        s_frame = [&] { return frame() || ++count >= limit; };
        m_engine->SetCallbackState(ES_FRAME_CALLBACK, &TestEngine::Frame);
        ASSERT_TRUE(m_engine->Start());
        s_frame = nullptr;
    }

    // Sends the engine log to `path`; ReadLog returns what was written.
    void LogTo(const std::string& path)
    {
        m_logPath = path;
        m_engine->SetStringState(ES_LOG_FILE, path.c_str());
    }
    [[nodiscard]] std::string ReadLog() const { return ReadFile(m_logPath); }

    // Opens a scene and forgets earlier draws.
    void BeginScene()
    {
        ASSERT_TRUE(m_engine->BeginScene(0));
        engine::testing::RecordedRender()->ClearLog();
    }
    // Ends the scene and returns the quads drawn in it.
    std::vector<std::vector<EngineVertex>> EndSceneQuads()
    {
        m_engine->PresentScene();
        return engine::testing::RecordedRender()->LoggedQuads();
    }

    // The texels of a texture, row by row.
    [[nodiscard]] std::vector<DWORD> Texels(EngineTexture tex) const
    {
        const int w = m_engine->GetTextureWidth(tex, false);
        const int h = m_engine->GetTextureHeight(tex, false);
        const DWORD* p = m_engine->LockTexture(tex, true);
        if (p == nullptr)
            return {};
        std::vector<DWORD> out(p, p + static_cast<std::ptrdiff_t>(w) * h);
        m_engine->UnlockTexture(tex);
        return out;
    }

private:
    static bool Frame() { return s_frame ? s_frame() : true; }

    static inline std::function<bool()> s_frame; // the running loop's frame body
    Skorv* m_engine = nullptr;                   // the engine reference of the test
    bool m_initiated = false;                    // Initiate succeeded
    std::string m_logPath;                       // the engine log file
};

} // namespace avatar::testing
