// The face picker's grid (11 columns, 4 rows, the last two cells empty) and the schedule that
// loads the faces in the background, fast while the picker is open and slowly while closed.
#pragma once

namespace TXR
{

class FaceGrid
{
public:
    static constexpr int kColumns = 11;
    static constexpr int kRows = 4;

    // Cells of cellWidth x cellHeight pixels (the size of face 0, or 32 x 32 without it).
    FaceGrid(float cellWidth, float cellHeight) : m_cellW(cellWidth), m_cellH(cellHeight) {}

    [[nodiscard]] float CellWidth() const { return m_cellW; }
    [[nodiscard]] float CellHeight() const { return m_cellH; }
    [[nodiscard]] int Width() const { return int(m_cellW * kColumns); }
    [[nodiscard]] int Height() const { return int(m_cellH * kRows); }

    // The cell under a point in the picker's own coordinates: a point right of the last column
    // counts as column 10. -1 above, left of or below the grid, or without a cell size.
    [[nodiscard]] int CellAt(float x, float y) const;
    // Top-left corner of a cell, relative to the picker.
    [[nodiscard]] int CellX(int cell) const { return int((cell % kColumns) * m_cellW); }
    [[nodiscard]] int CellY(int cell) const { return int((cell / kColumns) * m_cellH); }

    void SetHovered(int cell) { m_hovered = cell; }
    [[nodiscard]] int Hovered() const { return m_hovered; }
    // A click: the face to post (0..41), or -1 for an empty cell or none. Clears the hover.
    [[nodiscard]] int Pick();

private:
    float m_cellW;
    float m_cellH;
    int m_hovered = -1;
};

// Which face to load next, one at a time.
class FaceLoadSchedule
{
public:
    static constexpr float kOpenInterval = 0.05f;
    static constexpr float kClosedInterval = 1.0f;

    // next: the first face still to load.
    explicit FaceLoadSchedule(int next) : m_next(next) {}

    // Advances the timer; returns the face to load now, or -1.
    [[nodiscard]] int Update(float dt, bool pickerVisible);
    [[nodiscard]] int Next() const { return m_next; }

private:
    int m_next;
    float m_timer = 0;
};

} // namespace TXR
