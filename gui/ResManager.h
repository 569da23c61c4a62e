// Resource manager: resources named by a script, created on first use and freed by group.
#pragma once

#include "gui/EngineRef.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BitmapFont;
class ParticleEmitter;
class ResManager;
class ResScriptLexer;
class SkorvSprite;
class SpriteAnimation;
class TextTable;
class WarpMesh;

// Resource types in script keyword order.
enum ResType : int
{
    RES_SCRIPT = 0,
    RES_RESOURCE,
    RES_TEXTURE,
    RES_EFFECT,
    RES_MUSIC,
    RES_STREAM,
    RES_TARGET,
    RES_SPRITE,
    RES_ANIMATION,
    RES_FONT,
    RES_PARTICLE,
    RES_DISTORT,
    RES_STRINGTABLE,
    RES_TYPE_COUNT
};

// Every parameter a script can set, with the defaults used when there is no base resource. Each
// descriptor type reads the fields its parameters set.
struct ResParams
{
    std::string fileName; // filename
    bool mipmap = false;  // mipmap
    int amplify = 50;     // amplify (music)
    int width = 256;      // size (target)
    int height = 256;
    bool zbuffer = false;    // zbuffer
    std::string textureName; // texture
    float rectX = 0;         // rect
    float rectY = 0;
    float rectW = 0;
    float rectH = 0;
    float hotX = 0; // hotspot
    float hotY = 0;
    int blend = 2;            // blendmode (EB_ALPHA_BLEND)
    DWORD color = 0xFFFFFFFF; // color
    float z = 0.5f;           // zorder
    bool flipX = false;       // flip
    bool flipY = false;
    int frames = 1;          // frames
    float fps = 12.0f;       // fps
    int mode = 4;            // mode (forward, looping)
    float scale = 1.0f;      // scale
    float proportion = 1.0f; // proportion
    float tracking = 0;      // tracking
    float spacing = 1.0f;    // spacing
    float rotation = 0;      // rotation
    std::string spriteName;  // sprite (particles)
    int columns = 2;         // mesh
    int rows = 2;
};

// Base of all resource descriptors: a named, grouped recipe for one object, made by Get and
// destroyed by Free.
class ResDesc
{
public:
    ResDesc(int type, std::string name, int group) : m_group(group), m_type(type), m_name(std::move(name)) {}
    virtual ~ResDesc() = default;
    ResDesc(const ResDesc&) = delete;
    ResDesc& operator=(const ResDesc&) = delete;

    // Creates the object when there is none; returns its handle (0 on failure).
    virtual std::uintptr_t Get(ResManager* manager) = 0;
    // Destroys the object when there is one.
    virtual void Free() = 0;

    [[nodiscard]] int GetType() const { return m_type; }
    [[nodiscard]] const std::string& GetName() const { return m_name; }
    [[nodiscard]] int GetGroup() const { return m_group; }
    [[nodiscard]] std::uintptr_t GetHandle() const { return m_handle; }

    ResParams m_params; // parameters from the script (or the base resource)
    int m_group = 0;    // resource group, 0 = none

protected:
    EngineRef m_engine;          // engine reference held by every descriptor
    int m_type;                  // resource type 0-12
    std::string m_name;          // resource name, at most 127 characters
    std::uintptr_t m_handle = 0; // the created object or engine handle, 0 when not created

    friend class ResManager;
};

class ResManager
{
public:
    // Loads the script (null loads nothing).
    explicit ResManager(const char* scriptName = nullptr);
    ~ResManager();
    ResManager(const ResManager&) = delete;
    ResManager& operator=(const ResManager&) = delete;

    // FreeAll, then AddScript.
    void ReplaceScript(const char* scriptName);
    // Parses a further script into the existing lists.
    void AddScript(const char* scriptName);
    // Parses a script text held in memory as AddScript does with a file (its Includes are read
    // through the engine).
    void AddScriptText(const char* scriptName, const char* text, std::size_t size);
    // Frees and deletes every descriptor.
    void FreeAll();
    // Creates every resource of the group (all with 0); false at the first failure, after which
    // nothing more is created.
    [[nodiscard]] bool LoadGroup(int group);
    // Frees the objects of the group (all with 0); the descriptors stay.
    void FreeGroup(int group);

    // Lookups. Objects handed out belong to the manager and die with Free.
    [[nodiscard]] void* FindRawData(const char* name, int group = 0);
    [[nodiscard]] EngineTexture FindTexture(const char* name, int group = 0);
    [[nodiscard]] EngineEffect FindEffect(const char* name, int group = 0);
    [[nodiscard]] EngineMusic FindMusic(const char* name, int group = 0);
    [[nodiscard]] EngineStream FindStream(const char* name, int group = 0);
    [[nodiscard]] EngineTarget FindTarget(const char* name);
    [[nodiscard]] SkorvSprite* FindSprite(const char* name);
    [[nodiscard]] SpriteAnimation* FindAnimation(const char* name);
    [[nodiscard]] BitmapFont* FindFont(const char* name);
    [[nodiscard]] ParticleEmitter* FindParticles(const char* name);
    [[nodiscard]] WarpMesh* FindWarpMesh(const char* name);
    [[nodiscard]] TextTable* FindTextTable(const char* name, int group = 0);

    // The descriptor of that type and name, or null (newest first).
    [[nodiscard]] ResDesc* FindDesc(int type, const char* name) const;
    // Number of descriptors of a type.
    [[nodiscard]] std::size_t CountDesc(int type) const
    {
        return m_lists[static_cast<std::size_t>(type)].size();
    }

private:
    void LoadScript(const char* scriptName, ResScriptLexer* includer);
    void ParseText(const std::string& scriptName, const std::string& text);
    void ParseBlock(ResScriptLexer& lexer, ResDesc& desc);
    void Message(const ResScriptLexer& lexer, const char* first, const char* second);
    void DeleteScripts();
    std::uintptr_t FindLoadable(int type, const char* name, int group);
    void Add(std::unique_ptr<ResDesc> desc);

    EngineRef m_engine; // engine reference held by the manager
    // One list per type, oldest first (the newest descriptor is the head of the type's list).
    std::array<std::vector<std::unique_ptr<ResDesc>>, RES_TYPE_COUNT> m_lists;
};

// Makes an empty descriptor of a type (1-12) with the type's defaults; null for type 0.
[[nodiscard]] std::unique_ptr<ResDesc> MakeResDesc(int type, const std::string& name, int group);
