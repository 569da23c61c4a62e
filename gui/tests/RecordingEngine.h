// The real engine core on recording backends, initiated without a logo or sound, for gui tests.
#pragma once

#include "engine/Skorv.h"
#include "engine/testing/RecordingBackends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

// A 24-bit BMP image of w x h white pixels, for textures with an image size "as loaded".
inline std::vector<unsigned char> MakeBmp(int w, int h)
{
    const int rowBytes = (w * 3 + 3) & ~3;
    const int dataSize = rowBytes * h;
    std::vector<unsigned char> b(54 + static_cast<std::size_t>(dataSize), 0xFF);
    const auto put32 = [&b](std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    std::fill(b.begin(), b.begin() + 54, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    b[26] = 1;
    b[28] = 24;
    put32(34, static_cast<std::uint32_t>(dataSize));
    return b;
}

// A scratch folder for files a test reads through the engine (absolute paths skip packs).
class ScratchDir
{
public:
    explicit ScratchDir(const std::string& name)
        : m_path(std::filesystem::path(::testing::TempDir()) /
                 ("gui_" + name + "_" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // Writes a file and returns its absolute path.
    std::string Write(const std::string& name, const std::string& content) const
    {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string WriteBytes(const std::string& name, const std::vector<unsigned char>& bytes) const
    {
        return Write(name, std::string(bytes.begin(), bytes.end()));
    }
    [[nodiscard]] std::string Path(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path; // the folder
};

class RecordingEngine
{
public:
    RecordingEngine()
    {
        engine::testing::InstallRecordingBackends();
        m_engine = SkorvCreate(ENGINE_VERSION);
        m_engine->SetBoolState(ES_SPLASH_LOGO, false);
        m_engine->SetBoolState(ES_SOUND_ON, false);
        m_initiated = m_engine->Initiate();
    }
    ~RecordingEngine()
    {
        if (m_inScene)
            m_engine->PresentScene();
        m_engine->Release();
    }
    RecordingEngine(const RecordingEngine&) = delete;
    RecordingEngine& operator=(const RecordingEngine&) = delete;

    Skorv* operator->() const { return m_engine; }
    [[nodiscard]] Skorv* Get() const { return m_engine; }
    [[nodiscard]] bool Initiated() const { return m_initiated; }

    // Sends the engine log to a file of the scratch folder; ReadLog returns what was written.
    void LogTo(const std::string& path)
    {
        m_logPath = path;
        m_engine->SetStringState(ES_LOG_FILE, path.c_str());
    }
    [[nodiscard]] std::string ReadLog() const
    {
        std::ifstream in(m_logPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A texture loaded from a w x h image, so that its image size is known.
    [[nodiscard]] EngineTexture LoadImage(int w, int h)
    {
        const std::vector<unsigned char> bmp = MakeBmp(w, h);
        return m_engine->LoadTexture(reinterpret_cast<const char*>(bmp.data()),
                                     static_cast<DWORD>(bmp.size()));
    }

    void BeginScene()
    {
        ASSERT_TRUE(m_engine->BeginScene(0));
        engine::testing::RecordedRender()->ClearLog();
        m_inScene = true;
    }
    // Ends the scene and returns every quad drawn in it, as the device received them.
    std::vector<std::vector<EngineVertex>> EndSceneQuads()
    {
        m_engine->PresentScene();
        m_inScene = false;
        return engine::testing::RecordedRender()->LoggedQuads();
    }

private:
    Skorv* m_engine = nullptr; // the engine reference of the test
    bool m_initiated = false;  // Initiate succeeded
    bool m_inScene = false;    // a scene is open
    std::string m_logPath;     // the engine log file
};
