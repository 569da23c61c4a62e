// The game's sound manager: effects and voices by name, chained voices and the background music.
#pragma once

#include "gui/EngineRef.h"

#include <memory>
#include <string>
#include <vector>

// The engine sound calls the sound manager makes. The program uses the engine's; tests give a fake.
class ISoundOutput
{
public:
    virtual ~ISoundOutput() = default;
    // Loads a whole file (pack or disk); 0 when it cannot be loaded or sound is off.
    [[nodiscard]] virtual EngineEffect LoadEffect(const char* path) = 0;
    // Plays once at volume 0..100, pan 0, pitch 1; 0 for a null effect.
    virtual EngineChannel PlayEffect(EngineEffect effect, int volume) = 0;
    virtual void FreeEffect(EngineEffect effect) = 0;
    virtual void StopChannel(EngineChannel channel) = 0;
    virtual void SetChannelVolume(EngineChannel channel, int volume) = 0;
    [[nodiscard]] virtual bool IsChannelPlaying(EngineChannel channel) = 0;
    // Loads a whole file as a stream; 0 on failure. The handle also serves as its channel.
    [[nodiscard]] virtual EngineStream LoadStream(const char* path) = 0;
    virtual EngineChannel PlayStream(EngineStream stream, bool loop, int volume) = 0;
};

// Tells the sound manager which voice the player on a chair has.
class IChairVoices
{
public:
    virtual ~IChairVoices() = default;
    // False when nobody sits on the chair; else *gender is the user's gender byte (1 = male).
    [[nodiscard]] virtual bool GetChairGender(WORD chair, BYTE* gender) = 0;
};

// One sound that was started and has not yet been found finished by Update.
struct SoundEntry
{
    EngineEffect effect = 0;   // the loaded file, 0 when it could not be loaded
    EngineChannel channel = 0; // the playing instance, 0 when none
    char name[260] = {};       // the name it was started with
    char chained[260] = {};    // empty, or the sound ("boy/3z", "SendCard") to start when it ends
};

// One program-wide object (Instance). UI thread only. Sounds are loaded on every Play and freed as
// soon as they end; nothing is cached.
class SoundManager
{
public:
    // The chair value of sounds that belong to no player.
    static constexpr WORD kNoChair = 0xFFFF;
    // The background music, loaded whole as a stream.
    static constexpr const char* kMusicPath = "Data/Sound/Back.ogg";

    // The program's instance, created on the first call (switches off, volumes 0).
    static SoundManager* Instance();

    // A separate instance (tests); the program uses Instance.
    SoundManager();
    // Frees every effect still loaded.
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // Starts a sound. A chair below 3 plays that chair's player's voice from "Data/Sound/boy/" or
    // "Data/Sound/girl/" (nothing when the chair is empty); any other chair plays "Data/Sound/<name>.ogg".
    // chain, when given, starts after this one ends, as the voice of chainChair's player (gender
    // chosen now) or as a common sound. Nothing happens while sound is off or the effect volume
    // is 0. A file that cannot be loaded is skipped.
    void Play(WORD chair, const char* name, const char* chain = nullptr, WORD chainChair = kNoChair);
    // Once per frame: removes finished sounds, restores the music after "win" or "lose", and starts
    // the chained sound of a finished one.
    void Update();
    // Stops the earliest "CountDown" that still plays (it is removed by the next Update).
    void StopCountDown();
    // Applies the player's sound and music switches; sets the effect volume to 100.
    void ApplyOptions(bool soundOn, bool musicOn);
    // Gives every playing sound the volume 0..100 (while sound is on) and keeps it for later ones;
    // see GetEffectVolume.
    void SetEffectVolume(int volume);
    [[nodiscard]] int GetEffectVolume() const { return m_effectVolume; }

    // Loads "Data/Sound/Back.ogg" (once); false when it cannot be loaded.
    bool LoadMusic();
    // Starts the music, looped, at the music volume; loads it first when it is not loaded yet.
    void PlayMusic();

    [[nodiscard]] bool IsSoundOn() const { return m_soundOn; }
    [[nodiscard]] bool IsMusicOn() const { return m_musicOn; }
    [[nodiscard]] int GetMusicVolume() const { return m_musicVolume; }
    // The sounds started and not yet removed, oldest first.
    [[nodiscard]] const std::vector<SoundEntry>& GetEntries() const { return m_entries; }

    // Where voices find their player's gender (borrowed; its owner clears it before destroying
    // it). Without one every voice is skipped; see GetChairVoices.
    void SetChairVoices(IChairVoices* voices) { m_chairVoices = voices; }
    [[nodiscard]] IChairVoices* GetChairVoices() const { return m_chairVoices; }
    // Sends the sound calls elsewhere (borrowed; null goes back to the engine).
    void SetOutput(ISoundOutput* output);

private:
    bool VoiceFolder(WORD chair, const char** folder);
    void FreeAll();

    std::unique_ptr<ISoundOutput> m_engineOutput; // the engine's sound calls
    ISoundOutput* m_output = nullptr;             // where the calls go (m_engineOutput or a fake)
    IChairVoices* m_chairVoices = nullptr;        // gender lookup of the chairs (borrowed)
    std::vector<SoundEntry> m_entries;            // sounds in order of starting
    EngineStream m_musicStream = 0;               // background music; also its volume channel
    EngineChannel m_musicChannel = 0;             // channel returned when the music was started
    bool m_soundOn = false;                       // effects switch
    int m_effectVolume = 0;                       // 0..100
    bool m_musicOn = false;                       // music switch
    int m_musicVolume = 0;                        // 0 or 100
};
