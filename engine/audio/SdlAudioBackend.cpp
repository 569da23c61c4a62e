// SDL2_mixer output: device, decoding, carrier chunks and the two callbacks.
#include "engine/audio/SdlAudioBackend.h"
#include "platform/StartupTrace.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstring>
#include <filesystem>

namespace engine
{

// Uses SDL2_mixer as a clock that asks for frames, while the sound itself comes from the renderer.
// Open brings up the audio subsystem, the mixer, the silent chunk and the music hook in that
// order, and Close takes them down again. Starting a channel loops the silent chunk on it and
// attaches an effect, through which the audio thread calls the renderer. Music takes the same
// route through the hook, without a channel. The renderer and the silent samples must outlive the
// callbacks that use them.
struct SdlAudioBackend::Carrier
{
    Mix_Chunk* chunk = nullptr; // refers to m_silence; freed without its samples
};

namespace
{
namespace sdlaudio
{

constexpr int kChannels = 2;
constexpr int kChunkFrames = 1024;
constexpr Uint16 kFormat = AUDIO_S16SYS;
// Two 16-bit samples, 4 bytes; the callbacks and Decode divide byte lengths by this to get frames.
constexpr std::size_t kFrameBytes = kChannels * sizeof(std::int16_t);

} // namespace sdlaudio
} // namespace

SdlAudioBackend::SdlAudioBackend() : m_carrier(std::make_unique<Carrier>()) {}

SdlAudioBackend::~SdlAudioBackend()
{
    Close();
}

// Looks at the cheapest evidence first and only tests for presence; it connects to no server and
// opens no device.
bool HasSoundOutput(const std::string& devSnd, const std::string& runtimeFolder, const char* pulseServer)
{
    if (pulseServer && *pulseServer)
        return true;
    // The error-code overloads keep a missing or unreadable folder from throwing; it simply counts
    // as no output found.
    std::error_code ec;
    if (!runtimeFolder.empty())
        for (const char* socket : {"pulse/native", "pipewire-0"})
            if (std::filesystem::exists(std::filesystem::path(runtimeFolder) / socket, ec))
                return true;
    for (std::filesystem::directory_iterator it(devSnd, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        // "pcmC0D0p" is a playback device and matches, while the capture device "pcmC0D0c" does
        // not.
        if (name.starts_with("pcmC") && name.ends_with("p"))
            return true;
    }
    return false;
}

bool SdlAudioBackend::OpenDefault(int sampleRate, IAudioRenderer& renderer)
{
    // A driver the user named is tried as it is; otherwise a machine without any sound output
    // goes straight to the silent driver.
    const char* named = SDL_getenv("SDL_AUDIODRIVER");
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    if ((!named || !*named) && !HasSoundOutput("/dev/snd", runtime ? runtime : "", SDL_getenv("PULSE_SERVER")))
        return false;
    return Open(sampleRate, renderer, nullptr);
}

bool SdlAudioBackend::OpenNoSound(int sampleRate, IAudioRenderer& renderer)
{
    return Open(sampleRate, renderer, "dummy");
}

bool SdlAudioBackend::Open(int sampleRate, IAudioRenderer& renderer, const char* driver)
{
    // Reopening starts from a closed state, so a second open never stacks on the first.
    Close();
    // The driver named here wins over SDL_AUDIODRIVER, for this start only.
    if (driver)
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
    const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (driver)
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!started)
        return false;
    // m_open is still false here, so Close would do nothing; the failure paths below undo their
    // own steps instead.
    m_subsystem = true;
    if (Mix_OpenAudioDevice(sampleRate > 0 ? sampleRate : 44100, sdlaudio::kFormat, sdlaudio::kChannels,
                            sdlaudio::kChunkFrames, nullptr, 0) != 0)
    {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_subsystem = false;
        return false;
    }
    Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3 | MIX_INIT_FLAC);
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    // The renderer writes 16-bit stereo straight into the mixer's buffers, so another format or
    // channel count can't be used.
    if (Mix_QuerySpec(&rate, &format, &channels) == 0 || format != sdlaudio::kFormat ||
        channels != sdlaudio::kChannels)
    {
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_subsystem = false;
        return false;
    }
    // The obtained rate, which may differ from the one asked for, is what OutputRate reports.
    m_rate = rate;
    const char* name = SDL_GetCurrentAudioDriver();
    m_deviceName = name ? name : "unknown";
    m_silence.assign(sdlaudio::kChunkFrames * sdlaudio::kFrameBytes, 0);
    // The chunk points into m_silence without copying, so the vector must not be resized while the
    // chunk is in use.
    m_carrier->chunk = Mix_QuickLoad_RAW(m_silence.data(), static_cast<Uint32>(m_silence.size()));
    // The mixer opens with channels of its own; dropping them matches the empty m_playing until
    // SetChannelCount is called.
    Mix_AllocateChannels(0);
    m_playing.clear();
    // Set before the hook is installed, as the audio thread may call it at once.
    m_renderer = &renderer;
    Mix_HookMusic(&SdlAudioBackend::MusicHook, this);
    m_open = true;
    return true;
}

void SdlAudioBackend::Close()
{
    if (!m_open)
        return;
    // Both sources of callbacks stop before the chunk is freed and the renderer is forgotten.
    Mix_HookMusic(nullptr, nullptr);
    Mix_HaltChannel(-1);
    if (m_carrier->chunk)
        Mix_FreeChunk(m_carrier->chunk);
    m_carrier->chunk = nullptr;
    Mix_CloseAudio();
    Mix_Quit();
    if (m_subsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_subsystem = false;
    m_playing.clear();
    m_renderer = nullptr;
    m_open = false;
}

std::shared_ptr<const PcmBuffer> SdlAudioBackend::Decode(std::span<const std::uint8_t> data)
{
    const platform::StartupSpan span("sound_decode");
    // SDL takes the size as an int, so larger data is refused before the cast.
    if (!m_open || data.empty() || data.size() > static_cast<std::size_t>(INT32_MAX))
        return nullptr;
    SDL_RWops* input = SDL_RWFromConstMem(data.data(), static_cast<int>(data.size()));
    if (!input)
        return nullptr;
    // The 1 makes the mixer close the input, even on failure. The samples come back converted to
    // the opened device's format, which is why decoding needs an open mixer.
    Mix_Chunk* chunk = Mix_LoadWAV_RW(input, 1);
    if (!chunk)
        return nullptr;
    auto pcm = std::make_shared<PcmBuffer>();
    const std::size_t frames = chunk->alen / sdlaudio::kFrameBytes;
    pcm->samples.resize(frames * sdlaudio::kChannels);
    if (frames)
        std::memcpy(pcm->samples.data(), chunk->abuf, frames * sdlaudio::kFrameBytes);
    Mix_FreeChunk(chunk);
    if (frames == 0)
        return nullptr;
    return pcm;
}

bool SdlAudioBackend::SetChannelCount(int count)
{
    if (!m_open)
        return false;
    // Channels are never taken away: asking for 8 when there are 16 succeeds and changes nothing.
    if (count <= static_cast<int>(m_playing.size()))
        return true;
    const bool ok = Mix_AllocateChannels(count) == count;
    m_playing.resize(static_cast<std::size_t>(count), false);
    return ok;
}

void SdlAudioBackend::StartChannel(int channel)
{
    if (!m_open || channel < 0 || channel >= static_cast<int>(m_playing.size()))
        return;
    // A channel that already carries the chunk is left alone, so a repeated start doesn't
    // interrupt it.
    if (m_playing[std::size_t(channel)] && Mix_Playing(channel))
        return;
    // -1 loops the chunk without end. Until the effect is registered, the channel gives out plain
    // silence.
    if (Mix_PlayChannel(channel, m_carrier->chunk, -1) != channel)
        return;
    // Registered after every start: a channel that stops loses its effects.
    Mix_RegisterEffect(channel, &SdlAudioBackend::ChannelEffect, nullptr, this);
    m_playing[std::size_t(channel)] = true;
}

void SdlAudioBackend::HaltChannel(int channel)
{
    if (!m_open || channel < 0 || channel >= static_cast<int>(m_playing.size()))
        return;
    // Halting also drops the channel's effect, so the next StartChannel has to register it again.
    Mix_HaltChannel(channel);
    m_playing[std::size_t(channel)] = false;
}

// Runs on SDL's audio thread. With nothing to render, the buffer keeps the silent chunk's samples.
void SdlAudioBackend::ChannelEffect(int channel, void* stream, int length, void* self)
{
    auto* backend = static_cast<SdlAudioBackend*>(self);
    const int frames = length / static_cast<int>(sdlaudio::kFrameBytes);
    if (backend->m_renderer && frames > 0)
        backend->m_renderer->RenderChannel(channel, static_cast<std::int16_t*>(stream), frames);
}

void SdlAudioBackend::MusicHook(void* self, std::uint8_t* stream, int length)
{
    auto* backend = static_cast<SdlAudioBackend*>(self);
    const int frames = length / static_cast<int>(sdlaudio::kFrameBytes);
    if (backend->m_renderer && frames > 0)
        backend->m_renderer->RenderMusic(reinterpret_cast<std::int16_t*>(stream), frames);
    else
        std::memset(stream, 0, static_cast<std::size_t>(length));
}

} // namespace engine
