// The game's resource centre: pack, resource manager and layout document.
#include "games/land/resource/ResCenter.h"

#include "gui/ResManager.h"
#include "gui/XmlDocument.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <SDL.h>

#include <cstring>
#include <tinyxml.h>

namespace
{

// "载入错误" in code page 936.
constexpr const char kLoadErrorCaption[] = "\xd4\xd8\xc8\xeb\xb4\xed\xce\xf3";

// Takes code page 936 text and converts it for SDL, which expects UTF-8. If conversion fails the
// original bytes are shown, and null becomes an empty string.
void ShowDesktopMessageBox(const char* text, const char* caption)
{
    const std::string utf8Text = platform::GbkToUtf8(text ? text : "").value_or(text ? text : "");
    const std::string utf8Caption =
        platform::GbkToUtf8(caption ? caption : "").value_or(caption ? caption : "");
    // Without a display the box cannot be shown; the log line already holds the reason.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, utf8Caption.c_str(), utf8Text.c_str(), nullptr);
}

// File names are appended to the folder without a separator, so "data" must become "data/"; a
// folder that already ends in a slash is left as it is.
std::string WithTrailingSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder.push_back('/');
    return folder;
}

} // namespace

ResCenter* ResCenter::Instance()
{
    // Closed explicitly at shutdown; the exit-time destructor finds nothing left to do.
    static ResCenter instance;
    return &instance;
}

ResCenter::ResCenter()
    : m_engine(SkorvCreate(ENGINE_VERSION)), m_layout(std::make_unique<XmlDocument>()),
      m_programFolder(WithTrailingSlash(platform::ProgramFolder()))
{
}

ResCenter::~ResCenter()
{
    // Harmless after an explicit Close, because that call resets every pointer and flag it acts
    // on.
    Close();
}

// Can be called again after Close, since it recreates the engine and the layout document when they
// are gone. It returns true even when the pack or script is missing; those failures are only
// logged or shown to the player.
bool ResCenter::AttachPack()
{
    if (!m_engine)
        m_engine = SkorvCreate(ENGINE_VERSION);
    if (!m_layout)
        m_layout = std::make_unique<XmlDocument>();
    // The flag stays false after a failed mount, so a later call tries again, while a mounted pack
    // is not mounted twice.
    if (m_engine && !m_packMounted)
    {
        // The path is kept as a member because Close must unmount with the same string, even if
        // the program folder has changed since.
        m_packPath = m_programFolder + kPackName;
        m_packMounted = m_engine->MountPack(m_packPath.c_str(), GetPackPassword().c_str());
        if (!m_packMounted)
            platform::LogWrite(platform::LogLevel::Warning, "land", "pack %s could not be mounted: %s",
                               m_packPath.c_str(), m_engine->GetErrorText());
    }
    if (m_resources)
        m_resources->FreeAll();
    m_resources = std::make_unique<ResManager>(kScriptName);
    bool scriptLoaded = false;
    // The script counts as loaded as soon as one resource type has at least one description.
    for (int type = RES_RESOURCE; type < RES_TYPE_COUNT && !scriptLoaded; ++type)
        scriptLoaded = m_resources->CountDesc(type) != 0;
    if (!scriptLoaded)
    {
        // Without the script every picture is missing; tell the player which file is at fault.
        const std::string path = m_packMounted ? kScriptName : m_programFolder + kPackName;
        platform::LogWrite(platform::LogLevel::Error, "land", "resource script %s could not be read",
                           kScriptName);
        ShowLoadError(path);
    }
    return true;
}

// Replaces the current layout, so after a failure the old one is gone too and GetRect returns
// false until a load succeeds. After Close it fails until AttachPack has created a new document.
bool ResCenter::LoadLayout(bool small)
{
    if (!m_layout)
        return false;
    const std::string path = m_programFolder + (small ? kSmallLayout : kLargeLayout);
    m_layout->Clear();
    m_layoutLoaded = m_layout->Load(path.c_str());
    if (!m_layoutLoaded)
    {
        m_layout->Clear();
        platform::LogWrite(platform::LogLevel::Error, "land", "layout %s could not be loaded", path.c_str());
        ShowLoadError(path);
        return false;
    }
    return true;
}

bool ResCenter::GetPos(const char* name, int* x, int* y) const
{
    return GetRect(name, nullptr, nullptr, x, y);
}

// Outputs are zeroed before any check, so a failed lookup leaves zeros rather than stale values.
// Callers may pass null for values they do not need.
bool ResCenter::GetRect(const char* name, int* w, int* h, int* x, int* y) const
{
    for (int* out : {w, h, x, y})
        if (out)
            *out = 0;
    if (!m_layout || !m_layoutLoaded || !name)
        return false;
    const TiXmlElement* entry = m_layout->FirstChildElement(name);
    if (!entry)
        return false;
    const auto read = [entry](const char* attribute, int* out)
    {
        // A missing or non-numeric attribute reads as 0 without failing the lookup: an entry with
        // only x="12" gives x = 12, the rest 0, and true.
        if (out && entry->QueryIntAttribute(attribute, out) != TIXML_SUCCESS)
            *out = 0;
    };
    read("x", x);
    read("y", y);
    read("w", w);
    read("h", h);
    return true;
}

// The order matters: unmounting needs a live engine, and the resources are freed before the engine
// is released. Everything is reset afterwards, so a second call does nothing.
void ResCenter::Close()
{
    if (m_layout)
        m_layout->Clear();
    m_layout.reset();
    m_layoutLoaded = false;
    if (m_engine && m_packMounted)
        m_engine->UnmountPack(m_packPath.c_str());
    m_packMounted = false;
    if (m_resources)
        m_resources->FreeAll();
    m_resources.reset();
    if (m_engine)
        m_engine->Release();
    m_engine = nullptr;
}

// Gives null for a null name, before AttachPack and after Close; the other Find methods follow the
// same rule, with 0 as the empty texture.
SkorvSprite* ResCenter::FindSprite(const char* name)
{
    return m_resources && name ? m_resources->FindSprite(name) : nullptr;
}

SpriteAnimation* ResCenter::FindAnimation(const char* name)
{
    return m_resources && name ? m_resources->FindAnimation(name) : nullptr;
}

EngineTexture ResCenter::FindTexture(const char* name, int group)
{
    return m_resources && name ? m_resources->FindTexture(name, group) : 0;
}

ParticleEmitter* ResCenter::FindParticles(const char* name)
{
    return m_resources && name ? m_resources->FindParticles(name) : nullptr;
}

// Affects later mounts and layout loads only; a pack that is already mounted stays where it is.
void ResCenter::SetProgramFolder(std::string folder)
{
    m_programFolder = WithTrailingSlash(std::move(folder));
}

// The override wins, then the engine's ini setting, then the built-in default; an empty value
// counts as not set.
std::string ResCenter::GetPackPassword() const
{
    if (!m_passwordOverride.empty())
        return m_passwordOverride;
    if (m_engine)
    {
        const char* setting = m_engine->ReadIniString(kPasswordSection, kPasswordKey, "");
        if (setting && *setting)
            return setting;
    }
    return kDefaultPackPassword;
}

// Read only while mounting, so it has to be set before AttachPack mounts the pack.
void ResCenter::SetPackPassword(std::string password)
{
    m_passwordOverride = std::move(password);
}

// Passing an empty function brings back the desktop message box.
void ResCenter::SetMessageBox(MessageBoxFn show)
{
    m_messageBox = std::move(show);
}

void ResCenter::ShowLoadError(const std::string& path) const
{
    // File names are UTF-8 here; the box takes code page 936 like every other game text.
    const std::string text = platform::Utf8ToGbk(path).value_or(path);
    if (m_messageBox)
        m_messageBox(text.c_str(), kLoadErrorCaption);
    else
        ShowDesktopMessageBox(text.c_str(), kLoadErrorCaption);
}
