// Sprite drawing, texture coordinates and mirroring.
#include "gui/SkorvSprite.h"

#include <cmath>
#include <utility>

// Keeps one four-vertex quad, fills it in stages and hands it to the engine. The setters change
// texture coordinates, colours and depths, which persist between draws, while each draw call
// overwrites only the vertex positions and then submits. Vertices run clockwise from the top-left,
// and both the mirroring and the corner math depend on that order. Source rectangles are in pixels
// and are divided by the stored texture size, so that size must be set, and be above zero, before
// coordinates are computed.
SkorvSprite::SkorvSprite(EngineTexture tex, float x, float y, float w, float h) : m_srcX(x), m_srcY(y)
{
    if (tex && m_engine)
    {
        m_texWidth = static_cast<float>(m_engine->GetTextureWidth(tex, false));
        m_texHeight = static_cast<float>(m_engine->GetTextureHeight(tex, false));
        // A stale or unknown handle reports no size; keep the divisor usable.
        if (m_texWidth <= 0 || m_texHeight <= 0)
            m_texWidth = m_texHeight = 1;
    }
    // Only w is tested; a zero h with a nonzero w is kept as a zero height.
    if (w == 0)
    {
        m_width = m_texWidth;
        m_height = m_texHeight;
    }
    else
    {
        m_width = w;
        m_height = h;
    }
    m_quad.tex = tex;
    m_quad.blend = EB_ALPHA_BLEND;
    for (EngineVertex& v : m_quad.v)
    {
        v.z = 0.5f;
        v.color = 0xFFFFFFFF;
    }
    // Passes the resolved size, since w may be the 0 that stands for the whole texture.
    SetTexCoords(x, y, m_width, m_height);
}

// Converts pixels to fractions of the texture: x 64 and w 64 on a 256-wide texture give 0.25 to
// 0.5. The result is the unmirrored layout and the mirror flags are not consulted, so a mirrored
// sprite needs ReapplyMirror afterwards.
void SkorvSprite::SetTexCoords(float x, float y, float w, float h)
{
    const float u0 = x / m_texWidth;
    const float v0 = y / m_texHeight;
    const float u1 = (x + w) / m_texWidth;
    const float v1 = (y + h) / m_texHeight;
    m_quad.v[0].tx = u0;
    m_quad.v[0].ty = v0;
    m_quad.v[1].tx = u1;
    m_quad.v[1].ty = v0;
    m_quad.v[2].tx = u1;
    m_quad.v[2].ty = v1;
    m_quad.v[3].tx = u0;
    m_quad.v[3].ty = v1;
}

// Without an engine nothing is drawn, but the positions already written remain visible through
// GetQuad.
void SkorvSprite::Submit()
{
    if (m_engine)
        m_engine->DrawQuad(&m_quad);
}

// The anchor is subtracted first: a 32 x 32 sprite with anchor (16, 16) drawn at (100, 100) covers
// 84 to 116 on both axes.
void SkorvSprite::Draw(float x, float y)
{
    const float x1 = x - m_anchorX;
    const float y1 = y - m_anchorY;
    const float x2 = x1 + m_width;
    const float y2 = y1 + m_height;
    m_quad.v[0].x = x1;
    m_quad.v[0].y = y1;
    m_quad.v[1].x = x2;
    m_quad.v[1].y = y1;
    m_quad.v[2].x = x2;
    m_quad.v[2].y = y2;
    m_quad.v[3].x = x1;
    m_quad.v[3].y = y2;
    Submit();
}

namespace
{

// The four corners DrawEx places, clockwise from the top-left.
void CornersEx(float x, float y, float rot, float hscale, float vscale, float ax, float ay, float w, float h,
               float out[4][2])
{
    // Corners are measured from the anchor, so scaling and rotation leave the anchor itself at (x,
    // y). With width 32, anchor 16 and scale 2 they run from -32 to 32.
    const float left = -ax * hscale;
    const float top = -ay * vscale;
    const float right = (w - ax) * hscale;
    const float bottom = (h - ay) * vscale;
    const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    // Without rotation the sine and cosine are skipped; the offsets are just added.
    if (rot == 0.0f)
    {
        for (int i = 0; i < 4; ++i)
        {
            out[i][0] = x + corners[i][0];
            out[i][1] = y + corners[i][1];
        }
        return;
    }
    const float c = std::cos(rot);
    const float s = std::sin(rot);
    for (int i = 0; i < 4; ++i)
    {
        // Both offsets are copied before use because each output needs the two of them. A quarter
        // turn (rot = pi/2) moves offset (10, 0) to (0, 10).
        const float u = corners[i][0];
        const float v = corners[i][1];
        out[i][0] = x + u * c - v * s;
        out[i][1] = y + u * s + v * c;
    }
}

} // namespace

void SkorvSprite::DrawEx(float x, float y, float rot, float hscale, float vscale)
{
    // Substituted here and not in CornersEx, because GetBoundsEx shares that helper and keeps a
    // zero vscale.
    if (vscale == 0.0f)
        vscale = hscale;
    float p[4][2];
    CornersEx(x, y, rot, hscale, vscale, m_anchorX, m_anchorY, m_width, m_height, p);
    for (int i = 0; i < 4; ++i)
    {
        m_quad.v[i].x = p[i][0];
        m_quad.v[i].y = p[i][1];
    }
    Submit();
}

void SkorvSprite::DrawStretched(float x1, float y1, float x2, float y2)
{
    DrawCorners(x1, y1, x2, y1, x2, y2, x1, y2);
}

void SkorvSprite::DrawCorners(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3)
{
    m_quad.v[0].x = x0;
    m_quad.v[0].y = y0;
    m_quad.v[1].x = x1;
    m_quad.v[1].y = y1;
    m_quad.v[2].x = x2;
    m_quad.v[2].y = y2;
    m_quad.v[3].x = x3;
    m_quad.v[3].y = y3;
    Submit();
}

BoundRect* SkorvSprite::GetBoundsEx(float x, float y, float rot, float hscale, float vscale,
                                    BoundRect* out) const
{
    if (!out)
        return nullptr;
    // Starts from an empty box so that earlier contents of the caller's rectangle do not widen the
    // result.
    out->Clear();
    float p[4][2];
    CornersEx(x, y, rot, hscale, vscale, m_anchorX, m_anchorY, m_width, m_height, p);
    // All four corners are needed, since after rotation any of them can be the outermost. The quad
    // is left untouched.
    for (auto& corner : p)
        out->Encapsulate(corner[0], corner[1]);
    return out;
}

void SkorvSprite::SetTexture(EngineTexture tex)
{
    m_quad.tex = tex;
    float tw = 1;
    float th = 1;
    if (tex && m_engine)
    {
        tw = static_cast<float>(m_engine->GetTextureWidth(tex, false));
        th = static_cast<float>(m_engine->GetTextureHeight(tex, false));
        // Keeps the divisors usable when the engine reports no size for the handle.
        if (tw <= 0 || th <= 0)
            tw = th = 1;
    }
    // With an equal size the existing fractions already describe the same pixels.
    if (tw == m_texWidth && th == m_texHeight)
        return;
    // Recovers pixels with the old size, so this must come before the size is replaced: 0.5 on a
    // 256-wide texture is 128, which becomes 0.25 on a 512-wide one. Opposite vertices 0 and 2
    // hold every edge, and a mirrored sprite has them exchanged already, so mirroring carries
    // over.
    const float x1 = m_quad.v[0].tx * m_texWidth;
    const float y1 = m_quad.v[0].ty * m_texHeight;
    const float x2 = m_quad.v[2].tx * m_texWidth;
    const float y2 = m_quad.v[2].ty * m_texHeight;
    m_texWidth = tw;
    m_texHeight = th;
    m_quad.v[0].tx = x1 / tw;
    m_quad.v[0].ty = y1 / th;
    m_quad.v[1].tx = x2 / tw;
    m_quad.v[1].ty = y1 / th;
    m_quad.v[2].tx = x2 / tw;
    m_quad.v[2].ty = y2 / th;
    m_quad.v[3].tx = x1 / tw;
    m_quad.v[3].ty = y2 / th;
}

// Without resize the new source area is stretched or shrunk to the old drawn size. The anchor is
// not adjusted in either case.
void SkorvSprite::SetSourceRect(float x, float y, float w, float h, bool resize)
{
    m_srcX = x;
    m_srcY = y;
    if (resize)
    {
        m_width = w;
        m_height = h;
    }
    SetTexCoords(x, y, w, h);
    ReapplyMirror();
}

void SkorvSprite::ReapplyMirror()
{
    const bool mx = m_mirrorX;
    const bool my = m_mirrorY;
    // The fresh coordinates are unmirrored, so the flags must say so too; otherwise SetMirror
    // would see no change and skip the swaps.
    m_mirrorX = false;
    m_mirrorY = false;
    SetMirror(mx, my, m_anchorMirrored);
}

// Null pointers are skipped. The size reported is the drawn size, which SetSourceRect leaves alone
// when resize is false.
void SkorvSprite::GetSourceRect(float* x, float* y, float* w, float* h) const
{
    if (x)
        *x = m_srcX;
    if (y)
        *y = m_srcY;
    if (w)
        *w = m_width;
    if (h)
        *h = m_height;
}

void SkorvSprite::SetMirror(bool x, bool y, bool anchorToo)
{
    if (m_anchorMirrored)
    {
        if (m_mirrorX)
            m_anchorX = m_width - m_anchorX;
        if (m_mirrorY)
            m_anchorY = m_height - m_anchorY;
    }
    m_anchorMirrored = anchorToo;
    if (m_anchorMirrored)
    {
        if (m_mirrorX)
            m_anchorX = m_width - m_anchorX;
        if (m_mirrorY)
            m_anchorY = m_height - m_anchorY;
    }
    const auto swapCoords = [this](int a, int b)
    {
        std::swap(m_quad.v[a].tx, m_quad.v[b].tx);
        std::swap(m_quad.v[a].ty, m_quad.v[b].ty);
    };
    // Swaps only on a change, so repeating a call does not undo the mirroring. Exchanging left and
    // right vertices turns 0.25 to 0.5 into 0.5 to 0.25, while the positions stay as they are.
    if (x != m_mirrorX)
    {
        swapCoords(0, 1);
        swapCoords(3, 2);
        m_mirrorX = !m_mirrorX;
    }
    if (y != m_mirrorY)
    {
        swapCoords(0, 3);
        swapCoords(1, 2);
        m_mirrorY = !m_mirrorY;
    }
}

// A corner outside -1 to 3 is ignored.
void SkorvSprite::SetTint(DWORD color, int corner)
{
    if (corner == -1)
    {
        for (EngineVertex& v : m_quad.v)
            v.color = color;
    }
    else if (corner >= 0 && corner < 4)
        m_quad.v[corner].color = color;
}

// Gives 0 for a corner out of range, including the -1 that SetTint accepts; 0 can also be a real
// colour.
DWORD SkorvSprite::GetTint(int corner) const
{
    return corner >= 0 && corner < 4 ? m_quad.v[corner].color : 0;
}

void SkorvSprite::SetDepth(float z, int corner)
{
    if (corner == -1)
    {
        for (EngineVertex& v : m_quad.v)
            v.z = z;
    }
    else if (corner >= 0 && corner < 4)
        m_quad.v[corner].z = z;
}

// An invalid corner gives 0, which a vertex may hold as well.
float SkorvSprite::GetDepth(int corner) const
{
    return corner >= 0 && corner < 4 ? m_quad.v[corner].z : 0.0f;
}

void SkorvSprite::GetAnchor(float* x, float* y) const
{
    if (x)
        *x = m_anchorX;
    if (y)
        *y = m_anchorY;
}
