// The engine object's resource slots: resources and packs, paths and file searches, the
// settings file and the random generator, over ResourceStore.
#include "engine/Skorv_Impl.h"

#include "engine/resource/EngineReporter.h"
#include "engine/resource/EngineSettings.h"
#include "engine/resource/RandomGenerator.h"
#include "engine/resource/ResourceStore.h"
#include "platform/StartupTrace.h"

#include <cstdlib>
#include <string_view>

namespace
{
namespace skorvresource
{

// Forwards the store's reports to the engine log and last error text.
class EngineReporter final : public engine::IEngineReporter
{
public:
    explicit EngineReporter(Skorv_Impl& engine) : m_engine(engine) {}
    void WriteLog(std::string_view line) override
    {
        m_engine.WriteLog("%.*s", static_cast<int>(line.size()), line.data());
    }
    void PostError(std::string_view message) override
    {
        m_engine.PostError("%.*s", static_cast<int>(message.size()), message.data());
    }

private:
    Skorv_Impl& m_engine; // the engine that owns the store
};

// Built before the store (a base listed first), so the store can borrow it.
struct ReporterHolder
{
    explicit ReporterHolder(Skorv_Impl& engine) : reporter(engine) {}
    EngineReporter reporter; // the store's log and error sink
};

// The engine's store: reports go to the engine, paths start at the program folder.
class EngineResourceStore final : private ReporterHolder, public ResourceStore
{
public:
    explicit EngineResourceStore(Skorv_Impl& engine)
        : ReporterHolder(engine),
          ResourceStore({engine.ProgramFolder(), ResourceStore::kDefaultMaxResourceSize}, reporter)
    {
    }
};

} // namespace skorvresource
} // namespace

// ================================================================================ hooks

void Skorv_Impl::CreateResourcePart()
{
    m_resources = std::make_unique<skorvresource::EngineResourceStore>(*this);
}

void Skorv_Impl::CloseFileSearch()
{
    m_resources->CloseSearch();
}

void Skorv_Impl::SetSettingsFile(const char* name)
{
    m_resources->Settings().SetFile(name, engine::EngineSettings::SystemRoots(m_programFolder));
}

const char* Skorv_Impl::GetSettingsFile()
{
    const engine::EngineSettings& settings = m_resources->Settings();
    return settings.HasFile() ? settings.Path().c_str() : nullptr;
}

// ====================================================================== resources, packs

void* Skorv_Impl::ReadResource(const char* name, DWORD* size)
{
    const platform::StartupSpan span("resource_read");
    engine::ResourceBuffer buffer = m_resources->ReadResource(name);
    if (!buffer)
        return nullptr;
    // Reads are capped far below 4 GiB, so the size fits.
    if (size != nullptr)
        *size = static_cast<DWORD>(buffer.Size());
    return buffer.Release();
}

void Skorv_Impl::FreeResourceBuffer(void* data)
{
    std::free(data);
}

bool Skorv_Impl::MountPack(const char* file, const char* password)
{
    const platform::StartupSpan span("pack_mount");
    return m_resources->MountPack(file, password);
}

void Skorv_Impl::UnmountPack(const char* file)
{
    m_resources->UnmountPack(file);
}

void Skorv_Impl::UnmountAllPacks()
{
    m_resources->UnmountAllPacks();
}

char* Skorv_Impl::ResolvePath(const char* name)
{
    return m_resources->ResolvePath(name);
}

const char* Skorv_Impl::FindFile(const char* wildcard)
{
    return m_resources->FindFile(wildcard);
}

const char* Skorv_Impl::FindFolder(const char* wildcard)
{
    return m_resources->FindFolder(wildcard);
}

// ============================================================================== settings

void Skorv_Impl::WriteIniInt(const char* section, const char* key, int value)
{
    m_resources->Settings().WriteInt(section, key, value);
}

int Skorv_Impl::ReadIniInt(const char* section, const char* key, int def)
{
    return m_resources->Settings().ReadInt(section, key, def);
}

void Skorv_Impl::WriteIniFloat(const char* section, const char* key, float value)
{
    m_resources->Settings().WriteFloat(section, key, value);
}

float Skorv_Impl::ReadIniFloat(const char* section, const char* key, float def)
{
    return m_resources->Settings().ReadFloat(section, key, def);
}

void Skorv_Impl::WriteIniString(const char* section, const char* key, const char* value)
{
    m_resources->Settings().WriteString(section, key, value);
}

const char* Skorv_Impl::ReadIniString(const char* section, const char* key, const char* def)
{
    return m_resources->Settings().ReadString(section, key, def);
}

// ================================================================================ random

void Skorv_Impl::SeedRandom(unsigned seed)
{
    engine::ProcessRandom().Seed(seed, ClockMs());
}

int Skorv_Impl::RandomInt(int min, int max)
{
    return engine::ProcessRandom().Int(min, max);
}

float Skorv_Impl::RandomFloat(float min, float max)
{
    return engine::ProcessRandom().Float(min, max);
}
