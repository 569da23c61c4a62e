// The face picker under the chat's input line: 42 still faces in an 11 x 4 grid; a click posts
// the face to the chat box. It also loads the faces in the background.
#pragma once

#include "frame/chat/FaceGrid.h"
#include "widgets/GVNForm.h"

#include <memory>

namespace TXR
{

class FacePictureStore;

inline constexpr UINT MSG_FACE_PICKED = 1225; // wParam: the face 0..41

class FaceForm final : public GVNForm
{
public:
    // faces is borrowed and must outlive the picker.
    explicit FaceForm(FacePictureStore& faces);
    ~FaceForm() override;

    // Places the picker, loads the first face and sizes the grid from it (32 x 32 cells when
    // face 0 has no picture).
    void Create(float x, float y);
    [[nodiscard]] const FaceGrid& Grid() const { return m_grid; }
    [[nodiscard]] int NextFace() const { return m_schedule.Next(); }

    void Render(float scaleX, float scaleY) override;
    void Update() override;
    void OnLButtonUp(float x, float y) override;
    void OnMouseDrag(float x, float y) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

private:
    FacePictureStore& m_faces;
    FaceGrid m_grid{0, -1};
    FaceLoadSchedule m_schedule{0};
    std::unique_ptr<SkorvSprite> m_background;
    DWORD m_backgroundTexture = 0;
};

} // namespace TXR
