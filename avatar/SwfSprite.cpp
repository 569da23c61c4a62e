// SwfSprite: a movie drawn as one textured quad centred on a point.
#include "avatar/SwfSprite.h"

#include "avatar/FlashPlayer.h"
#include "gui/SkorvSprite.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace avatar
{

namespace
{

// Movies already reported as not playable; each is logged once per process.
bool FirstReport(const std::string& path)
{
    static std::set<std::string> reported; // main thread only
    // insert reports true only when the path was not yet in the set, so loading the same broken
    // movie again logs nothing.
    return reported.insert(path).second;
}

} // namespace

SwfSprite::SwfSprite() = default;

SwfSprite::~SwfSprite()
{
    // The player goes first, while the engine reference is still held, because its clock calls the
    // engine through a raw pointer.
    m_player.reset();
    FreeTexture();
}

void SwfSprite::FreeTexture()
{
    if (m_quad.tex != 0 && m_engine)
        m_engine->FreeTexture(m_quad.tex);
    // Clearing the whole quad also sets tex to 0, which makes Draw and Update skip the picture and
    // a second call free nothing.
    m_quad = EngineQuad{};
}

bool SwfSprite::Load(const char* file, int w, int h)
{
    // The old texture goes before any check, so a Load that returns false leaves no picture to
    // draw.
    FreeTexture();
    if (!m_engine || file == nullptr)
        return false;
    const EngineTexture tex = m_engine->CreateTexture(w, h);
    if (tex == 0)
        return false;
    const SkorvSprite shape(tex, 0, 0, static_cast<float>(w), static_cast<float>(h));
    // Only the quad of the temporary sprite is kept. Draw later changes just x and y of its
    // corners, so everything else in it stays as set here.
    m_quad = shape.GetQuad();
    m_width = static_cast<float>(w);
    m_height = static_cast<float>(h);

    if (!m_player)
    {
        Skorv* engine = m_engine.Get();
        m_player =
            std::make_unique<FlashPlayer>([engine] { return static_cast<double>(engine->GetElapsedTime()); });
    }
    const std::string path =
        file[0] == '/' ? std::string(file) : platform::JoinPath(platform::ProgramFolder(), file);
    // A movie that fails to load does not fail Load. FirstReport is asked only after a failure, so
    // paths that load are never recorded.
    if (!m_player->LoadMovie(path.c_str(), w, h) && FirstReport(path))
        m_engine->WriteLog("Movie %s", m_player->GetLastError().c_str());
    m_player->GotoFrame(0);
    m_player->Play();
    return true;
}

bool SwfSprite::IsPlaying() const
{
    return m_player && m_player->IsPlaying();
}

bool SwfSprite::Update()
{
    if (!m_player)
        return false;
    m_player->Advance();
    // The player still holds its playing state although the movie has run out. Storing the stopped
    // state makes this branch, and with it the listener call, run once per ending.
    if (m_player->GetState() == FlashPlayer::StatePlaying && !m_player->IsPlaying())
    {
        m_player->SetState(FlashPlayer::StateStopped);
        if (!m_player->IsStillPicture())
            m_player->GetListener()->OnMovieEnded();
    }
    // The tests run left to right, so a picture is rendered only when it changed and there is a
    // texture for it. If rendering fails, the dirty flag stays set and the next Update tries
    // again.
    if (!m_player->IsDirty() || m_quad.tex == 0 || !m_player->RenderToDib())
        return false;
    m_player->SetDirty(false);
    DWORD* texels = m_engine->LockTexture(m_quad.tex, false);
    if (texels == nullptr)
        return false;
    const int pitch = m_engine->GetTextureWidth(m_quad.tex, false);
    const int rows = std::min(m_player->GetHeight(), m_engine->GetTextureHeight(m_quad.tex, false));
    const int width = std::min(m_player->GetWidth(), pitch);
    const DWORD* dib = m_player->GetDib();
    // Rows are copied one at a time because the texture may be wider than the movie: with a pitch
    // of 128 and a movie 100 wide, the target moves 128 texels per row and the source 100.
    for (int y = 0; y < rows; ++y)
        std::memcpy(texels + static_cast<std::ptrdiff_t>(y) * pitch,
                    dib + static_cast<std::ptrdiff_t>(y) * m_player->GetWidth(),
                    static_cast<std::size_t>(width) * sizeof(DWORD));
    m_engine->UnlockTexture(m_quad.tex);
    return true;
}

void SwfSprite::Draw(float x, float y)
{
    if (!m_engine || m_quad.tex == 0)
        return;
    // Half the size goes to each side: a 100 x 50 movie drawn at (200, 100) spans x 150 to 250 and
    // y 75 to 125.
    const float x1 = x - m_width / 2;
    const float y1 = y - m_height / 2;
    const float x2 = x + m_width / 2;
    const float y2 = y + m_height / 2;
    m_quad.v[0].x = x1;
    m_quad.v[0].y = y1;
    m_quad.v[1].x = x2;
    m_quad.v[1].y = y1;
    m_quad.v[2].x = x2;
    m_quad.v[2].y = y2;
    m_quad.v[3].x = x1;
    m_quad.v[3].y = y2;
    m_engine->DrawQuad(&m_quad);
}

} // namespace avatar
