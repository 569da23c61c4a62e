// Distortion mesh nodes and drawing.
#include "gui/WarpMesh.h"

namespace
{
// Keeps a grid of vertices and draws each cell between them as one textured quad. SetTextureRect
// sets the cell size, texture coordinates and resting positions; the per-node setters then bend or
// tint the grid, and Render draws it at a given position. Clear and ReferenceOffset work from that
// cell size, which is 0 until SetTextureRect has run, so it has to come first.
constexpr int kMaxNodesPerSide = 1024; // bounds the node array for absurd sizes from a script
}

WarpMesh::WarpMesh(int columns, int rows)
    : m_rows(rows < 2 ? 2 : (rows > kMaxNodesPerSide ? kMaxNodesPerSide : rows)),
      m_columns(columns < 2 ? 2 : (columns > kMaxNodesPerSide ? kMaxNodesPerSide : columns))
{
    EngineVertex node{};
    node.z = 0.5f;
    node.color = 0xFFFFFFFF;
    m_nodes.assign(static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_columns), node);
    m_quad.blend = EB_ALPHA_BLEND | EB_DEPTH_WRITE;
}

void WarpMesh::SetTextureRect(float x, float y, float w, float h)
{
    m_srcX = x;
    m_srcY = y;
    m_srcWidth = w;
    m_srcHeight = h;
    float dw = w;
    float dh = h;
    // Dividing by the texture size turns pixels into fractions: x 64 and w 128 on a 256-wide
    // texture run from 0.25 to 0.75. With no texture the rectangle's own size divides, so a later
    // SetTexture needs this call again.
    if (m_quad.tex && m_engine)
    {
        dw = static_cast<float>(m_engine->GetTextureWidth(m_quad.tex, false));
        dh = static_cast<float>(m_engine->GetTextureHeight(m_quad.tex, false));
        if (dw <= 0 || dh <= 0)
        {
            dw = w; // an unknown handle reports no size
            dh = h;
        }
    }
    // The constructor keeps at least 2 nodes per side, so neither divisor is 0. A width of 64 over
    // 5 columns gives cells of 16.
    m_cellWidth = w / static_cast<float>(m_columns - 1);
    m_cellHeight = h / static_cast<float>(m_rows - 1);
    for (int j = 0; j < m_rows; ++j)
    {
        for (int i = 0; i < m_columns; ++i)
        {
            EngineVertex& v = m_nodes[Index(i, j)];
            v.tx = (x + static_cast<float>(i) * m_cellWidth) / dw;
            v.ty = (y + static_cast<float>(j) * m_cellHeight) / dh;
            // Nodes go back to rest here, so earlier displacements are lost; colour and depth
            // stay.
            v.x = static_cast<float>(i) * m_cellWidth;
            v.y = static_cast<float>(j) * m_cellHeight;
        }
    }
}

void WarpMesh::Clear(DWORD color, float z)
{
    for (int j = 0; j < m_rows; ++j)
    {
        for (int i = 0; i < m_columns; ++i)
        {
            // Texture coordinates are left alone, so the picture stays mapped as before.
            EngineVertex& v = m_nodes[Index(i, j)];
            v.x = static_cast<float>(i) * m_cellWidth;
            v.y = static_cast<float>(j) * m_cellHeight;
            v.color = color;
            v.z = z;
        }
    }
}

void WarpMesh::Render(float x, float y)
{
    if (!m_engine)
        return;
    for (int j = 0; j < m_rows - 1; ++j)
    {
        for (int i = 0; i < m_columns - 1; ++i)
        {
            // The corners go round the cell, not row by row. Neighbouring cells share nodes, so
            // moving one node bends all cells that touch it.
            const std::size_t idx[4] = {Index(i, j), Index(i + 1, j), Index(i + 1, j + 1), Index(i, j + 1)};
            for (int k = 0; k < 4; ++k)
            {
                const EngineVertex& n = m_nodes[idx[k]];
                EngineVertex& v = m_quad.v[k];
                // The screen position is added to a copy; adding it to the node itself would shift
                // the mesh further on each draw.
                v = n;
                v.x = x + n.x;
                v.y = y + n.y;
            }
            m_engine->DrawQuad(&m_quad);
        }
    }
}

void WarpMesh::SetDepth(int column, int row, float z)
{
    if (IsInside(column, row))
        m_nodes[Index(column, row)].z = z;
}

void WarpMesh::SetColor(int column, int row, DWORD color)
{
    if (IsInside(column, row))
        m_nodes[Index(column, row)].color = color;
}

float WarpMesh::GetDepth(int column, int row) const
{
    return IsInside(column, row) ? m_nodes[Index(column, row)].z : 0.0f;
}

DWORD WarpMesh::GetColor(int column, int row) const
{
    return IsInside(column, row) ? m_nodes[Index(column, row)].color : 0;
}

void WarpMesh::ReferenceOffset(int column, int row, int reference, float* ox, float* oy) const
{
    *ox = 0;
    *oy = 0;
    // Any other value, WARP_TOPLEFT included, leaves the offset at 0.
    if (reference == WARP_NODE)
    {
        *ox = static_cast<float>(column) * m_cellWidth;
        *oy = static_cast<float>(row) * m_cellHeight;
    }
    else if (reference == WARP_CENTER)
    {
        *ox = static_cast<float>(m_columns - 1) * m_cellWidth / 2;
        *oy = static_cast<float>(m_rows - 1) * m_cellHeight / 2;
    }
}

void WarpMesh::SetDisplacement(int column, int row, float dx, float dy, int reference)
{
    if (!IsInside(column, row))
        return;
    float ox;
    float oy;
    ReferenceOffset(column, row, reference, &ox, &oy);
    // Replaces the position instead of adding to it. With cells of 16, column 1 and dx 3,
    // WARP_NODE stores 19 and WARP_TOPLEFT stores 3.
    m_nodes[Index(column, row)].x = dx + ox;
    m_nodes[Index(column, row)].y = dy + oy;
}

void WarpMesh::GetDisplacement(int column, int row, float* dx, float* dy, int reference) const
{
    // Outside the grid, the caller's variables stay unchanged.
    if (!IsInside(column, row))
        return;
    float ox;
    float oy;
    ReferenceOffset(column, row, reference, &ox, &oy);
    if (dx)
        *dx = m_nodes[Index(column, row)].x - ox;
    if (dy)
        *dy = m_nodes[Index(column, row)].y - oy;
}
