// Distortion mesh: a texture rectangle drawn through a grid of movable, coloured nodes.
#pragma once

#include "gui/EngineRef.h"

#include <vector>

// Reference kinds of SetDisplacement / GetDisplacement.
enum WarpReference : int
{
    WARP_NODE = 0,    // offset from the node's resting place
    WARP_TOPLEFT = 1, // offset from the mesh's top-left corner
    WARP_CENTER = 2,  // offset from the mesh centre
};

class WarpMesh
{
public:
    // Fewer than 2 columns or rows are taken as 2 (a mesh needs at least one cell).
    WarpMesh(int columns, int rows);
    WarpMesh(const WarpMesh& other) = default;
    WarpMesh& operator=(const WarpMesh& other) = default;

    // The texture is borrowed. Call SetTextureRect after it.
    void SetTexture(EngineTexture tex) { m_quad.tex = tex; }
    void SetTextureRect(float x, float y, float w, float h);
    void SetBlendMode(int blend) { m_quad.blend = blend; }
    // Every node back to rest with that colour and depth.
    void Clear(DWORD color = 0xFFFFFFFF, float z = 0.5f);
    void Render(float x, float y);

    // Per-node access; nodes outside the grid are ignored (getters return 0).
    void SetDepth(int column, int row, float z);
    void SetColor(int column, int row, DWORD color);
    [[nodiscard]] float GetDepth(int column, int row) const;
    [[nodiscard]] DWORD GetColor(int column, int row) const;
    void SetDisplacement(int column, int row, float dx, float dy, int reference);
    void GetDisplacement(int column, int row, float* dx, float* dy, int reference) const;

    [[nodiscard]] int GetColumns() const { return m_columns; }
    [[nodiscard]] int GetRows() const { return m_rows; }
    [[nodiscard]] const EngineVertex& GetNode(int column, int row) const
    {
        return m_nodes[Index(column, row)];
    }

private:
    [[nodiscard]] bool IsInside(int column, int row) const
    {
        return column >= 0 && row >= 0 && column < m_columns && row < m_rows;
    }
    [[nodiscard]] std::size_t Index(int column, int row) const
    {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) +
               static_cast<std::size_t>(column);
    }
    void ReferenceOffset(int column, int row, int reference, float* ox, float* oy) const;

    EngineRef m_engine;                // engine reference held by the mesh
    std::vector<EngineVertex> m_nodes; // rows x columns nodes, row by row
    int m_rows = 2;                    // node rows, at least 2
    int m_columns = 2;                 // node columns, at least 2
    float m_cellWidth = 0;             // width / (columns - 1)
    float m_cellHeight = 0;            // height / (rows - 1)
    float m_srcX = 0;                  // texture rectangle
    float m_srcY = 0;
    float m_srcWidth = 0;
    float m_srcHeight = 0;
    EngineQuad m_quad{}; // reused for each cell when drawing
};
