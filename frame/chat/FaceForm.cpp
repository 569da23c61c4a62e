/*
 * Runs the face picker: it sizes a grid from face 0, draws the faces over a plain background and
 * outlines the hovered cell. Dragging sets the hovered cell, and releasing the button posts that
 * cell's face and hides the picker. Update also feeds the load schedule while the picker is
 * hidden, so faces keep arriving in the store one at a time.
 */
#include "frame/chat/FaceForm.h"

#include "engine/EngineMessages.h"
#include "frame/chat/FacePictureStore.h"
#include "frame/chat/GifSprite.h"
#include "gui/SkorvSprite.h"

#include <cstring>

namespace TXR
{

FaceForm::FaceForm(FacePictureStore& faces) : m_faces(faces)
{
    // The header's starting grid has no usable cell size, so Render draws nothing until Create
    // replaces it.
    m_grid.SetHovered(-1);
}

FaceForm::~FaceForm()
{
    // The sprite uses the texture, so it goes before the texture is freed.
    m_background.reset();
    if (m_backgroundTexture && m_engine)
        m_engine->FreeTexture(m_backgroundTexture);
}

void FaceForm::Create(float x, float y)
{
    m_x = static_cast<int>(x);
    m_y = static_cast<int>(y);
    // Face 0 may have been loaded already (by the line area, for its size); its size still
    // makes the cells, so the grid always matches the pictures.
    (void)m_faces.LoadFace(0);
    const int w = m_faces.FaceWidth(), h = m_faces.FaceHeight();
    // Without a usable face 0 the cells are 32 x 32, which makes the picker 352 x 128.
    m_grid = w > 0 && h > 0 ? FaceGrid(float(w), float(h)) : FaceGrid(32, 32);
    // Face 0 was requested above, so the schedule begins at 1.
    m_schedule = FaceLoadSchedule(1);
    if (m_engine && !m_backgroundTexture)
    {
        m_backgroundTexture = m_engine->CreateTexture(2, 2);
        if (DWORD* texels = m_engine->LockTexture(m_backgroundTexture, false))
        {
            // Rows are stepped by the texture's real width, which may exceed the two texels asked
            // for.
            const int pitch = m_engine->GetTextureWidth(m_backgroundTexture, false);
            for (int row = 0; row < 2; ++row)
                std::memset(texels + static_cast<std::size_t>(row) * pitch, 0xFF, 2 * sizeof(DWORD));
            m_engine->UnlockTexture(m_backgroundTexture);
        }
    }
    m_width = m_grid.Width();
    m_height = m_grid.Height();
    m_background = std::make_unique<SkorvSprite>(m_backgroundTexture, 0.0f, 0.0f, float(m_width), float(m_height));
    UpdatePosition();
}

void FaceForm::Update()
{
    if (!m_engine)
        return;
    const int face = m_schedule.Update(m_engine->GetFrameDelta(), m_visible);
    if (face >= 0)
        m_faces.LoadFace(face);
}

void FaceForm::Render(float, float)
{
    if (!m_visible || m_grid.CellWidth() <= 0 || m_grid.CellHeight() <= 0)
        return;
    if (m_background)
        m_background->Draw(m_absX, m_absY);
    for (int i = 0; i < kFaceCount; ++i)
    {
        GifSprite* f = m_faces.Face(i);
        if (!f)
            continue;
        // Rewinding before each draw keeps the picker's faces still.
        f->Rewind();
        f->DrawAt(m_absX + float(m_grid.CellX(i)), m_absY + float(m_grid.CellY(i)));
    }
    const int h = m_grid.Hovered();
    if (h >= 0 && m_engine)
    {
        const float x = float(m_grid.CellX(h)) + m_absX;
        const float y = float(m_grid.CellY(h)) + m_absY;
        m_engine->DrawRectOutline(x, y, x + m_grid.CellWidth(), y + m_grid.CellHeight(), 0xFF0000FF, 0.5f);
    }
}

void FaceForm::OnMouseDrag(float x, float y)
{
    ToLocal(&x, &y);
    m_grid.SetHovered(m_grid.CellAt(x, y));
}

void FaceForm::OnLButtonUp(float, float)
{
    // The release point is ignored: the cell hovered last decides. Cells 42 and 43 hold no face,
    // so they post nothing, yet the picker closes all the same.
    const int face = m_grid.Pick();
    if (face >= 0)
        PostEngineMessage(MSG_FACE_PICKED, static_cast<WPARAM>(face), 0);
    SetVisible(false);
}

bool FaceForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    if (msg == WM_LBUTTONUP && m_visible && !HitTest(x, y))
    {
        // The hover is cleared before the base sees the message, so a release outside the picker
        // cannot pick a face.
        m_grid.SetHovered(-1);
        SetVisible(false);
    }
    return GVNForm::HandleMessage(msg, wParam, lParam, x, y);
}

} // namespace TXR
