// Textured quad with an anchor point, four vertex colours and depths, blend bits and mirroring.
#pragma once

#include "gui/EngineRef.h"
#include "gui/Geometry.h"

// The basic drawable: a rectangle of a texture drawn as one engine quad. The texture is borrowed:
// whoever loaded it frees it, after the sprite stops drawing with it.
class SkorvSprite
{
public:
    // w = 0 takes the whole texture (h is then ignored); without a texture the size is 1 x 1.
    SkorvSprite(EngineTexture tex, float x, float y, float w, float h);
    SkorvSprite(const SkorvSprite& other) = default; // the copy takes its own engine reference
    SkorvSprite& operator=(const SkorvSprite& other) = default;
    ~SkorvSprite() = default;

    // Draws with the anchor at (x, y).
    void Draw(float x, float y);
    // Draws rotated by rot radians about the anchor and scaled; vscale 0 means vscale = hscale.
    void DrawEx(float x, float y, float rot, float hscale = 1.0f, float vscale = 0.0f);
    // Draws into the rectangle (x1, y1)-(x2, y2); the anchor is ignored.
    void DrawStretched(float x1, float y1, float x2, float y2);
    // Draws with vertex i at (xi, yi), clockwise from the top-left.
    void DrawCorners(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);
    // The box of the corners DrawEx would draw; vscale is taken as passed (0 gives zero height).
    BoundRect* GetBoundsEx(float x, float y, float rot, float hscale, float vscale, BoundRect* out) const;

    // Takes a new texture keeping the source rectangle in pixels.
    void SetTexture(EngineTexture tex);
    [[nodiscard]] EngineTexture GetTexture() const { return m_quad.tex; }
    // Sets the source rectangle; with resize the drawn size follows it. Mirroring is kept.
    void SetSourceRect(float x, float y, float w, float h, bool resize = true);
    void GetSourceRect(float* x, float* y, float* w, float* h) const;
    // Mirrors the texture horizontally / vertically; anchorToo mirrors the anchor with the image.
    void SetMirror(bool x, bool y, bool anchorToo = false);
    [[nodiscard]] bool IsMirroredX() const { return m_mirrorX; }
    [[nodiscard]] bool IsMirroredY() const { return m_mirrorY; }
    // Colour of vertex corner 0-3, or of all four with -1. GetTint reads one corner.
    void SetTint(DWORD color, int corner = -1);
    [[nodiscard]] DWORD GetTint(int corner = 0) const;
    // Depth of vertex corner 0-3, or of all four with -1.
    void SetDepth(float z, int corner = -1);
    [[nodiscard]] float GetDepth(int corner = 0) const;
    // EngineBlend bits of the quad; see GetBlendMode.
    void SetBlendMode(int blend) { m_quad.blend = blend; }
    [[nodiscard]] int GetBlendMode() const { return m_quad.blend; }
    // The point placed at the drawing position, in sprite pixels from the top-left; see GetAnchor.
    void SetAnchor(float x, float y)
    {
        m_anchorX = x;
        m_anchorY = y;
    }
    void GetAnchor(float* x, float* y) const;
    [[nodiscard]] float GetWidth() const { return m_width; }
    [[nodiscard]] float GetHeight() const { return m_height; }
    // The quad as it was last filled (vertices of the last draw).
    [[nodiscard]] const EngineQuad& GetQuad() const { return m_quad; }

protected:
    // Texture coordinates of the source rectangle (x, y, w, h) on the current texture size.
    void SetTexCoords(float x, float y, float w, float h);
    // Clears the mirror flags and mirrors again with the old ones (after new texture coordinates).
    void ReapplyMirror();
    void Submit();

    EngineRef m_engine;  // engine reference held by the sprite
    EngineQuad m_quad{}; // four vertices, texture and blend bits
    float m_srcX = 0;    // top-left of the source rectangle, texture pixels
    float m_srcY = 0;
    float m_width = 0; // size of the source rectangle and of the sprite at scale 1
    float m_height = 0;
    float m_texWidth = 1; // texture surface size, the texture-coordinate divisor
    float m_texHeight = 1;
    float m_anchorX = 0; // anchor point in sprite pixels
    float m_anchorY = 0;
    bool m_mirrorX = false;        // texture coordinates mirrored horizontally
    bool m_mirrorY = false;        // texture coordinates mirrored vertically
    bool m_anchorMirrored = false; // the anchor is mirrored together with the image
};
