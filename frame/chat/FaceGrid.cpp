/*
 * Maps points to picker cells and paces the background loading of the faces.
 */
#include "frame/chat/FaceGrid.h"

#include "frame/chat/FaceCode.h"

#include <algorithm>

namespace TXR
{

int FaceGrid::CellAt(float x, float y) const
{
    if (m_cellW <= 0 || m_cellH <= 0 || x < 0 || y < 0)
        return -1;
    // With 32-pixel cells, x 400 gives 12.5 and is held to column 10.
    const int column = int(std::min(x / m_cellW, float(kColumns - 1)));
    const int row = int(y / m_cellH);
    if (row >= kRows)
        return -1;
    return row * kColumns + column;
}

int FaceGrid::Pick()
{
    const int cell = m_hovered;
    if (cell < 0 || cell >= kFaceCount)
        return -1;
    m_hovered = -1;
    return cell;
}

int FaceLoadSchedule::Update(float dt, bool pickerVisible)
{
    const float threshold = pickerVisible ? kOpenInterval : kClosedInterval;
    m_timer += dt;
    if (m_timer > threshold && m_next < kFaceCount)
    {
        // The timer restarts from zero and drops any excess, so a long frame still yields one
        // face.
        m_timer = 0;
        return m_next++;
    }
    return -1;
}

} // namespace TXR
