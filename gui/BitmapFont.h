// 8-bit text drawn with glyphs cut from one texture, described by a "[SKORVFONT]" file.
#pragma once

#include "gui/EngineRef.h"

#include <array>
#include <memory>

class SkorvSprite;

// Alignment bits of Render, Print and PrintInBox.
enum BitmapFontAlign : int
{
    BFA_LEFT = 0,
    BFA_RIGHT = 1,
    BFA_CENTER = 2,
    BFA_HORZMASK = 3,
    BFA_TOP = 0,
    BFA_BOTTOM = 4,
    BFA_MIDDLE = 8,
    BFA_VERTMASK = 12,
};

class BitmapFont
{
public:
    // Reads the font file and loads its image; on any failure the font stays empty (draws nothing).
    BitmapFont(const char* fileName, bool mipmap = false);
    ~BitmapFont();
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;

    void Render(float x, float y, int align, const char* text);
    // Formats (at most 1,023 characters) and renders.
    void Print(float x, float y, int align, const char* format, ...) __attribute__((format(printf, 5, 6)));
    // Formats, wraps to width w and aligns inside the box.
    void PrintInBox(float x, float y, float w, float h, int align, const char* format, ...)
        __attribute__((format(printf, 7, 8)));
    // Renders a text that is not a format, wrapped and aligned inside the box.
    void RenderInBox(float x, float y, float w, float h, int align, const char* text);
    // Width of the first line, or of the widest line with multiline, times scale and proportion.
    [[nodiscard]] float GetStringWidth(const char* text, bool multiline = true) const;

    void SetColor(DWORD color);
    void SetDepth(float z);
    void SetBlendMode(int blend);
    void SetScale(float scale) { m_scale = scale; }
    void SetProportion(float proportion) { m_proportion = proportion; }
    void SetRotation(float rotation) { m_rotation = rotation; }
    void SetTracking(float tracking) { m_tracking = tracking; }
    void SetSpacing(float spacing) { m_spacing = spacing; }
    [[nodiscard]] DWORD GetColor() const { return m_color; }
    [[nodiscard]] float GetScale() const { return m_scale; }
    [[nodiscard]] float GetHeight() const { return m_height; }
    [[nodiscard]] EngineTexture GetTexture() const { return m_texture; }
    [[nodiscard]] SkorvSprite* GetGlyph(unsigned char c) const { return m_glyphs[c].get(); }

private:
    // The glyph drawn for byte c: its own, else '?', else null.
    [[nodiscard]] SkorvSprite* GlyphFor(unsigned char c) const;
    [[nodiscard]] float LineWidth(const char* text) const;

    EngineRef m_engine;                                     // engine reference held by the font
    EngineTexture m_texture = 0;                            // the glyph image, owned
    std::array<std::unique_ptr<SkorvSprite>, 256> m_glyphs; // one sprite per defined byte
    std::array<float, 256> m_pre{};                         // space before each glyph
    std::array<float, 256> m_post{};                        // space after each glyph
    float m_height = 0;                                     // largest glyph height
    float m_scale = 1;
    float m_proportion = 1; // horizontal scale relative to scale
    float m_rotation = 0;   // radians, each glyph about its top-left
    float m_tracking = 0;   // extra space after each glyph
    float m_spacing = 1;    // line pitch factor
    DWORD m_color = 0xFFFFFFFF;
    float m_z = 0.5f;
    int m_blend = EB_ALPHA_BLEND;
};
