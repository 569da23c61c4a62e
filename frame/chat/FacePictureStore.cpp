/*
 * Loads the chat's icons and faces and lends them out as plain pointers, keeping ownership of what
 * it loaded itself. Icons come in one pass through LoadIcons, while a face is loaded when it is
 * first drawn, measured or requested by index. FontMetrics, at the end, supplies glyph advances to
 * the text layout.
 */
#include "frame/chat/FacePictureStore.h"

#include "frame/chat/GifSprite.h"
#include "gui/EngineRef.h"
#include "gui/GfxFont.h"
#include "gui/ResManager.h"
#include "gui/SkorvSprite.h"

#include <cstdio>

namespace TXR
{
namespace
{

constexpr const char* kIconFiles[FacePictureStore::kIconCount] = {
    "Frame/icon/gm.png",   "Frame/icon/male.png", "Frame/icon/female.png", "Frame/icon/guest.png",
    "Frame/icon/lookon.png", "Frame/icon/laba.png", "Frame/icon/sys.png",  "Frame/icon/award.png"};
// These names belong to icons 5 to 7, hence the index i - 5 in LoadIcons.
constexpr const char* kIconSprites[3] = {"laba.png", "sys.png", "award.png"};

} // namespace

FacePictureStore::FacePictureStore() = default;

FacePictureStore::~FacePictureStore()
{
    EngineRef engine;
    for (int i = 0; i < kIconCount; ++i)
    {
        // Each owned sprite is released before the texture it draws from. Icons borrowed from the
        // resources have neither entry set and are left alone.
        m_ownedIcons[static_cast<std::size_t>(i)].reset();
        if (m_ownedTextures[static_cast<std::size_t>(i)] && engine)
            engine->FreeTexture(m_ownedTextures[static_cast<std::size_t>(i)]);
    }
}

void FacePictureStore::LoadIcons(ResManager* resources)
{
    if (m_iconsLoaded)
        return;
    // Set before the loading starts, so an icon that fails stays null and is not tried again.
    m_iconsLoaded = true;
    EngineRef engine;
    for (int i = 0; i < kIconCount; ++i)
    {
        const auto at = static_cast<std::size_t>(i);
        if (i >= 5 && resources)
        {
            if (SkorvSprite* s = resources->FindSprite(kIconSprites[i - 5]))
            {
                // A resource picture is borrowed: m_ownedIcons stays empty for it, and the
                // destructor does not touch it.
                m_icons[at] = s;
                continue;
            }
        }
        if (!engine)
            continue;
        const EngineTexture tex = engine->LoadTexture(kIconFiles[i], 0, false, 0);
        if (!tex)
        {
            engine->WriteLog("chat icon %s not found", kIconFiles[i]);
            continue;
        }
        m_ownedTextures[at] = tex;
        m_ownedIcons[at] = std::make_unique<SkorvSprite>(tex, 0.0f, 0.0f, float(engine->GetTextureWidth(tex, true)),
                                                         float(engine->GetTextureHeight(tex, true)));
        m_icons[at] = m_ownedIcons[at].get();
    }
}

bool FacePictureStore::LoadFace(int index)
{
    if (index < 0 || index >= kFaceCount || m_faces[static_cast<std::size_t>(index)])
        return false;
    char path[64];
    // File numbers start at 1 and have two digits: face 0 is 01.gif, face 41 is 42.gif.
    std::snprintf(path, sizeof path, "Frame/Emotion/face/Face/%02d.gif", index + 1);
    auto face = std::make_unique<GifSprite>(path, kFaceRate);
    face->SetPlaying(true);
    // The sprite is stored whether or not it has frames, so a file is tried just once. Callers
    // that need a size check HasFrames.
    m_faces[static_cast<std::size_t>(index)] = std::move(face);
    return true;
}

GifSprite* FacePictureStore::Face(int index) const
{
    return index >= 0 && index < kFaceCount ? m_faces[static_cast<std::size_t>(index)].get() : nullptr;
}

SkorvSprite* FacePictureStore::Icon(int index) const
{
    return index >= 0 && index < kIconCount ? m_icons[static_cast<std::size_t>(index)] : nullptr;
}

void FacePictureStore::DrawFace(int index, float x, float y)
{
    if (GifSprite* f = Face(index))
        f->DrawAt(x, y);
}

void FacePictureStore::DrawPicture(int index, float x, float y, bool icon)
{
    if (icon)
    {
        if (SkorvSprite* s = Icon(index))
            s->Draw(x, y);
        return;
    }
    // The result is ignored because false also means that the face was loaded before.
    LoadFace(index);
    DrawFace(index, x, y);
}

void FacePictureStore::Animate(int index, float dt)
{
    if (GifSprite* f = Face(index))
        f->Update(dt);
}

int FacePictureStore::FaceWidth()
{
    LoadFace(0);
    const GifSprite* f = Face(0);
    // Zero tells the caller that there is no usable picture; FaceForm then falls back to its own
    // cell size.
    return f && f->HasFrames() ? static_cast<int>(f->GetWidth()) : 0;
}

int FacePictureStore::FaceHeight()
{
    LoadFace(0);
    const GifSprite* f = Face(0);
    return f && f->HasFrames() ? static_cast<int>(f->GetHeight()) : 0;
}

float FontMetrics::Advance(char16_t c) const
{
    // Without a font, characters below U+2000 such as Latin letters count 6 pixels and the rest,
    // Chinese among them, 12.
    if (!m_font)
        return c < 0x2000 ? 6.0f : 12.0f;
    return m_font->GetCharWidth(c, false);
}

} // namespace TXR
