// The game's sound manager.
#include "games/land/resource/SoundManager.h"

#include "platform/Log.h"

#include <cstdio>
#include <cstring>

namespace
{

// The engine's sound calls, through the manager's own engine reference.
class EngineSoundOutput final : public ISoundOutput
{
public:
    // Without an engine reference the loads and plays return 0 and the other calls do nothing, so
    // callers handle a lost engine just like a file that failed to load.
    EngineEffect LoadEffect(const char* path) override
    {
        return m_engine ? m_engine->LoadSoundEffect(path, 0) : 0;
    }
    EngineChannel PlayEffect(EngineEffect effect, int volume) override
    {
        return m_engine ? m_engine->PlaySoundEffectEx(effect, volume, 0, 1.0f, false) : 0;
    }
    void FreeEffect(EngineEffect effect) override
    {
        if (m_engine)
            m_engine->FreeSoundEffect(effect);
    }
    void StopChannel(EngineChannel channel) override
    {
        if (m_engine)
            m_engine->StopChannel(channel);
    }
    void SetChannelVolume(EngineChannel channel, int volume) override
    {
        if (m_engine)
            m_engine->SetChannelVolume(channel, volume);
    }
    bool IsChannelPlaying(EngineChannel channel) override
    {
        return m_engine && m_engine->IsChannelPlaying(channel);
    }
    EngineStream LoadStream(const char* path) override
    {
        return m_engine ? m_engine->LoadStream(path, 0) : 0;
    }
    EngineChannel PlayStream(EngineStream stream, bool loop, int volume) override
    {
        return m_engine ? m_engine->PlayStream(stream, loop, volume) : 0;
    }

private:
    EngineRef m_engine; // the sound manager's engine reference
};

constexpr const char kMaleFolder[] = "boy";
constexpr const char kFemaleFolder[] = "girl";
constexpr int kMusicDuckVolume = 5; // music volume while "win" or "lose" plays

// Compares the whole name, so a voice such as "boy/win" is not a result sound and leaves the music
// volume alone.
bool IsResultSound(const char* name)
{
    return std::strcmp(name, "win") == 0 || std::strcmp(name, "lose") == 0;
}

// Formats into a fixed field; false (nothing played) when the text would not fit.
template <std::size_t N, typename... Args> bool FormatInto(char (&out)[N], const char* format, Args... args)
{
    // snprintf returns the length the full text needs, so a result of N or more means it was cut.
    // A field of 260 takes at most 259 characters plus the terminator.
    const int n = std::snprintf(out, N, format, args...);
    return n >= 0 && static_cast<std::size_t>(n) < N;
}

} // namespace

SoundManager* SoundManager::Instance()
{
    static SoundManager instance;
    return &instance;
}

SoundManager::SoundManager()
{
    SetOutput(nullptr);
}

SoundManager::~SoundManager()
{
    FreeAll();
}

// Handles already stored in the entries and the music stream go to whichever output is current, so
// switch before anything is loaded. The engine output is created once and kept for later switches
// back.
void SoundManager::SetOutput(ISoundOutput* output)
{
    if (output)
    {
        m_output = output;
        return;
    }
    if (!m_engineOutput)
        m_engineOutput = std::make_unique<EngineSoundOutput>();
    m_output = m_engineOutput.get();
}

// Leaves *folder untouched when it returns false. A gender byte other than 1 selects the female
// folder.
bool SoundManager::VoiceFolder(WORD chair, const char** folder)
{
    BYTE gender = 0;
    if (!m_chairVoices || !m_chairVoices->GetChairGender(chair, &gender))
        return false;
    *folder = gender == 1 ? kMaleFolder : kFemaleFolder;
    return true;
}

void SoundManager::Play(WORD chair, const char* name, const char* chain, WORD chainChair)
{
    if (m_effectVolume == 0 || !m_soundOn || !name || !*name)
        return;
    SoundEntry entry;
    char path[260];
    if (chair < 3)
    {
        const char* folder = nullptr;
        if (!VoiceFolder(chair, &folder))
            return;
        // Chair 1 with gender 1 and the name "3z" gives "Data/Sound/boy/3z.ogg".
        if (!FormatInto(path, "Data/Sound/%s/%s.ogg", folder, name))
            return;
    }
    else if (!FormatInto(path, "Data/Sound/%s.ogg", name))
        return;
    if (chain && *chain)
    {
        const char* folder = nullptr;
        bool fits = true;
        // The folder is stored as part of the chained name, so Update can start it without a
        // chair: "boy/1card" becomes "Data/Sound/boy/1card.ogg".
        if (chainChair < 3 && VoiceFolder(chainChair, &folder))
            fits = FormatInto(entry.chained, "%s/%s", folder, chain);
        else if (chainChair < 3)
            entry.chained[0] = '\0'; // nobody on the chain's chair: no follow-up voice
        else
            fits = FormatInto(entry.chained, "%s", chain);
        // A cut name would point at a wrong file, so the follow-up is dropped and the first sound
        // still plays.
        if (!fits)
            entry.chained[0] = '\0';
    }
    if (!FormatInto(entry.name, "%s", name))
        return;
    if (IsResultSound(name) && m_musicStream)
        m_output->SetChannelVolume(m_musicStream, kMusicDuckVolume);
    entry.effect = m_output->LoadEffect(path);
    if (!entry.effect)
        platform::LogWrite(platform::LogLevel::Info, "land", "sound %s skipped: it cannot be loaded", path);
    entry.channel = entry.effect ? m_output->PlayEffect(entry.effect, m_effectVolume) : 0;
    // The entry is kept even when loading failed. With channel 0 the next Update treats it as
    // finished, which brings the music volume back and starts the chained sound.
    m_entries.push_back(entry);
}

void SoundManager::Update()
{
    std::size_t i = 0;
    while (i < m_entries.size())
    {
        SoundEntry& entry = m_entries[i];
        if (entry.channel && m_output->IsChannelPlaying(entry.channel))
        {
            ++i;
            continue;
        }
        if (IsResultSound(entry.name) && m_musicStream)
            m_output->SetChannelVolume(m_musicStream, m_musicVolume);
        // The name is copied because erase ends the life of the entry, and Play appends to the
        // same vector and may move its storage.
        char chained[sizeof entry.chained];
        std::memcpy(chained, entry.chained, sizeof chained);
        if (entry.effect)
            m_output->FreeEffect(entry.effect);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
        if (chained[0] != '\0')
        {
            // The follow-up is started without a chain of its own, so rescanning from the front
            // comes to an end. After a plain erase i stays put, because the next entry has slid
            // into its place.
            Play(kNoChair, chained, nullptr, kNoChair);
            i = 0;
        }
    }
}

void SoundManager::StopCountDown()
{
    for (const SoundEntry& entry : m_entries)
    {
        if (std::strcmp(entry.name, "CountDown") == 0 && entry.channel &&
            m_output->IsChannelPlaying(entry.channel))
        {
            // Only the channel is stopped. The effect stays loaded until Update finds the entry
            // silent and frees it.
            m_output->StopChannel(entry.channel);
            return;
        }
    }
}

void SoundManager::ApplyOptions(bool soundOn, bool musicOn)
{
    if (soundOn != m_soundOn)
    {
        // Must run before m_soundOn is cleared, because SetEffectVolume reaches the playing
        // channels only while sound is on.
        if (!soundOn)
            SetEffectVolume(0);
        m_soundOn = soundOn;
    }
    // With sound off this only stores 100; the channels muted above stay silent.
    SetEffectVolume(100);
    if (musicOn != m_musicOn)
    {
        if (!musicOn)
        {
            // Music is muted rather than stopped, so the loop runs on and switching it back on
            // needs only a volume change.
            if (m_musicVolume != 0 && m_musicStream)
                m_output->SetChannelVolume(m_musicStream, 0);
            m_musicVolume = 0;
        }
        m_musicOn = musicOn;
    }
    const int musicVolume = m_musicOn ? 100 : 0;
    // Acts when music was just switched on, going from 0 to 100; after switching off the volume is
    // already 0.
    if (musicVolume != m_musicVolume)
    {
        m_musicVolume = musicVolume;
        if (m_musicStream)
            m_output->SetChannelVolume(m_musicStream, m_musicVolume);
    }
}

void SoundManager::SetEffectVolume(int volume)
{
    if (volume == m_effectVolume)
        return;
    if (m_soundOn)
        for (const SoundEntry& entry : m_entries)
            if (entry.channel)
                m_output->SetChannelVolume(entry.channel, volume);
    m_effectVolume = volume;
}

bool SoundManager::LoadMusic()
{
    // A failed load leaves the stream 0, so the next call tries again.
    if (!m_musicStream)
        m_musicStream = m_output->LoadStream(kMusicPath);
    return m_musicStream != 0;
}

void SoundManager::PlayMusic()
{
    // Decoded when first played rather than at the game's start, which it would slow down.
    if (!m_musicStream)
        (void)LoadMusic();
    // The stream starts even at volume 0, so ApplyOptions can make it audible later.
    if (m_musicStream)
        m_musicChannel = m_output->PlayStream(m_musicStream, true, m_musicVolume);
}

void SoundManager::FreeAll()
{
    // Also runs from the destructor, so a borrowed output has to outlive the manager.
    for (const SoundEntry& entry : m_entries)
        if (entry.effect)
            m_output->FreeEffect(entry.effect);
    m_entries.clear();
}
