// Test fixture of the widget tests: the engine core on recording backends with the GUI manager
// as its message filter, a fixed-advance font that logs its strings, sprites from a script.
#pragma once

#include "engine/EngineMessages.h"
#include "engine/Skorv_Impl.h"
#include "gui/GfxFont.h"
#include "gui/Plessor.h"
#include "gui/ResManager.h"
#include "gui/tests/RecordingEngine.h"
#include "platform/Text.h"
#include "widgets/Clipboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace widgets_test
{

// Every glyph a 2 x 2 box; the font lays glyphs out on its half/full grid.
class BoxGlyphs : public IGlyphSource
{
public:
    int GetAscent() const override { return 10; }
    bool GetGlyph(char16_t, GlyphFormat, GlyphOutline& out) override
    {
        out = GlyphOutline{};
        out.blackBoxX = 2;
        out.blackBoxY = 2;
        out.originY = 8;
        out.cellIncX = 4;
        out.bitmap.assign(8, 0xFF);
        return true;
    }
};

// A glyph font whose characters advance half the size (below U+2000) or the whole size, and
// that logs every string it draws with its pen position and tint.
class TestFont : public GfxFont
{
public:
    struct Call
    {
        std::string text; // UTF-8
        float x;
        float y;
        DWORD tint;
    };

    explicit TestFont(int size = 16) : GfxFont(std::make_unique<BoxGlyphs>(), size, false) {}

    void DrawString(float x, float y, const char16_t* text) override
    {
        calls.push_back(
            {platform::Utf16ToUtf8(text, platform::Conversion::Lossy).value_or("?"), x, y, GetTint(0)});
        GfxFont::DrawString(x, y, text);
    }
    // The drawn strings joined with '|'.
    [[nodiscard]] std::string Texts() const
    {
        std::string all;
        for (const Call& c : calls)
            all += (all.empty() ? "" : "|") + c.text;
        return all;
    }
    std::vector<Call> calls;
};

// A clipboard with a fixed text (code page 936).
class FakeClipboard : public IClipboard
{
public:
    std::optional<std::string> GetText() override { return text; }
    std::optional<std::string> text;
};

// GBK bytes of UTF-8 text.
inline std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value_or("");
}

class WidgetTest : public ::testing::Test
{
protected:
    WidgetTest()
    {
        m_gui = CreateGUI();
        m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, m_gui);
    }
    ~WidgetTest() override
    {
        SetClipboard(nullptr);
        m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, nullptr);
        m_gui->Cleanup();
        ReleaseGUI();
    }

    // Sends a window message through the engine's window procedure, which offers it to the
    // GUI manager first and tracks the key and button state.
    void Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        static_cast<Skorv_Impl*>(m_engine.Get())->WindowProc(msg, wParam, lParam);
    }
    void Move(int x, int y) { Send(WM_MOUSEMOVE, 0, MakePointLParam(x, y)); }
    void Down(int x, int y)
    {
        Move(x, y);
        Send(WM_LBUTTONDOWN, 0, MakePointLParam(x, y));
    }
    void Up(int x, int y)
    {
        Move(x, y);
        Send(WM_LBUTTONUP, 0, MakePointLParam(x, y));
    }
    void Click(int x, int y)
    {
        Down(x, y);
        Up(x, y);
    }

    // Loads a resource script whose $T stands for a w x h image file.
    void LoadScript(const std::string& text, int w = 64, int h = 64)
    {
        const std::string image = m_dir.WriteBytes("image.bmp", MakeBmp(w, h));
        std::string script = text;
        for (std::size_t at = script.find("$T"); at != std::string::npos; at = script.find("$T"))
            script.replace(at, 2, image);
        const std::string path = m_dir.Write("widgets.res", script);
        m_gui->LoadResourceScript(path.c_str());
    }

    // Every draw of the scene (lines and quads), for assertions on the device's batches.
    void BeginScene() { m_engine.BeginScene(); }
    std::vector<engine::testing::RecordingRenderBackend::DrawRecord> EndScene()
    {
        m_engine->PresentScene();
        return engine::testing::RecordedRender()->draws;
    }

    RecordingEngine m_engine;
    ScratchDir m_dir{"widgets"};
    Plessor* m_gui = nullptr;
};

} // namespace widgets_test
