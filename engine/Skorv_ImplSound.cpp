// The engine object's sound slots and sound start-up, over AudioSystem: SDL2_mixer on the
// desktop backends, the recording audio backend on the recording ones.
#include "engine/Skorv_Impl.h"

#include "engine/audio/AudioSystem.h"
#include "engine/audio/RecordingAudioBackend.h"
#include "engine/audio/SdlAudioBackend.h"
#include "engine/resource/EngineReporter.h"
#include "engine/resource/ResourceStore.h"

#include <string_view>

namespace
{
namespace skorvsound
{

// Forwards the sound system's reports to the engine log and last error text.
class EngineReporter final : public engine::IEngineReporter
{
public:
    // Keeps only a reference, so the engine has to outlive the reporter.
    explicit EngineReporter(Skorv_Impl& engine) : m_engine(engine) {}
    void WriteLog(std::string_view line) override
    {
        // The view need not end in a zero, so its length goes along as the precision. Passing the
        // text as an argument also keeps a percent sign in it from being read as a format.
        m_engine.WriteLog("%.*s", static_cast<int>(line.size()), line.data());
    }
    void PostError(std::string_view message) override
    {
        // Same length-limited form as in WriteLog, for the same reasons.
        m_engine.PostError("%.*s", static_cast<int>(message.size()), message.data());
    }

private:
    Skorv_Impl& m_engine; // the engine that owns the sound system
};

// Built before the sound system (a base listed first), so it can borrow the reporter.
struct ReporterHolder
{
    explicit ReporterHolder(Skorv_Impl& engine) : reporter(engine) {}
    EngineReporter reporter; // the sound system's log and error sink
};

// Recording is the one kind with its own backend; any other value gets the SDL one.
std::unique_ptr<engine::IAudioBackend> MakeAudioBackend(engine::BackendKind kind)
{
    if (kind == engine::BackendKind::Recording)
        return std::make_unique<engine::RecordingAudioBackend>();
    return std::make_unique<engine::SdlAudioBackend>();
}

class EngineAudioSystem final : private ReporterHolder, public AudioSystem
{
public:
    // The new backend is handed over for good, while the resource store and the reporter are only
    // borrowed. The store must therefore outlive this object.
    EngineAudioSystem(Skorv_Impl& engine, ResourceStore& resources)
        : ReporterHolder(engine), AudioSystem(MakeAudioBackend(engine.BackendKind()), resources, reporter)
    {
    }
};

} // namespace skorvsound
} // namespace

// ================================================================================ hooks

void Skorv_Impl::CreateSoundPart()
{
    // Needs m_resources to be set already, since it is dereferenced here. No device is opened
    // until StartSound.
    m_audio = std::make_unique<skorvsound::EngineAudioSystem>(*this, *m_resources);
}

bool Skorv_Impl::StartSound()
{
    // Sound switched off counts as success, so start-up goes on without it. The order of the test
    // also means m_audio is not touched in that case.
    if (!m_soundOn || m_audio->IsLoaded())
        return true;
    // A missing device does not make this fail: AudioSystem then goes into silent mode and still
    // returns true.
    const bool started = m_audio->Start(m_sampleRate);
    if (started)
        ApplySoundVolumes();
    return started;
}

void Skorv_Impl::ShutdownSound()
{
    // Closes the device and frees the sounds but keeps the AudioSystem object, so StartSound can
    // start it again.
    m_audio->Shutdown();
}

bool Skorv_Impl::IsSoundLoaded() const
{
    // Tests the pointer first, so it can be asked before CreateSoundPart has run.
    return m_audio && m_audio->IsLoaded();
}

void Skorv_Impl::ApplySoundVolumes()
{
    // The three values are percentages. They become gains read at mixing time, so sounds already
    // playing change too.
    m_audio->SetVolumes(m_effectVolume, m_musicVolume, m_streamVolume);
}

// ================================================================================ effects

EngineEffect Skorv_Impl::LoadSoundEffect(const char* name, DWORD size)
{
    // With size 0 the name is looked up as a resource; otherwise name points to size bytes of
    // sound data in memory.
    return m_audio->LoadSoundEffect(name, size);
}

// The channels still playing this effect end with it, and their handles go stale.
void Skorv_Impl::FreeSoundEffect(EngineEffect effect)
{
    m_audio->FreeSoundEffect(effect);
}

EngineChannel Skorv_Impl::PlaySoundEffect(EngineEffect effect)
{
    return m_audio->PlaySoundEffect(effect);
}

// A successful play returns a fresh channel handle. When the effect's channels are all busy, the
// quietest one is cut off to make room.
EngineChannel Skorv_Impl::PlaySoundEffectEx(EngineEffect effect, int volume, int pan, float pitch, bool loop)
{
    return m_audio->PlaySoundEffectEx(effect, volume, pan, pitch, loop);
}

// ================================================================================= music

EngineMusic Skorv_Impl::LoadMusic(const char* name, DWORD size)
{
    // Takes a resource name or a memory block by the same size rule as LoadSoundEffect.
    return m_audio->LoadMusic(name, size);
}

void Skorv_Impl::FreeMusic(EngineMusic music)
{
    m_audio->FreeMusic(music);
}

// The channel returned is the music handle itself, so channel calls accept it. An order or row of
// -1 keeps the current one.
EngineChannel Skorv_Impl::PlayMusic(EngineMusic music, bool loop, int volume, int order, int row)
{
    return m_audio->PlayMusic(music, loop, volume, order, row);
}

void Skorv_Impl::SetMusicAmplify(EngineMusic music, int amplify)
{
    m_audio->SetMusicAmplify(music, amplify);
}

int Skorv_Impl::GetMusicAmplify(EngineMusic music)
{
    return m_audio->GetMusicAmplify(music);
}

int Skorv_Impl::GetMusicLength(EngineMusic music)
{
    return m_audio->GetMusicLength(music);
}

void Skorv_Impl::SetMusicPosition(EngineMusic music, int order, int row)
{
    m_audio->SetMusicPosition(music, order, row);
}

// Either pointer may be null, and neither target is written when the result is false.
bool Skorv_Impl::GetMusicPosition(EngineMusic music, int* order, int* row)
{
    return m_audio->GetMusicPosition(music, order, row);
}

void Skorv_Impl::SetInstrumentVolume(EngineMusic music, int instrument, int volume)
{
    m_audio->SetInstrumentVolume(music, instrument, volume);
}

int Skorv_Impl::GetInstrumentVolume(EngineMusic music, int instrument)
{
    return m_audio->GetInstrumentVolume(music, instrument);
}

void Skorv_Impl::SetMusicChannelVolume(EngineMusic music, int channel, int volume)
{
    m_audio->SetMusicChannelVolume(music, channel, volume);
}

int Skorv_Impl::GetMusicChannelVolume(EngineMusic music, int channel)
{
    return m_audio->GetMusicChannelVolume(music, channel);
}

// =============================================================================== streams

EngineStream Skorv_Impl::LoadStream(const char* name, DWORD size)
{
    return m_audio->LoadStream(name, size);
}

void Skorv_Impl::FreeStream(EngineStream stream)
{
    m_audio->FreeStream(stream);
}

EngineChannel Skorv_Impl::PlayStream(EngineStream stream, bool loop, int volume)
{
    // Starts the stream again from its one voice, so a stream cannot overlap itself; the stream
    // handle doubles as the channel.
    return m_audio->PlayStream(stream, loop, volume);
}

// ============================================================================== channels

void Skorv_Impl::SetChannelPan(EngineChannel channel, int pan)
{
    // A pan of -101 leaves the pan as it is.
    m_audio->SetChannelPan(channel, pan);
}

void Skorv_Impl::SetChannelVolume(EngineChannel channel, int volume)
{
    // A negative volume is ignored.
    m_audio->SetChannelVolume(channel, volume);
}

void Skorv_Impl::SetChannelPitch(EngineChannel channel, float pitch)
{
    // The pitch is a multiplier of the normal speed, not a frequency.
    m_audio->SetChannelPitch(channel, pitch);
}

void Skorv_Impl::PauseChannel(EngineChannel channel)
{
    m_audio->PauseChannel(channel);
}

void Skorv_Impl::ResumeChannel(EngineChannel channel)
{
    m_audio->ResumeChannel(channel);
}

void Skorv_Impl::StopChannel(EngineChannel channel)
{
    m_audio->StopChannel(channel);
}

void Skorv_Impl::PauseAllChannels()
{
    // Silences the output as a whole without changing the state of single channels, so
    // ResumeAllChannels brings back just what was playing.
    m_audio->PauseAllChannels();
}

void Skorv_Impl::ResumeAllChannels()
{
    m_audio->ResumeAllChannels();
}

void Skorv_Impl::StopAllChannels()
{
    // Also lifts a pause set by PauseAllChannels.
    m_audio->StopAllChannels();
}

bool Skorv_Impl::IsChannelPlaying(EngineChannel channel)
{
    return m_audio->IsChannelPlaying(channel);
}

float Skorv_Impl::GetChannelLength(EngineChannel channel)
{
    return m_audio->GetChannelLength(channel);
}

float Skorv_Impl::GetChannelPosition(EngineChannel channel)
{
    return m_audio->GetChannelPosition(channel);
}

void Skorv_Impl::SetChannelPosition(EngineChannel channel, float seconds)
{
    // Seconds below zero are ignored.
    m_audio->SetChannelPosition(channel, seconds);
}

void Skorv_Impl::SlideChannel(EngineChannel channel, float time, int volume, int pan, float pitch)
{
    // Time is in seconds. A volume of -1, a pan of -101 or a pitch of -1 leaves that control out
    // of the slide.
    m_audio->SlideChannel(channel, time, volume, pan, pitch);
}

bool Skorv_Impl::IsChannelSliding(EngineChannel channel)
{
    return m_audio->IsChannelSliding(channel);
}
