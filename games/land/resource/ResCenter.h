// The game's resource centre: the resource pack, the game's resource manager and the screen layout.
#pragma once

#include "engine/Skorv.h"

#include <functional>
#include <memory>
#include <string>

class ParticleEmitter;
class ResManager;
class SkorvSprite;
class SpriteAnimation;
class XmlDocument;

// One program-wide object (Instance) that every form of the game asks for pictures and positions.
// UI thread only. Found sprites, animations, textures and emitters belong to the resource manager
// and stay valid until Close.
class ResCenter
{
public:
    // Shows a load failure to the player. Both texts are code page 936 bytes.
    using MessageBoxFn = std::function<void(const char* text, const char* caption)>;

    // The pack the game's pictures, sounds and scripts come from.
    static constexpr const char* kPackName = "Data.dat";
    // The resource script the game's resource manager is built from.
    static constexpr const char* kScriptName = "Data/resource.ini";
    // The two layout files in the program folder.
    static constexpr const char* kSmallLayout = "res800x600.sdk";
    static constexpr const char* kLargeLayout = "res1024x768.sdk";
    // The pack password used when the settings give none.
    static constexpr const char* kDefaultPackPassword = "tolvemq";
    // Where the pack password is read from in the engine's settings file.
    static constexpr const char* kPasswordSection = "Resource";
    static constexpr const char* kPasswordKey = "PackPassword";

    // The program's instance, created (with its engine reference) on the first call.
    static ResCenter* Instance();

    // A separate instance (tests); the program uses Instance.
    ResCenter();
    ~ResCenter();
    ResCenter(const ResCenter&) = delete;
    ResCenter& operator=(const ResCenter&) = delete;

    // Mounts "Data.dat" of the program folder with the pack password, then builds the resource manager from
    // "Data/resource.ini". True even when the pack could not be mounted (files are then looked up
    // on disk); a previous manager is freed first. A script that cannot be read is shown to the
    // player like a layout failure (with the pack's path when the pack is missing).
    bool AttachPack();
    // Loads "res800x600.sdk" (small) or "res1024x768.sdk" from the program folder. On failure the
    // document stays empty, the player is shown the path with the caption "载入错误", and every
    // layout lookup gives false with zeros until a later load succeeds.
    [[nodiscard]] bool LoadLayout(bool small);
    // The integer attributes "x" and "y" of the first top-level layout element of that name. Zeros
    // are written first; false when there is no document or no such element. A missing attribute
    // leaves 0.
    bool GetPos(const char* name, int* x, int* y) const;
    // The same for "x", "y", "w" and "h".
    bool GetRect(const char* name, int* w, int* h, int* x, int* y) const;
    // Frees the layout document, unmounts the pack, frees every resource of the manager and
    // deletes it, and gives back the engine reference. A later AttachPack takes a new one.
    void Close();

    // Lookups in the game's resource manager; null (or 0) without a manager or for an unknown name.
    // A texture name that the script does not define is loaded as a file.
    [[nodiscard]] SkorvSprite* FindSprite(const char* name);
    [[nodiscard]] SpriteAnimation* FindAnimation(const char* name);
    [[nodiscard]] EngineTexture FindTexture(const char* name, int group = 0);
    [[nodiscard]] ParticleEmitter* FindParticles(const char* name);
    // The game's resource manager, or null before AttachPack and after Close.
    [[nodiscard]] ResManager* GetResManager() const { return m_resources.get(); }

    // The program folder with its trailing '/', where the pack and the layout files are looked
    // for; see SetProgramFolder. Defaults to the folder of the running program.
    [[nodiscard]] const std::string& GetProgramFolder() const { return m_programFolder; }
    // Points the pack and layout lookup at another folder (a trailing '/' is added when missing);
    // takes effect at the next AttachPack or LoadLayout.
    void SetProgramFolder(std::string folder);
    // The password AttachPack mounts the pack with: the setting, or the default when it is empty;
    // see SetPackPassword.
    [[nodiscard]] std::string GetPackPassword() const;
    // Overrides the setting (an empty text goes back to the setting).
    void SetPackPassword(std::string password);
    // Replaces how load failures are shown (null restores the desktop message box).
    void SetMessageBox(MessageBoxFn show);

private:
    void ShowLoadError(const std::string& path) const;

    Skorv* m_engine = nullptr;               // own engine reference; null after Close
    std::unique_ptr<XmlDocument> m_layout;   // the layout document, empty until a load succeeds
    bool m_layoutLoaded = false;             // m_layout holds a successfully loaded file
    std::unique_ptr<ResManager> m_resources; // the game's resource manager, null until attached
    bool m_packMounted = false;              // AttachPack mounted the pack
    std::string m_packPath;                  // the pack AttachPack mounted, by its full path
    std::string m_programFolder;             // layout folder with a trailing '/'
    std::string m_passwordOverride;          // password given by SetPackPassword, empty = setting
    MessageBoxFn m_messageBox;               // how load failures are shown
};
