// Effects, streams and tracker music: handle and channel rules over an audio backend.
#include "engine/audio/AudioSystem.h"

#include "engine/audio/AudioHandles.h"
#include "engine/audio/AudioVoice.h"
#include "engine/audio/TrackerMusic.h"
#include "engine/resource/EngineReporter.h"
#include "engine/resource/ResourceStore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

using engine::AudioHandleKind;
using engine::AudioHandleTable;
using engine::AudioVoice;
using engine::TrackerMusic;
using engine::VoiceControls;

// Tells who holds a mixer channel. Playback channels go back to Free when their sound ends, while
// a Stream channel stays taken until FreeStream. GainOfChannel also uses this to choose the volume
// group.
enum class AudioSystem::ChannelUse : std::uint8_t
{
    Free,
    Playback,
    Stream,
};

// The voices made from an effect share its decoded samples, so playing it several times at once
// needs no second copy. Entries in playbacks may be stale; the handle table refuses them.
struct AudioSystem::EffectRecord
{
    std::shared_ptr<const engine::PcmBuffer> pcm;       // the decoded sound
    std::array<DWORD, kPlaybacksPerEffect> playbacks{}; // its channels, 0 where none was made
};

// The voice sits in its own allocation because records move when the handle table grows, while
// m_channelVoice keeps raw pointers to voices for the audio thread.
struct AudioSystem::PlaybackRecord
{
    DWORD effect = 0;                  // the effect it plays
    std::unique_ptr<AudioVoice> voice; // position, state and controls
    int mixer = -1;                    // mixer channel while playing or paused
};

struct AudioSystem::StreamRecord
{
    std::unique_ptr<AudioVoice> voice; // the decoded stream
    // Set when the stream is loaded and kept until it is freed, so playing a loaded stream cannot
    // fail for want of a channel.
    int mixer = -1;                    // its own mixer channel
};

// Music takes no mixer channel: RenderMusic mixes the playing modules into one output, so play and
// stop only change the state here.
struct AudioSystem::MusicRecord
{
    std::unique_ptr<TrackerMusic> module;                 // the module and its position
    std::unique_ptr<VoiceControls> controls;              // volume, pan, pitch
    AudioVoice::State state = AudioVoice::State::Stopped; // playing, paused or stopped
    // Tells a module that ran out from one that was stopped by a call. The first restarts from the
    // top on the next play or resume, the second goes on from where it stands.
    bool ended = false;                                   // stopped by reaching the end
};

// Backend calls decided under the lock, made after it is released.
struct AudioSystem::Pending
{
    // Only the last growth matters, since it is a total and not an increment.
    int growTo = 0;         // new mixer channel count, 0 for no change
    std::vector<int> halt;  // channels to stop pulling
    std::vector<int> start; // channels to start pulling
};

// What a channel handle refers to; at most one of the pointers is set.
struct AudioSystem::ChannelRef
{
    PlaybackRecord* playback = nullptr;
    StreamRecord* stream = nullptr;
    MusicRecord* music = nullptr;

    // Null for music and for a handle that did not resolve, so callers test this first and then
    // look at music.
    [[nodiscard]] AudioVoice* Voice() const
    {
        return playback ? playback->voice.get() : stream ? stream->voice.get() : nullptr;
    }
};

namespace
{
namespace audiosystem
{

// Channels are added in blocks, so the backend is not asked to grow for each new sound.
constexpr int kChannelGrowth = 16;
// Both limits are in Hz and bound the playback frequency in PitchToStep.
constexpr int kMinFrequency = 100;
constexpr int kMaxFrequency = 100000;
// Marks a pan that should stay as it is, in SetChannelPan and SlideChannel.
constexpr int kKeepPan = -101;

// Turns a percentage into a factor: 50 gives 0.5, 150 is held at 1.0 and -5 at 0.
float GainOf(int volume)
{
    return float(std::clamp(volume, 0, 100)) / 100.0f;
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
std::int16_t Clip(std::int32_t v)
{
    return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

} // namespace audiosystem
} // namespace

// Takes over the backend but only borrows the store and the reporter, which must live longer. Each
// table is tagged with its own kind, so a handle of one kind is refused by the others. No device
// is opened here.
AudioSystem::AudioSystem(std::unique_ptr<engine::IAudioBackend> backend, ResourceStore& resources,
                         engine::IEngineReporter& reporter)
    : m_backend(std::move(backend)), m_resources(resources), m_reporter(reporter),
      m_effects(std::make_unique<AudioHandleTable<EffectRecord>>(AudioHandleKind::Effect)),
      m_playbacks(std::make_unique<AudioHandleTable<PlaybackRecord>>(AudioHandleKind::Playback)),
      m_streams(std::make_unique<AudioHandleTable<StreamRecord>>(AudioHandleKind::Stream)),
      m_music(std::make_unique<AudioHandleTable<MusicRecord>>(AudioHandleKind::Music))
{
}

// The device must stop calling into this object before its tables and buffers are destroyed.
AudioSystem::~AudioSystem()
{
    Shutdown();
}

// ---- Start-up and shutdown ----

bool AudioSystem::Start(int sampleRate)
{
    if (m_loaded)
        return true;
    m_silent = false;
    if (m_backend->OpenDefault(sampleRate, *this))
    {
        m_deviceOpen = true;
        m_reporter.WriteLog("Sound Device: " + m_backend->DeviceName());
        m_reporter.WriteLog("Sample rate: " + std::to_string(m_backend->OutputRate()) + "\n");
    }
    else
    {
        m_reporter.WriteLog("BASS Init failed, using no sound");
        // In silent mode effects and streams hand out kSilentHandle without reading anything.
        // Music is still loaded for real, and as long as the no-sound output opens it is pulled as
        // usual, so its position keeps moving.
        m_silent = true;
        m_deviceOpen = m_backend->OpenNoSound(sampleRate, *this);
        if (!m_deviceOpen)
            m_reporter.WriteLog("No sound output could be opened; music is not heard either");
    }
    // The device may run at another rate than the one asked for, and its rate is what counts.
    // Without a device the requested rate stands in.
    m_rate = m_deviceOpen ? m_backend->OutputRate() : sampleRate;
    // m_rate is a divisor in the length, position and pitch calculations, so it must stay above
    // zero.
    if (m_rate <= 0)
        m_rate = 44100;
    m_loaded = true;
    // Also true when no output opened at all; the engine then runs without sound.
    return true;
}

void AudioSystem::Shutdown()
{
    if (!m_loaded)
        return;
    {
        // The audio thread takes the same lock, so it finds either all the voices or none and
        // never a pointer to a removed one.
        std::lock_guard lock(m_mutex);
        // The tables are emptied rather than rebuilt, so slot generations carry on and handles
        // from before a restart are still refused.
        for (DWORD h : m_playbacks->Handles())
            m_playbacks->Remove(h);
        for (DWORD h : m_effects->Handles())
            m_effects->Remove(h);
        for (DWORD h : m_streams->Handles())
            m_streams->Remove(h);
        for (DWORD h : m_music->Handles())
            m_music->Remove(h);
        m_channelVoice.clear();
        m_channelUse.clear();
        m_channelRunning.clear();
        m_outputPaused = false;
    }
    // Closed after the lock is released, because a render callback may be waiting for it while the
    // device shuts down.
    if (m_deviceOpen)
        m_backend->Close();
    m_deviceOpen = false;
    m_loaded = false;
    m_silent = false;
}

void AudioSystem::SetVolumes(int effects, int music, int streams)
{
    // Works before Start as well; the gains are kept and apply to whatever is rendered later.
    std::lock_guard lock(m_mutex);
    m_effectGain = audiosystem::GainOf(effects);
    m_musicGain = audiosystem::GainOf(music);
    m_streamGain = audiosystem::GainOf(streams);
}

// ---- Locked helpers ----

void AudioSystem::Reap(Pending& pending)
{
    // A finished effect channel gives its mixer channel back; a finished stream keeps its
    // own but is no longer pulled.
    m_playbacks->ForEach(
        [&](DWORD, PlaybackRecord& playback)
        {
            // A voice can stop through a call or by running out on the audio thread. Either way
            // its channel comes back only at the next Reap, which is why the play, load and resume
            // calls run it first.
            if (playback.mixer >= 0 && playback.voice->GetState() == AudioVoice::State::Stopped)
            {
                ReleaseChannel(playback.mixer, pending);
                // Marks the channel as given back, so a later Reap does not release one that
                // meanwhile belongs to another sound. The record stays, and its handle can still
                // be queried or resumed.
                playback.mixer = -1;
            }
        });
    m_streams->ForEach(
        [&](DWORD, StreamRecord& stream)
        {
            // Since the stream keeps its channel number, the running flag is what stops the same
            // halt from being queued again at each Reap.
            if (stream.mixer >= 0 && stream.voice->GetState() == AudioVoice::State::Stopped &&
                m_channelRunning[std::size_t(stream.mixer)])
            {
                m_channelRunning[std::size_t(stream.mixer)] = false;
                pending.halt.push_back(stream.mixer);
            }
        });
}

// Returns the lowest free channel, or grows the lists and returns the first new one. With 16
// channels all taken and a higher limit, the lists grow to 32 and the result is 16. The channel is
// not marked as used here, so the caller must claim it before the next allocation. The result is
// -1 at the limit.
int AudioSystem::AllocateMixerChannel(Pending& pending)
{
    for (std::size_t i = 0; i < m_channelUse.size(); ++i)
        if (m_channelUse[i] == ChannelUse::Free)
            return int(i);
    const int count = int(m_channelUse.size());
    if (count >= kMaxMixerChannels)
        return -1;
    const int grown = std::min(count + audiosystem::kChannelGrowth, kMaxMixerChannels);
    m_channelVoice.resize(std::size_t(grown), nullptr);
    m_channelUse.resize(std::size_t(grown), ChannelUse::Free);
    m_channelRunning.resize(std::size_t(grown), false);
    pending.growTo = grown;
    return count;
}

// The voice is entered before the start is queued, so the first pull of the channel already finds
// it.
void AudioSystem::BindChannel(int mixer, AudioVoice* voice, ChannelUse use, Pending& pending)
{
    m_channelVoice[std::size_t(mixer)] = voice;
    m_channelUse[std::size_t(mixer)] = use;
    EnsureRunning(mixer, pending);
}

// Must run before the voice is destroyed, since it clears the raw pointer that the audio thread
// would follow. A channel that is not being pulled needs no halt.
void AudioSystem::ReleaseChannel(int mixer, Pending& pending)
{
    m_channelVoice[std::size_t(mixer)] = nullptr;
    m_channelUse[std::size_t(mixer)] = ChannelUse::Free;
    if (m_channelRunning[std::size_t(mixer)])
    {
        m_channelRunning[std::size_t(mixer)] = false;
        pending.halt.push_back(mixer);
    }
}

// The running flag follows what the backend was last told, so a channel already being pulled is
// not started again.
void AudioSystem::EnsureRunning(int mixer, Pending& pending)
{
    if (m_channelRunning[std::size_t(mixer)])
        return;
    m_channelRunning[std::size_t(mixer)] = true;
    pending.start.push_back(mixer);
}

// Accepts 0 and stale handles, so FreeSoundEffect can pass every entry of its array without
// checking.
void AudioSystem::RemovePlayback(DWORD playback, Pending& pending)
{
    PlaybackRecord* record = m_playbacks->Find(playback);
    if (!record)
        return;
    // Comes before the removal below, which destroys the voice.
    if (record->mixer >= 0)
        ReleaseChannel(record->mixer, pending);
    m_playbacks->Remove(playback);
}

// Call with m_mutex held. The pointers stay good only until the table changes, because adding a
// value can move the records. Effect handles and the silent handle resolve to nothing, as neither
// names a channel.
AudioSystem::ChannelRef AudioSystem::Resolve(DWORD channel)
{
    ChannelRef ref;
    switch (engine::KindOfHandle(channel))
    {
    case AudioHandleKind::Playback:
        ref.playback = m_playbacks->Find(channel);
        break;
    case AudioHandleKind::Stream:
        ref.stream = m_streams->Find(channel);
        break;
    case AudioHandleKind::Music:
        ref.music = m_music->Find(channel);
        break;
    default:
        break;
    }
    return ref;
}

// Lets volume, pan, pitch and slides work the same way on voices and music.
VoiceControls* AudioSystem::ControlsOf(const ChannelRef& ref)
{
    if (AudioVoice* voice = ref.Voice())
        return &voice->Controls();
    return ref.music ? ref.music->controls.get() : nullptr;
}

// Turns a pitch into source frames per output frame. At 44100 Hz a pitch of 1.5 gives 66150 Hz and
// a step of 1.5; a pitch of 3 gives 132300 Hz, is held at 100000 and steps by about 2.27.
double AudioSystem::PitchToStep(float pitch) const
{
    // The frequency is the default one times the pitch, truncated; 0 or less means the
    // default frequency, as the original library took it.
    const double frequency = std::trunc(double(m_rate) * double(pitch));
    // Written as a negated test so that NaN also ends up at the normal speed.
    if (!(frequency > 0))
        return 1.0;
    return std::clamp(frequency, double(audiosystem::kMinFrequency), double(audiosystem::kMaxFrequency)) /
           double(m_rate);
}

float AudioSystem::GainOfChannel(int mixer) const
{
    return m_channelUse[std::size_t(mixer)] == ChannelUse::Stream ? m_streamGain : m_effectGain;
}

// Call without m_mutex. The render callbacks take that lock while the device is mixing, so a
// backend call made under it could wait for a callback that is itself waiting for the lock.
void AudioSystem::Apply(const Pending& pending)
{
    if (!m_deviceOpen)
        return;
    // Growth goes first, since the start list may name one of the new channels.
    if (pending.growTo > 0 && !m_backend->SetChannelCount(pending.growTo))
        m_reporter.WriteLog("Sound: mixer channels could not be added");
    // Halts go before starts. When Reap frees channel 3 and the same call hands it out again, 3 is
    // in both lists and has to end up running.
    for (int channel : pending.halt)
        m_backend->HaltChannel(channel);
    for (int channel : pending.start)
        m_backend->StartChannel(channel);
}

// Size 0 makes name a resource to look up; any other size makes it a memory block of that many
// bytes, which is borrowed and not copied. Either way bytes may come back empty, and callers treat
// that as a failed load. The Input has to be kept while bytes is in use, because owned may hold
// the data.
AudioSystem::Input AudioSystem::ReadInput(const char* name, DWORD size)
{
    Input input;
    if (size == 0)
    {
        input.owned = m_resources.ReadResource(name);
        if (input.owned)
            input.bytes = std::span<const std::uint8_t>(input.owned.Data(), input.owned.Size());
    }
    else if (name)
        input.bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name), size);
    return input;
}

// ---- Effects ----

DWORD AudioSystem::LoadSoundEffect(const char* name, DWORD size)
{
    if (!m_loaded)
        return 0;
    // Tested before reading, so a machine without a device reports no missing sound files.
    if (m_silent)
        return kSilentHandle;
    const Input input = ReadInput(name, size);
    if (input.bytes.empty())
        return 0;
    // Decoding is done before the lock is taken, so a long file does not hold up the audio thread.
    std::shared_ptr<const engine::PcmBuffer> pcm = m_backend->Decode(input.bytes);
    if (!pcm)
        return 0;
    std::lock_guard lock(m_mutex);
    EffectRecord record;
    record.pcm = std::move(pcm);
    // Gives 0 when the table is full, and the decoded sound is then dropped.
    return m_effects->Add(std::move(record));
}

void AudioSystem::FreeSoundEffect(DWORD effect)
{
    if (!m_loaded)
        return;
    Pending pending;
    {
        std::lock_guard lock(m_mutex);
        EffectRecord* record = m_effects->Find(effect);
        if (!record)
            return;
        // The channels go first, while the record that lists them still exists.
        for (DWORD playback : record->playbacks)
            RemovePlayback(playback, pending);
        m_effects->Remove(effect);
    }
    Apply(pending);
}

DWORD AudioSystem::PlaySoundEffect(DWORD effect)
{
    return PlaySoundEffectEx(effect, 100, 0, 1.0f, false);
}

DWORD AudioSystem::PlaySoundEffectEx(DWORD effect, int volume, int pan, float pitch, bool loop)
{
    if (!m_loaded)
        return 0;
    Pending pending;
    DWORD handle = 0;
    {
        std::lock_guard lock(m_mutex);
        // Frees the channels of finished sounds first, so they can be handed out again below.
        Reap(pending);
        EffectRecord* record = m_effects->Find(effect);
        if (record)
        {
            // A channel of the effect that is not playing (or never made), else the quietest.
            int slot = -1;
            // Used only if no slot is free. A tie keeps the earlier one: with volumes 80, 30 and
            // 30, index 1 is replaced.
            int quietest = -1;
            int quietestVolume = 0;
            for (int i = 0; i < kPlaybacksPerEffect && slot < 0; ++i)
            {
                PlaybackRecord* playback = m_playbacks->Find(record->playbacks[std::size_t(i)]);
                if (!playback || playback->voice->GetState() == AudioVoice::State::Stopped)
                    slot = i;
                else if (quietest < 0 || playback->voice->Controls().Volume() < quietestVolume)
                {
                    quietest = i;
                    quietestVolume = playback->voice->Controls().Volume();
                }
            }
            if (slot < 0)
                slot = quietest;

            // The new play gets a new handle; the mixer channel of the one it replaces is kept.
            int mixer = -1;
            const DWORD old = record->playbacks[std::size_t(slot)];
            if (PlaybackRecord* previous = m_playbacks->Find(old))
            {
                // The channel is taken over without RemovePlayback, which would halt it. For a
                // moment m_channelVoice still points to the removed voice; the lock hides this
                // until BindChannel or ReleaseChannel below overwrites the entry.
                mixer = previous->mixer;
                previous->mixer = -1;
                m_playbacks->Remove(old);
            }
            if (mixer < 0)
                mixer = AllocateMixerChannel(pending);
            if (mixer < 0)
            {
                // The old playback may be gone by now, so the slot is cleared and the call returns
                // 0.
                record->playbacks[std::size_t(slot)] = 0;
                m_reporter.WriteLog("Sound: all mixer channels are busy");
            }
            else
            {
                auto voice = std::make_unique<AudioVoice>(record->pcm);
                voice->Start(volume, pan, PitchToStep(pitch), loop);
                // Taken before the voice is moved into the record. Moving a unique_ptr leaves the
                // object where it is, so the pointer stays good.
                AudioVoice* raw = voice.get();
                PlaybackRecord playback;
                playback.effect = effect;
                playback.voice = std::move(voice);
                playback.mixer = mixer;
                handle = m_playbacks->Add(std::move(playback));
                // The handle table is full: the voice has been dropped, so the channel is given
                // back and must not be bound to it.
                if (handle == 0)
                    ReleaseChannel(mixer, pending);
                else
                    BindChannel(mixer, raw, ChannelUse::Playback, pending);
                record->playbacks[std::size_t(slot)] = handle;
            }
        }
    }
    Apply(pending);
    return handle;
}

// ---- Tracker music ----

DWORD AudioSystem::LoadMusic(const char* name, DWORD size)
{
    if (!m_loaded)
        return 0;
    // Silent mode is not tested here, unlike for effects and streams: a module gets a real handle
    // even without a device.
    const Input input = ReadInput(name, size);
    if (input.bytes.empty())
        return 0;
    // Parsed before the lock is taken, for the same reason as decoding an effect.
    std::unique_ptr<TrackerMusic> module = TrackerMusic::Load(input.bytes);
    if (!module)
    {
        m_reporter.PostError("Can't load music");
        return 0;
    }
    MusicRecord record;
    record.module = std::move(module);
    record.controls = std::make_unique<VoiceControls>();
    std::lock_guard lock(m_mutex);
    const DWORD handle = m_music->Add(std::move(record));
    if (!handle)
        m_reporter.PostError("Can't load music");
    return handle;
}

// Needs no backend call because music holds no mixer channel. The lock keeps the module from
// vanishing in the middle of RenderMusic.
void AudioSystem::FreeMusic(DWORD music)
{
    if (!m_loaded)
        return;
    std::lock_guard lock(m_mutex);
    m_music->Remove(music);
}

// Restarts the module's single playback, so playing it twice does not layer it. With order and row
// both -1, a module that was stopped goes on from its position. With order 3 and row -1 it jumps
// to order 3 at the current row.
DWORD AudioSystem::PlayMusic(DWORD music, bool loop, int volume, int order, int row)
{
    if (!m_loaded)
        return 0;
    std::lock_guard lock(m_mutex);
    MusicRecord* record = m_music->Find(music);
    if (!record)
        return 0;
    if (record->ended && order == -1 && row == -1)
        record->module->SetPosition(0, 0); // played to its end: play again from the start
    else if (order != -1 || row != -1)
    {
        int currentOrder = 0;
        int currentRow = 0;
        // If the module cannot tell its position, a part given as -1 falls back to 0.
        if (!record->module->GetPosition(currentOrder, currentRow))
            currentOrder = currentRow = 0;
        record->module->SetPosition(order == -1 ? currentOrder : order, row == -1 ? currentRow : row);
    }
    record->module->SetLoop(loop);
    // Each play begins with centre pan and normal pitch, whatever was set on the channel before.
    record->controls->Reset(volume, 0, 1.0);
    record->state = AudioVoice::State::Playing;
    record->ended = false;
    // The handle is the music's own, so it is good for channel calls until FreeMusic.
    return music;
}

void AudioSystem::SetMusicAmplify(DWORD music, int amplify)
{
    if (!m_loaded)
        return;
    std::lock_guard lock(m_mutex);
    if (MusicRecord* record = m_music->Find(music))
        record->module->SetAmplify(amplify);
}

// -1 covers both an unknown handle and a system that is not started.
int AudioSystem::GetMusicAmplify(DWORD music)
{
    if (!m_loaded)
        return -1;
    std::lock_guard lock(m_mutex);
    MusicRecord* record = m_music->Find(music);
    return record ? record->module->Amplify() : -1;
}

int AudioSystem::GetMusicLength(DWORD music)
{
    if (!m_loaded)
        return -1;
    std::lock_guard lock(m_mutex);
    MusicRecord* record = m_music->Find(music);
    // Counted in orders; GetChannelLength gives the same module's length in seconds.
    return record ? record->module->Orders() : -1;
}

void AudioSystem::SetMusicPosition(DWORD music, int order, int row)
{
    if (!m_loaded)
        return;
    std::lock_guard lock(m_mutex);
    if (MusicRecord* record = m_music->Find(music))
        if (record->module->SetPosition(order, row))
            record->ended = false;
}

bool AudioSystem::GetMusicPosition(DWORD music, int* order, int* row)
{
    if (!m_loaded)
        return false;
    std::lock_guard lock(m_mutex);
    MusicRecord* record = m_music->Find(music);
    int o = 0;
    int r = 0;
    // Tested before the outputs are written, so a failure leaves both untouched.
    if (!record || !record->module->GetPosition(o, r))
        return false;
    if (order)
        *order = o;
    if (row)
        *row = r;
    return true;
}

void AudioSystem::SetInstrumentVolume(DWORD music, int instrument, int volume)
{
    if (!m_loaded)
        return;
    std::lock_guard lock(m_mutex);
    if (MusicRecord* record = m_music->Find(music))
        record->module->SetInstrumentVolume(instrument, volume);
}

int AudioSystem::GetInstrumentVolume(DWORD music, int instrument)
{
    if (!m_loaded)
        return -1;
    std::lock_guard lock(m_mutex);
    MusicRecord* record = m_music->Find(music);
    return record ? record->module->InstrumentVolume(instrument) : -1;
}

void AudioSystem::SetMusicChannelVolume(DWORD music, int channel, int volume)
{
    if (!m_loaded)
        return;
    std::lock_guard lock(m_mutex);
    if (MusicRecord* record = m_music->Find(music))
        record->module->SetChannelVolume(channel, volume);
}

int AudioSystem::GetMusicChannelVolume(DWORD music, int channel)
{
    if (!m_loaded)
        return -1;
    std::lock_guard lock(m_mutex);
    MusicRecord* record = m_music->Find(music);
    return record ? record->module->ChannelVolume(channel) : -1;
}

// ---- Streams ----

DWORD AudioSystem::LoadStream(const char* name, DWORD size)
{
    if (!m_loaded)
        return 0;
    if (m_silent)
        return kSilentHandle;
    const Input input = ReadInput(name, size);
    if (input.bytes.empty())
        return 0;
    std::shared_ptr<const engine::PcmBuffer> pcm = m_backend->Decode(input.bytes);
    if (!pcm)
    {
        m_reporter.PostError("Can't load stream");
        return 0;
    }
    Pending pending;
    DWORD handle = 0;
    {
        std::lock_guard lock(m_mutex);
        // Channels of finished effects are reclaimed first, which makes room for the stream's
        // reservation.
        Reap(pending);
        const int mixer = AllocateMixerChannel(pending);
        if (mixer >= 0)
        {
            StreamRecord record;
            record.voice = std::make_unique<AudioVoice>(std::move(pcm));
            record.mixer = mixer;
            // Fetched before the record is moved into the table; the voice itself does not move.
            AudioVoice* voice = record.voice.get();
            handle = m_streams->Add(std::move(record));
            // If the table is full, the channel was never claimed and is still marked Free, so
            // there is nothing to give back.
            if (handle)
            {
                // Reserved for the stream's whole life; pulled only while it plays.
                m_channelVoice[std::size_t(mixer)] = voice;
                m_channelUse[std::size_t(mixer)] = ChannelUse::Stream;
            }
        }
    }
    Apply(pending);
    if (!handle)
        m_reporter.PostError("Can't load stream");
    return handle;
}

void AudioSystem::FreeStream(DWORD stream)
{
    if (!m_loaded)
        return;
    Pending pending;
    {
        std::lock_guard lock(m_mutex);
        StreamRecord* record = m_streams->Find(stream);
        if (!record)
            return;
        // Clears the audio thread's pointer before the removal destroys the voice.
        ReleaseChannel(record->mixer, pending);
        m_streams->Remove(stream);
    }
    Apply(pending);
}

DWORD AudioSystem::PlayStream(DWORD stream, bool loop, int volume)
{
    if (!m_loaded)
        return 0;
    Pending pending;
    {
        std::lock_guard lock(m_mutex);
        Reap(pending);
        StreamRecord* record = m_streams->Find(stream);
        if (!record)
            return 0;
        // Restarts the stream's one voice with centre pan and normal speed.
        record->voice->Start(volume, 0, 1.0, loop);
        // Needed when the stream had finished and Reap stopped the pulling; if the channel still
        // runs, this does nothing.
        EnsureRunning(record->mixer, pending);
    }
    Apply(pending);
    return stream;
}

// ---- Channels ----

void AudioSystem::SetChannelPan(DWORD channel, int pan)
{
    // The keep value is filtered out here so it does not reach the controls as a real pan.
    if (!m_loaded || pan == audiosystem::kKeepPan)
        return;
    std::lock_guard lock(m_mutex);
    if (VoiceControls* controls = ControlsOf(Resolve(channel)))
        controls->SetPan(pan);
}

void AudioSystem::SetChannelVolume(DWORD channel, int volume)
{
    // Negative volumes mean no change, so they are dropped and not clamped to silence.
    if (!m_loaded || volume < 0)
        return;
    std::lock_guard lock(m_mutex);
    if (VoiceControls* controls = ControlsOf(Resolve(channel)))
        controls->SetVolume(volume);
}

void AudioSystem::SetChannelPitch(DWORD channel, float pitch)
{
    if (!m_loaded)
        return;
    std::lock_guard lock(m_mutex);
    if (VoiceControls* controls = ControlsOf(Resolve(channel)))
        controls->SetPitch(PitchToStep(pitch));
}

// A paused sound keeps its mixer channel, since Reap collects only stopped voices. Music changes
// state only if it was playing, so pausing stopped music does not make it look paused.
void AudioSystem::PauseChannel(DWORD channel)
{
    if (!m_loaded)
        return;
    std::lock_guard lock(m_mutex);
    const ChannelRef ref = Resolve(channel);
    if (AudioVoice* voice = ref.Voice())
        voice->Pause();
    else if (ref.music && ref.music->state == AudioVoice::State::Playing)
        ref.music->state = AudioVoice::State::Paused;
}

void AudioSystem::ResumeChannel(DWORD channel)
{
    if (!m_loaded)
        return;
    Pending pending;
    {
        std::lock_guard lock(m_mutex);
        // Run before resolving, so a playback that has just finished shows mixer -1 and takes the
        // path that claims a channel again.
        Reap(pending);
        const ChannelRef ref = Resolve(channel);
        if (ref.playback)
        {
            // A finished effect channel gave its mixer channel back: take one again.
            if (ref.playback->mixer < 0)
            {
                ref.playback->mixer = AllocateMixerChannel(pending);
                if (ref.playback->mixer >= 0)
                {
                    // The entries are set directly because the shared EnsureRunning call below
                    // starts the channel, after the voice has been resumed.
                    m_channelVoice[std::size_t(ref.playback->mixer)] = ref.playback->voice.get();
                    m_channelUse[std::size_t(ref.playback->mixer)] = ChannelUse::Playback;
                }
            }
            // With no mixer channel left the voice stays stopped, and IsChannelPlaying goes on
            // saying so.
            if (ref.playback->mixer >= 0)
            {
                ref.playback->voice->Resume();
                EnsureRunning(ref.playback->mixer, pending);
            }
        }
        else if (ref.stream)
        {
            ref.stream->voice->Resume();
            EnsureRunning(ref.stream->mixer, pending);
        }
        else if (ref.music)
        {
            // Music that ran out starts over; music stopped or paused by a call continues from its
            // position.
            if (ref.music->ended)
                ref.music->module->SetPosition(0, 0);
            ref.music->ended = false;
            ref.music->state = AudioVoice::State::Playing;
        }
    }
    Apply(pending);
}

void AudioSystem::StopChannel(DWORD channel)
{
    if (!m_loaded)
        return;
    Pending pending;
    {
        std::lock_guard lock(m_mutex);
        const ChannelRef ref = Resolve(channel);
        if (AudioVoice* voice = ref.Voice())
            voice->Stop();
        else if (ref.music)
            ref.music->state = AudioVoice::State::Stopped;
        // Comes after the stop, so an effect's mixer channel is given back within this same call.
        Reap(pending);
    }
    Apply(pending);
}

void AudioSystem::PauseAllChannels()
{
    if (!m_loaded)
        return;
    std::lock_guard lock(m_mutex);
    // Only the render callbacks look at this flag: they write silence and do not advance the
    // sounds. Channel states stay as they are, so IsChannelPlaying can be true while nothing is
    // heard.
    m_outputPaused = true;
}

void AudioSystem::ResumeAllChannels()
{
    if (!m_loaded)
        return;
    std::lock_guard lock(m_mutex);
    m_outputPaused = false;
}

void AudioSystem::StopAllChannels()
{
    if (!m_loaded)
        return;
    Pending pending;
    {
        std::lock_guard lock(m_mutex);
        m_playbacks->ForEach([](DWORD, PlaybackRecord& playback) { playback.voice->Stop(); });
        m_streams->ForEach([](DWORD, StreamRecord& stream) { stream.voice->Stop(); });
        m_music->ForEach([](DWORD, MusicRecord& music) { music.state = AudioVoice::State::Stopped; });
        // Without this, sounds started after a stop would stay mute until ResumeAllChannels.
        m_outputPaused = false;
        Reap(pending);
    }
    Apply(pending);
}

bool AudioSystem::IsChannelPlaying(DWORD channel)
{
    if (!m_loaded)
        return false;
    std::lock_guard lock(m_mutex);
    const ChannelRef ref = Resolve(channel);
    // Effects and streams answer from their voice; a handle that resolves to nothing gives false.
    if (AudioVoice* voice = ref.Voice())
        return voice->IsPlaying();
    return ref.music && ref.music->state == AudioVoice::State::Playing;
}

float AudioSystem::GetChannelLength(DWORD channel)
{
    if (!m_loaded)
        return -1.0f;
    std::lock_guard lock(m_mutex);
    const ChannelRef ref = Resolve(channel);
    if (AudioVoice* voice = ref.Voice())
        return float(double(voice->LengthFrames()) / m_rate);
    return ref.music ? float(ref.music->module->LengthSeconds()) : -1.0f;
}

float AudioSystem::GetChannelPosition(DWORD channel)
{
    if (!m_loaded)
        return -1.0f;
    std::lock_guard lock(m_mutex);
    const ChannelRef ref = Resolve(channel);
    if (AudioVoice* voice = ref.Voice())
        return float(voice->PositionFrames() / m_rate);
    return ref.music ? float(ref.music->module->PositionSeconds()) : -1.0f;
}

void AudioSystem::SetChannelPosition(DWORD channel, float seconds)
{
    // The negated comparison turns away NaN along with negative times.
    if (!m_loaded || !(seconds >= 0))
        return;
    std::lock_guard lock(m_mutex);
    const ChannelRef ref = Resolve(channel);
    if (AudioVoice* voice = ref.Voice())
        voice->SetPositionFrames(std::floor(double(seconds) * m_rate));
    else if (ref.music)
    {
        ref.music->module->SetPositionSeconds(seconds);
        ref.music->ended = false;
    }
}

void AudioSystem::SlideChannel(DWORD channel, float time, int volume, int pan, float pitch)
{
    if (!m_loaded)
        return;
    std::lock_guard lock(m_mutex);
    VoiceControls* controls = ControlsOf(Resolve(channel));
    if (!controls)
        return;
    // Time is cut to whole milliseconds before it is turned into frames. At 44100 Hz, 0.0015
    // seconds becomes 1 ms and then 44 frames. Zero, negative and NaN times give 0 frames.
    const double ms = std::trunc(double(time) * 1000.0);
    const auto frames = ms > 0 ? static_cast<std::uint64_t>(ms * m_rate / 1000.0) : std::uint64_t{0};
    // An empty optional leaves that control alone; the markers are -1 for volume and pitch and
    // kKeepPan for pan.
    controls->Slide(volume == -1 ? std::nullopt : std::optional<int>(volume),
                    pan == audiosystem::kKeepPan ? std::nullopt : std::optional<int>(pan),
                    pitch == -1.0f ? std::nullopt : std::optional<double>(PitchToStep(pitch)), frames);
}

bool AudioSystem::IsChannelSliding(DWORD channel)
{
    if (!m_loaded)
        return false;
    std::lock_guard lock(m_mutex);
    VoiceControls* controls = ControlsOf(Resolve(channel));
    return controls && controls->IsSliding();
}

// Gives -1 for music, for an effect channel whose mixer channel was reclaimed, and for an unknown
// handle.
int AudioSystem::MixerChannelOf(DWORD channel)
{
    std::lock_guard lock(m_mutex);
    const ChannelRef ref = Resolve(channel);
    return ref.playback ? ref.playback->mixer : ref.stream ? ref.stream->mixer : -1;
}

// Counts the channels made so far, free ones included; it falls back to 0 on Shutdown.
int AudioSystem::MixerChannelCount()
{
    std::lock_guard lock(m_mutex);
    return int(m_channelUse.size());
}

// ---- Audio thread ----

void AudioSystem::RenderChannel(int channel, std::int16_t* out, int frames)
{
    if (frames <= 0)
        return;
    std::lock_guard lock(m_mutex);
    // The range test matters during Shutdown, when the lists are already empty but the device may
    // still ask for a channel until it is closed.
    AudioVoice* voice = channel >= 0 && std::size_t(channel) < m_channelVoice.size()
                            ? m_channelVoice[std::size_t(channel)]
                            : nullptr;
    if (!voice || m_outputPaused)
    {
        // The buffer must be filled even with nothing to play. Two samples per frame make 480
        // frames 1920 bytes.
        std::memset(out, 0, std::size_t(frames) * 2 * sizeof(std::int16_t));
        return;
    }
    voice->Render(out, frames, GainOfChannel(channel));
}

void AudioSystem::RenderMusic(std::int16_t* out, int frames)
{
    if (frames <= 0)
        return;
    std::lock_guard lock(m_mutex);
    const auto samples = std::size_t(frames) * 2;
    // The buffers grow to the largest request seen and are then reused, which avoids allocating on
    // most callbacks.
    if (m_musicMix.size() < samples)
    {
        m_musicMix.resize(samples);
        m_musicScratch.resize(samples);
    }
    // Only the part used this time is cleared, since the buffer may be longer than the request.
    std::fill_n(m_musicMix.begin(), samples, 0);
    if (!m_outputPaused)
    {
        m_music->ForEach(
            [&](DWORD, MusicRecord& music)
            {
                if (music.state != AudioVoice::State::Playing)
                    return;
                VoiceControls& controls = *music.controls;
                // Pitch is done by asking the module for another output rate. At pitch 1.5 and
                // 44100 Hz it renders for 29400 Hz, and playing those frames at 44100 makes it 1.5
                // times faster and higher. The rate is set once per callback, so a pitch slide
                // moves in steps of one block.
                const int rate = int(std::lround(double(m_rate) / controls.Pitch()));
                const std::size_t got = music.module->Read(rate, m_musicScratch.data(), std::size_t(frames));
                float left = controls.LeftGain(m_musicGain);
                float right = controls.RightGain(m_musicGain);
                for (std::size_t i = 0; i < got; ++i)
                {
                    m_musicMix[i * 2] += std::int32_t(std::lrintf(m_musicScratch[i * 2] * left));
                    m_musicMix[i * 2 + 1] += std::int32_t(std::lrintf(m_musicScratch[i * 2 + 1] * right));
                    // During a slide the controls move on one frame at a time and the gains are
                    // read again, so volume and pan change smoothly within the block.
                    if (controls.IsSliding())
                    {
                        controls.Advance(1);
                        left = controls.LeftGain(m_musicGain);
                        right = controls.RightGain(m_musicGain);
                    }
                }
                // A short read means the module has ended; the rest of the block keeps what the
                // other modules added.
                if (got < std::size_t(frames))
                {
                    music.state = AudioVoice::State::Stopped;
                    music.ended = true;
                }
            });
    }
    // Clipping waits until the modules are summed, so peaks that cancel out survive: 20000 + 20000
    // - 15000 gives 25000, where clipping after each addition would give 17767.
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = audiosystem::Clip(m_musicMix[i]);
}
