// Resource descriptors, the script parser and the resource lookups.
#include "gui/ResManager.h"

#include "gui/BitmapFont.h"
#include "gui/ParticleEmitter.h"
#include "gui/ResScriptLexer.h"
#include "gui/SkorvSprite.h"
#include "gui/SpriteAnimation.h"
#include "gui/TextTable.h"
#include "gui/WarpMesh.h"

#include <cstring>

namespace
{

// ---- Descriptors ----

class RScript final : public ResDesc
{
public:
    RScript(const std::string& name, int group) : ResDesc(RES_SCRIPT, name, group) {}
    // Elsewhere 0 means that nothing was loaded, which is why LoadGroup leaves scripts out. This
    // descriptor only records a script's name while a load runs.
    std::uintptr_t Get(ResManager*) override { return 0; }
    void Free() override {}
};

// Descriptors of engine handles: Get loads through the engine, Free gives the handle back.
class RResource final : public ResDesc
{
public:
    RResource(const std::string& name, int group) : ResDesc(RES_RESOURCE, name, group) {}
    // Free is called from this destructor because a virtual call made in the ResDesc destructor
    // would no longer reach this override. The other engine handle classes below do the same.
    ~RResource() override { Free(); }
    std::uintptr_t Get(ResManager*) override
    {
        // A loaded handle is kept until Free. A failed load leaves 0, so the next Get tries again.
        if (!m_handle && m_engine)
            m_handle =
                reinterpret_cast<std::uintptr_t>(m_engine->ReadResource(m_params.fileName.c_str(), nullptr));
        return m_handle;
    }
    void Free() override
    {
        if (m_handle && m_engine)
            m_engine->FreeResourceBuffer(reinterpret_cast<void*>(m_handle));
        // Clearing the handle makes a second Free do nothing, as when FreeAll is followed by the
        // destructor, and lets a later Get load the resource again.
        m_handle = 0;
    }
};

class RTexture final : public ResDesc
{
public:
    RTexture(const std::string& name, int group) : ResDesc(RES_TEXTURE, name, group) {}
    ~RTexture() override { Free(); }
    std::uintptr_t Get(ResManager*) override
    {
        if (!m_handle && m_engine)
            m_handle = m_engine->LoadTexture(m_params.fileName.c_str(), 0, m_params.mipmap, 0);
        return m_handle;
    }
    void Free() override
    {
        if (m_handle && m_engine)
            m_engine->FreeTexture(static_cast<EngineTexture>(m_handle));
        m_handle = 0;
    }
};

class REffect final : public ResDesc
{
public:
    REffect(const std::string& name, int group) : ResDesc(RES_EFFECT, name, group) {}
    ~REffect() override { Free(); }
    std::uintptr_t Get(ResManager*) override
    {
        if (!m_handle && m_engine)
            m_handle = m_engine->LoadSoundEffect(m_params.fileName.c_str(), 0);
        return m_handle;
    }
    void Free() override
    {
        if (m_handle && m_engine)
            m_engine->FreeSoundEffect(static_cast<EngineEffect>(m_handle));
        m_handle = 0;
    }
};

class RMusic final : public ResDesc
{
public:
    RMusic(const std::string& name, int group) : ResDesc(RES_MUSIC, name, group) {}
    ~RMusic() override { Free(); }
    std::uintptr_t Get(ResManager*) override
    {
        if (!m_handle && m_engine)
        {
            m_handle = m_engine->LoadMusic(m_params.fileName.c_str(), 0);
            // The amplification is set once, right after loading. Later calls return the handle
            // without touching it, so a value set elsewhere in the meantime is kept.
            if (m_handle && m_setAmplify)
                m_engine->SetMusicAmplify(static_cast<EngineMusic>(m_handle), m_params.amplify);
        }
        return m_handle;
    }
    void Free() override
    {
        if (m_handle && m_engine)
            m_engine->FreeMusic(static_cast<EngineMusic>(m_handle));
        m_handle = 0;
    }
    bool m_setAmplify = true; // false for music found by file name: the engine's default stays
};

class RStream final : public ResDesc
{
public:
    RStream(const std::string& name, int group) : ResDesc(RES_STREAM, name, group) {}
    ~RStream() override { Free(); }
    std::uintptr_t Get(ResManager*) override
    {
        if (!m_handle && m_engine)
            m_handle = m_engine->LoadStream(m_params.fileName.c_str(), 0);
        return m_handle;
    }
    void Free() override
    {
        if (m_handle && m_engine)
            m_engine->FreeStream(static_cast<EngineStream>(m_handle));
        m_handle = 0;
    }
};

class RTarget final : public ResDesc
{
public:
    RTarget(const std::string& name, int group) : ResDesc(RES_TARGET, name, group) {}
    ~RTarget() override { Free(); }
    std::uintptr_t Get(ResManager*) override
    {
        // A target has no file behind it: it is created from the size and depth buffer flag of the
        // script, and after a Free the next Get creates a new one.
        if (!m_handle && m_engine)
            m_handle = m_engine->CreateRenderTarget(m_params.width, m_params.height, m_params.zbuffer);
        return m_handle;
    }
    void Free() override
    {
        if (m_handle && m_engine)
            m_engine->FreeRenderTarget(static_cast<EngineTarget>(m_handle));
        m_handle = 0;
    }
};

// Descriptors of objects: Get constructs, Free deletes.
template <typename T, int Type> class RObject : public ResDesc
{
public:
    RObject(const std::string& name, int group) : ResDesc(Type, name, group) {}
    void Free() override
    {
        // Pointers handed out by the manager's Find methods become invalid here. The parameters
        // stay in the descriptor, so the next Get builds a new object from them.
        m_object.reset();
        m_handle = 0;
    }

protected:
    // Takes ownership and stores the object's address as the handle. The address is that of a T,
    // so the matching Find method may cast the handle back to T* and to nothing else.
    std::uintptr_t Keep(std::unique_ptr<T> object)
    {
        m_object = std::move(object);
        m_handle = reinterpret_cast<std::uintptr_t>(m_object.get());
        return m_handle;
    }
    std::unique_ptr<T> m_object; // the created object
};

// Shared by RSprite and RAnimation, so a change here affects both resource types.
void ApplySpriteParams(SkorvSprite& s, const ResParams& p)
{
    s.SetTint(p.color, -1);
    s.SetDepth(p.z, -1);
    s.SetBlendMode(p.blend);
    s.SetAnchor(p.hotX, p.hotY);
    s.SetMirror(p.flipX, p.flipY, false);
}

class RSprite final : public RObject<SkorvSprite, RES_SPRITE>
{
public:
    using RObject::RObject;
    std::uintptr_t Get(ResManager* manager) override
    {
        if (m_handle)
            return m_handle;
        const ResParams& p = m_params;
        // The sprite passes on its own group: a texture that no script defined is loaded by file
        // name into that group, and FreeGroup then frees both together. A texture defined in a
        // script keeps the group given there.
        auto s = std::make_unique<SkorvSprite>(manager->FindTexture(p.textureName.c_str(), m_group), p.rectX,
                                               p.rectY, p.rectW, p.rectH);
        ApplySpriteParams(*s, p);
        return Keep(std::move(s));
    }
};

class RAnimation final : public RObject<SpriteAnimation, RES_ANIMATION>
{
public:
    using RObject::RObject;
    std::uintptr_t Get(ResManager* manager) override
    {
        if (m_handle)
            return m_handle;
        const ResParams& p = m_params;
        auto a = std::make_unique<SpriteAnimation>(manager->FindTexture(p.textureName.c_str(), m_group),
                                                   p.frames, p.fps, p.rectX, p.rectY, p.rectW, p.rectH);
        ApplySpriteParams(*a, p);
        // The mode is the set of bits that ParseBlock collects from the mode list.
        a->SetMode(p.mode);
        return Keep(std::move(a));
    }
};

class RFont final : public RObject<BitmapFont, RES_FONT>
{
public:
    using RObject::RObject;
    std::uintptr_t Get(ResManager*) override
    {
        // The parameters are read only while the font is being built. Changing them later has no
        // effect until the font is freed and requested again.
        if (m_handle)
            return m_handle;
        const ResParams& p = m_params;
        auto f = std::make_unique<BitmapFont>(p.fileName.c_str(), p.mipmap);
        f->SetColor(p.color);
        f->SetDepth(p.z);
        f->SetBlendMode(p.blend);
        f->SetScale(p.scale);
        f->SetProportion(p.proportion);
        f->SetTracking(p.tracking);
        f->SetSpacing(p.spacing);
        f->SetRotation(p.rotation);
        return Keep(std::move(f));
    }
};

class RParticle final : public RObject<ParticleEmitter, RES_PARTICLE>
{
public:
    using RObject::RObject;
    std::uintptr_t Get(ResManager* manager) override
    {
        if (m_handle)
            return m_handle;
        // FindSprite builds the sprite on demand and returns null for an undefined name, which is
        // then handed on as it is. The sprite stays owned by its own descriptor, so FreeGroup has
        // to watch this link.
        return Keep(std::make_unique<ParticleEmitter>(m_params.fileName.c_str(),
                                                      manager->FindSprite(m_params.spriteName.c_str())));
    }
    // The sprite the emitter draws with (borrowed from the manager), or null.
    [[nodiscard]] const SkorvSprite* Sprite() const
    {
        // Null while no emitter exists, which FreeGroup takes as having nothing to check.
        return m_object ? m_object->GetDesc().sprite : nullptr;
    }
};

class RDistort final : public RObject<WarpMesh, RES_DISTORT>
{
public:
    using RObject::RObject;
    std::uintptr_t Get(ResManager* manager) override
    {
        if (m_handle)
            return m_handle;
        const ResParams& p = m_params;
        auto m = std::make_unique<WarpMesh>(p.columns, p.rows);
        // As with sprites, a texture found only by file name joins the mesh's group.
        m->SetTexture(manager->FindTexture(p.textureName.c_str(), m_group));
        m->SetTextureRect(p.rectX, p.rectY, p.rectW, p.rectH);
        m->SetBlendMode(p.blend);
        m->Clear(p.color, p.z);
        return Keep(std::move(m));
    }
};

class RStringTable final : public RObject<TextTable, RES_STRINGTABLE>
{
public:
    using RObject::RObject;
    std::uintptr_t Get(ResManager*) override
    {
        // The handle is the address of the table object, so it is nonzero once the object is built
        // and says nothing about what was read from the file.
        if (!m_handle)
            Keep(std::make_unique<TextTable>(m_params.fileName.c_str()));
        return m_handle;
    }
};

// ---- Parameters each type accepts ----

bool Accepts(int type, ResToken p)
{
    // ParseBlock reports and skips a parameter refused here. A field that a descriptor's Get
    // starts to use must therefore be allowed here as well, or scripts cannot set it.
    switch (type)
    {
    case RES_RESOURCE:
    case RES_EFFECT:
    case RES_STREAM:
    case RES_STRINGTABLE:
        return p == ResToken::ParFilename || p == ResToken::ParResgroup;
    case RES_TEXTURE:
        return p == ResToken::ParFilename || p == ResToken::ParResgroup || p == ResToken::ParMipmap;
    case RES_MUSIC:
        return p == ResToken::ParFilename || p == ResToken::ParResgroup || p == ResToken::ParAmplify;
    case RES_TARGET:
        return p == ResToken::ParResgroup || p == ResToken::ParSize || p == ResToken::ParZbuffer;
    case RES_SPRITE:
    case RES_ANIMATION:
        if (p == ResToken::ParResgroup || p == ResToken::ParTexture || p == ResToken::ParRect ||
            p == ResToken::ParHotspot || p == ResToken::ParBlendmode || p == ResToken::ParColor ||
            p == ResToken::ParZorder || p == ResToken::ParFlip)
            return true;
        // An animation takes everything a sprite does and adds its frame count, speed and play
        // mode.
        return type == RES_ANIMATION &&
               (p == ResToken::ParFrames || p == ResToken::ParFps || p == ResToken::ParMode);
    case RES_FONT:
        return p == ResToken::ParFilename || p == ResToken::ParResgroup || p == ResToken::ParMipmap ||
               p == ResToken::ParBlendmode || p == ResToken::ParColor || p == ResToken::ParZorder ||
               p == ResToken::ParScale || p == ResToken::ParProportion || p == ResToken::ParRotation ||
               p == ResToken::ParTracking || p == ResToken::ParSpacing;
    case RES_PARTICLE:
        return p == ResToken::ParFilename || p == ResToken::ParResgroup || p == ResToken::ParSprite;
    case RES_DISTORT:
        return p == ResToken::ParResgroup || p == ResToken::ParTexture || p == ResToken::ParRect ||
               p == ResToken::ParBlendmode || p == ResToken::ParColor || p == ResToken::ParZorder ||
               p == ResToken::ParMesh;
    default:
        return false;
    }
}

} // namespace

std::unique_ptr<ResDesc> MakeResDesc(int type, const std::string& name, int group)
{
    // Scripts and unknown types give null. FindLoadable and FindTextTable use the result without
    // testing it, so they may pass only types listed here.
    switch (type)
    {
    case RES_RESOURCE:
        return std::make_unique<RResource>(name, group);
    case RES_TEXTURE:
        return std::make_unique<RTexture>(name, group);
    case RES_EFFECT:
        return std::make_unique<REffect>(name, group);
    case RES_MUSIC:
        return std::make_unique<RMusic>(name, group);
    case RES_STREAM:
        return std::make_unique<RStream>(name, group);
    case RES_TARGET:
        return std::make_unique<RTarget>(name, group);
    case RES_SPRITE:
        return std::make_unique<RSprite>(name, group);
    case RES_ANIMATION:
        return std::make_unique<RAnimation>(name, group);
    case RES_FONT:
        return std::make_unique<RFont>(name, group);
    case RES_PARTICLE:
        return std::make_unique<RParticle>(name, group);
    case RES_DISTORT:
        return std::make_unique<RDistort>(name, group);
    case RES_STRINGTABLE:
        return std::make_unique<RStringTable>(name, group);
    default:
        return nullptr;
    }
}

// ---- Manager ----

ResManager::ResManager(const char* scriptName)
{
    AddScript(scriptName);
}

ResManager::~ResManager()
{
    // Frees everything in the fixed order of FreeAll instead of leaving the order to the
    // destruction of the lists.
    FreeAll();
}

void ResManager::ReplaceScript(const char* scriptName)
{
    // Runs before the name is looked at, so a null name just empties the manager. Every handle and
    // object pointer handed out before is invalid afterwards.
    FreeAll();
    AddScript(scriptName);
}

void ResManager::AddScript(const char* scriptName)
{
    if (!scriptName)
        return;
    LoadScript(scriptName, nullptr);
    // Script names matter only during one load, to stop repeats and include cycles. Once they are
    // dropped the same script can be added again; resources it defines that still exist are then
    // reported and keep their first definition.
    DeleteScripts();
}

void ResManager::AddScriptText(const char* scriptName, const char* text, std::size_t size)
{
    if (!scriptName || !text)
        return;
    if (!FindDesc(RES_SCRIPT, scriptName))
    {
        Add(std::make_unique<RScript>(scriptName, 0));
        // The temporary string lives until ParseText returns, which covers the lexer's use of its
        // data.
        ParseText(scriptName, std::string(text, size));
    }
    DeleteScripts();
}

void ResManager::DeleteScripts()
{
    m_lists[RES_SCRIPT].clear();
}

void ResManager::Add(std::unique_ptr<ResDesc> desc)
{
    // std::move is only a cast here: the pointer is taken inside push_back, after GetType has
    // supplied the index. Filing by type is what lets FreeGroup cast the entries of the particle
    // list.
    m_lists[static_cast<std::size_t>(desc->GetType())].push_back(std::move(desc));
}

// Names are compared exactly, including case, and within one type only, so a sprite and a texture
// may share a name. The search runs from the newest entry back. A type out of range or a null name
// gives null.
ResDesc* ResManager::FindDesc(int type, const char* name) const
{
    if (type < 0 || type >= RES_TYPE_COUNT || !name)
        return nullptr;
    const auto& list = m_lists[static_cast<std::size_t>(type)];
    for (auto it = list.rbegin(); it != list.rend(); ++it)
    {
        if ((*it)->GetName() == name)
            return it->get();
    }
    return nullptr;
}

void ResManager::Message(const ResScriptLexer& lexer, const char* first, const char* second)
{
    // The text goes through "%s" so that a percent sign coming from a script is not read as a
    // format specifier. Without an engine the message is dropped.
    if (m_engine)
        m_engine->WriteLog("%s", lexer.Message(first, second).c_str());
}

void ResManager::LoadScript(const char* scriptName, ResScriptLexer* includer)
{
    // Ends include cycles: if script A includes B and B includes A, the second request for A finds
    // its descriptor and returns. Only an include is reported, since includer is null for the
    // outermost script.
    if (FindDesc(RES_SCRIPT, scriptName))
    {
        if (includer)
            Message(*includer, "Script ", " was loaded already.");
        return;
    }
    if (!m_engine)
        return;
    DWORD size = 0;
    void* data = m_engine->ReadResource(scriptName, &size);
    if (!data)
    {
        if (includer)
            Message(*includer, "Script ", " not found.");
        else
            m_engine->WriteLog("Script '%s' not found.", scriptName);
        return;
    }
    // Copied by size, because the data need not end in a zero. With a copy the engine's buffer can
    // be given back before parsing, which may load further scripts.
    std::string text(static_cast<const char*>(data), size);
    m_engine->FreeResourceBuffer(data);
    // Must come before ParseText: the script has to be known already when it, or a script it
    // includes, names it again.
    Add(std::make_unique<RScript>(scriptName, 0));
    ParseText(scriptName, text);
}

void ResManager::ParseText(const std::string& scriptName, const std::string& text)
{
    ResScriptLexer lexer(text.data(), text.size(), scriptName);
    // Recovery after an error: drops tokens until the next resource keyword or the end and puts
    // that token back, so that the main loop reads it next. At the end this makes the loop stop
    // normally.
    const auto skipToResource = [&lexer]()
    {
        ResToken t;
        do
            t = lexer.Next();
        while (t != ResToken::End && !IsResourceKeyword(t));
        lexer.PutBack();
    };

    for (ResToken t = lexer.Next(); t != ResToken::End; t = lexer.Next())
    {
        if (t == ResToken::Include)
        {
            lexer.Next();
            const std::string name = lexer.Text();
            // The included script is parsed to its end with a lexer of its own before this one
            // continues, so its resources can serve as bases for the definitions that follow. This
            // lexer is passed only for messages.
            LoadScript(name.c_str(), &lexer);
            continue;
        }
        if (!IsResourceKeyword(t))
        {
            Message(lexer, "Unknown resource keyword ", ".");
            skipToResource();
            continue;
        }
        const int type = ResourceTypeOf(t);
        lexer.Next();
        const std::string name = lexer.Text();
        // The first definition wins; the repeated one is skipped as a whole. Included scripts and
        // resources loaded earlier by file name count as well.
        if (FindDesc(type, name.c_str()))
        {
            Message(lexer, "Resource ", " is already defined for this type.");
            skipToResource();
            continue;
        }
        std::unique_ptr<ResDesc> desc = MakeResDesc(type, name, 0);
        ResToken next = lexer.Next();
        if (next == ResToken::Based)
        {
            lexer.Next();
            // The base must have the same type and be defined earlier. The new descriptor is not
            // in the list yet, so a resource cannot be based on itself.
            if (const ResDesc* base = FindDesc(type, lexer.Text()))
            {
                // Copied before the block is parsed, so the block's own parameters override the
                // inherited ones. A sprite that sets only its colour keeps the base's rectangle,
                // texture and group. The handle is not copied: each descriptor loads its own.
                desc->m_params = base->m_params;
                desc->m_group = base->m_group;
            }
            else
            {
                // Not fatal: the definition goes on with default parameters and group 0.
                Message(lexer, "Base resource ", " is not defined.");
            }
            next = lexer.Next();
        }
        if (next != ResToken::OpenBlock)
        {
            Message(lexer, "Illegal resource syntax, ", " found; '{' expected.");
            skipToResource();
            continue;
        }
        // The descriptor is added even when the block had unsupported parameters or no closing
        // brace, with whatever was read up to then. Nothing is loaded yet; that waits for the
        // first Get.
        ParseBlock(lexer, *desc);
        Add(std::move(desc));
    }
}

void ResManager::ParseBlock(ResScriptLexer& lexer, ResDesc& desc)
{
    ResParams& p = desc.m_params;
    const int type = desc.GetType();
    // Reads one value along with the sign before it. For a size of 256,128 the first call consumes
    // '=' and 256, the second ',' and 128, leaving the number as the current token for the Token
    // methods.
    const auto value = [&lexer]()
    {
        lexer.Next(); // '=' or ',' (not examined)
        lexer.Next();
    };
    // Reads a list of flag words of any length into bits; blend chooses between blend and play
    // mode words. Each word sets or clears one bit and the others keep their value, also one
    // inherited from a base. Starting from 0, Reverse, PingPong and Loop give 1, 3 and 7, and a
    // following NoPingPong gives 5.
    const auto list = [&](int& bits, bool blend)
    {
        for (;;)
        {
            const ResToken sep = lexer.Next();
            // Neither '=' nor ',' means that the list is over. The token already belongs to what
            // follows, so the main loop must see it again.
            if (sep != ResToken::Equals && sep != ResToken::Separator)
            {
                lexer.PutBack();
                return;
            }
            const ResToken c = lexer.Next();
            if (blend && c == ResToken::ColorMul)
                bits &= ~EB_COLOR_ADD;
            else if (blend && c == ResToken::ColorAdd)
                bits |= EB_COLOR_ADD;
            else if (blend && c == ResToken::AlphaBlend)
                bits |= EB_ALPHA_BLEND;
            else if (blend && c == ResToken::AlphaAdd)
                bits &= ~EB_ALPHA_BLEND;
            else if (blend && c == ResToken::ZWrite)
                bits |= EB_DEPTH_WRITE;
            else if (blend && c == ResToken::NoZWrite)
                bits &= ~EB_DEPTH_WRITE;
            else if (!blend && c == ResToken::Forward)
                bits &= ~1;
            else if (!blend && c == ResToken::Reverse)
                bits |= 1;
            else if (!blend && c == ResToken::PingPong)
                bits |= 2;
            else if (!blend && c == ResToken::NoPingPong)
                bits &= ~2;
            else if (!blend && c == ResToken::Loop)
                bits |= 4;
            else if (!blend && c == ResToken::NoLoop)
                bits &= ~4;
            else
                Message(lexer, "Unsupported value ", ".");
        }
    };

    for (;;)
    {
        const ResToken t = lexer.Next();
        if (t == ResToken::CloseBlock)
            return;
        // The token may open the next resource, so it is put back for ParseText. Swallowing it
        // would lose that definition too.
        if (t == ResToken::End || IsResourceKeyword(t))
        {
            Message(lexer, "Missing '}' before ", ".");
            lexer.PutBack();
            return;
        }
        // A valid keyword can still be wrong for the type, such as a file name for a sprite, whose
        // picture comes from its texture.
        if (!IsParameterKeyword(t) || !Accepts(type, t))
        {
            Message(lexer, "Unsupported resource parameter ", ".");
            // Drops the values of the refused parameter. The token that ends the skip is put back,
            // so a closing brace still ends the block and the next parameter is still read.
            ResToken s;
            do
                s = lexer.Next();
            while (s != ResToken::End && s != ResToken::CloseBlock && !IsResourceKeyword(s) &&
                   !IsParameterKeyword(s));
            lexer.PutBack();
            continue;
        }
        switch (t)
        {
        case ResToken::ParFilename:
            value();
            p.fileName = lexer.Text();
            break;
        case ResToken::ParResgroup:
            value();
            // The group belongs to the descriptor and not to its parameters, which is why a based
            // resource has to copy it separately.
            desc.m_group = lexer.TokenInt();
            break;
        case ResToken::ParMipmap:
            value();
            p.mipmap = lexer.TokenBool();
            break;
        case ResToken::ParAmplify:
            value();
            p.amplify = lexer.TokenInt();
            break;
        case ResToken::ParSize:
            value();
            p.width = lexer.TokenInt();
            // The second value call steps over the comma. Each number of a multi-value parameter
            // needs its own call, in the order in which the script lists them.
            value();
            p.height = lexer.TokenInt();
            break;
        case ResToken::ParZbuffer:
            value();
            p.zbuffer = lexer.TokenBool();
            break;
        case ResToken::ParTexture:
            value();
            p.textureName = lexer.Text();
            break;
        case ResToken::ParRect:
            value();
            p.rectX = lexer.TokenFloat();
            value();
            p.rectY = lexer.TokenFloat();
            value();
            p.rectW = lexer.TokenFloat();
            value();
            p.rectH = lexer.TokenFloat();
            break;
        case ResToken::ParHotspot:
            value();
            p.hotX = lexer.TokenFloat();
            value();
            p.hotY = lexer.TokenFloat();
            break;
        case ResToken::ParBlendmode:
            // The list reads its own separators, so value must not be called first: it would
            // consume the '=' and the first word.
            list(p.blend, true);
            break;
        case ResToken::ParColor:
            value();
            p.color = lexer.TokenHex();
            break;
        case ResToken::ParZorder:
            value();
            p.z = lexer.TokenFloat();
            break;
        case ResToken::ParFlip:
            value();
            p.flipX = lexer.TokenBool();
            value();
            p.flipY = lexer.TokenBool();
            break;
        case ResToken::ParScale:
            value();
            p.scale = lexer.TokenFloat();
            break;
        case ResToken::ParProportion:
            value();
            p.proportion = lexer.TokenFloat();
            break;
        case ResToken::ParRotation:
            value();
            p.rotation = lexer.TokenFloat();
            break;
        case ResToken::ParFrames:
            value();
            p.frames = lexer.TokenInt();
            break;
        case ResToken::ParFps:
            value();
            p.fps = lexer.TokenFloat();
            break;
        case ResToken::ParMode:
            list(p.mode, false);
            break;
        case ResToken::ParTracking:
            value();
            p.tracking = lexer.TokenFloat();
            break;
        case ResToken::ParSpacing:
            value();
            p.spacing = lexer.TokenFloat();
            break;
        case ResToken::ParSprite:
            value();
            p.spriteName = lexer.Text();
            break;
        case ResToken::ParMesh:
            value();
            p.columns = lexer.TokenInt();
            value();
            p.rows = lexer.TokenInt();
            break;
        default:
            break;
        }
    }
}

void ResManager::FreeAll()
{
    for (auto& list : m_lists)
    {
        // Frees the newest entries first within each type, an order that clearing the vector alone
        // would not promise. The destructors then run with the handles already at 0 and have
        // nothing left to free.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            (*it)->Free();
        list.clear();
    }
}

bool ResManager::LoadGroup(int group)
{
    for (std::size_t type = 0; type < m_lists.size(); ++type)
    {
        // Index walk: a Get may add descriptors (a sprite's texture) to an earlier type's list.
        for (std::size_t i = m_lists[type].size(); i-- > 0;)
        {
            // Stays valid when the list grows during Get, because the descriptors are held through
            // pointers and only those pointers move.
            ResDesc* d = m_lists[type][i].get();
            // Group 0 stands for all groups, here as in FreeGroup.
            if (group != 0 && d->GetGroup() != group)
                continue;
            // The first failure ends the call, and what was loaded before it stays loaded.
            // Resources already loaded just return their handle, so calling again continues where
            // it failed.
            if (type != RES_SCRIPT && d->Get(this) == 0)
                return false;
        }
    }
    return true;
}

// Frees the loaded handles and objects but keeps the descriptors, so the next Find or LoadGroup
// loads them again. Pointers and handles of the group that callers still hold are invalid
// afterwards.
void ResManager::FreeGroup(int group)
{
    for (auto& list : m_lists)
    {
        for (auto it = list.rbegin(); it != list.rend(); ++it)
        {
            if (group == 0 || (*it)->GetGroup() == group)
                (*it)->Free();
        }
    }
    // An emitter borrows its sprite from this manager: when the sprite was freed, the emitter
    // goes too, so that it never draws with a deleted sprite.
    for (auto& d : m_lists[RES_PARTICLE])
    {
        // The cast holds because Add files descriptors by their type, so this list contains only
        // RParticle objects.
        const auto* particle = static_cast<RParticle*>(d.get());
        const SkorvSprite* sprite = particle->Sprite();
        if (!sprite)
            continue;
        const ResDesc* owner = FindDesc(RES_SPRITE, particle->m_params.spriteName.c_str());
        // The sprite pointer is only compared, never followed, since its object may be gone. A
        // freed sprite has handle 0 and no longer matches: with the sprite in group 1 and the
        // emitter in group 2, FreeGroup(1) frees both.
        if (!owner || owner->GetHandle() != reinterpret_cast<std::uintptr_t>(sprite))
            d->Free();
    }
}

// Looks for a defined resource first and otherwise treats the name as a file name. The group
// applies only to a descriptor created here; an existing one keeps its own.
std::uintptr_t ResManager::FindLoadable(int type, const char* name, int group)
{
    if (!name)
        return 0;
    // A defined resource that fails to load gives 0; its name is not tried as a file name after
    // that.
    if (ResDesc* d = FindDesc(type, name))
        return d->Get(this);
    if (!m_engine)
        return 0;
    std::unique_ptr<ResDesc> desc = MakeResDesc(type, name, group);
    desc->m_params.fileName = name;
    // MakeResDesc returns an RMusic for this type, so the cast is valid. It must happen before
    // Get, which reads the flag while loading.
    if (type == RES_MUSIC)
        static_cast<RMusic*>(desc.get())->m_setAmplify = false;
    const std::uintptr_t handle = desc->Get(this);
    if (!handle)
        return 0;
    // Only a successful load is remembered, and later calls then find it by name. A failed one
    // leaves no descriptor behind, so the next call tries the file again.
    Add(std::move(desc));
    return handle;
}

void* ResManager::FindRawData(const char* name, int group)
{
    // The buffer stays owned by its descriptor and is given back by Free, so the caller must not
    // release it.
    return reinterpret_cast<void*>(FindLoadable(RES_RESOURCE, name, group));
}

EngineTexture ResManager::FindTexture(const char* name, int group)
{
    return static_cast<EngineTexture>(FindLoadable(RES_TEXTURE, name, group));
}

EngineEffect ResManager::FindEffect(const char* name, int group)
{
    return static_cast<EngineEffect>(FindLoadable(RES_EFFECT, name, group));
}

EngineMusic ResManager::FindMusic(const char* name, int group)
{
    return static_cast<EngineMusic>(FindLoadable(RES_MUSIC, name, group));
}

EngineStream ResManager::FindStream(const char* name, int group)
{
    return static_cast<EngineStream>(FindLoadable(RES_STREAM, name, group));
}

EngineTarget ResManager::FindTarget(const char* name)
{
    // There is no fallback to a file name here, because a target needs the size from its
    // definition. An undefined or null name gives 0.
    ResDesc* d = FindDesc(RES_TARGET, name);
    return d ? static_cast<EngineTarget>(d->Get(this)) : 0;
}

SkorvSprite* ResManager::FindSprite(const char* name)
{
    ResDesc* d = FindDesc(RES_SPRITE, name);
    // Builds the sprite on first use. The manager keeps ownership, and the pointer is valid until
    // the sprite's group is freed or the script is replaced.
    return d ? reinterpret_cast<SkorvSprite*>(d->Get(this)) : nullptr;
}

SpriteAnimation* ResManager::FindAnimation(const char* name)
{
    ResDesc* d = FindDesc(RES_ANIMATION, name);
    // The cast is to SpriteAnimation because that is the type RAnimation stored. Sprites are kept
    // in a separate list, so FindSprite does not find an animation's name.
    return d ? reinterpret_cast<SpriteAnimation*>(d->Get(this)) : nullptr;
}

BitmapFont* ResManager::FindFont(const char* name)
{
    ResDesc* d = FindDesc(RES_FONT, name);
    return d ? reinterpret_cast<BitmapFont*>(d->Get(this)) : nullptr;
}

ParticleEmitter* ResManager::FindParticles(const char* name)
{
    ResDesc* d = FindDesc(RES_PARTICLE, name);
    // The first call may also build the emitter's sprite, and through it load a texture.
    return d ? reinterpret_cast<ParticleEmitter*>(d->Get(this)) : nullptr;
}

WarpMesh* ResManager::FindWarpMesh(const char* name)
{
    ResDesc* d = FindDesc(RES_DISTORT, name);
    return d ? reinterpret_cast<WarpMesh*>(d->Get(this)) : nullptr;
}

TextTable* ResManager::FindTextTable(const char* name, int group)
{
    if (!name)
        return nullptr;
    if (ResDesc* d = FindDesc(RES_STRINGTABLE, name))
        return reinterpret_cast<TextTable*>(d->Get(this));
    // An unknown name is taken as a file name, as in FindLoadable, but without a test for the
    // engine.
    std::unique_ptr<ResDesc> desc = MakeResDesc(RES_STRINGTABLE, name, group);
    desc->m_params.fileName = name;
    auto* table = reinterpret_cast<TextTable*>(desc->Get(this));
    // Added without checking the result, unlike in FindLoadable, so later calls with this name
    // return the same table instead of reading the file again. The descriptor owns the table, and
    // moving it into the list does not change the table's address.
    Add(std::move(desc));
    return table;
}
