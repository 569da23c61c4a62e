// The process's chat pictures: the eight icons of the chat's icon column and the 42 animated
// faces, loaded on first use. Chat rows, speech bubbles, the face picker and the user list draw
// from it. Main thread only.
#pragma once

#include "frame/chat/FaceCode.h"
#include "frame/chat/GlyphMetrics.h"
#include "platform/WinTypes.h"

#include <array>
#include <memory>

class GfxFont;
class ResManager;
class SkorvSprite;

namespace TXR
{

class GifSprite;

class FacePictureStore
{
public:
    static constexpr int kIconCount = 8;
    static constexpr float kFaceRate = 5.0f; // frames per second

    FacePictureStore();
    ~FacePictureStore();
    FacePictureStore(const FacePictureStore&) = delete;
    FacePictureStore& operator=(const FacePictureStore&) = delete;

    // Loads the icons once: five files under "Frame/icon" and the resource pictures "laba.png",
    // "sys.png" and "award.png" (from their files under "Frame/icon" when resources is null or
    // lacks them). Later calls do nothing.
    void LoadIcons(ResManager* resources);
    [[nodiscard]] bool IconsLoaded() const { return m_iconsLoaded; }
    // Loads face index (0..41) from "Frame/Emotion/face/Face/<index + 1>.gif", playing; false
    // when it was loaded already or the index is out of range.
    bool LoadFace(int index);
    [[nodiscard]] GifSprite* Face(int index) const;
    [[nodiscard]] SkorvSprite* Icon(int index) const;
    // Draws a loaded face (nothing for an unloaded one).
    void DrawFace(int index, float x, float y);
    // An icon when loaded; a face, loaded first when needed.
    void DrawPicture(int index, float x, float y, bool icon);
    // Advances one face's animation.
    void Animate(int index, float dt);
    // The size of face 0, every face's cell; face 0 is loaded for the question.
    [[nodiscard]] int FaceWidth();
    [[nodiscard]] int FaceHeight();

private:
    std::array<std::unique_ptr<GifSprite>, kFaceCount> m_faces;
    std::array<SkorvSprite*, kIconCount> m_icons{}; // owned where m_ownedIcons says so
    std::array<std::unique_ptr<SkorvSprite>, kIconCount> m_ownedIcons;
    std::array<DWORD, kIconCount> m_ownedTextures{}; // textures of the owned icons
    bool m_iconsLoaded = false;
};

// The glyph font's advances as the text layouts ask for them.
class FontMetrics final : public IGlyphMetrics
{
public:
    // font is borrowed and must outlive the metrics; null gives the nominal 12-point advances.
    explicit FontMetrics(GfxFont* font) : m_font(font) {}
    [[nodiscard]] float Advance(char16_t c) const override;

private:
    GfxFont* m_font;
};

} // namespace TXR
